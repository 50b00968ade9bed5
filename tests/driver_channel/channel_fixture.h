#pragma once
// What the driver-channel tests share: a private registry store, no driver service (these tests
// serve every device in-process), and a forgotten adapter port before each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "driver_channel/adapter.h"
#include "platform/posix/device_table.h"
#include "support/temp_dir.h"

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadConfig_ = old != nullptr;
    if (old) oldConfig_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    platform::posix::SetDriverServiceEnabled(false);
    ForgetAdapterPort();
  }
  void TearDown() override {
    ForgetAdapterPort();
    platform::posix::SetDriverServiceEnabled(true);
    if (hadConfig_)
      ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }

  TempDir dir_;

 private:
  bool hadConfig_ = false;
  std::string oldConfig_;
};
