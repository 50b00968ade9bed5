// The service's file view of its drives, read from outside as a user would: a real ISO and a
// cue sheet over a real FLAC file mounted through the channel, then read back as files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount.h"
#include "formats/fixtures.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/drive_files.h"
#include "platform/files.h"
#include "platform/posix/mount_points.h"
#include "platform/posix/service_wire.h"
#include "platform/text.h"
#include "support/files.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

namespace {

const std::string kBinDir = CORVANTH_BIN_DIR;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.insert(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class FuseViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access((kBinDir + "/corvanth-vdrive").c_str(), X_OK), 0);
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ForgetAdapterPort();
  }
  void TearDown() override {
    StopService();
    // Whatever a test found, no view is left mounted in its folder.
    if (platform::posix::IsMountPoint(View())) {
      ADD_FAILURE() << "the view outlived its service";
      RunCommand("fusermount3 -u -z '" + View() + "'");
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ForgetAdapterPort();
  }

  std::string Folder() const { return runtime_ + "/corvanth"; }
  std::string View() const { return platform::posix::DriveViewPath(Folder()); }
  std::string Drive(int n) const { return View() + "/drives/" + std::to_string(n); }

  pid_t ServicePid() const {
    std::ifstream in(platform::posix::ServicePidPath(Folder()));
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }

  void StopService(int signal = SIGTERM) {
    const pid_t pid = ServicePid();
    if (pid <= 0) return;
    ::kill(pid, signal);
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) {
      ::waitpid(pid, nullptr, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "the service did not stop";
    }
    ::unlink(platform::posix::ServicePidPath(Folder()).c_str());
  }

  // Mounts an image with the inspect tool, through the real channel (starting the service on
  // demand).
  void Mount(const std::string& image, int drive = 0) {
    std::string out;
    ASSERT_EQ(
        RunCommand(kBinDir + "/corvanth-inspect mount '" + image + "' " + std::to_string(drive),
                   &out),
        0)
        << out;
  }
  bool ViewMounted() const { return platform::posix::IsMountPoint(View()); }

  TempDir dir_;
  const std::string runtime_ = dir_.File("run");
  EnvVar runtimeVar_{"XDG_RUNTIME_DIR", runtime_};
  EnvVar configVar_{"XDG_CONFIG_HOME", dir_.File("config")};
  EnvVar programVar_{"CORVANTH_VDRIVE_PROGRAM", kBinDir + "/corvanth-vdrive"};
};

// A mixed-mode disc of raw sectors described by hand: data track 1 at 0, audio tracks 2 at 20
// and 3 at 50, lead-out at 60; the TOC's control bits are all that tell data from audio.
constexpr std::uint32_t kMixedSectors = 60;

ReadResult DescribeMixed(MountDescriptor* d, wchar_t* path) {
  d->imageFile = platform::OpenFileForRead(path);
  if (!platform::IsValidHandle(d->imageFile)) return ReadResult::kFailed;
  d->sectorSize = 2352;
  d->mediaKind = kMediaCd;
  d->imageKind = kImagePlain;
  d->sessionCount = 1;
  d->sectorCount = kMixedSectors;
  const auto at = [](std::uint8_t point, std::uint8_t control, std::uint32_t lba) {
    TocEntry e;
    e.adrControl = static_cast<std::uint8_t>(0x10 | control);
    e.point = point;
    e.pmin = static_cast<std::uint8_t>((lba + 150) / 4500);
    e.psec = static_cast<std::uint8_t>((lba + 150) / 75 % 60);
    e.pframe = static_cast<std::uint8_t>((lba + 150) % 75);
    return e;
  };
  TocEntry first = at(0xA0, 4, 0), last = at(0xA1, 4, 0);
  first.pmin = 1, first.psec = first.pframe = 0;
  last.pmin = 3, last.psec = last.pframe = 0;
  // Listed out of order, as nothing promises otherwise.
  d->rawToc = WriteRawToc(
      1, {first, last, at(0xA2, 4, kMixedSectors), at(3, 0, 50), at(1, 4, 0), at(2, 0, 20)});
  return d->rawToc ? ReadResult::kDone : ReadResult::kFailed;
}

#define SKIP_WITHOUT_VIEW()                                                              \
  if (!ViewMounted())                                                                    \
  GTEST_SKIP() << "the service could not mount its file view here (no /dev/fuse or not " \
                  "permitted)"

