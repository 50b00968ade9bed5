#pragma once
// What the driver setup does to windows: message boxes owned by a window, the controls of the
// owner's progress note, and the elevated copy of the program that it starts and waits for. On
// Linux there are no windows: the boxes are text on standard error and the controls are left
// alone.
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

// MessageBoxA(owner, text, caption, flags); a null caption is the system's default title.
int OwnedMessageBoxA(std::intptr_t owner, const std::string& text, const char* caption,
                     std::uint32_t flags);
// MessageBoxW(owner, text, caption, flags); a null caption is the system's default title.
int OwnedMessageBoxW(std::intptr_t owner, const std::wstring& text, const wchar_t* caption,
                     std::uint32_t flags);

// GetDesktopWindow (0 on Linux).
std::intptr_t DesktopWindow();

// EnableWindow, ShowWindow (SW_SHOW / SW_HIDE) and SetWindowTextW on the control with the id in
// the dialog window.
void EnableWindowItem(std::intptr_t window, int id, bool enable);
void ShowWindowItem(std::intptr_t window, int id, bool show);
void SetWindowItemText(std::intptr_t window, int id, const std::wstring& text);
// SetTimer and KillTimer with the timer id on the window.
void StartWindowTimer(std::intptr_t window, std::uintptr_t timer, std::uint32_t milliseconds);
void StopWindowTimer(std::intptr_t window, std::uintptr_t timer);
// SendMessageW(window, WM_COMMAND, id, 0): the window carries out its own command.
void SendWindowCommand(std::intptr_t window, int id);

// Starts this program again (GetModuleFileNameW, 260 characters) with the parameters through
// ShellExecuteExW: SEE_MASK_NOCLOSEPROCESS, the verb "runas" (elevated) or "open", no folder,
// SW_SHOWNORMAL. The process handle, or kInvalidHandle when it did not start.
Handle StartProgramCopy(const std::wstring& parameters, bool elevated);

// Waits for the process while the thread's windows stay alive: pending messages are
// dispatched, then MsgWaitForMultipleObjects (the process, any input, no time-out) until the
// process ends, dispatching whenever input arrives, and once more at the end. Returns its exit
// code and closes the handle.
std::uint32_t WaitForProgramCopy(Handle process);

}  // namespace platform
