#pragma once
// Identifiers of the Windows resources (resources/corvanth.rc) and of their controls and menu
// commands. Plain macros: the resource compiler reads this file too.

#define IDR_MAIN 1     // the main dialog and its menu
#define IDI_PROGRAM 1  // the program icon
#define IDD_ABOUT 7    // the about box

// Main dialog controls.
#define IDC_DRIVE_LIST 50
#define IDC_MOUNT 3
#define IDC_INSTALL_DRIVER 4
#define IDC_UNMOUNT_ALL 6
#define IDC_PROGRESS_NOTE 7
#define IDC_PROGRESS_BAR 51

// Menu commands (the buttons share their ids with the File items).
#define IDM_MOUNT 3
#define IDM_UNMOUNT 5
#define IDM_UNMOUNT_ALL 6
#define IDM_DRIVE_COUNT_FIRST 10000  // 10000 to 10007: "0" to "7" drives
#define IDM_DRIVE_COUNT_LAST 10007
#define IDM_MANUAL 10051
#define IDM_CHECK_UPDATE 10052
#define IDM_SUPPORT 10053
#define IDM_ABOUT 10054
#define IDM_HOMEPAGE 10055
#define IDM_HIDE_UNMOUNTED 10056
#define IDM_STAY_ON_TOP 10057
#define IDM_REFRESH 10058
#define IDM_LANGUAGE_FIRST 10100  // 10100 to 10112: the 13 languages
#define IDM_LANGUAGE_LAST 10112
// Context menu commands: the low byte is the drive index, or the drive letter for Open.
#define IDM_CONTEXT_MOUNT 0x1000
#define IDM_CONTEXT_UNMOUNT 0x1100
#define IDM_CONTEXT_OPEN 0x1500

// About box controls.
#define IDC_ABOUT_ICON 53
#define IDC_ABOUT_TITLE 50
#define IDC_ABOUT_RIGHTS 51
#define IDC_ABOUT_LINK 52
#define IDC_ABOUT_FREEWARE 54
#define IDC_ABOUT_ACKNOWLEDGMENTS 3

// The dialogs of mounting and scanning (their procedures are in the platform's Win32 layer,
// which names the same numbers).
#define IDD_SCAN_PROGRESS 3
#define IDC_SCAN_HEADLINE 3
#define IDC_SCAN_STATUS 4
#define IDC_SCAN_BAR 50
#define IDD_LOGIN 5
#define IDC_LOGIN_PROMPT 3
#define IDC_LOGIN_USER 50
#define IDC_LOGIN_PASSWORD 51
#define IDC_LOGIN_REMEMBER 6
#define IDD_MOUNT_FAILURE 6
#define IDC_FAILURE_TEXT 3
#define IDC_FAILURE_ICON 53
#define IDC_FAILURE_REASON 50
