#pragma once
// A device that records each request it is sent and answers with a scripted reply.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/device_table.h"

class RecordingDevice {
 public:
  using Reply = std::function<bool(std::uint8_t* buffer, std::uint32_t size)>;

  explicit RecordingDevice(std::wstring path = L"\\\\.\\Scsi9:");
  ~RecordingDevice();

  const std::wstring& Path() const { return path_; }
  // How the device answers from now on (default: success, buffer untouched).
  void AnswerWith(Reply reply) { reply_ = std::move(reply); }

  struct Request {
    std::uint32_t ioControlCode;
    std::vector<std::uint8_t> bytes;  // as sent, before the reply
  };
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  std::wstring path_;
  Reply reply_;
  std::vector<Request> requests_;
};
