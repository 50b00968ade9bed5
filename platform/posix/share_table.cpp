#include "platform/posix/share_table.h"

#include <mutex>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform::posix {

namespace {

struct ServedShare {
  std::wstring folder;
  std::string localFolder;
  std::wstring user;
  std::wstring password;
  std::uint32_t connectedWith = 0;  // the flags of the connection, 0 before it is made
};

std::mutex tableLock;
std::vector<ServedShare>& Table() {
  static std::vector<ServedShare> table;
  return table;
}

ServedShare* FindFolder(const std::wstring& folder) {
  for (ServedShare& s : Table())
    if (s.folder == folder) return &s;
  return nullptr;
}

}  // namespace

void ServeShare(const std::wstring& shareFolder, const std::string& localFolder,
                const std::wstring& user, const std::wstring& password) {
  std::lock_guard<std::mutex> hold(tableLock);
  Table().push_back({shareFolder, localFolder, user, password, 0});
}

void StopServingShares() {
  std::lock_guard<std::mutex> hold(tableLock);
  Table().clear();
}

std::uint32_t ShareConnectionFlags(const std::wstring& shareFolder) {
  std::lock_guard<std::mutex> hold(tableLock);
  const ServedShare* s = FindFolder(shareFolder);
  return s ? s->connectedWith : 0;
}

Handle OpenSharePath(const std::wstring& path, bool sequentialScan) {
  std::string local;
  {
    std::lock_guard<std::mutex> hold(tableLock);
    const ServedShare* share = nullptr;
    for (const ServedShare& s : Table())
      if (path.size() > s.folder.size() + 1 && path.compare(0, s.folder.size(), s.folder) == 0 &&
          path[s.folder.size()] == L'\\')
        share = &s;
    if (share == nullptr) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return kInvalidHandle;
    }
    if (share->connectedWith == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return kInvalidHandle;
    }
    std::wstring rest = path.substr(share->folder.size());
    for (wchar_t& c : rest)
      if (c == L'\\') c = L'/';
    local = share->localFolder + ToUtf8(rest);
  }
  return OpenFileForRead(FromUtf8(local), sequentialScan);
}

std::uint32_t ConnectShare(const std::wstring& remoteName, const wchar_t* user,
                           const wchar_t* password, std::uint32_t flags) {
  std::lock_guard<std::mutex> hold(tableLock);
  ServedShare* share = FindFolder(remoteName);
  if (share == nullptr) return ERROR_PATH_NOT_FOUND;
  if (share->user != (user ? user : L"") || share->password != (password ? password : L""))
    return ERROR_ACCESS_DENIED;
  share->connectedWith = flags;
  return ERROR_SUCCESS;
}

}  // namespace platform::posix
