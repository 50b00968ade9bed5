// Scan speed of the audio builders.
//  - The FLAC walk of a 10-minute stereo file against `flac -t` on the same file, printed as
//    ratios: one walker in CPU time, and the builder's walk (two walkers where the stream
//    splits) in wall-clock time, taken in turn with flac -t (the walk parses every residual but
//    reconstructs nothing; target: 10x or more on two cores).
//  - The WavPack walk: cost per block, the same for a short and a long file.
//  - A cache hit: one small file read.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/flac_track.h"
#include "audio/flac_walk.h"
#include "audio/seek_cache.h"
#include "dispatch/dispatch.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/owned.h"
#include "platform/text.h"

namespace {

std::string workDir;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stereo 16-bit 44100 Hz: two tones and a little noise, like music as far as an encoder cares.
void WriteWav(const std::string& path, std::uint32_t frames) {
  const std::uint32_t dataSize = frames * 4;
  std::vector<std::uint8_t> wav(44 + dataSize);
  std::memcpy(&wav[0], "RIFF", 4);
  bytes::PutLe32(&wav[4], 36 + dataSize);
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  bytes::PutLe32(&wav[16], 16);
  bytes::PutLe16(&wav[20], 1);
  bytes::PutLe16(&wav[22], 2);
  bytes::PutLe32(&wav[24], 44100);
  bytes::PutLe32(&wav[28], 44100 * 4);
  bytes::PutLe16(&wav[32], 4);
  bytes::PutLe16(&wav[34], 16);
  std::memcpy(&wav[36], "data", 4);
  bytes::PutLe32(&wav[40], dataSize);
  std::uint32_t noise = 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    for (int c = 0; c < 2; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double v = 0.3 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                       0.2 * std::sin(2 * M_PI * 1337 * t) +
                       0.05 * ((noise >> 8) / 16777216.0 - 0.5);
      bytes::PutLe16(&wav[44 + 4 * i + 2 * c],
                     static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

std::string Make(const std::string& name, std::uint32_t seconds, const std::string& encode) {
  const std::string wav = workDir + "/" + name + ".wav";
  const std::string out = workDir + "/" + name;
  if (!std::filesystem::exists(out)) {
    WriteWav(wav, seconds * 44100);
    Shell(encode + " '" + wav + "' -o '" + out + "' >/dev/null 2>&1");
    std::filesystem::remove(wav);
  }
  return out;
}

// The walk alone: metadata, then every frame, as the builder does on a cache miss; split as in
// WalkFlacFrames.
std::size_t WalkFlacFile(const std::string& path, std::uint64_t split = kFlacNoSplit) {
  const FileHandle file(platform::OpenFileForRead(platform::FromUtf8(path), true));
  const FileHandle again(platform::OpenFileForRead(platform::FromUtf8(path)));
  FlacBitReader reader(file.h);
  StreamInfo info;
  std::vector<SeekEntry> entries;
  std::uint64_t size = 0;
  if (ReadFlacMetadata(reader, &info) && platform::GetFileSize(file.h, &size)) {
    ScanProgress progress;
    WalkFlacFrames(reader, again.h, size, info, &progress, &entries, split);
  }
  return entries.size();
}

void BM_FlacWalkTenMinutes(benchmark::State& state) {
  const std::string path = Make("ten.flac", 600, "flac -s -f");
  std::size_t frames = 0;
  for (auto _ : state) benchmark::DoNotOptimize(frames = WalkFlacFile(path));
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// One build without the cache; the number of blocks in the table.
std::uint32_t BuildWavPack(const std::string& path) {
  std::filesystem::remove_all(workDir + "/cache/corvanth");
  const platform::Handle file = platform::OpenFileForRead(platform::FromUtf8(path));
  MountDescriptor d;
  d.imageKind = kImageWavPack;
  wchar_t error[kErrorTextSize] = {};
  BuildWavPackTrack(file, &d, L"bench", nullptr, error);
  const std::uint32_t blocks = d.ParamU32(76);
  ReleaseDescriptor(&d);
  platform::CloseHandle(file);
  return blocks;
}

void BM_WavPackBuildPerBlock(benchmark::State& state) {
  const auto seconds = static_cast<std::uint32_t>(state.range(0));
  const std::string path = Make("wp" + std::to_string(seconds) + ".wv", seconds, "wavpack -q -y");
  std::size_t blocks = 0;
  for (auto _ : state) {
    // Every run walks: the cache file of the run before is removed.
    state.PauseTiming();
    std::filesystem::remove_all(workDir + "/cache/corvanth");
    state.ResumeTiming();
    const platform::Handle file = platform::OpenFileForRead(platform::FromUtf8(path));
    MountDescriptor d;
    d.imageKind = kImageWavPack;
    wchar_t error[kErrorTextSize] = {};
    BuildWavPackTrack(file, &d, L"bench", nullptr, error);
    blocks = d.ParamU32(76);
    ReleaseDescriptor(&d);
    platform::CloseHandle(file);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["us_per_block"] = benchmark::Counter(
      static_cast<double>(blocks),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SeekCacheHit(benchmark::State& state) {
  SeekCacheKey key{};
  key[0] = 0x42;
  std::vector<SeekEntry> entries;
  for (std::uint32_t i = 0; i <= 6500; ++i) entries.push_back({i * 4096, 100 + i * 12000});
  StoreSeekCache(entries, L'F', key, 4096, 14000, 6500 * 4096);
  SeekCacheFile hit;
  for (auto _ : state) benchmark::DoNotOptimize(LoadSeekCache(L'F', key, &hit));
}

BENCHMARK(BM_FlacWalkTenMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavPackBuildPerBlock)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekCacheHit)->Unit(benchmark::kMicrosecond);

// CPU seconds (user and system) of this process or of its finished children: on a shared,
// busy machine wall-clock time says more about the neighbours than about the program.
double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double BestCpuSeconds(const std::function<void()>& run, int who, int times) {
  double best = 1e9;
  for (int i = 0; i < times; ++i) {
    const double start = CpuSeconds(who);
    run();
    best = std::min(best, CpuSeconds(who) - start);
  }
  return best;
}

double WallSeconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (Shell("command -v flac >/dev/null && command -v wavpack >/dev/null") != 0) {
    std::puts("flac and wavpack are needed for these benchmarks");
    return 0;
  }
  char pattern[] = "/tmp/corvanth-bench-XXXXXX";
  workDir = ::mkdtemp(pattern);
  // Cache files go to a folder of this run.
  ::setenv("CORVANTH_SYSTEM_CACHE", (workDir + "/none").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (workDir + "/cache").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string ten = Make("ten.flac", 600, "flac -s -f");
  const double walk = BestCpuSeconds([&] { WalkFlacFile(ten); }, RUSAGE_SELF, 5);
  const double test = BestCpuSeconds([&] { Shell("flac -s -t '" + ten + "' >/dev/null 2>&1"); },
                                     RUSAGE_CHILDREN, 3);
  std::printf(
      "FLAC walk of a 10-minute file, one walker: %.1f ms CPU; flac -t: %.1f ms CPU; the walk is "
      "%.1fx faster\n",
      walk * 1000, test * 1000, test / walk);
  std::vector<double> ratios;
  for (int i = 0; i < 7; ++i) {
    const double ours = WallSeconds([&] { WalkFlacFile(ten, kFlacFindSplit); });
    const double theirs = WallSeconds([&] { Shell("flac -s -t '" + ten + "' >/dev/null 2>&1"); });
    ratios.push_back(theirs / ours);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "FLAC walk of a 10-minute file as the builder walks it, wall clock against flac -t: "
      "%.1fx faster (median of 7 pairs, min %.1f, max %.1f; target 10x)\n",
      ratios[3], ratios.front(), ratios.back());

  // Per block, without the fixed cost of the 1 MiB key: the difference of two file lengths.
  const std::string shortFile = Make("wp60.wv", 60, "wavpack -q -y");
  const std::string longFile = Make("wp300.wv", 300, "wavpack -q -y");
  const std::uint32_t shortBlocks = BuildWavPack(shortFile), longBlocks = BuildWavPack(longFile);
  const double shortTime = BestCpuSeconds([&] { BuildWavPack(shortFile); }, RUSAGE_SELF, 20);
  const double longTime = BestCpuSeconds([&] { BuildWavPack(longFile); }, RUSAGE_SELF, 20);
  std::printf("WavPack walk: %.2f us CPU per block (%u and %u blocks: %.2f and %.2f ms)\n",
              (longTime - shortTime) * 1e6 / (longBlocks - shortBlocks), shortBlocks, longBlocks,
              shortTime * 1000, longTime * 1000);
  std::filesystem::remove_all(workDir);
  return 0;
}