TEST_F(FuseViewTest, ADataDiscIsItsIsoByteForByteAndOnlyExistingDrivesShow) {
  dir_.Write("tree/readme.txt", "a file on the disc\n");
  dir_.Write("tree/sub/big.bin", std::string(300000, 'b'));
  const std::string iso = dir_.File("disc.iso");
  std::string out;
  if (RunCommand("xorriso -as mkisofs -quiet -R -o '" + iso + "' '" + dir_.File("tree") + "'",
                 &out) != 0)
    GTEST_SKIP() << "xorriso is not available: " << out;
  Mount(iso);
  SKIP_WITHOUT_VIEW();

  EXPECT_EQ(Names(View()), (std::set<std::string>{"drives", "media"}));
  EXPECT_EQ(Names(View() + "/drives"), std::set<std::string>{"0"});
  EXPECT_FALSE(Exists(Drive(1)));
  EXPECT_FALSE(Exists(View() + "/drives/00"));
  // A small ISO is a CD of one data track without tables: its user data, and the whole disc.
  EXPECT_EQ(Names(Drive(0)),
            (std::set<std::string>{"disc.iso", "disc.bin", "disc.cue", "toc.txt"}));
  struct stat st {};
  ASSERT_EQ(::stat((Drive(0) + "/disc.iso").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), std::filesystem::file_size(iso));
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/disc.iso") == ReadWholeText(iso));
  // The drive's entries lead into the folder of the medium it holds, named by its number.
  const auto media = Names(View() + "/media");
  ASSERT_EQ(media.size(), 1u);
  char target[256] = {};
  ASSERT_GT(::readlink((Drive(0) + "/disc.iso").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), "../../media/" + *media.begin() + "/disc.iso");
  EXPECT_TRUE(ReadWholeText(View() + "/media/" + *media.begin() + "/disc.iso") ==
              ReadWholeText(iso));
  EXPECT_FALSE(Exists(View() + "/media/0")) << "no medium of that number";
  // Read-only, whoever asks.
  EXPECT_LT(::open((Drive(0) + "/disc.iso").c_str(), O_WRONLY), 0);
  // An ISO tool finds the files on it.
  if (RunCommand("isoinfo -R -f -i '" + Drive(0) + "/disc.iso'", &out) == 0) {
    EXPECT_NE(out.find("/sub/big.bin"), std::string::npos) << out;
  }

  // The program names the folder while the view is there.
  EXPECT_EQ(platform::DriveFilesFolder(), platform::FromUtf8(View() + "/drives/"));

  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect unmount 0", &out), 0) << out;
  EXPECT_TRUE(Names(Drive(0)).empty());
  EXPECT_FALSE(Exists(Drive(0) + "/disc.iso"));
  EXPECT_TRUE(Names(View() + "/media").empty());

  // A file held open in the view (as a loop device holds its image) does not keep the service
  // from stopping.
  Mount(iso);
  const int held = ::open((Drive(0) + "/disc.iso").c_str(), O_RDONLY);
  EXPECT_GE(held, 0);
  StopService();
  if (held >= 0) ::close(held);
  EXPECT_FALSE(ViewMounted());
  EXPECT_EQ(platform::DriveFilesFolder(), L"");
}

TEST_F(FuseViewTest, ACueSheetOverFlacShowsEachTrackAsWave) {
  const std::string wav = dir_.File("source.wav"), flac = dir_.File("source.flac");
  std::string out;
  // Two tones of 3 s; track 2 starts at 1.4 s (105 sectors), in the middle of a FLAC frame.
  if (RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 sine 440 sine 660", &out) != 0 ||
      RunCommand("flac -s -f '" + wav + "' -o '" + flac + "'", &out) != 0)
    GTEST_SKIP() << "sox and flac are needed: " << out;
  const std::string cue = dir_.Write("album.cue",
                                     "FILE \"source.flac\" WAVE\n"
                                     "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                     "  TRACK 02 AUDIO\n    INDEX 01 00:01:30\n");
  const std::string source = ReadWholeText(wav);
  ASSERT_EQ(source.compare(36, 4, "data"), 0) << "sox wrote a header of another size";
  const std::string pcm = source.substr(44);
  ASSERT_EQ(pcm.size(), 3u * 44100 * 4);
  Mount(cue);
  SKIP_WITHOUT_VIEW();

  const std::set<std::string> files = Names(Drive(0));
  EXPECT_EQ(files.count("disc.iso"), 0u) << "an audio CD has no data sectors";
  EXPECT_EQ(files.count("toc.bin"), 1u);
  EXPECT_EQ(Names(Drive(0) + "/tracks"), (std::set<std::string>{"01.wav", "02.wav"}));
  // The raw table as the drive holds it, whole by its own length.
  const std::string toc = ReadWholeText(Drive(0) + "/toc.bin");
  ASSERT_GE(toc.size(), 4u);
  EXPECT_EQ(toc.size(), bytes::GetBe16(reinterpret_cast<const std::uint8_t*>(toc.data())) + 2u);

  struct Case {
    const char* name;
    std::size_t firstSector, sectors;
  };
  const std::size_t all = pcm.size() / 2352;  // 225 sectors
  for (const Case& c : {Case{"01.wav", 0, 105}, Case{"02.wav", 105, all - 105}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Drive(0) + "/tracks/" + c.name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::size_t data = c.sectors * 2352;
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), 44 + data);
    const std::string wave = ReadWholeText(path);
    ASSERT_EQ(wave.size(), 44 + data);
    const auto* h = reinterpret_cast<const std::uint8_t*>(wave.data());
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes::GetLe32(h + 4), 36 + data);
    EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes::GetLe32(h + 16), 16u);
    EXPECT_EQ(bytes::GetLe16(h + 20), 1u);
    EXPECT_EQ(bytes::GetLe16(h + 22), 2u);
    EXPECT_EQ(bytes::GetLe32(h + 24), 44100u);
    EXPECT_EQ(bytes::GetLe32(h + 28), 176400u);
    EXPECT_EQ(bytes::GetLe16(h + 32), 4u);
    EXPECT_EQ(bytes::GetLe16(h + 34), 16u);
    EXPECT_EQ(wave.substr(36, 4), "data");
    EXPECT_EQ(bytes::GetLe32(h + 40), data);
    EXPECT_TRUE(wave.substr(44) == pcm.substr(c.firstSector * 2352, data));
  }
  // The same samples through a small read that starts inside the header and one deep inside
  // the track, as players seek.
  {
    std::ifstream in(Drive(0) + "/tracks/02.wav", std::ios::binary);
    std::string piece(1000, '\0');
    in.seekg(40);
    in.read(piece.data(), 1000);
    EXPECT_EQ(piece.substr(4), pcm.substr(105 * 2352, 996));
    in.seekg(44 + 50 * 2352 + 7);
    in.read(piece.data(), 1000);
    EXPECT_TRUE(piece == pcm.substr((105 + 50) * 2352 + 7, 1000));
  }

  // A file opened before the unmount keeps reading the medium it opened.
  const int held = ::open((Drive(0) + "/tracks/01.wav").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect unmount 0", &out), 0) << out;
  EXPECT_TRUE(Names(Drive(0)).empty());
  std::string tail(4096, '\0');
  EXPECT_EQ(::pread(held, tail.data(), tail.size(), 44 + 10 * 2352), 4096);
  EXPECT_TRUE(tail == pcm.substr(10 * 2352, 4096));
  ::close(held);
}

