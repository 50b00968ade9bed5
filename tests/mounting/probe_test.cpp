// The file-system probe on real images: ISO 9660 by xorriso and genisoimage, ISO 9660 + UDF
// bridges by genisoimage, empty UDF volumes by mkudffs, UDF 2.x trees by our writer, and raw
// 2352-byte copies and damaged copies of them.
#include "mounting/probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "mounting/udf_fixtures.h"
#include "mounting/udf_volume.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

using udftest::Bytes;
using udfwriter::Entry;
using udfwriter::Options;
using udfwriter::Partitioning;

struct Probed {
  int kind;
  int dvdVideoByte;
  bool operator==(const Probed&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Probed& p) {
  return o << "{kind " << p.kind << ", byte " << p.dvdVideoByte << "}";
}

Probed Probe(const std::string& path) {
  udftest::OpenImage image(path);
  EXPECT_TRUE(platform::IsValidHandle(image.Get())) << path;
  std::uint8_t byte = 0xEE;
  const std::uint8_t kind = ProbeMedium(image.Get(), &byte);
  // The handle stays open and usable.
  std::uint8_t first = 0;
  std::uint32_t got = 0;
  EXPECT_TRUE(platform::ReadFileAt(image.Get(), 0, &first, 1, &got));
  return {kind, byte};
}

class ProbeTest : public ::testing::Test {
 protected:
  // UDF 2.50 volumes get a metadata partition, as Blu-ray discs have; older ones one map.
  std::string Write(const std::string& name, Entry& root, std::uint16_t revision = 0x0250) {
    Options options;
    options.revision = revision;
    options.partitioning = revision >= 0x0250 ? Partitioning::kMetadata : Partitioning::kPhysical;
    const std::string path = dir_.File(name);
    WriteWholeFile(path, udfwriter::WriteUdfImage(options, root));
    return path;
  }
  std::string Copy(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(ProbeTest, Iso9660ImagesAreCds) {
  if (!HaveTool("xorriso") || !HaveTool("genisoimage"))
    GTEST_SKIP() << "xorriso or genisoimage is not installed";
  dir_.Write("tree/README.TXT", "hello");
  // Size does not matter: a big ISO 9660 image is still a CD.
  WriteWholeFile(dir_.File("tree/BIG.BIN"), Bytes(8 << 20, 0x11));
  const std::string x = dir_.File("x.iso");
  const std::string g = dir_.File("g.iso");
  const std::string j = dir_.File("j.iso");
  ASSERT_EQ(RunCommand("xorriso -as mkisofs -quiet -o " + x + " " + dir_.File("tree") +
                       " >/dev/null 2>&1"),
            0);
  ASSERT_EQ(RunCommand("genisoimage -quiet -o " + g + " " + dir_.File("tree")), 0);
  ASSERT_EQ(RunCommand("genisoimage -quiet -J -o " + j + " " + dir_.File("tree")), 0);
  for (const std::string& iso : {x, g, j}) EXPECT_EQ(Probe(iso), (Probed{1, 0})) << iso;
}

TEST_F(ProbeTest, DvdVideoBridgeGivesDvdAndTheManagerByte) {
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  const struct {
    std::size_t ifoSize;
    std::uint8_t marker;
    Probed expected;
  } cases[] = {
      {20480, 0x5A, {2, 0x5A}},
      {25, 0x01, {2, 0x01}},
      {24, 0x77, {2, 0}},  // not larger than the header: passed over
  };
  for (const auto& c : cases) {
    const std::string folder = dir_.File("dvd" + std::to_string(c.ifoSize));
    udftest::MakeDvdVideoFolder(folder, c.marker, c.ifoSize);
    const std::string iso = folder + ".iso";
    ASSERT_EQ(RunCommand("genisoimage -quiet -udf -o " + iso + " " + folder), 0);
    EXPECT_EQ(Probe(iso), c.expected) << c.ifoSize;
  }
}

TEST_F(ProbeTest, EmptyMkudffsVolumesGoByTheirDescriptors) {
  if (!HaveTool("mkudffs")) GTEST_SKIP() << "mkudffs (udftools) is not installed";
  const struct {
    const char* options;
    int kind;
  } cases[] = {
      {"--media-type=hd --udfrev=1.02", 2},
      {"--media-type=hd --udfrev=1.50", 2},
      {"--media-type=hd --udfrev=2.01", 4},
      {"--media-type=bdr --udfrev=2.50", 4},
      {"--media-type=bdr --udfrev=2.60", 4},
      {"--media-type=cdr --udfrev=2.01", 4},
      // Volumes that cannot be read keep the kind of their descriptors.
      {"--media-type=cdr --udfrev=1.50", 2},
      {"--media-type=cdrw --udfrev=1.50", 2},
      {"--media-type=dvdrw --udfrev=2.01", 4},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string image = dir_.File("m" + std::to_string(n++) + ".img");
    ASSERT_EQ(RunCommand(std::string("mkudffs -b 2048 ") + c.options + " --new-file " + image +
                         " 4000 >/dev/null 2>&1"),
              0);
    EXPECT_EQ(Probe(image), (Probed{c.kind, 0})) << c.options;
  }
}

// The folder names at the root of UDF volumes refine the kind.
TEST_F(ProbeTest, RootFolderNamesDecide) {
  struct Case {
    const char* what;
    std::function<void(Entry&)> fill;
    std::uint16_t revision;
    Probed expected;
  };
  const auto ifo = [](std::uint8_t marker) {
    std::string h = "DVDVIDEO-VMG" + std::string(40, '\0');
    h[23] = static_cast<char>(marker);
    return h;
  };
  const std::vector<Case> cases = {
      {"BDMV on 2.50", [](Entry& r) { udftest::AddBluRayFolders(r); }, 0x0250, {4, 0}},
      {"HVDVD_TS on 2.50",
       [](Entry& r) { r.Dir("HVDVD_TS")->File("HV000I01.IFO", "x"); },
       0x0250,
       {3, 0}},
      {"HVDVD_TS on 1.02", [](Entry& r) { r.Dir("HVDVD_TS"); }, 0x0102, {3, 0}},
      {"VIDEO_TS on 2.50",
       [&](Entry& r) { r.Dir("VIDEO_TS")->File("VIDEO_TS.IFO", ifo(0x42)); },
       0x0250,
       {2, 0x42}},
      {"the first of the two names wins",
       [&](Entry& r) {
         r.Dir("HVDVD_TS");
         r.Dir("VIDEO_TS")->File("VIDEO_TS.IFO", ifo(0x42));
       },
       0x0250,
       {3, 0}},
      {"names differing in case",
       [](Entry& r) {
         r.Dir("video_ts");
         r.Dir("HVDVD_ts");
       },
       0x0250,
       {4, 0}},
      {"a file named VIDEO_TS", [&](Entry& r) { r.File("VIDEO_TS", ifo(1)); }, 0x0201, {2, 0}},
      {"VIDEO_TS.IFO as a folder",
       [](Entry& r) { r.Dir("VIDEO_TS")->Dir("VIDEO_TS.IFO")->File("x", "y"); },
       0x0201,
       {2, 0}},
      {"wrong header, then the right one in a later entry",
       [&](Entry& r) {
         Entry* v = r.Dir("VIDEO_TS");
         v->File("VIDEO_TS.IFO", "DVDVIDEO-VTS" + std::string(40, '\x09'));
         v->File("VIDEO_TS.IFO", ifo(0x33));
       },
       0x0201,
       {2, 0x33}},
      {"16-bit names",
       [&](Entry& r) {
         Entry* v = r.Dir("VIDEO_TS");
         v->wideName = true;
         v->File("VIDEO_TS.IFO", ifo(0x24))->wideName = true;
       },
       0x0250,
       {2, 0x24}},
      {"data embedded in the entry has no extent",
       [&](Entry& r) {
         r.Dir("VIDEO_TS")->File("VIDEO_TS.IFO", ifo(0x24), udfwriter::DataPlacement::kEmbedded);
       },
       0x0250,
       {2, 0}},
      {"VIDEO_TS below the root does not count",
       [](Entry& r) { r.Dir("DISC")->Dir("VIDEO_TS"); },
       0x0102,
       {2, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    Entry root;
    c.fill(root);
    const std::string image = Write("case" + std::to_string(n++) + ".img", root, c.revision);
    EXPECT_EQ(Probe(image), c.expected) << c.what;
  }
}

TEST_F(ProbeTest, NonDiscFilesAreUnknown) {
  Bytes noise(1 << 20);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131);
  EXPECT_EQ(Probe(Copy("noise.bin", noise)), (Probed{0, 0}));
  EXPECT_EQ(Probe(Copy("eleven.bin", Bytes(11, 'x'))), (Probed{0, 0}));
  EXPECT_EQ(Probe(Copy("empty.bin", Bytes())), (Probed{0, 0}));
  // 20 blocks of a UDF volume: its recognition descriptors are there, its anchor (block 256)
  // is not.
  Entry root;
  root.Dir("VIDEO_TS");
  Bytes image = ReadWholeFile(Write("full.img", root));
  image.resize(20 * 2048);
  EXPECT_EQ(Probe(Copy("twenty.img", image)), (Probed{0, 0}));
}

TEST_F(ProbeTest, AVersionZeroDescriptorEndsTheScan) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  dir_.Write("tree/A.TXT", "a");
  const std::string iso = dir_.File("x.iso");
  ASSERT_EQ(RunCommand("xorriso -as mkisofs -quiet -o " + iso + " " + dir_.File("tree") +
                       " >/dev/null 2>&1"),
            0);
  Bytes image = ReadWholeFile(iso);
  // Move the primary volume descriptor to block 17 behind a version-0 descriptor at 16.
  std::copy_n(image.begin() + 16 * 2048, 2048, image.begin() + 17 * 2048);
  Bytes withStop = image;
  std::memcpy(withStop.data() + 16 * 2048 + 1, "BEA01", 5);
  withStop[16 * 2048 + 6] = 0;
  EXPECT_EQ(Probe(Copy("stop.iso", withStop)), (Probed{0, 0}));
  Bytes control = image;
  std::memcpy(control.data() + 16 * 2048 + 1, "BEA01", 5);
  control[16 * 2048 + 6] = 1;
  EXPECT_EQ(Probe(Copy("control.iso", control)), (Probed{1, 0}));
}

// The recognition area alone decides the flags, and the flags the kind when no UDF volume can be
// read (these images have no anchor).
TEST_F(ProbeTest, RecognitionDescriptorsSetTheirFlagsInOrder) {
  struct Descriptor {
    const char* id;
    std::uint8_t type;
    std::uint8_t version;
  };
  const Descriptor bea{"BEA01", 0, 1}, tea{"TEA01", 0, 1}, pvd{"CD001", 1, 1}, svd{"CD001", 2, 1},
      boot{"CD001", 0, 1}, partition{"CD001", 3, 1}, end{"CD001", 255, 1}, nsr2{"NSR02", 0, 1},
      nsr3{"NSR03", 0, 1};
  const struct {
    const char* what;
    std::vector<Descriptor> descriptors;  // from block 16
    std::uint32_t flags;
    int kind;
  } cases[] = {
      {"primary", {pvd, end}, kVolumeIso9660Primary, 1},
      {"primary and supplementary", {pvd, svd, end}, 3, 1},
      {"supplementary alone", {boot, svd, end}, kVolumeIso9660Supplementary, 1},
      {"boot record and partition descriptors set nothing", {boot, partition, end}, 0, 0},
      {"extended area only", {bea, tea}, 0, 0},
      {"NSR02 goes before NSR03", {bea, nsr3, nsr2, tea}, kVolumeNsr02 | kVolumeNsr03, 2},
      {"a bridge goes by its UDF part", {pvd, end, bea, nsr3, tea}, kVolumeIso9660Primary | 8, 4},
      {"a version-0 descriptor counts and ends the scan",
       {{"CD001", 1, 0}, bea, nsr3, tea},
       kVolumeIso9660Primary,
       1},
      {"the tenth block is read",
       {bea, bea, bea, bea, bea, bea, bea, bea, bea, nsr3},
       kVolumeNsr03,
       4},
      {"the eleventh is not", {bea, bea, bea, bea, bea, bea, bea, bea, bea, bea, nsr3}, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    Bytes image(30 * 2048, 0);
    std::uint32_t block = 16;
    for (const Descriptor& d : c.descriptors) {
      std::uint8_t* at = image.data() + block++ * 2048;
      at[0] = d.type;
      std::memcpy(at + 1, d.id, 5);
      at[6] = d.version;
    }
    const std::string path = Copy("scan" + std::to_string(n++) + ".img", image);
    {
      udftest::OpenImage file(path);
      UdfVolume volume;
      volume.device = std::make_unique<ImageFileDevice>(file.Get());
      EXPECT_EQ(ScanVolumeDescriptors(volume), (c.flags & (kVolumeNsr02 | kVolumeNsr03)) != 0)
          << c.what;
      EXPECT_EQ(volume.volumeFlags, c.flags) << c.what;
      ReleaseUdfVolume(volume);
    }
    EXPECT_EQ(Probe(path), (Probed{c.kind, 0})) << c.what;
  }
}

// Images that end among blocks 16 to 25 are scanned as far as they go: an ISO 9660 volume that
// fits in the file is a disc, a cut-off piece of a larger one is not, and no UDF volume fits.
TEST_F(ProbeTest, ImagesEndingAmongTheRecognitionBlocks) {
  const auto descriptor = [](Bytes& image, std::uint32_t block, std::uint8_t type, const char* id,
                             std::uint32_t volumeBlocks) {
    std::uint8_t* d = image.data() + std::size_t{block} * 2048;
    d[0] = type;
    std::memcpy(d + 1, id, 5);
    d[6] = 1;
    bytes::PutLe32(d + 80, volumeBlocks);
  };
  const struct {
    const char* what;
    std::uint32_t fileBlocks;
    std::uint32_t volumeBlocks;
    bool udfAfter;  // BEA01 NSR03 TEA01 after the ISO 9660 set
    bool supplementary;
    int kind;
  } cases[] = {
      {"a volume of 18 blocks", 18, 18, false, false, 1},
      {"a volume of 25 blocks", 25, 25, false, false, 1},
      {"a volume smaller than its file", 25, 19, false, false, 1},
      {"Joliet descriptors fit too", 25, 25, false, true, 1},
      {"a volume of 25 blocks cut to 24", 24, 25, false, false, 0},
      {"a volume of 200 blocks cut to 20", 20, 200, false, false, 0},
      {"the UDF part of a bridge does not count", 22, 22, true, false, 1},
      {"the file ends at block 16", 16, 16, false, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    Bytes image(std::size_t{c.fileBlocks} * 2048 + 1000, 0);  // and a partial block
    Bytes full(30 * 2048, 0);
    std::uint32_t block = 16;
    descriptor(full, block++, c.supplementary ? 2 : 1, "CD001", c.volumeBlocks);
    descriptor(full, block++, 255, "CD001", 0);
    if (c.udfAfter) {
      for (const char* id : {"BEA01", "NSR03", "TEA01"}) descriptor(full, block++, 0, id, 0);
    }
    std::copy_n(full.begin(), std::min(full.size(), image.size()), image.begin());
    const std::string path = Copy("short" + std::to_string(n++) + ".iso", image);
    EXPECT_EQ(Probe(path), (Probed{c.kind, 0})) << c.what;
    const Bytes raw = udftest::RawCopy(image, true);
    EXPECT_EQ(Probe(Copy("short-raw.bin", raw)), (Probed{c.kind, 0})) << c.what << ", Mode 2";
  }

  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  dir_.Write("tiny/A.TXT", "a");
  const std::string tiny = dir_.File("tiny.iso");
  ASSERT_EQ(RunCommand("genisoimage -quiet -no-pad -o " + tiny + " " + dir_.File("tiny")), 0);
  ASSERT_EQ(std::filesystem::file_size(tiny), 25u * 2048);
  EXPECT_EQ(Probe(tiny), (Probed{1, 0}));
}

// The manager header of a VIDEO_TS.IFO that lies beyond 4 GiB is read at its true offset, not
// at the offset a 32-bit product would wrap to (where a decoy header waits).
TEST_F(ProbeTest, TheManagerHeaderIsFoundBeyondFourGiB) {
  Entry root;
  std::string ifo = "DVDVIDEO-VMG" + std::string(4000, '\0');
  root.Dir("VIDEO_TS")->File("VIDEO_TS.IFO", ifo);
  Bytes image = ReadWholeFile(Write("far.img", root, 0x0102));
  const auto imageBlocks = static_cast<std::uint32_t>(image.size() / 2048);
  constexpr std::uint32_t kPartitionStart = 260;  // where the writer puts the partition
  std::uint32_t ifoData = 0;
  {
    UdfVolume volume;
    udftest::OpenImage file(dir_.File("far.img"));
    ASSERT_TRUE(OpenUdfVolume(volume, file.Get()));
    const UdfNode* folder = volume.root->firstChild;
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(folder->firstChild, nullptr);
    ASSERT_EQ(folder->firstChild->extentCount, 1u);
    ifoData = folder->firstChild->extents[0].firstBlock;
    ReleaseUdfVolume(volume);
  }
  // The file entry whose short descriptor names the data moves it to block 2^21 + 40.
  constexpr std::uint32_t kFar = (1u << 21) + 40;
  bool moved = false;
  for (std::uint32_t b = kPartitionStart; b < imageBlocks && !moved; ++b) {
    std::uint8_t* d = image.data() + std::size_t{b} * 2048;
    if (bytes::GetLe16(d) == 261 && bytes::GetLe32(d + 180) == ifoData - kPartitionStart) {
      bytes::PutLe32(d + 180, kFar - kPartitionStart);
      moved = true;
    }
  }
  ASSERT_TRUE(moved);
  const auto header = [](std::uint8_t marker) {
    Bytes h(24, 0);
    std::memcpy(h.data(), "DVDVIDEO-VMG", 12);
    h[23] = marker;
    return h;
  };
  const Bytes decoy = header(0x11);
  std::copy(decoy.begin(), decoy.end(), image.begin() + std::ptrdiff_t{40} * 2048);
  const std::string path = Copy("far-moved.img", image);
  // A sparse file: the far header is the only thing past the volume.
  std::filesystem::resize_file(path, std::uint64_t{kFar + 1} * 2048);
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(std::uint64_t{kFar} * 2048));
    const Bytes real = header(0x77);
    out.write(reinterpret_cast<const char*>(real.data()), 24);
  }
  EXPECT_EQ(Probe(path), (Probed{2, 0x77}));
}

// A raw dump of a data track (2352-byte sectors, no cue sheet) is probed through its user data.
TEST_F(ProbeTest, RawSectorCopiesAreProbedThroughTheirUserData) {
  if (!HaveTool("genisoimage") || !HaveTool("xorriso"))
    GTEST_SKIP() << "genisoimage or xorriso is not installed";
  udftest::MakeDvdVideoFolder(dir_.File("dvd"), 0x61);
  const std::string dvd = dir_.File("dvd.iso");
  ASSERT_EQ(RunCommand("genisoimage -quiet -udf -o " + dvd + " " + dir_.File("dvd")), 0);
  dir_.Write("cd/A.TXT", "a");
  const std::string cd = dir_.File("cd.iso");
  ASSERT_EQ(RunCommand("xorriso -as mkisofs -quiet -o " + cd + " " + dir_.File("cd") +
                       " >/dev/null 2>&1"),
            0);
  Entry root;
  udftest::AddBluRayFolders(root);
  const std::string bd = Write("bd.img", root);
  const struct {
    std::string path;
    Probed expected;
  } cases[] = {{dvd, {2, 0x61}}, {cd, {1, 0}}, {bd, {4, 0}}};
  for (const auto& c : cases) {
    const Bytes image = ReadWholeFile(c.path);
    for (const bool mode2 : {false, true}) {
      const std::string raw = Copy(mode2 ? "raw2.bin" : "raw1.bin", udftest::RawCopy(image, mode2));
      EXPECT_EQ(Probe(raw), c.expected) << c.path << (mode2 ? " mode 2" : " mode 1");
    }
  }
}

// Damaged UDF structures lose the refinement but keep the kind of the descriptors.
TEST_F(ProbeTest, DamagedUdfStructuresKeepTheDescriptorKind) {
  for (const std::uint16_t revision : {std::uint16_t{0x0102}, std::uint16_t{0x0250}}) {
    Entry root;
    root.Dir("HVDVD_TS");
    Bytes image = ReadWholeFile(Write("hd.img", root, revision));
    std::fill_n(image.begin() + 256 * 2048, 2048, 0);  // no anchor
    EXPECT_EQ(Probe(Copy("broken.img", image)), (Probed{revision < 0x0200 ? 2 : 4, 0}));
  }
}

}  // namespace
