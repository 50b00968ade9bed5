// Checks the driver package and publisher trust under Wine: extraction into the temporary
// folder and removal, a file that cannot be created, the trust entry written and removed, and
// the refusal for a user who is not an administrator.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install/driver_package.h"
#include "install/driver_setup.h"
#include "install/publisher_trust.h"
#include "platform/app_data.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/setup_system.h"
#include "support/caught_messages.h"
#include "support/fake_setup_api.h"

// The box flags by the platform's names, taken before <windows.h> makes macros of them.
constexpr std::uint32_t kOkButton = platform::MB_OK;
constexpr std::uint32_t kErrorIcon = platform::MB_ICONERROR;

// clang-format off
#include <windows.h>
// clang-format on

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

std::string ReadAll(const std::wstring& path) {
  const platform::Handle file = platform::OpenFileForRead(path);
  if (!platform::IsValidHandle(file)) return "<missing>";
  std::string text(4096, '\0');
  std::uint32_t got = 0;
  platform::ReadFile(file, text.data(), static_cast<std::uint32_t>(text.size()), &got);
  platform::CloseHandle(file);
  text.resize(got);
  return text;
}

std::string Member(int id) { return "member " + std::to_string(id); }

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring DriverFile() { return PackageFolder() + L"x64\\corvanth.sys"; }
std::wstring CatalogFile() { return PackageFolder() + L"corvanth.cat"; }

bool PackageGone() {
  return !platform::FileExists(PackageInfPath()) && !platform::FileExists(CatalogFile()) &&
         !platform::FileExists(DriverFile()) && !platform::FileExists(PackageFolder());
}

void CheckExtraction() {
  const std::wstring temp = platform::TempFolder();
  Check(!temp.empty() && temp.back() == L'\\', "the temporary folder ends in a backslash");
  Check(PackageFolder() == temp + L"corvanth\\", "no second backslash before corvanth\\");

  // Files of an earlier run, longer than the members, are replaced whole.
  platform::CreateFolder(PackageFolder());
  platform::CreateFolder(PackageFolder() + L"x64");
  const std::string stale(1000, 'x');
  for (const std::wstring& path : {PackageInfPath(), CatalogFile(), DriverFile()})
    platform::CreateFileAndWrite(path, stale.data(), stale.size());
  ExtractDriverPackage();
  const int first = PackageResourceId(kPackageInf, platform::OsMajorVersion());
  std::printf("system major version %u: members %d to %d\n", platform::OsMajorVersion(), first,
              first + 2);
  Check(ReadAll(PackageInfPath()) == Member(first) && ReadAll(CatalogFile()) == Member(first + 1) &&
            ReadAll(DriverFile()) == Member(first + 2),
        "extraction writes the members of this system over an earlier run's files");
  Check(platform::OsMajorVersion() < 6 || first == 20, "Vista and later take resources 20 to 22");
  Check(NamesIn(PackageFolder()) ==
                std::vector<std::wstring>{L"corvanth.cat", L"corvanth.inf", L"x64"} &&
            NamesIn(PackageFolder() + L"x64\\") == std::vector<std::wstring>{L"corvanth.sys"},
        "nothing but the three members is written (not the further catalog 31)");

  RemoveDriverPackage();
  Check(PackageGone(), "removal deletes the members and both folders");

  // An extraction that wrote only the setup information file.
  platform::CreateFolder(PackageFolder());
  platform::CreateFileAndWrite(PackageInfPath(), "x", 1);
  RemoveDriverPackage();
  Check(PackageGone(), "removal after a partial extraction removes what exists");
  RemoveDriverPackage();
  Check(PackageGone(), "removal of nothing is harmless");
}

void CheckUncreatableMember() {
  // A folder where the catalog should go: that file cannot be created.
  platform::CreateFolder(PackageFolder());
  platform::CreateFolder(CatalogFile());
  const auto shown = CatchMessages([] { ExtractDriverPackage(); });
  Check(shown.size() == 1 && shown[0].text == L"Failure to extract file" &&
            shown[0].caption.empty() && shown[0].flags == kOkButton,
        "a member that cannot be created says \"Failure to extract file\" with no caption");
  Check(platform::FileExists(PackageInfPath()) && platform::FileExists(DriverFile()),
        "the other members are still written");
  platform::RemoveFolder(CatalogFile());
  RemoveDriverPackage();
  Check(PackageGone(), "the package folder is removed again");
}

