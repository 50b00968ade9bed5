#pragma once
// <windows.h> for the Win32 layer, without the A/W macros whose names the platform functions
// share (GetFullPathName would otherwise turn our definition into GetFullPathNameW).
#include <windows.h>

#undef GetFullPathName
#undef GetLongPathName
#undef QueryDosDevice
#undef GetDriveType
#undef MessageBox
#undef CreateFile
#undef GetFileAttributes
#undef FormatMessage
