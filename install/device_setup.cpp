#include "install/device_setup.h"

#include <cwctype>

namespace {

using platform::DeviceList;
using platform::SetupApi;

// The hardware-id list reader of install and removal starts with this many bytes.
constexpr std::uint32_t kFirstListBytes = 8192;
// The restart walk reads into one fixed buffer of this many bytes.
constexpr std::uint32_t kFixedListBytes = 512;

wchar_t Folded(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

// Compares the first n characters, letter case ignored; a shorter text does not match.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

bool BeginsWith(const std::wstring& entry, const std::wstring& id) {
  return SameIgnoringCase(entry, id, id.size());
}

bool Equals(const std::wstring& entry, const std::wstring& id) {
  return entry.size() == id.size() && SameIgnoringCase(entry, id, id.size());
}

// The entries of a zero-terminated list of zero-terminated UTF-16 texts.
std::vector<std::wstring> SplitMultiString(const std::vector<char16_t>& units) {
  std::vector<std::wstring> ids;
  std::size_t at = 0;
  while (at < units.size() && units[at] != 0) {
    std::wstring id;
    while (at < units.size() && units[at] != 0) id.push_back(static_cast<wchar_t>(units[at++]));
    ids.push_back(std::move(id));
    ++at;
  }
  return ids;
}

// The restart walk's reader: one fixed buffer; a list that does not fit, or is no multi-string,
// is not read.
bool ReadHardwareIdsFixed(SetupApi& api, DeviceList list, std::uint32_t index,
                          std::vector<std::wstring>* ids) {
  // Two units beyond what the call may fill keep the last entry terminated.
  std::vector<char16_t> units(kFixedListBytes / 2 + 2, 0);
  std::uint32_t type = 0, required = 0, error = 0;
  if (!api.GetHardwareIdProperty(list, index, units.data(), kFixedListBytes, &type, &required,
                                 &error) ||
      type != setup::REG_MULTI_SZ)
    return false;
  *ids = SplitMultiString(units);
  return true;
}

bool AnyEntryBeginsWith(SetupApi& api, DeviceList list, std::uint32_t index,
                        const std::wstring& hardwareId) {
  std::vector<std::wstring> ids;
  if (!ReadHardwareIds(api, list, index, &ids)) return false;
  for (const std::wstring& id : ids)
    if (BeginsWith(id, hardwareId)) return true;
  return false;
}

void NoteRestart(SetupApi& api, DeviceList list, std::uint32_t index, int* restartNeeded) {
  std::uint32_t flags = 0;
  if (api.GetInstallFlags(list, index, &flags) &&
      (flags & (setup::DI_NEEDRESTART | setup::DI_NEEDREBOOT)) != 0)
    *restartNeeded = 1;
}

int UpdateDriver(SetupApi& api, const std::wstring& infPath, const std::wstring& hardwareId,
                 int* restartNeeded, std::intptr_t owner) {
  return api.UpdateDriverForPlugAndPlayDevices(owner, hardwareId, infPath, setup::INSTALLFLAG_FORCE,
                                               restartNeeded);
}

// Registers a new root device node of the INF's class with the hardware id and installs the
// driver on it. A registered node stays when the update fails.
int CreateRootDevice(SetupApi& api, const std::wstring& infPath, const std::wstring& hardwareId,
                     int* restartNeeded, std::intptr_t owner) {
  platform::ClassGuid classGuid;
  std::wstring className;
  if (!api.GetInfClass(infPath, &classGuid, &className)) return 0;
  const DeviceList list = api.CreateDeviceInfoList(classGuid, owner);
  if (list == 0) return 0;
  int result = 0;
  std::uint32_t index = 0;
  const std::vector<char16_t> ids = HardwareIdMultiString(hardwareId);
  if (api.CreateDeviceInfo(list, className, classGuid, owner, setup::DICD_GENERATE_ID, &index) &&
      api.SetHardwareIdProperty(list, index, ids.data(),
                                static_cast<std::uint32_t>(ids.size() * sizeof(char16_t))) &&
      api.CallClassInstaller(setup::DIF_REGISTERDEVICE, list, index))
    result = UpdateDriver(api, infPath, hardwareId, restartNeeded, owner);
  api.DestroyDeviceInfoList(list);
  return result;
}

// How many hardware-id entries of the SCSI adapters (present or not) begin with the id; a
// device with two such entries counts twice.
int CountMatchingEntries(SetupApi& api, const std::wstring& hardwareId) {
  const DeviceList list = api.GetClassDevs(&kScsiAdapterClass, 0);
  if (list == 0) return 0;
  int count = 0;
  for (std::uint32_t index = 0; api.EnumDeviceInfo(list, index); ++index) {
    std::vector<std::wstring> ids;
    if (!ReadHardwareIds(api, list, index, &ids)) continue;
    for (const std::wstring& id : ids)
      if (BeginsWith(id, hardwareId)) ++count;
  }
  api.DestroyDeviceInfoList(list);
  return count;
}

// Sets the state-change parameters and calls the class installer for them.
bool ChangeState(SetupApi& api, DeviceList list, std::uint32_t index, std::uint32_t stateChange,
                 std::uint32_t scope) {
  return api.SetPropertyChangeParams(list, index, stateChange, scope, 0) &&
         api.CallClassInstaller(setup::DIF_PROPERTYCHANGE, list, index);
}

}  // namespace

std::vector<char16_t> HardwareIdMultiString(const std::wstring& hardwareId) {
  std::vector<char16_t> units;
  for (wchar_t c : hardwareId) units.push_back(static_cast<char16_t>(c));
  units.push_back(0);
  units.push_back(0);
  return units;
}

bool ReadHardwareIds(SetupApi& api, DeviceList list, std::uint32_t index,
                     std::vector<std::wstring>* ids) {
  std::uint32_t bytes = kFirstListBytes;
  std::vector<char16_t> units;
  for (;;) {
    // Two zero units after whatever the call stores end the last entry and the list.
    units.assign(bytes / 2 + 3, 0);
    std::uint32_t type = 0, required = 0, error = 0;
    if (api.GetHardwareIdProperty(list, index, units.data(), bytes, &type, &required, &error))
      break;
    if (error != setup::ERROR_INSUFFICIENT_BUFFER || type != setup::REG_MULTI_SZ ||
        required <= bytes)
      return false;
    bytes = required;
  }
  *ids = SplitMultiString(units);
  return true;
}

int InstallDevice(SetupApi& api, const std::wstring& infPath, const std::wstring& hardwareId,
                  int* restartNeeded, std::intptr_t owner) {
  const int count = CountMatchingEntries(api, hardwareId);
  if (count == 1) return UpdateDriver(api, infPath, hardwareId, restartNeeded, owner);
  if (count > 1) RemoveDevices(api, hardwareId, restartNeeded);
  return CreateRootDevice(api, infPath, hardwareId, restartNeeded, owner);
}

void RemoveDevices(SetupApi& api, const std::wstring& hardwareId, int* restartNeeded) {
  const DeviceList list = api.GetClassDevs(nullptr, setup::DIGCF_PRESENT | setup::DIGCF_ALLCLASSES);
  if (list == 0) return;
  for (std::uint32_t index = 0; api.EnumDeviceInfo(list, index); ++index) {
    if (!AnyEntryBeginsWith(api, list, index, hardwareId)) continue;
    std::wstring instanceId;
    if (!api.GetDeviceInstanceId(list, index, &instanceId)) continue;
    if (api.SetRemoveParams(list, index, setup::DI_REMOVEDEVICE_GLOBAL, 0) &&
        api.CallClassInstaller(setup::DIF_REMOVE, list, index))
      NoteRestart(api, list, index, restartNeeded);
  }
  api.DestroyDeviceInfoList(list);
}

std::uint32_t RestartDevices(SetupApi& api, std::uint32_t flags, const std::wstring& hardwareId,
                             RestartRecord* record) {
  const DeviceList list = api.GetClassDevsWithDetail(flags | setup::DIGCF_ALLCLASSES);
  if (list == 0) return 2;
  for (std::uint32_t index = 0; api.EnumDeviceInfo(list, index); ++index) {
    std::vector<std::wstring> ids;
    if (!ReadHardwareIdsFixed(api, list, index, &ids)) continue;
    bool matches = false;
    for (const std::wstring& id : ids) matches = matches || Equals(id, hardwareId);
    if (!matches) continue;
    if (record->stateChange == setup::DICS_ENABLE)
      ChangeState(api, list, index, setup::DICS_ENABLE, setup::DICS_FLAG_GLOBAL);
    // The first call's result is not looked at: the second one decides.
    ChangeState(api, list, index, record->stateChange, setup::DICS_FLAG_CONFIGSPECIFIC);
    if (!ChangeState(api, list, index, record->stateChange, setup::DICS_FLAG_CONFIGSPECIFIC))
      continue;
    std::uint32_t installFlags = 0;
    if (api.GetInstallFlags(list, index, &installFlags) &&
        (installFlags & (setup::DI_NEEDRESTART | setup::DI_NEEDREBOOT)) != 0)
      record->restartNeeded = 1;
    ++record->devicesProcessed;
  }
  api.DestroyDeviceInfoList(list);
  return 0;
}