void CheckTrust() {
  const auto root = platform::RegistryRoot::LocalMachine;
  const std::string narrowKey = PublisherTrustKey();
  const std::wstring key(narrowKey.begin(), narrowKey.end());
  Check(SetPublisherTrust(true) == 0, "the trust entry is written");
  std::vector<std::uint8_t> blob(4096);
  std::uint32_t size = static_cast<std::uint32_t>(blob.size());
  Check(platform::RegistryReadValue(root, key, L"Blob", blob.data(), &size) &&
            size == PublisherTrustBlob().size() &&
            std::memcmp(blob.data(), PublisherTrustBlob().data(), size) == 0,
        "its Blob holds the hash and certificate records");
  Check(SetPublisherTrust(true) == 0, "writing it again opens the present key");
  Check(SetPublisherTrust(false) == 0, "the trust entry is removed");
  size = static_cast<std::uint32_t>(blob.size());
  Check(!platform::RegistryReadValue(root, key, L"Blob", blob.data(), &size), "and is gone");
  Check(SetPublisherTrust(false) == 2, "removing an absent entry returns ERROR_FILE_NOT_FOUND");
}

// Without administrator rights nothing is extracted, trusted or installed: the user is told.
void CheckRefusal() {
  FakeSetupApi api;
  int restart = 0, result = -1;
  const auto shown =
      CatchMessages([&] { result = SetUpDriver(DriverAction::Install, &restart, 0, api, false); });
  Check(result == 0 && api.calls == 0 && !platform::FileExists(PackageFolder()),
        "an install without administrator rights changes nothing");
  Check(shown.size() == 1 &&
            shown[0].text ==
                L"You must be logged in as an administrator when installing/uninstalling driver." &&
            shown[0].flags == kErrorIcon,
        "and says that an administrator is needed");
}

FakeSetupApi OneAdapter(std::uint32_t installFlags) {
  FakeSetupApi api;
  FakeDevice adapter;
  adapter.hardwareIds = {u"root\\corvanth"};
  adapter.installFlags = installFlags;
  api.devices = {adapter};
  return api;
}

// An upgrade copies the extracted driver over the installed one and restarts the adapter.
void CheckReplacement() {
  const std::wstring installed = InstalledDriverPath();
  const std::wstring aside = installed.substr(0, installed.size() - 3) + L"tmp";
  Check(installed == platform::SystemFolder() + L"\\drivers\\corvanth.sys",
        "the installed driver is drivers\\corvanth.sys in the system folder");
  platform::CreateFolder(PackageFolder());
  platform::CreateFolder(PackageFolder() + L"x64");
  platform::CreateFileAndWrite(DriverFile(), "new driver", 10);

  platform::CreateFileAndWrite(installed, "old driver", 10);
  FakeSetupApi restarting = OneAdapter(0x80);  // DI_NEEDRESTART
  int restart = 0;
  Check(ReplaceDriverFile(restarting, &restart) == 1 && restart == 1,
        "a restart the device asks for is a restart of the computer");
  Check(ReadAll(installed) == "new driver" && !platform::FileExists(aside),
        "a driver file not in use is copied over once, with no .tmp file");
  Check(restarting.devices[0].stateChanges.size() == 2 &&
            restarting.devices[0].stateChanges[1] == std::make_pair(3u, 2u),
        "the adapter gets a property change");

  // A loaded driver's file can be renamed but not written.
  platform::CreateFileAndWrite(installed, "old driver", 10);
  HANDLE loaded = CreateFileW(installed.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  FakeSetupApi quiet = OneAdapter(0);
  restart = 0;
  Check(loaded != INVALID_HANDLE_VALUE && ReplaceDriverFile(quiet, &restart) == 0 && restart == 0,
        "no restart when the device asks for none");
  Check(ReadAll(installed) == "new driver", "a driver file in use is renamed and copied over");
  CloseHandle(loaded);
  Check(!platform::FileExists(aside), "and its .tmp file goes");

  FakeSetupApi broken;
  broken.listsFail = true;
  Check(ReplaceDriverFile(broken, &restart) == 2, "a device list that cannot be read gives 2");
  platform::RemoveFile(installed);
  RemoveDriverPackage();
}

}  // namespace

int wmain() {
  CheckExtraction();
  CheckUncreatableMember();
  CheckTrust();
  CheckRefusal();
  CheckReplacement();
  std::printf(failures ? "install checks FAILED\n" : "install checks passed\n");
  return failures ? 1 : 0;
}
