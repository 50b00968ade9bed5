// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/setup_api.h"

#include "platform/win32/win.h"

// clang-format off
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

#include <cstring>

namespace platform {

namespace {

HDEVINFO Info(DeviceList list) { return reinterpret_cast<HDEVINFO>(list); }

DeviceList ListOf(HDEVINFO info) {
  return info == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<DeviceList>(info);
}

GUID ToGuid(const ClassGuid& g) {
  GUID out{};
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4, sizeof out.Data4);
  return out;
}

ClassGuid FromGuid(const GUID& g) {
  ClassGuid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  std::memcpy(out.data4, g.Data4, sizeof out.data4);
  return out;
}

bool Device(DeviceList list, std::uint32_t index, SP_DEVINFO_DATA* data) {
  *data = {};
  data->cbSize = sizeof *data;
  return ::SetupDiEnumDeviceInfo(Info(list), index, data) != FALSE;
}

bool SetParams(DeviceList list, std::uint32_t index, SP_CLASSINSTALL_HEADER* header, DWORD size) {
  SP_DEVINFO_DATA device;
  return Device(list, index, &device) &&
         ::SetupDiSetClassInstallParamsW(Info(list), &device, header, size);
}

class SystemApi final : public SetupApi {
 public:
  DeviceList GetClassDevs(const ClassGuid* classGuid, std::uint32_t flags) override {
    GUID guid{};
    if (classGuid) guid = ToGuid(*classGuid);
    return ListOf(::SetupDiGetClassDevsW(classGuid ? &guid : nullptr, nullptr, nullptr, flags));
  }

  DeviceList GetClassDevsWithDetail(std::uint32_t flags) override {
    HDEVINFO info =
        ::SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, flags, nullptr, nullptr, nullptr);
    if (info == INVALID_HANDLE_VALUE) return 0;
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (!::SetupDiGetDeviceInfoListDetailW(info, &detail)) {
      ::SetupDiDestroyDeviceInfoList(info);
      return 0;
    }
    return ListOf(info);
  }

  DeviceList CreateDeviceInfoList(const ClassGuid& classGuid, std::intptr_t owner) override {
    const GUID guid = ToGuid(classGuid);
    return ListOf(::SetupDiCreateDeviceInfoList(&guid, reinterpret_cast<HWND>(owner)));
  }

  void DestroyDeviceInfoList(DeviceList list) override {
    ::SetupDiDestroyDeviceInfoList(Info(list));
  }

  bool EnumDeviceInfo(DeviceList list, std::uint32_t index) override {
    SP_DEVINFO_DATA device;
    return Device(list, index, &device);
  }

  bool CreateDeviceInfo(DeviceList list, const std::wstring& className, const ClassGuid& classGuid,
                        std::intptr_t owner, std::uint32_t flags, std::uint32_t* index) override {
    // The new device is the last of the list.
    std::uint32_t count = 0;
    while (EnumDeviceInfo(list, count)) ++count;
    const GUID guid = ToGuid(classGuid);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiCreateDeviceInfoW(Info(list), className.c_str(), &guid, nullptr,
                                    reinterpret_cast<HWND>(owner), flags, &device))
      return false;
    *index = count;
    return true;
  }

  bool GetHardwareIdProperty(DeviceList list, std::uint32_t index, void* buffer, std::uint32_t size,
                             std::uint32_t* type, std::uint32_t* requiredSize,
                             std::uint32_t* error) override {
    SP_DEVINFO_DATA device;
    if (!Device(list, index, &device)) {
      *error = ::GetLastError();
      return false;
    }
    DWORD dataType = 0, required = 0;
    const BOOL ok =
        ::SetupDiGetDeviceRegistryPropertyW(Info(list), &device, SPDRP_HARDWAREID, &dataType,
                                            static_cast<BYTE*>(buffer), size, &required);
    *error = ok ? 0 : ::GetLastError();
    *type = dataType;
    *requiredSize = required;
    return ok != FALSE;
  }

  bool SetHardwareIdProperty(DeviceList list, std::uint32_t index, const void* data,
                             std::uint32_t size) override {
    SP_DEVINFO_DATA device;
    return Device(list, index, &device) &&
           ::SetupDiSetDeviceRegistryPropertyW(Info(list), &device, SPDRP_HARDWAREID,
                                               static_cast<const BYTE*>(data), size);
  }

  bool GetDeviceInstanceId(DeviceList list, std::uint32_t index, std::wstring* id) override {
    SP_DEVINFO_DATA device;
    if (!Device(list, index, &device)) return false;
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (!::SetupDiGetDeviceInfoListDetailW(Info(list), &detail)) return false;
    wchar_t text[200] = {};
    if (::CM_Get_Device_ID_ExW(device.DevInst, text, 200, 0, detail.RemoteMachineHandle) !=
        CR_SUCCESS)
      return false;
    *id = text;
    return true;
  }

  bool SetRemoveParams(DeviceList list, std::uint32_t index, std::uint32_t scope,
                       std::uint32_t hardwareProfile) override {
    SP_REMOVEDEVICE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    params.Scope = scope;
    params.HwProfile = hardwareProfile;
    return SetParams(list, index, &params.ClassInstallHeader, sizeof params);
  }

  bool SetPropertyChangeParams(DeviceList list, std::uint32_t index, std::uint32_t stateChange,
                               std::uint32_t scope, std::uint32_t hardwareProfile) override {
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = stateChange;
    params.Scope = scope;
    params.HwProfile = hardwareProfile;
    return SetParams(list, index, &params.ClassInstallHeader, sizeof params);
  }

  bool CallClassInstaller(std::uint32_t function, DeviceList list, std::uint32_t index) override {
    SP_DEVINFO_DATA device;
    return Device(list, index, &device) &&
           ::SetupDiCallClassInstaller(function, Info(list), &device);
  }

  bool GetInstallFlags(DeviceList list, std::uint32_t index, std::uint32_t* flags) override {
    SP_DEVINFO_DATA device;
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (!Device(list, index, &device) ||
        !::SetupDiGetDeviceInstallParamsW(Info(list), &device, &params))
      return false;
    *flags = params.Flags;
    return true;
  }

  bool GetInfClass(const std::wstring& infPath, ClassGuid* classGuid,
                   std::wstring* className) override {
    GUID guid{};
    wchar_t name[32] = {};
    if (!::SetupDiGetINFClassW(infPath.c_str(), &guid, name, 32, nullptr)) return false;
    *classGuid = FromGuid(guid);
    *className = name;
    return true;
  }

  int UpdateDriverForPlugAndPlayDevices(std::intptr_t owner, const std::wstring& hardwareId,
                                        const std::wstring& infPath, std::uint32_t flags,
                                        int* rebootRequired) override {
    // Only the system's own copy of the library: never one planted beside the program or in
    // the current folder.
    HMODULE newdev = ::LoadLibraryExW(L"newdev.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!newdev) return 0;
    using UpdateFn = BOOL(WINAPI*)(HWND, LPCWSTR, LPCWSTR, DWORD, PBOOL);
    auto update = reinterpret_cast<UpdateFn>(
        reinterpret_cast<void*>(::GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW")));
    int result = 0;
    if (update) {
      BOOL reboot = FALSE;
      result = update(reinterpret_cast<HWND>(owner), hardwareId.c_str(), infPath.c_str(), flags,
                      &reboot);
      if (reboot) *rebootRequired = 1;
    }
    ::FreeLibrary(newdev);
    return result;
  }
};

}  // namespace

SetupApi& SystemSetupApi() {
  static SystemApi api;
  return api;
}

}  // namespace platform
