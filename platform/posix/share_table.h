#pragma once
// Windows network shares, which have no Linux meaning. No share exists unless one is served
// here (as tests do): a share folder that refuses access until a connection is made to it with
// its user name and password, and then shows the files of a local folder.
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform::posix {

// Serves shareFolder ("\\server\share\dir") from localFolder.
void ServeShare(const std::wstring& shareFolder, const std::string& localFolder,
                const std::wstring& user, const std::wstring& password);
void StopServingShares();
// The flags of the last successful connection to shareFolder; 0 when there was none.
std::uint32_t ShareConnectionFlags(const std::wstring& shareFolder);

// OpenFileForRead of a path that starts with two backslashes: not found unless served; access
// denied before the connection is made.
Handle OpenSharePath(const std::wstring& path, bool sequentialScan);
// AddNetworkConnection: not found unless served; access denied for a wrong user or password.
std::uint32_t ConnectShare(const std::wstring& remoteName, const wchar_t* user,
                           const wchar_t* password, std::uint32_t flags);

}  // namespace platform::posix
