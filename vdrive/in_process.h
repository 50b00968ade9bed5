#pragma once
// Serves a VirtualAdapter to this process's device calls under "\\.\Scsi<port>:", listed in
// the DOS-device namespace as the driver's adapter, so that the program's own code finds and
// reaches it exactly as it reaches a driver.
#include <string>

#include "vdrive/virtual_adapter.h"

class InProcessAdapter {
 public:
  InProcessAdapter(VirtualAdapter& adapter, unsigned port);
  ~InProcessAdapter();
  InProcessAdapter(const InProcessAdapter&) = delete;
  InProcessAdapter& operator=(const InProcessAdapter&) = delete;

  const std::wstring& DevicePath() const { return path_; }

 private:
  std::wstring path_;
  unsigned port_;
};
