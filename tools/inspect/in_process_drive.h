#pragma once
// A virtual drive inside this process with an image mounted in it, for the commands that send
// it command blocks as a host's pass-through would.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vdrive/in_process.h"
#include "vdrive/scsi.h"
#include "vdrive/virtual_adapter.h"

class InProcessDrive {
 public:
  InProcessDrive();

  // Describes and mounts the image; false when it does not mount. The drive has then seen its
  // medium already, as after the host's first TEST UNIT READY.
  bool Mount(const std::string& image);
  ScsiReply Run(const std::vector<std::uint8_t>& cdb, std::uint8_t* data, std::uint32_t size);

 private:
  VirtualAdapter adapter_{1};
  InProcessAdapter served_;
  std::shared_ptr<const Medium> medium_;
  ScsiDrive drive_;
};

// "status GOOD, ..." or "status CHECK CONDITION, sense KK/AA/QQ, ..." on stderr; 0 for GOOD and
// 2 for CHECK CONDITION.
int ReportStatus(const ScsiReply& reply);
