#pragma once
// The Windows program's window: the main dialog with its drive list, menus and commands, the
// about box, and the message loop with the keyboard accelerators.

// Process-wide preparations of the window program that come before anything else: DLLs load
// from the system folder only.
void PrepareWindowProgram();

// Creates the main dialog and runs the message loop until the window is closed; 0.
int RunMainWindow();
