#include "support/recording_device.h"

RecordingDevice::RecordingDevice(std::wstring path) : path_(std::move(path)) {
  platform::posix::AttachDevice(
      path_, [this](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
        requests_.push_back({code, std::vector<std::uint8_t>(buffer, buffer + size)});
        return reply_ ? reply_(buffer, size) : true;
      });
}

RecordingDevice::~RecordingDevice() { platform::posix::DetachDevice(path_); }
