// Reads of compressed audio through the drive's READ CD, in this process, wall clock, each
// pair of figures taken in turn and the median of the pair ratios printed:
//  - a 10-minute FLAC track read whole, 27 sectors a command, against `flac -d` to /dev/null
//    on the same file (target: 1.8x its speed or better);
//  - the same track one sector a command against 27 a command (target: at most 1.2x the time);
//  - one-sector reads at random in the last minute of a 74-minute disc against the first
//    minute (target: at most 1.5x the time);
//  - the user data of a data disc kept as 2352-byte sectors (a BIN), READ(10) 32 blocks a
//    command, against `bchunk` converting the BIN to an ISO (target: 2x its speed or better).
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "mounting/descriptor.h"
#include "platform/bytes.h"
#include "platform/text.h"
#include "vdrive/caller.h"
#include "vdrive/medium.h"
#include "vdrive/scsi.h"

namespace {

std::string workDir;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A cue sheet over a FLAC file of the given length: two tones and a little noise, like music
// as far as an encoder cares.
std::string MakeDisc(const std::string& name, unsigned seconds) {
  const std::string flac = workDir + "/" + name + ".flac", cue = workDir + "/" + name + ".cue";
  Shell(
      "ffmpeg -v error -f lavfi -i 'aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*1337*t)"
      "+0.05*(random(0)-0.5)|0.3*sin(2*PI*330*t)+0.2*sin(2*PI*1337*t)+0.05*(random(1)-0.5)"
      ":s=44100:d=" +
      std::to_string(seconds) + "' -c:a pcm_s16le -f wav - | flac -s -f - -o '" + flac +
      "' 2>/dev/null");
  std::ofstream(cue) << "FILE \"" << name << ".flac\" WAVE\n  TRACK 01 AUDIO\n"
                     << "    INDEX 01 00:00:00\n";
  return cue;
}

// The medium a mount of the image leaves in a drive, and a drive over it.
struct Drive {
  std::shared_ptr<const Medium> medium;
  ScsiDrive scsi;

  explicit Drive(const std::string& image) {
    const std::wstring given = platform::FromUtf8(image);
    std::vector<wchar_t> path(given.begin(), given.end());
    path.push_back(L'\0');
    MountDescriptor d;
    if (DescribeImage(&d, path.data()) == ReadResult::kDone) {
      std::uint8_t raw[112] = {};
      EncodeDescriptor(d, raw);
      SameProcessCaller caller;
      std::string why;
      medium = Medium::CopyFrom(raw, caller, &why);
    }
    ReleaseDescriptor(&d);
    scsi = ScsiDrive(medium);
  }

  bool Read10(std::uint32_t lba, std::uint16_t count, std::uint8_t* out) {
    std::uint8_t cdb[10] = {0x28};
    bytes::PutBe32(cdb + 2, lba);
    bytes::PutBe16(cdb + 7, count);
    return scsi.Execute(medium, cdb, sizeof cdb, out, count * 2048u).status == kStatusGood;
  }