TEST_F(FuseViewTest, AMixedModeDiscSplitsAtItsTrackPoints) {
  std::string image, userData, audio;
  for (std::uint32_t lba = 0; lba < kMixedSectors; ++lba) {
    std::string sector(2352, '\0');
    if (lba < 20) {
      sector[0] = 0, std::fill(sector.begin() + 1, sector.begin() + 11, '\xff');
      // Mode 1 (user data at 16), but for three sectors of Mode 2 Form 2 (user data of 2324
      // bytes, which disc.iso shows as zeros) and two of Form 1 (after the sub-header, at 24).
      const bool form2 = lba >= 5 && lba < 8, form1 = lba >= 8 && lba < 10;
      const std::size_t at = form1 || form2 ? 24 : 16;
      sector[15] = at == 24 ? 2 : 1;
      sector[18] = sector[22] = form2 ? '\x20' : '\x08';
      for (int i = 0; i < 2048; ++i) sector[at + i] = static_cast<char>(lba * 7 + i);
      userData += form2 ? std::string(2048, '\0') : sector.substr(at, 2048);
    } else {
      for (int i = 0; i < 2352; ++i) sector[i] = static_cast<char>(lba * 3 + i * 5);
      audio += sector;
    }
    image += sector;
  }
  const std::string path = dir_.Write("mixed.bin", image);
  platform::Handle h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  ASSERT_TRUE(MountImageWith(h, platform::FromUtf8(path).c_str(), 0, DescribeMixed));
  platform::CloseHandle(h);
  SKIP_WITHOUT_VIEW();

  EXPECT_EQ(Names(Drive(0)), (std::set<std::string>{"disc.iso", "tracks", "toc.bin", "disc.bin",
                                                    "disc.cue", "toc.txt"}));
  // The data track ends where the first audio track starts.
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/disc.iso") == userData);
  EXPECT_EQ(Names(Drive(0) + "/tracks"), (std::set<std::string>{"02.wav", "03.wav"}));
  // Track 2 ends at track 3, track 3 at the lead-out.
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/tracks/02.wav").substr(44) == audio.substr(0, 30 * 2352));
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/tracks/03.wav").substr(44) == audio.substr(30 * 2352));
  EXPECT_FALSE(Exists(Drive(0) + "/tracks/01.wav"));
}

