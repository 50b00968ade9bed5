// A cue sheet over each compressed-audio file, assembled, mounted in the stand-in driver and
// played back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio_fixture.h"
#include "dispatch/dispatch.h"
#include "driver_channel/control.h"
#include "formats/cue/cue_image.h"
#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

struct CueCase {
  const char* name;
  std::string tool;
  std::string audio;  // file name
  std::uint8_t kind;
};

TEST(CueAudio, EachCodecMountsFromASheetAndPlaysBack) {
  TempDir dir;
  CacheFolders cache;
  const std::string samples = SamplesFolder();
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  WriteTestWav(dir.File("signal.wav"), 6 * 44100 + 100);
  const std::string wav = Quote(dir.File("signal.wav"));
  const CueCase cases[] = {
      {"FLAC", "flac", "album.flac", kImageFlac},
      {"WavPack", "wavpack", "album.wv", kImageWavPack},
      {"TTA", "ffmpeg", "album.tta", kImageTta},
      {"Apple Lossless", "ffmpeg", "album.m4a", kImageAlac},
      {"Monkey's Audio", "", "album.ape", kImageApe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string audio = dir.File(c.audio);
    if (c.kind == kImageFlac) {
      if (!HaveTool("flac")) continue;
      ASSERT_EQ(RunCommand("flac -s -f " + wav + " -o " + Quote(audio)), 0);
    } else if (c.kind == kImageWavPack) {
      if (!HaveTool("wavpack")) continue;
      // WavPack files must pass 1 MiB: a longer signal.
      WriteTestWav(dir.File("long.wav"), 25 * 44100);
      ASSERT_EQ(RunCommand("wavpack -q -y " + Quote(dir.File("long.wav")) + " -o " + Quote(audio)),
                0);
    } else if (c.kind == kImageTta) {
      ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + wav + " -c:a tta " + Quote(audio)), 0);
    } else if (c.kind == kImageAlac) {
      ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + wav + " -c:a alac " + Quote(audio)), 0);
    } else {
      if (samples.empty()) continue;
      std::filesystem::copy_file(samples + "/ape/atl_ape.ape", audio);
    }
    const std::string sheet =
        dir.Write("album.cue", "TITLE \"Tones\"\nFILE \"" + c.audio +
                                   "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                                   "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                   "    INDEX 01 00:03:00\n");
    MountDescriptor d;
    d.processId = platform::CurrentProcessId();
    d.threadId = platform::CurrentThreadId();
    d.imageKind = kImagePlain;
    d.reservedOne = 1;
    d.sessionCount = 1;
    wchar_t error[kErrorTextSize] = {};
    ASSERT_EQ(AssembleCueImage(&d, platform::FromUtf8(sheet).c_str(), nullptr, error),
              ReadResult::kDone)
        << platform::ToUtf8(error);
    EXPECT_EQ(d.imageKind, c.kind);
    EXPECT_NE(d.rawToc, nullptr);

    VirtualAdapter adapter(1);
    InProcessAdapter served(adapter, 6);
    const platform::Handle device = platform::OpenDevice(served.DevicePath(), platform::kShareRead);
    std::uint8_t request[128] = {};
    EncodeDescriptor(d, request + 16);
    const bool mounted = Mount(device, request, 0);
    ReleaseDescriptor(&d);  // the driver keeps its own copy
    ASSERT_TRUE(mounted);
    const auto medium = adapter.MediumIn(0);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(CompareSectors(*medium, FfmpegPcm(audio)), "");
    platform::CloseHandle(device);
    std::filesystem::remove(audio);
  }
}

TEST(CueAudio, ATocThatCannotBeBuiltAfterTheBuilderReleasesItsTable) {
  // A TTA file of no samples (header, the table's CRC, and enough bytes for the assembly's
  // first look at the file) builds at once; a sheet of 6000
  // tracks has more TOC descriptors than the TOC's 16-bit length can count, so the TOC fails
  // after the builder has attached its seek table.
  TempDir dir;
  std::vector<std::uint8_t> tta(64, 0);
  std::memcpy(tta.data(), "TTA1", 4);
  bytes::PutLe16(&tta[4], 1);
  bytes::PutLe16(&tta[6], 2);
  bytes::PutLe16(&tta[8], 16);
  bytes::PutLe32(&tta[10], 44100);
  WriteWholeFile(dir.File("silence.tta"), tta);
  for (const int tracks : {1, 6000}) {
    SCOPED_TRACE(tracks);
    std::string text = "FILE \"silence.tta\" WAVE\n";
    for (int t = 1; t <= tracks; ++t) text += "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string sheet = dir.Write("many.cue", text);
    MountDescriptor d;
    d.imageKind = kImagePlain;
    wchar_t error[kErrorTextSize] = {};
    const ReadResult result =
        AssembleCueImage(&d, platform::FromUtf8(sheet).c_str(), nullptr, error);
    if (tracks == 1) {
      ASSERT_EQ(result, ReadResult::kDone) << platform::ToUtf8(error);
      EXPECT_EQ(d.imageKind, kImageTta);
      EXPECT_NE(d.formatTable, 0u);
      ReleaseDescriptor(&d);
      continue;
    }
    EXPECT_EQ(result, ReadResult::kFailed);
    // Released by the assembly: the table, the file, and nothing left to point at them.
    EXPECT_EQ(d.formatTable, 0u);
    EXPECT_EQ(d.rawToc, nullptr);
    EXPECT_EQ(d.imageFile, 0u);
  }
}

}  // namespace
