#pragma once
// A drive service of one test's own, reached by the real programs (corvanth, corvanth-inspect)
// through a runtime folder and a settings folder inside the test's temporary folder. Whatever a
// test leaves behind (a service, a dead drive view, children) goes with the test.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "support/process_env.h"
#include "support/temp_dir.h"

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string Program(const std::string& name);
  std::string Folder() const { return runtime_ + "/corvanth"; }
  std::string View() const;
  std::string Drive(int n) const { return View() + "/drives/" + std::to_string(n); }
  bool ViewMounted() const;

  // The service's process as it recorded it; 0 when none is recorded.
  pid_t ServicePid() const;
  // Ends the service with the signal and waits until its process is gone.
  void StopService(int signal);

  // Runs one of the programs with its arguments (already quoted), its output caught.
  int Run(const std::string& program, const std::string& arguments, std::string* output) const;

  TempDir dir_;
  const std::string runtime_ = dir_.File("run");
  EnvVar runtimeVar_{"XDG_RUNTIME_DIR", runtime_};
  EnvVar configVar_{"XDG_CONFIG_HOME", dir_.File("config")};
  EnvVar programVar_{"CORVANTH_VDRIVE_PROGRAM", Program("corvanth-vdrive")};
};

#define SKIP_WITHOUT_VIEW()                                                              \
  if (!ViewMounted())                                                                    \
  GTEST_SKIP() << "the service could not mount its file view here (no /dev/fuse or not " \
                  "permitted)"

// A mixed-mode disc of raw 2352-byte sectors with its cue sheet: a data track of kDataSectors
// and seven audio tracks of kTrackSectors each, every byte its own. The files the drive view
// shows for it, by name below the drive's folder, are in expected.
struct MixedDisc {
  static constexpr std::uint32_t kDataSectors = 40;
  static constexpr std::uint32_t kTrackSectors = 300;
  static constexpr int kAudioTracks = 7;

  std::string bin, cue;
  std::map<std::string, std::string> expected;  // "disc.iso", "tracks/02.wav" ... "tracks/08.wav"

  // The first byte of the audio track (2 to 8) in the bin file.
  static std::uint64_t TrackStart(int track);
};
MixedDisc WriteMixedDisc(const TempDir& dir, const std::string& name);
