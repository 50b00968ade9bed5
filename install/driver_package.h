#pragma once
// The driver package carried in the program's resources (type "BINRES"): written to a folder
// under the temporary folder before an install or upgrade and removed after it, and the driver
// binary copied over the installed one for an upgrade.
#include <cstdint>
#include <string>

#include "platform/setup_api.h"

inline constexpr wchar_t kPackageResourceType[] = L"BINRES";

// The package members in the order they are written.
enum PackageMember { kPackageInf = 0, kPackageCatalog = 1, kPackageDriver = 2 };

// The resource id of a member for the system's major version: 20 + member from Vista on
// (major 6 and above), 10 + member before.
int PackageResourceId(int member, std::uint32_t osMajorVersion);

// The temporary folder, a separator when it lacks one, then "corvanth" and a separator.
std::wstring PackageFolder();
// corvanth.inf in the package folder.
std::wstring PackageInfPath();
// The installed driver: drivers\corvanth.sys in the system folder (empty where there is none).
std::wstring InstalledDriverPath();

// Writes the members for this system into the package folder, replacing what is there. A
// missing resource is skipped with the debug line "no res"; a file that cannot be created with
// the box "Failure to extract file".
void ExtractDriverPackage();
// Deletes the members and the package folders; whatever is missing or stays is ignored.
void RemoveDriverPackage();

// Copies the extracted driver binary over the installed one (renaming the installed one to
// corvanth.tmp when it is in use) and restarts the present adapter devices so that it loads.
// 1 when the computer must be restarted (*restartNeeded then becomes 1), 0 when not, 2 when the
// device list could not be read.
std::uint32_t ReplaceDriverFile(platform::SetupApi& api, int* restartNeeded);
