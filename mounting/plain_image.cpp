// Plain sector images: any file that no format reader claims, described by its first bytes and
// the file systems it holds; and opening an image file, with the login retry for shares.
#include "mounting/plain_image.h"

#include <cwchar>
#include <string>

#include "mounting/cd_geometry.h"
#include "mounting/probe.h"
#include "mounting/reader.h"
#include "mounting/tables.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/network.h"
#include "platform/owned.h"
#include "resources/strings.h"

namespace {

constexpr char kUnsupportedFormat[] = "Unsupported file format";

bool IsSharePath(const wchar_t* path) { return path[0] == L'\\' && path[1] == L'\\'; }

// The probe's verdict; whatever it throws means it found no medium it knows.
std::uint8_t ProbeOrUnknown(MediumProbe probe, platform::Handle image, std::uint8_t* dvdVideoByte) {
  try {
    return probe(image, dvdVideoByte);
  } catch (...) {
    *dvdVideoByte = 0;
    return 0;
  }
}

}  // namespace

std::uint64_t FileSizeOf(platform::Handle file) {
  std::uint64_t size = 0;
  return platform::GetFileSize(file, &size) ? size : 0;
}

ReadResult DescribePlainImage(MountDescriptor* descriptor, const wchar_t* path,
                              const wchar_t* shownPath) {
  return DescribePlainImage(descriptor, path, shownPath, ProbeMedium);
}

ReadResult DescribePlainImage(MountDescriptor* descriptor, const wchar_t* path,
                              const wchar_t* shownPath, MediumProbe probeMedium) {
  errorText[0] = L'\0';
  const FileHandle probe(OpenImageFile(path));
  if (!probe.Valid()) return ReadResult::kFailed;

  std::uint8_t head[12];
  std::uint32_t got = 0;
  if (platform::ReadFile(probe.h, head, sizeof head, &got) && got == sizeof head) {
    descriptor->sectorSize = HasSyncPattern(head, sizeof head) ? kRawSectorSize : kUserDataSize;
    if (FileSizeOf(probe.h) >= descriptor->sectorSize && descriptor->mediaKind == 0)
      descriptor->mediaKind = ProbeOrUnknown(probeMedium, probe.h, &descriptor->dvdVideoByte);
  }
  if (descriptor->mediaKind == 0 || descriptor->sectorSize == 0) {
    platform::MessageBoxA(kUnsupportedFormat, kCaptionA, platform::MB_ICONINFORMATION);
    return ReadResult::kFailed;
  }

  // The driver gets a handle of its own, opened without the sequential-scan hint.
  FileHandle image(platform::OpenFileForRead(path));
  const std::uint64_t size = image.Valid() ? FileSizeOf(image.h) : 0;
  const std::uint64_t sectors = size / descriptor->sectorSize;
  descriptor->imageFile = 0;
  if (sectors > 0xFFFFFFFFu) {
    // sectorCount is 32 bits wide: a larger file would wrap to a small, wrong medium.
    SetErrorText(errorText, L"The image is larger than a disc can address.");
  } else if (size != 0) {
    descriptor->imageFile = image.Release();
    descriptor->sectorCount = static_cast<std::uint32_t>(sectors);
    return ReadResult::kDone;
  }
  ShowMountError(shownPath, errorText);
  return ReadResult::kFailed;
}

platform::Handle OpenImageFile(const wchar_t* path) {
  const platform::Handle opened = platform::OpenFileForRead(path, true);
  if (platform::IsValidHandle(opened)) return opened;
  const std::uint32_t error = platform::GetLastError();

  if (IsSharePath(path) && error == platform::ERROR_ACCESS_DENIED) {
    std::wstring prompt =
        platform::FormatText(platform::kLoginPromptTemplate, {ShareServerName(path)});
    if (prompt.size() > platform::kLoginPromptSize - 1)
      prompt.resize(platform::kLoginPromptSize - 1);
    platform::Handle loggedIn = platform::kInvalidHandle;
    const int answer = platform::LoginDialog(
        prompt, kCaption, [&](const wchar_t* user, const wchar_t* password, bool remember) {
          const std::uint32_t connectError = ConnectNetworkShare(path, user, password, remember);
          if (connectError != 0) return connectError;
          platform::CloseHandle(loggedIn);
          loggedIn = platform::OpenFileForRead(path, true);
          return std::uint32_t{0};
        });
    if (platform::IsValidHandle(loggedIn)) return loggedIn;
    if (answer == 0) return platform::kInvalidHandle;
  }
  // After a login whose second open failed, this still names the first refusal.
  ShowOpenError(error, StringId::kCannotOpenFile, path);
  return platform::kInvalidHandle;
}

std::wstring ShareServerName(const wchar_t* path) {
  if (path == nullptr || !IsSharePath(path)) return {};
  const wchar_t* server = path + 2;
  const wchar_t* end = std::wcschr(server, L'\\');
  return end ? std::wstring(server, end) : std::wstring();
}

std::wstring ShareFolderOf(const wchar_t* path) {
  std::wstring folder = path ? path : L"";
  const std::size_t cut = folder.rfind(L'\\');
  if (cut != std::wstring::npos) folder.resize(cut);
  return folder;
}

std::uint32_t ConnectNetworkShare(const wchar_t* path, const wchar_t* user, const wchar_t* password,
                                  bool remember) {
  return platform::AddNetworkConnection(
      ShareFolderOf(path), user, password,
      remember ? platform::CONNECT_CMD_SAVECRED : platform::CONNECT_TEMPORARY);
}
