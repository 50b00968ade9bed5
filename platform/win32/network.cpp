// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/network.h"

#include <vector>

#include "platform/win32/win.h"
// After <windows.h>, whose types it uses.
#include <winnetwk.h>

namespace platform {

std::uint32_t AddNetworkConnection(const std::wstring& remoteName, const wchar_t* user,
                                   const wchar_t* password, std::uint32_t flags) {
  std::vector<wchar_t> remote(remoteName.begin(), remoteName.end());
  remote.push_back(L'\0');
  NETRESOURCEW resource{};
  resource.dwScope = RESOURCE_CONNECTED;
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpLocalName = nullptr;
  resource.lpRemoteName = remote.data();
  return ::WNetAddConnection2W(&resource, password, user, flags);
}

}  // namespace platform
