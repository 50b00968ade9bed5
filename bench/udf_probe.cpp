// Probing a UDF 2.50 image of 20,000 files in 200 folders (metadata partition): milliseconds
// per probe, and the bytes read from the image, where the metadata preload should make every
// metadata block be read once.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "mounting/probe.h"
#include "mounting/udf_volume.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tools/udf_writer/udf_image.h"

namespace {

struct Image {
  std::string path;
  Image() {
    udfwriter::Entry root;
    udfwriter::Entry* bdmv = root.Dir("BDMV");
    for (int f = 0; f < 200; ++f) {
      udfwriter::Entry* folder = bdmv->Dir("FOLDER" + std::to_string(f));
      for (int i = 0; i < 100; ++i) folder->File(std::to_string(i) + ".m2ts", "x");
    }
    udfwriter::Options options;
    options.partitioning = udfwriter::Partitioning::kMetadata;
    const auto bytes = udfwriter::WriteUdfImage(options, root);
    char name[] = "/tmp/corvanth-bench-udf-XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    path = name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~Image() { ::unlink(path.c_str()); }
};

const Image& TheImage() {
  static const Image image;
  return image;
}

// Counts the blocks that reach the image, and how often each one does.
class Counting : public BlockDevice {
 public:
  explicit Counting(platform::Handle h) : inner_(h) {}
  bool Open(const char*) override { return false; }
  bool Execute(CommandRecord& c) override {
    const bool ok = inner_.Execute(c);
    if (ok && c.commandBlock[0] == kScsiRead10) {
      const std::uint32_t first = bytes::GetBe32(c.commandBlock + 2);
      for (std::uint32_t i = 0; i < bytes::GetBe16(c.commandBlock + 7); ++i) ++reads[first + i];
    }
    return ok;
  }
  std::map<std::uint32_t, int> reads;

 private:
  ImageFileDevice inner_;
};

void BM_ProbeUdf250(benchmark::State& state) {
  const platform::Handle h = platform::OpenFileForRead(platform::FromUtf8(TheImage().path));
  for (auto _ : state) {
    std::uint8_t byte = 0;
    benchmark::DoNotOptimize(ProbeMedium(h, &byte));
  }
  // One more open, counted: bytes read, and metadata blocks read more than once.
  auto device = std::make_unique<Counting>(h);
  Counting* counted = device.get();
  UdfVolume volume;
  OpenUdfVolume(volume, std::move(device));
  std::size_t blocks = 0;
  std::size_t repeated = 0;
  for (const auto& [block, times] : counted->reads) {
    blocks += times;
    if (times > 1 && block >= volume.preloadFirst &&
        block < volume.preloadFirst + volume.preloadBlocks)
      ++repeated;
  }
  state.counters["nodes"] = volume.nodeCount;
  state.counters["bytesRead"] = static_cast<double>(blocks) * 2048;
  state.counters["metadataBlocks"] = volume.preloadBlocks;
  state.counters["metadataBlocksReadTwice"] = static_cast<double>(repeated);
  ReleaseUdfVolume(volume);
  platform::CloseHandle(h);
}
BENCHMARK(BM_ProbeUdf250)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
