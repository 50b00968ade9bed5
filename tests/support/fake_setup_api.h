#pragma once
// A device installation of test devices: lists, hardware ids and class installer calls as
// SetupAPI answers them, with a record of what was removed, changed, created and updated.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/setup_api.h"

struct FakeDevice {
  std::vector<std::u16string> hardwareIds;
  bool present = true;
  bool scsiAdapter = true;
  std::uint32_t propertyType = 7;  // REG_MULTI_SZ
  std::uint32_t installFlags = 0;  // what the install parameters report after a class call
  bool instanceIdFails = false;
  bool removed = false;
  bool created = false;
  // The DIF_PROPERTYCHANGE calls it received: { state change, scope }.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stateChanges;
  // How many of those calls succeed before the rest fail (-1: all).
  int stateChangesThatSucceed = -1;
};

class FakeSetupApi final : public platform::SetupApi {
 public:
  std::vector<FakeDevice> devices;
  bool listsFail = false;
  int updateResult = 1;
  bool updateNeedsReboot = false;
  struct Update {
    std::intptr_t owner;
    std::wstring hardwareId, infPath;
    std::uint32_t flags;
  };
  std::vector<Update> updates;
  int calls = 0;      // every call of the interface
  int openLists = 0;  // lists made and not destroyed

  platform::DeviceList GetClassDevs(const platform::ClassGuid* classGuid,
                                    std::uint32_t flags) override {
    ++calls;
    if (listsFail) return 0;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (classGuid && !devices[i].scsiAdapter) continue;
      if ((flags & 2) && (!devices[i].present || devices[i].removed)) continue;
      members.push_back(i);
    }
    lists_.push_back(members);
    ++openLists;
    return lists_.size();
  }
  platform::DeviceList GetClassDevsWithDetail(std::uint32_t flags) override {
    return GetClassDevs(nullptr, flags);
  }
  platform::DeviceList CreateDeviceInfoList(const platform::ClassGuid&, std::intptr_t) override {
    ++calls;
    if (listsFail) return 0;
    lists_.push_back({});
    ++openLists;
    return lists_.size();
  }
  void DestroyDeviceInfoList(platform::DeviceList) override {
    ++calls;
    --openLists;
  }
  bool EnumDeviceInfo(platform::DeviceList list, std::uint32_t index) override {
    ++calls;
    return index < lists_[list - 1].size();
  }
  bool CreateDeviceInfo(platform::DeviceList list, const std::wstring& className,
                        const platform::ClassGuid&, std::intptr_t, std::uint32_t flags,
                        std::uint32_t* index) override {
    ++calls;
    createdClassName = className;
    createdFlags = flags;
    FakeDevice device;
    device.created = true;
    devices.push_back(device);
    *index = static_cast<std::uint32_t>(lists_[list - 1].size());
    lists_[list - 1].push_back(devices.size() - 1);
    return true;
  }
  bool GetHardwareIdProperty(platform::DeviceList list, std::uint32_t index, void* buffer,
                             std::uint32_t size, std::uint32_t* type, std::uint32_t* required,
                             std::uint32_t* error) override {
    ++calls;
    const FakeDevice& device = At(list, index);
    std::u16string units;
    for (const auto& id : device.hardwareIds) units += id + u'\0';
    units += u'\0';
    const auto bytes = static_cast<std::uint32_t>(units.size() * 2);
    *type = device.propertyType;
    *required = bytes;
    if (bytes > size) {
      *error = 122;  // ERROR_INSUFFICIENT_BUFFER
      return false;
    }
    std::memcpy(buffer, units.data(), bytes);
    *error = 0;
    return true;
  }
  bool SetHardwareIdProperty(platform::DeviceList list, std::uint32_t index, const void* data,
                             std::uint32_t size) override {
    ++calls;
    createdHardwareIdBytes.assign(static_cast<const char*>(data),
                                  static_cast<const char*>(data) + size);
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, size);
    FakeDevice& device = At(list, index);
    device.hardwareIds.clear();
    for (std::size_t at = 0; at < units.size() && units[at];) {
      const std::size_t end = units.find(u'\0', at);
      device.hardwareIds.push_back(units.substr(at, end - at));
      at = end + 1;
    }
    return true;
  }
  bool GetDeviceInstanceId(platform::DeviceList list, std::uint32_t index,
                           std::wstring* id) override {
    ++calls;
    if (At(list, index).instanceIdFails) return false;
    *id = L"ROOT\\SCSIADAPTER\\000" + std::to_wstring(index);
    return true;
  }
  bool SetRemoveParams(platform::DeviceList list, std::uint32_t index, std::uint32_t scope,
                       std::uint32_t profile) override {
    ++calls;
    pending_ = {list, index, 5, scope, profile, 0};
    return true;
  }
  bool SetPropertyChangeParams(platform::DeviceList list, std::uint32_t index,
                               std::uint32_t stateChange, std::uint32_t scope,
                               std::uint32_t profile) override {
    ++calls;
    pending_ = {list, index, 0x12, scope, profile, stateChange};
    return true;
  }
  bool CallClassInstaller(std::uint32_t function, platform::DeviceList list,
                          std::uint32_t index) override {
    ++calls;
    FakeDevice& device = At(list, index);
    if (function == 0x19) return registered = true;  // DIF_REGISTERDEVICE
    if (pending_.list != list || pending_.index != index || pending_.function != function)
      return false;
    if (function == 5) return device.removed = true;  // DIF_REMOVE
    device.stateChanges.push_back({pending_.stateChange, pending_.scope});
    if (device.stateChangesThatSucceed < 0) return true;
    return static_cast<int>(device.stateChanges.size()) <= device.stateChangesThatSucceed;
  }
  bool GetInstallFlags(platform::DeviceList list, std::uint32_t index,
                       std::uint32_t* flags) override {
    ++calls;
    *flags = At(list, index).installFlags;
    return true;
  }
  bool GetInfClass(const std::wstring& infPath, platform::ClassGuid* classGuid,
                   std::wstring* className) override {
    ++calls;
    infClassPath = infPath;
    *classGuid = {0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    *className = L"SCSIAdapter";
    return true;
  }
  int UpdateDriverForPlugAndPlayDevices(std::intptr_t owner, const std::wstring& hardwareId,
                                        const std::wstring& infPath, std::uint32_t flags,
                                        int* reboot) override {
    ++calls;
    updates.push_back({owner, hardwareId, infPath, flags});
    if (updateNeedsReboot) *reboot = 1;
    return updateResult;
  }

  std::wstring infClassPath, createdClassName;
  std::uint32_t createdFlags = 0;
  std::string createdHardwareIdBytes;
  bool registered = false;

  std::size_t RemovedCount() const {
    return static_cast<std::size_t>(std::count_if(devices.begin(), devices.end(),
                                                  [](const FakeDevice& d) { return d.removed; }));
  }
  std::size_t CreatedCount() const {
    return static_cast<std::size_t>(std::count_if(devices.begin(), devices.end(),
                                                  [](const FakeDevice& d) { return d.created; }));
  }

 private:
  FakeDevice& At(platform::DeviceList list, std::uint32_t index) {
    return devices[lists_[list - 1][index]];
  }
  struct Pending {
    platform::DeviceList list = 0;
    std::uint32_t index = 0, function = 0, scope = 0, profile = 0, stateChange = 0;
  };
  std::vector<std::vector<std::size_t>> lists_;
  Pending pending_;
};
