#pragma once
// The about box: product, version and build date, the rights notice, the freeware note, a link
// to the home page and a button for the acknowledgments page.

// Shows the about box (dialog 7) modally over the owner window (an HWND).
void ShowAboutBox(void* owner);