  bool ReadCd(std::uint32_t lba, std::uint8_t count, std::uint8_t* out) {
    std::uint8_t cdb[12] = {0xBE};
    bytes::PutBe32(cdb + 2, lba);
    cdb[8] = count;
    cdb[9] = 0xF8;  // the whole sector
    return scsi.Execute(medium, cdb, sizeof cdb, out, count * 2352u).status == kStatusGood;
  }
};

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole track, per sectors per command; every run on a fresh mount, nothing decoded yet.
double ReadWhole(const std::string& cue, std::uint8_t perCommand) {
  Drive drive(cue);
  const std::uint32_t sectors = drive.medium ? drive.medium->SectorCount() : 0;
  std::vector<std::uint8_t> buffer(perCommand * 2352u);
  return Seconds([&] {
    for (std::uint32_t lba = 0; lba < sectors; lba += perCommand) {
      const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(perCommand, sectors - lba));
      if (!drive.ReadCd(lba, n, buffer.data())) std::printf("READ CD failed at %u\n", lba);
    }
  });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* what, std::vector<double> ratios, const char* target) {
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s: %.2fx (min %.2f, max %.2f; target %s)\n", what, Median(ratios), ratios.front(),
              ratios.back(), target);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (Shell("command -v flac >/dev/null && command -v ffmpeg >/dev/null") != 0) {
    std::puts("flac and ffmpeg are needed for these benchmarks");
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/corvanth-read-bench-XXXXXX";
  workDir = ::mkdtemp(pattern);
  ::setenv("CORVANTH_SYSTEM_CACHE", (workDir + "/none").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (workDir + "/cache").c_str(), 1);

  const std::string ten = MakeDisc("ten", 600);
  Drive{ten};  // the seek table into the cache
  std::vector<double> speed, perSector;
  for (int i = 0; i < runs; ++i) {
    const double flac =
        Seconds([&] { Shell("flac -s -d -c '" + workDir + "/ten.flac' > /dev/null"); });
    const double many = ReadWhole(ten, 27);
    const double one = ReadWhole(ten, 1);
    speed.push_back(flac / many);
    perSector.push_back(one / many);
  }
  Report("FLAC track through READ CD, 27 sectors a command, vs flac -d (speed)", speed, "1.8x");
  Report("the same one sector a command vs 27 a command (time)", perSector, "1.2x at most");

  const std::string full = MakeDisc("full", 74 * 60);
  Drive drive(full);
  if (!drive.medium) {
    std::puts("the 74-minute disc does not mount");
    return 1;
  }
  const std::uint32_t sectors = drive.medium->SectorCount(), minute = 60 * 75;
  std::uint64_t seed = 2024;
  const auto randomRead = [&](std::uint32_t from) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    std::uint8_t sector[2352];
    const auto lba = static_cast<std::uint32_t>(from + (seed >> 33) % minute);
    return Seconds([&] { drive.ReadCd(lba, 1, sector); });
  };
  std::vector<double> endVsStart;
  for (int i = 0; i < runs; ++i) {
    std::vector<double> first, last;
    for (int k = 0; k < 100; ++k) {
      first.push_back(randomRead(0));
      last.push_back(randomRead(sectors - minute));
    }
    endVsStart.push_back(Median(last) / Median(first));
  }
  Report("random READ CD in the last minute of 74 vs the first (time)", endVsStart, "1.5x at most");

  // A data disc of 300 MB of incompressible files, kept as whole sectors by the cue writer.
  const std::string bin = std::filesystem::path(argv[0]).parent_path().string();
  if (Shell("command -v bchunk >/dev/null && command -v xorriso >/dev/null") != 0 ||
      !std::filesystem::exists(bin + "/corvanth-cue-writer")) {
    std::puts("bchunk, xorriso and corvanth-cue-writer are needed for the BIN benchmark");
  } else {
    Shell("mkdir '" + workDir + "/tree' && head -c 300M /dev/urandom > '" + workDir +
          "/tree/data.bin' && xorriso -as mkisofs -quiet -R -o '" + workDir + "/plain.iso' '" +
          workDir + "/tree' 2>/dev/null && rm -r '" + workDir + "/tree' && '" + bin +
          "/corvanth-cue-writer' '" + workDir + "/raw' '" + workDir + "/plain.iso' && rm '" +
          workDir + "/plain.iso'");
    const std::string raw = workDir + "/raw.cue";
    std::vector<double> binSpeed;
    std::vector<std::uint8_t> blocks(32 * 2048);
    for (int i = 0; i < runs; ++i) {
      const double bchunk =
          Seconds([&] { Shell("cd '" + workDir + "' && bchunk raw.bin raw.cue out >/dev/null"); });
      Drive disc(raw);
      const std::uint32_t blocksOnDisc = disc.medium ? disc.medium->SectorCount() : 0;
      const double ours = Seconds([&] {
        for (std::uint32_t lba = 0; lba < blocksOnDisc; lba += 32) {
          const auto n =
              static_cast<std::uint16_t>(std::min<std::uint32_t>(32, blocksOnDisc - lba));
          if (!disc.Read10(lba, n, blocks.data())) std::printf("READ(10) failed at %u\n", lba);
        }
      });
      binSpeed.push_back(bchunk / ours);
    }
    Report("BIN user data through READ(10), 32 blocks a command, vs bchunk (speed)", binSpeed,
           "2x");
  }
  std::filesystem::remove_all(workDir);
  return 0;
}
