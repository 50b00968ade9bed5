#pragma once
// The program's pages on its web site: help, support, the update check and the about box's
// links. Pages are always opened over https.
#include <string>

// The web site of the program.
inline constexpr wchar_t kHomeHost[] = L"www.corvanth.org";

// Opens the page in the user's browser. A reference that does not start with "http" is a page
// on the home host: "https://" + host + "/" + reference.
void OpenWebPage(const std::wstring& reference);

// The update check's page for this build: version.do?p=CorvanthPortable&v=1.7.3&a=x64.
std::wstring UpdateCheckReference();