TEST_F(FuseViewTest, AnAudioCdRippedToOneBinShowsTheTracksBchunkWrites) {
  std::string out;
  if (RunCommand("command -v bchunk", &out) != 0) GTEST_SKIP() << "bchunk is not available";
  // 600 sectors; tracks numbered from 3, pregaps stored in the file before tracks 3 and 4.
  std::string bin(600 * 2352, '\0');
  for (std::size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>(i * 7 + i / 2352);
  dir_.Write("cdda.bin", bin);
  const std::string cue = dir_.Write("cdda.cue",
                                     "TITLE \"Album\"\nFILE \"CDDA.BIN\" BINARY\n"
                                     "  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n"
                                     "    INDEX 01 00:02:00\n"
                                     "  TRACK 04 AUDIO\n    INDEX 00 00:04:00\n"
                                     "    INDEX 01 00:04:30\n"
                                     "  TRACK 05 AUDIO\n    INDEX 01 00:06:00\n");
  Mount(cue);
  SKIP_WITHOUT_VIEW();

  EXPECT_EQ(Names(Drive(0)), (std::set<std::string>{"tracks", "toc.bin", "cdtext.bin", "disc.bin",
                                                    "disc.cue", "toc.txt"}))
      << "an audio CD has no disc.iso";
  EXPECT_EQ(Names(Drive(0) + "/tracks"), (std::set<std::string>{"03.wav", "04.wav", "05.wav"}));
  // bchunk takes the file's name as given: the sheet's Windows-cased name would not do.
  const std::string sheet = ReadWholeText(cue);
  dir_.Write("split.cue", sheet.substr(0, sheet.find("CDDA.BIN")) + "cdda.bin" +
                              sheet.substr(sheet.find("CDDA.BIN") + 8));
  ASSERT_EQ(RunCommand("cd '" + dir_.Path() + "' && bchunk -w cdda.bin split.cue split", &out), 0)
      << out;
  for (const char* n : {"03", "04", "05"}) {
    SCOPED_TRACE(n);
    const std::string peer = ReadWholeText(dir_.File(std::string("split") + n + ".wav"));
    const std::string ours = ReadWholeText(Drive(0) + "/tracks/" + n + ".wav");
    ASSERT_GT(peer.size(), 44u);
    EXPECT_EQ(ours.size(), peer.size());
    EXPECT_TRUE(ours.substr(44) == peer.substr(44)) << "the same samples";
  }
}

TEST_F(FuseViewTest, AViewLeftByAKilledServiceIsReplacedByTheNextOne) {
  dir_.Write("tree/readme.txt", "a file on the disc\n");
  const std::string image = dir_.File("disc.iso");
  std::string out;
  if (RunCommand("xorriso -as mkisofs -quiet -o '" + image + "' '" + dir_.File("tree") + "'",
                 &out) != 0)
    GTEST_SKIP() << "xorriso is not available: " << out;
  Mount(image);
  SKIP_WITHOUT_VIEW();
  StopService(SIGKILL);
  // Nobody answers behind the old mount now.
  EXPECT_TRUE(ViewMounted());

  // The next service takes the dead view away and shows its own (empty) drive.
  const platform::Handle h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  ASSERT_TRUE(ViewMounted());
  EXPECT_EQ(Names(View() + "/drives"), std::set<std::string>{"0"});
  EXPECT_TRUE(Names(Drive(0)).empty());
  Mount(image);
  EXPECT_TRUE(ReadWholeText(Drive(0) + "/disc.iso") == ReadWholeText(image));
}

TEST_F(FuseViewTest, AServiceThatCannotMountItsViewServesAllTheSame) {
  // A plain file where the view belongs: no file system can be mounted there.
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  dir_.Write("run/corvanth/view", "not a folder");
  const platform::Handle h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  EXPECT_EQ(QueryDriveCount(h), 1u);
  const std::string image = dir_.Write("plain.bin", std::string(4 * 2048, 'x'));
  EXPECT_TRUE(MountImageWith(h, platform::FromUtf8(image).c_str(), 0, DescribeMixed));
  EXPECT_EQ(QueryDriveState(h, 0), 1);
  platform::CloseHandle(h);
  EXPECT_FALSE(ViewMounted());
  EXPECT_EQ(platform::DriveFilesFolder(), L"");
}

// --- The whole disc as BIN/CUE -----------------------------------------------------------------

// What cd-info reports of a disc: each track as "number LSN type" (the lead-out numbered 170),
// the CD-TEXT as "Disc TITLE: ..." or "Track 2 PERFORMER: ...", and the catalog number.
struct CdInfoReport {
  std::vector<std::string> tracks;
  std::vector<std::string> texts;
  std::string catalog;
};

CdInfoReport CdInfo(const std::string& option, const std::string& path) {
  std::string out;
  RunCommand("cd-info --no-header --no-device-info " + option + " " + Quote(path), &out);
  const std::regex track(R"(^\s*(\d+): \S+\s+(\d+) (\S+))");
  const std::regex trackText(R"(^CD-TEXT for Track\s+(\d+):)");
  const std::string mcn = "Media Catalog Number (MCN): ";
  CdInfoReport report;
  std::istringstream lines(out);
  std::string line, who;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, track))
      report.tracks.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    else if (line.rfind(mcn, 0) == 0)
      report.catalog = line.substr(mcn.size());
    else if (line.rfind("CD-TEXT for Disc:", 0) == 0)
      who = "Disc";
    else if (std::regex_search(line, m, trackText))
      who = "Track " + m[1].str();
    else if (!line.empty() && line[0] == '\t' && !who.empty())
      report.texts.push_back(who + " " + line.substr(1));
  }
  return report;
}

std::string CdTrack(int number, std::int64_t lsn, const char* type) {
  char text[48];
  std::snprintf(text, sizeof text, "%d %06lld %s", number, static_cast<long long>(lsn), type);
  return text;
}

// The numbers and addresses of the tracks without their types.
std::vector<std::string> Addresses(std::vector<std::string> tracks) {
  for (std::string& t : tracks) t = t.substr(0, t.rfind(' '));
  return tracks;
}

std::string CueTime(std::int64_t frames) {
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
  return text;
}

std::int64_t SectorsOf(const std::string& path, std::int64_t sectorSize) {
  return static_cast<std::int64_t>(std::filesystem::file_size(path)) / sectorSize;
}

// The lead-out, lead-in and pause between the sessions of a multi-session CD.
constexpr std::int64_t kSessionGap = 6750 + 4500 + 150;

