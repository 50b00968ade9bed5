#include "install/driver_package.h"

#include "install/device_setup.h"
#include "platform/app_data.h"
#include "platform/dialogs.h"
#include "platform/setup_system.h"
#include "platform/setup_window.h"

namespace {

constexpr wchar_t kSeparator = platform::kPathSeparator;

std::wstring DriverFolder() { return PackageFolder() + L"x64" + kSeparator; }

std::wstring MemberPath(int member) {
  switch (member) {
    case kPackageInf: return PackageFolder() + L"corvanth.inf";
    case kPackageCatalog: return PackageFolder() + L"corvanth.cat";
    default: return DriverFolder() + L"corvanth.sys";
  }
}

// The name an installed file in use steps aside to: everything after its last dot becomes
// "tmp".
std::wstring SideName(const std::wstring& path) {
  const std::size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? path + L".tmp" : path.substr(0, dot + 1) + L"tmp";
}

}  // namespace

int PackageResourceId(int member, std::uint32_t osMajorVersion) {
  return 20 + member - (osMajorVersion < 6 ? 10 : 0);
}

std::wstring PackageFolder() {
  std::wstring folder = platform::TempFolder();
  if (folder.empty() || folder.back() != kSeparator) folder += kSeparator;
  return folder + L"corvanth" + kSeparator;
}

std::wstring PackageInfPath() { return MemberPath(kPackageInf); }

std::wstring InstalledDriverPath() {
  const std::wstring system = platform::SystemFolder();
  // Without a system folder (Linux) there is no installed driver file to name.
  if (system.empty()) return {};
  return system + kSeparator + L"drivers" + kSeparator + L"corvanth.sys";
}

void ExtractDriverPackage() {
  // The folders may be there from an earlier run.
  platform::CreateFolder(PackageFolder());
  const std::uint32_t major = platform::OsMajorVersion();
  for (int member = kPackageInf; member <= kPackageDriver; ++member) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (!platform::FindProgramResource(kPackageResourceType, PackageResourceId(member, major),
                                       &data, &size)) {
      platform::DebugOutput(L"no res");
      continue;
    }
    if (member == kPackageDriver) platform::CreateFolder(DriverFolder());
    if (!platform::CreateFileAndWrite(MemberPath(member), data, size))
      platform::OwnedMessageBoxW(0, L"Failure to extract file", nullptr, platform::MB_OK);
  }
}

void RemoveDriverPackage() {
  for (int member = kPackageInf; member <= kPackageDriver; ++member)
    platform::RemoveFile(MemberPath(member));
  platform::RemoveFolder(DriverFolder());
  platform::RemoveFolder(PackageFolder());
}

std::uint32_t ReplaceDriverFile(platform::SetupApi& api, int* restartNeeded) {
  const std::wstring source = MemberPath(kPackageDriver);
  const std::wstring target = InstalledDriverPath();
  std::wstring aside;
  if (!target.empty() && !platform::CopyFileOver(source, target)) {
    // The loaded driver keeps its file open, but the file can still be renamed.
    aside = SideName(target);
    platform::RenameFile(target, aside);
    platform::CopyFileOver(source, target);
  }
  RestartRecord record;
  record.stateChange = setup::DICS_PROPCHANGE;
  const std::uint32_t walked = RestartDevices(api, setup::DIGCF_PRESENT, kHardwareId, &record);
  // The old binary may still be loaded; then it stays until the next start.
  if (!aside.empty()) platform::RemoveFile(aside);
  if (walked == 2) return 2;
  if (record.devicesProcessed > 0 && record.restartNeeded) {
    *restartNeeded = 1;
    return 1;
  }
  return 0;
}
