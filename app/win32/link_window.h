#pragma once
// Our own hyperlink control, for systems whose common controls have no "SysLink" class
// (Windows 2000): the same markup, messages and notifications as the system's.

// Registers the control as "SysLink" when the system reports version 5.0; elsewhere the
// common controls provide the class.
void RegisterFallbackLinkClass();

// Registers the control under className for this program's module; false when that fails.
bool RegisterLinkWindowClass(const wchar_t* className);
