#pragma once
// Device installation (SetupAPI, and newdev for the driver update): the calls the driver setup
// makes, one for one, so that its walks over device lists can run against a fake. Flags, codes
// and structures keep their Windows values; the callers name them.
#include <cstdint>
#include <string>

namespace platform {

// A setup class GUID in its in-memory form.
struct ClassGuid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
};

// A device information list; 0 is none (a failed SetupDiGetClassDevs).
using DeviceList = std::uintptr_t;

class SetupApi {
 public:
  virtual ~SetupApi() = default;

  // SetupDiGetClassDevsW(classGuid (null: none), no enumerator, no window, flags).
  virtual DeviceList GetClassDevs(const ClassGuid* classGuid, std::uint32_t flags) = 0;
  // SetupDiGetClassDevsExW(no class, no enumerator, no window, flags, no list, local machine)
  // followed by SetupDiGetDeviceInfoListDetailW; 0 when either fails.
  virtual DeviceList GetClassDevsWithDetail(std::uint32_t flags) = 0;
  // SetupDiCreateDeviceInfoList(classGuid, owner).
  virtual DeviceList CreateDeviceInfoList(const ClassGuid& classGuid, std::intptr_t owner) = 0;
  // SetupDiDestroyDeviceInfoList.
  virtual void DestroyDeviceInfoList(DeviceList list) = 0;

  // SetupDiEnumDeviceInfo: false past the last device.
  virtual bool EnumDeviceInfo(DeviceList list, std::uint32_t index) = 0;
  // SetupDiCreateDeviceInfoW(list, className, classGuid, no description, owner, flags); the new
  // device gets the next index of the list, which *index receives.
  virtual bool CreateDeviceInfo(DeviceList list, const std::wstring& className,
                                const ClassGuid& classGuid, std::intptr_t owner,
                                std::uint32_t flags, std::uint32_t* index) = 0;

  // SetupDiGetDeviceRegistryPropertyW(SPDRP_HARDWAREID) into buffer; the system error code of
  // a failure comes back through *error.
  virtual bool GetHardwareIdProperty(DeviceList list, std::uint32_t index, void* buffer,
                                     std::uint32_t size, std::uint32_t* type,
                                     std::uint32_t* requiredSize, std::uint32_t* error) = 0;
  // SetupDiSetDeviceRegistryPropertyW(SPDRP_HARDWAREID).
  virtual bool SetHardwareIdProperty(DeviceList list, std::uint32_t index, const void* data,
                                     std::uint32_t size) = 0;
  // The list's machine handle (SetupDiGetDeviceInfoListDetailW) and then the device's instance
  // id (CM_Get_Device_ID_ExW, 200 characters); false when either fails.
  virtual bool GetDeviceInstanceId(DeviceList list, std::uint32_t index, std::wstring* id) = 0;

  // SetupDiSetClassInstallParamsW with SP_REMOVEDEVICE_PARAMS for DIF_REMOVE.
  virtual bool SetRemoveParams(DeviceList list, std::uint32_t index, std::uint32_t scope,
                               std::uint32_t hardwareProfile) = 0;
  // SetupDiSetClassInstallParamsW with SP_PROPCHANGE_PARAMS for DIF_PROPERTYCHANGE.
  virtual bool SetPropertyChangeParams(DeviceList list, std::uint32_t index,
                                       std::uint32_t stateChange, std::uint32_t scope,
                                       std::uint32_t hardwareProfile) = 0;
  // SetupDiCallClassInstaller(function, list, device).
  virtual bool CallClassInstaller(std::uint32_t function, DeviceList list, std::uint32_t index) = 0;
  // SetupDiGetDeviceInstallParamsW: the Flags field.
  virtual bool GetInstallFlags(DeviceList list, std::uint32_t index, std::uint32_t* flags) = 0;

  // SetupDiGetINFClassW (class name of at most 32 characters).
  virtual bool GetInfClass(const std::wstring& infPath, ClassGuid* classGuid,
                           std::wstring* className) = 0;
  // UpdateDriverForPlugAndPlayDevicesW from newdev.dll of the system folder (loaded for the
  // call, freed after it); hardwareId and infPath as given. 0 when the library or its entry is
  // missing.
  virtual int UpdateDriverForPlugAndPlayDevices(std::intptr_t owner, const std::wstring& hardwareId,
                                                const std::wstring& infPath, std::uint32_t flags,
                                                int* rebootRequired) = 0;
};

// The system's device installation (Windows only).
SetupApi& SystemSetupApi();

}  // namespace platform
