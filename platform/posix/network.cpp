#include "platform/network.h"

#include "platform/posix/share_table.h"

namespace platform {

std::uint32_t AddNetworkConnection(const std::wstring& remoteName, const wchar_t* user,
                                   const wchar_t* password, std::uint32_t flags) {
  return posix::ConnectShare(remoteName, user, password, flags);
}

}  // namespace platform
