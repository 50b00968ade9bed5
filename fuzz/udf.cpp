// Feeds damaged disc images to the file-system probe and the UDF volume reader.
// The input patches one of a few good images made by our UDF writer (a UDF 2.50 volume with a
// metadata partition, a UDF 1.02 DVD-Video volume, a UDF 2.01 volume with a virtual partition)
// or, when it says so, is the image itself: byte 0 picks the base and how the image ends, then
// come patches of { u32 offset, u8 length, bytes }.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mounting/probe.h"
#include "mounting/udf_volume.h"
#include "platform/bytes.h"
#include "tools/udf_writer/udf_image.h"

namespace {

std::vector<std::uint8_t> Base(int which) {
  udfwriter::Entry root;
  udfwriter::Options options;
  if (which == 0) {
    udfwriter::Entry* bdmv = root.Dir("BDMV");
    bdmv->Dir("STREAM")->File("00000.m2ts", std::string(9000, 'm'));
    bdmv->File("index.bdmv", "INDX0200");
    udfwriter::Entry* split = root.File("split.bin", std::string(6 * 2048, 's'));
    split->extentBlocks = 2;
    split->continuation = true;
    options.partitioning = udfwriter::Partitioning::kMetadata;
    options.extendedEntries = true;
  } else if (which == 1) {
    udfwriter::Entry* v = root.Dir("VIDEO_TS");
    v->wideName = true;
    v->File("VIDEO_TS.IFO", "DVDVIDEO-VMG" + std::string(100, '\x07'));
    v->File("VTS_01_0.IFO", "tiny", udfwriter::DataPlacement::kEmbedded);
    root.Dir("AUDIO_TS")->loopUp = 1;
    options.revision = 0x0102;
  } else {
    root.Dir("HVDVD_TS")->File("HV000I01.IFO", "HD DVD");
    options.revision = 0x0201;
    options.partitioning = udfwriter::Partitioning::kVirtual;
  }
  return udfwriter::WriteUdfImage(options, root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> bases[3] = {Base(0), Base(1), Base(2)};
  static const int fd = memfd_create("udf-fuzz", 0);
  if (fd < 0 || size == 0) return 0;

  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> image;
  std::size_t at = 1;
  if ((mode & 3) == 3) {
    image.assign(data + 1, data + size);  // the input is the image
  } else {
    image = bases[mode & 3];
    while (at + 5 <= size) {
      const std::uint32_t offset = bytes::GetLe32(data + at) % image.size();
      std::size_t length = data[at + 4];
      at += 5;
      length = std::min({length, size - at, image.size() - offset});
      std::memcpy(image.data() + offset, data + at, length);
      at += length;
    }
    if (mode & 0x80) image.resize(image.size() * (mode & 0x7C) / 0x80);  // cut short
  }
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size()))
    return 0;

  std::uint8_t dvdVideoByte = 0;
  ProbeMedium(static_cast<platform::Handle>(fd), &dvdVideoByte);
  return 0;
}