TEST_F(FuseViewTest, EveryCdReadsInCdInfoThroughDiscCueAsItsImageDescribesIt) {
  REQUIRE_TOOLS("cd-info", "xorriso", "flac", "ffmpeg");
  const std::string iso = fixtures::MakeIso(dir_, "data.iso", 150000, 1);
  const std::string second = fixtures::MakeIso(dir_, "second.iso", 60000, 2);
  const std::string tone = fixtures::MakeWave(dir_, "tone.wav", 40, 440);
  const std::string tone2 = fixtures::MakeWave(dir_, "tone2.wav", 25, 660);
  const std::int64_t d = SectorsOf(iso, 2048), d2 = SectorsOf(second, 2048), a = 40, b = 25;

  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-cue-writer " + Quote(dir_.File("mixed")) + " " +
                       Quote(iso) + " " + Quote(tone) + " " + Quote(tone2)),
            0);
  const std::string mixed =
      dir_.Write("mixed.cue",
                 "TITLE \"Mixed\"\nPERFORMER \"Band\"\nFILE \"mixed.bin\" BINARY\n"
                 "  TRACK 01 MODE1/2352\n    TITLE \"Data\"\n    PERFORMER \"Band\"\n"
                 "    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    TITLE \"Song\"\n    PERFORMER \"Singer\"\n"
                 "    INDEX 01 " +
                     CueTime(d) +
                     "\n"
                     "  TRACK 03 AUDIO\n    TITLE \"Other\"\n    PERFORMER \"Band\"\n"
                     "    INDEX 01 " +
                     CueTime(d + a) + "\n");
  const auto data = [](const std::string& path) { return " data:" + Quote(path); };
  const auto audio = [](const std::string& path) { return " audio:" + Quote(path); };
  fixtures::MkImage("ccd " + Quote(dir_.File("two")) + " --cdtext" + data(iso) + audio(tone) +
                    " session" + data(second));
  fixtures::MkImage("mds " + Quote(dir_.File("layout")) + data(iso) + audio(tone) + " session" +
                    data(second));
  fixtures::MkImage("nrg " + Quote(dir_.File("nero.nrg")) + " --cdtext" + data(iso) + audio(tone) +
                    audio(tone2));
  // One album, encoded twice: its samples come back decoded through READ CD.
  const std::string album = fixtures::MakeWave(dir_, "album.wav", 65, 523);
  ASSERT_EQ(RunCommand("flac -s -f " + Quote(album) + " -o " + Quote(dir_.File("album.flac"))), 0);
  ASSERT_EQ(RunCommand("ffmpeg -loglevel error -y -i " + Quote(album) + " " +
                       Quote(dir_.File("album.tta"))),
            0);
  const auto albumSheet = [&](const std::string& file) {
    return dir_.Write(file + ".cue",
                      "CATALOG 0123456789012\nTITLE \"Album\"\nPERFORMER \"Band\"\n"
                      "FILE \"" +
                          file +
                          "\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Guest\"\n"
                          "    INDEX 00 00:00:30\n    INDEX 01 00:00:40\n");
  };
  const std::vector<std::string> albumTracks = {CdTrack(1, 0, "audio"), CdTrack(2, 40, "audio"),
                                                CdTrack(170, 65, "leadout")};
  // Ten seconds of noise, for the codecs that want a file of some size (WavPack: 1 MiB), in
  // WavPack and in Apple Lossless.
  const std::string noise = fixtures::MakeWave(dir_, "noise.wav", 750, 0);
  {
    std::vector<std::uint8_t> wave = fixtures::WavePcm(noise);
    std::uint32_t x = 2463534242u;
    for (auto& byte : wave) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
    const std::string head = ReadWholeText(noise).substr(0, 44);
    dir_.Write("noise.wav", head + std::string(wave.begin(), wave.end()));
  }
  const bool haveWavPack = HaveTool("wavpack");
  if (haveWavPack) {
    ASSERT_EQ(RunCommand("wavpack -q -y " + Quote(noise) + " -o " + Quote(dir_.File("noise.wv"))),
              0);
  }
  ASSERT_EQ(RunCommand("ffmpeg -loglevel error -y -i " + Quote(noise) + " -c:a alac " +
                       Quote(dir_.File("noise.m4a"))),
            0);
  const std::vector<std::string> noiseTracks = {CdTrack(1, 0, "audio"), CdTrack(2, 40, "audio"),
                                                CdTrack(170, 750, "leadout")};
  // A real Monkey's Audio file of a tagging library's tests, where the samples are at hand;
  // its last, partial sector is not on the disc.
  const std::string samples = CORVANTH_SOURCE_DIR "/../shared/samples/ape";
  const bool haveApe = std::filesystem::exists(samples + "/atl_ape.ape");
  if (haveApe) {
    std::filesystem::copy_file(samples + "/atl_ape.ape", dir_.File("real.ape"));
    ASSERT_EQ(RunCommand("ffmpeg -loglevel error -y -i " + Quote(dir_.File("real.ape")) +
                         " -map_metadata -1 -fflags +bitexact -c:a pcm_s16le " +
                         Quote(dir_.File("real.wav"))),
              0);
  }
  const std::int64_t apeSectors =
      haveApe ? static_cast<std::int64_t>(fixtures::WavePcm(dir_.File("real.wav")).size() / 2352)
              : 0;
  const std::vector<std::string> albumTexts = {"Disc TITLE: Album",     "Disc PERFORMER: Band",
                                               "Track 1 TITLE: First",  "Track 1 PERFORMER: Band",
                                               "Track 2 TITLE: Second", "Track 2 PERFORMER: Guest"};

  const std::vector<std::string> fixtureTexts = {"Disc TITLE: Corvanth fixture",
                                                 "Track 1 TITLE: Track 1", "Track 2 TITLE: Track 2",
                                                 "Track 3 TITLE: Track 3"};
  const std::vector<std::string> twoSessions = {CdTrack(1, 0, "data"), CdTrack(2, d, "audio"),
                                                CdTrack(3, d + a + kSessionGap, "data"),
                                                CdTrack(170, d + a + kSessionGap + d2, "leadout")};
  struct Case {
    std::string name, image;
    // cd-info's option for the original image where libcdio reads it, and whether it reads
    // the modes right (it takes every track of a Nero image for Mode 2).
    std::string peer;
    bool peerModes;
    std::vector<std::string> tracks, texts;
    std::string catalog = "not available";
    std::string wave = "";  // a WAVE file whose samples disc.bin holds
  };
  std::vector<Case> cases = {
      {"mixed-mode BIN/CUE",
       mixed,
       "--cue-file",
       true,
       {CdTrack(1, 0, "data"), CdTrack(2, d, "audio"), CdTrack(3, d + a, "audio"),
        CdTrack(170, d + a + b, "leadout")},
       {"Disc TITLE: Mixed", "Disc PERFORMER: Band", "Track 1 TITLE: Data",
        "Track 1 PERFORMER: Band", "Track 2 TITLE: Song", "Track 2 PERFORMER: Singer",
        "Track 3 TITLE: Other", "Track 3 PERFORMER: Band"}},
      {"two-session CloneCD", dir_.File("two.ccd"), "", false, twoSessions, fixtureTexts},
      {"two-session Media Descriptor", dir_.File("layout.mds"), "", false, twoSessions, {}},
      {"Nero",
       dir_.File("nero.nrg"),
       "--nrg-file",
       false,
       {CdTrack(1, 0, "data"), CdTrack(2, d, "audio"), CdTrack(3, d + a, "audio"),
        CdTrack(170, d + a + b, "leadout")},
       fixtureTexts},
      {"FLAC cue sheet", albumSheet("album.flac"), "", false, albumTracks, albumTexts,
       "0123456789012", album},
      {"TTA cue sheet", albumSheet("album.tta"), "", false, albumTracks, albumTexts,
       "0123456789012", album},
      {"Apple Lossless cue sheet", albumSheet("noise.m4a"), "", false, noiseTracks, albumTexts,
       "0123456789012", noise},
  };
  if (haveWavPack)
    cases.push_back({"WavPack cue sheet", albumSheet("noise.wv"), "", false, noiseTracks,
                     albumTexts, "0123456789012", noise});
  if (haveApe)
    cases.push_back(
        {"Monkey's Audio cue sheet",
         dir_.Write("real.cue",
                    "FILE \"real.ape\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"),
         "",
         false,
         {CdTrack(1, 0, "audio"), CdTrack(170, apeSectors, "leadout")},
         {},
         "not available",
         dir_.File("real.wav")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mount(c.image);
    SKIP_WITHOUT_VIEW();
    const CdInfoReport view = CdInfo("--cue-file", Drive(0) + "/disc.cue");
    EXPECT_EQ(view.tracks, c.tracks) << ReadWholeText(Drive(0) + "/disc.cue");
    EXPECT_EQ(view.texts, c.texts);
    EXPECT_EQ(view.catalog, c.catalog);
    if (!c.peer.empty()) {
      const CdInfoReport original = CdInfo(c.peer, c.image);
      EXPECT_EQ(Addresses(view.tracks), Addresses(original.tracks));
      if (c.peerModes) {
        EXPECT_EQ(view.tracks, original.tracks);
        EXPECT_EQ(view.texts, original.texts);
        EXPECT_EQ(view.catalog, original.catalog);
      }
    }
    if (!c.wave.empty()) {
      // The samples of every whole sector.
      std::vector<std::uint8_t> pcm = fixtures::WavePcm(c.wave);
      pcm.resize(pcm.size() / 2352 * 2352);
      EXPECT_TRUE(ReadWholeText(Drive(0) + "/disc.bin") == std::string(pcm.begin(), pcm.end()));
    }
    // The text files read whole at the sizes they state.
    for (const char* name : {"disc.cue", "toc.txt"}) {
      struct stat st {};
      ASSERT_EQ(::stat((Drive(0) + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(ReadWholeText(Drive(0) + "/" + name).size(), static_cast<std::size_t>(st.st_size));
    }
  }
}

TEST_F(FuseViewTest, BchunkSplitsTheViewsDiscIntoTheIsoAndWavesOfTheOriginal) {
  REQUIRE_TOOLS("bchunk", "xorriso");
  const std::string iso = fixtures::MakeIso(dir_, "data.iso", 200000, 3);
  const std::string tone = fixtures::MakeWave(dir_, "tone.wav", 30, 440);
  const std::string tone2 = fixtures::MakeWave(dir_, "tone2.wav", 20, 660);
  const std::string writer = kBinDir + "/corvanth-cue-writer ";
  ASSERT_EQ(RunCommand(writer + Quote(dir_.File("mixed")) + " " + Quote(iso) + " " + Quote(tone) +
                       " " + Quote(tone2)),
            0);
  ASSERT_EQ(RunCommand(writer + Quote(dir_.File("plain")) + " " + Quote(iso)), 0);
  fixtures::MkImage("isz " + Quote(dir_.File("raw.isz")) +
                    " --sector 2352 data:" + Quote(dir_.File("plain.bin")));
  struct Case {
    const char* name;
    std::string image, bin, cue;
    std::vector<std::string> outputs;
  };
  // The drive's raw sectors are those the writer wrote: stored ones for the BIN (and the ISZ
  // made of it), and for the plain ISO Mode 1 sectors made from its user data.
  for (const Case& c :
       {Case{"mixed-mode BIN/CUE",
             dir_.File("mixed.cue"),
             dir_.File("mixed.bin"),
             dir_.File("mixed.cue"),
             {"01.iso", "02.wav", "03.wav"}},
        Case{"plain ISO", iso, dir_.File("plain.bin"), dir_.File("plain.cue"), {"01.iso"}},
        Case{"ISZ of raw sectors",
             dir_.File("raw.isz"),
             dir_.File("plain.bin"),
             dir_.File("plain.cue"),
             {"01.iso"}}}) {
    SCOPED_TRACE(c.name);
    Mount(c.image);
    SKIP_WITHOUT_VIEW();
    EXPECT_TRUE(ReadWholeText(Drive(0) + "/disc.bin") == ReadWholeText(c.bin));
    const std::string peer = dir_.File("peer/"), ours = dir_.File("ours/");
    std::filesystem::remove_all(peer);
    std::filesystem::remove_all(ours);
    std::filesystem::create_directories(peer);
    std::filesystem::create_directories(ours);
    std::string out;
    ASSERT_EQ(RunCommand("bchunk -w " + Quote(c.bin) + " " + Quote(c.cue) + " " + Quote(peer + "t"),
                         &out),
              0)
        << out;
    ASSERT_EQ(RunCommand("bchunk -w " + Quote(Drive(0) + "/disc.bin") + " " +
                             Quote(Drive(0) + "/disc.cue") + " " + Quote(ours + "t"),
                         &out),
              0)
        << out;
    EXPECT_EQ(Names(ours), Names(peer));
    for (const std::string& name : c.outputs) {
      SCOPED_TRACE(name);
      const std::string theirs = ReadWholeText(peer + "t" + name);
      EXPECT_FALSE(theirs.empty());
      EXPECT_TRUE(ReadWholeText(ours + "t" + name) == theirs);
    }
    EXPECT_TRUE(ReadWholeText(ours + "t01.iso") == ReadWholeText(iso));
  }
}

TEST_F(FuseViewTest, DiscBinReadsRightAtAnyOffsetAcrossTheGapBetweenSessions) {
  REQUIRE_TOOLS("xorriso");
  const std::string iso = fixtures::MakeIso(dir_, "data.iso", 100000, 4);
  const std::string second = fixtures::MakeIso(dir_, "second.iso", 50000, 5);
  const std::string tone = fixtures::MakeWave(dir_, "tone.wav", 20, 440);
  fixtures::MkImage("ccd " + Quote(dir_.File("two")) + " data:" + Quote(iso) +
                    " audio:" + Quote(tone) + " session data:" + Quote(second));
  // The image holds the sectors of both sessions back to back; the disc has the gap between
  // them, which reads as zeros.
  const std::string img = ReadWholeText(dir_.File("two.img"));
  const std::size_t firstSession = (SectorsOf(iso, 2048) + 20) * 2352;
  const std::string disc = img.substr(0, firstSession) + std::string(kSessionGap * 2352, '\0') +
                           img.substr(firstSession);
  Mount(dir_.File("two.ccd"));
  SKIP_WITHOUT_VIEW();
  const std::string bin = Drive(0) + "/disc.bin";
  struct stat st {};
  ASSERT_EQ(::stat(bin.c_str(), &st), 0);
  ASSERT_EQ(static_cast<std::size_t>(st.st_size), disc.size());
  EXPECT_TRUE(ReadWholeText(bin) == disc);

  const int fd = ::open(bin.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::size_t gapEnd = firstSession + kSessionGap * 2352;
  std::vector<std::pair<std::size_t, std::size_t>> reads = {{0, 1},
                                                            {2351, 2},
                                                            {firstSession - 5, 10},
                                                            {gapEnd - 3000, 6000},
                                                            {disc.size() - 1, 1},
                                                            {disc.size() - 100, 1000},
                                                            {disc.size(), 10},
                                                            {disc.size() + 5000, 10}};
  std::mt19937 random(11);
  for (int i = 0; i < 100; ++i) reads.emplace_back(random() % disc.size(), 1 + random() % 300000);
  for (const auto& [offset, size] : reads) {
    SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(size));
    std::string piece(size, '\x55');
    const ssize_t got = ::pread(fd, piece.data(), size, static_cast<off_t>(offset));
    const std::size_t expected = offset >= disc.size() ? 0 : std::min(size, disc.size() - offset);
    ASSERT_EQ(got, static_cast<ssize_t>(expected));
    EXPECT_TRUE(piece.substr(0, expected) == disc.substr(std::min(offset, disc.size()), expected));
  }
  ::close(fd);
}

// What is read of a medium's files stays in the page cache while that medium stays in its
// drive, and never stands for another: two discs of one size, put in one after the other.
TEST_F(FuseViewTest, AFileReadAgainComesFromMemoryOnlyWhileItsMediumStays) {
  REQUIRE_TOOLS("xorriso");
  const std::string one = fixtures::MakeIso(dir_, "one.iso", 400000, 7);
  const std::string two = fixtures::MakeIso(dir_, "two.iso", 400000, 8);
  ASSERT_EQ(std::filesystem::file_size(one), std::filesystem::file_size(two));
  ASSERT_FALSE(ReadWholeText(one) == ReadWholeText(two));
  const std::string iso = Drive(0) + "/disc.iso";
  // The pages of the file in memory, seen through a mapping of it.
  const auto resident = [&] {
    const int fd = ::open(iso.c_str(), O_RDONLY);
    const std::size_t size = std::filesystem::file_size(one);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    const std::size_t pages = (size + 4095) / 4096;
    std::vector<unsigned char> in(pages);
    std::size_t count = 0;
    if (map != MAP_FAILED && ::mincore(map, size, in.data()) == 0)
      for (unsigned char page : in) count += page & 1;
    if (map != MAP_FAILED) ::munmap(map, size);
    ::close(fd);
    return std::make_pair(count, pages);
  };

  Mount(one);
  SKIP_WITHOUT_VIEW();
  EXPECT_TRUE(ReadWholeText(iso) == ReadWholeText(one));
  const auto [kept, pages] = resident();
  EXPECT_EQ(kept, pages) << "opened again over the same medium, the file is still in memory";
  EXPECT_TRUE(ReadWholeText(iso) == ReadWholeText(one));
  for (const std::string& next : {two, one}) {
    SCOPED_TRACE(next);
    std::string out;
    ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect unmount 0", &out), 0) << out;
    Mount(next);
    EXPECT_TRUE(ReadWholeText(iso) == ReadWholeText(next))
        << "the new medium, not the pages of the old";
  }

  // A file held open over the first disc (as a loop device holds it) while the second is put
  // in reads the first disc into the file's pages: the second disc's file is read afresh.
  const int held = ::open(iso.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  std::string out;
  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect unmount 0", &out), 0) << out;
  Mount(two);
  EXPECT_TRUE(ReadWholeText(iso) == ReadWholeText(two));
  std::string old(std::filesystem::file_size(one), '\0');
  EXPECT_EQ(::pread(held, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
  ::close(held);
  EXPECT_TRUE(old == ReadWholeText(one)) << "the held file reads its own disc";
  EXPECT_TRUE(ReadWholeText(iso) == ReadWholeText(two)) << "and leaves nothing of it behind";
  EXPECT_TRUE(ReadWholeText(iso) == ReadWholeText(two));

  // What the kernel holds of a medium's file is dropped when the medium leaves its drive; a
  // mapping of it held open reads it again from the medium.
  const int mapped = ::open(iso.c_str(), O_RDONLY);
  ASSERT_GE(mapped, 0);
  const std::size_t size = std::filesystem::file_size(two);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, mapped, 0);
  ASSERT_NE(map, MAP_FAILED);
  std::vector<unsigned char> in((size + 4095) / 4096);
  const auto residentPages = [&] {
    std::size_t count = 0;
    if (::mincore(map, size, in.data()) == 0)
      for (unsigned char page : in) count += page & 1;
    return count;
  };
  EXPECT_EQ(residentPages(), in.size());
  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect unmount 0", &out), 0) << out;
  EXPECT_EQ(residentPages(), 0u) << "the pages of the medium that left";
  EXPECT_TRUE(std::string(static_cast<const char*>(map), size) == ReadWholeText(two));
  ::munmap(map, size);
  ::close(mapped);
}

TEST_F(FuseViewTest, OnlyACdShowsTheWholeDisc) {
  REQUIRE_TOOLS("xorriso");
  fixtures::MakeIso(dir_, "data.iso", 50000, 6);
  // A sheet of 2048-byte sectors describes a DVD.
  const std::string cue = dir_.Write(
      "dvd.cue", "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
  Mount(cue);
  SKIP_WITHOUT_VIEW();
  EXPECT_EQ(Names(Drive(0)), std::set<std::string>{"disc.iso"});
  for (const char* name : {"disc.bin", "disc.cue", "toc.txt"})
    EXPECT_FALSE(Exists(Drive(0) + "/" + name)) << name;
}

}  // namespace
