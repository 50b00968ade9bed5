// The UDF volume reader on images made by genisoimage, mkudffs and our own writer, and on
// hand-damaged copies of them.
#include "mounting/udf_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "mounting/udf_fixtures.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

using udftest::Bytes;
using udfwriter::DataPlacement;
using udfwriter::Entry;
using udfwriter::Options;
using udfwriter::Partitioning;

// "name/" for folders, "name:size:extents" for files, depth first, one per line.
void List(const UdfNode* folder, const std::string& prefix, std::string* out) {
  for (const UdfNode* n = folder->firstChild; n != nullptr; n = n->nextSibling) {
    EXPECT_EQ(n->parent, folder);
    const std::string path = prefix + n->name;
    if (n->isDirectory) {
      *out += path + "/\n";
      List(n, path + "/", out);
    } else {
      *out += path + ":" + std::to_string(n->size) + ":" + std::to_string(n->extentCount) + "\n";
    }
  }
}

const UdfNode* Find(const UdfNode* folder, const std::string& path) {
  const std::size_t slash = path.find('/');
  const std::string head = path.substr(0, slash);
  for (const UdfNode* n = folder->firstChild; n != nullptr; n = n->nextSibling) {
    if (head == n->name) return slash == std::string::npos ? n : Find(n, path.substr(slash + 1));
  }
  return nullptr;
}

// The file's bytes gathered from the image through its extents.
std::string Contents(const Bytes& image, const UdfNode* file) {
  std::string data;
  for (std::uint32_t i = 0; i < file->extentCount; ++i) {
    const std::size_t at = static_cast<std::size_t>(file->extents[i].firstBlock) * 2048;
    const std::size_t length = file->extents[i].length;
    if (at + length > image.size()) return "<out of image>";
    data.append(reinterpret_cast<const char*>(image.data() + at), length);
  }
  return data.substr(0, file->size);
}

// Opens an image file and keeps the volume for inspection.
class Volume {
 public:
  explicit Volume(const std::string& path) : file_(path) {
    opened = OpenUdfVolume(volume, file_.Get());
  }
  ~Volume() { ReleaseUdfVolume(volume); }
  std::string Listing() const {
    std::string out;
    if (volume.root != nullptr) List(volume.root, "", &out);
    return out;
  }
  UdfVolume volume;
  bool opened = false;

 private:
  udftest::OpenImage file_;
};

class UdfVolumeTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Options& options, Entry& root) {
    const std::string path = dir_.File(name);
    image_ = udfwriter::WriteUdfImage(options, root);
    WriteWholeFile(path, image_);
    return path;
  }
  TempDir dir_;
  Bytes image_;
};

TEST_F(UdfVolumeTest, ReadsTheTreeOfAGenisoimageDvdVideoBridge) {
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  udftest::MakeDvdVideoFolder(dir_.File("tree"), 0x5A);
  const std::string iso = dir_.File("dvd.iso");
  ASSERT_EQ(RunCommand("genisoimage -quiet -udf -o " + iso + " " + dir_.File("tree")), 0);
  Volume v(iso);
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.volume.volumeFlags, kVolumeIso9660Primary | kVolumeNsr02);
  EXPECT_EQ(v.Listing(),
            "AUDIO_TS/\n"
            "VIDEO_TS/\n"
            "VIDEO_TS/VIDEO_TS.IFO:20480:1\n"
            "VIDEO_TS/VTS_01_0.IFO:6012:1\n");
  const Bytes image = ReadWholeFile(iso);
  const UdfNode* ifo = Find(v.volume.root, "VIDEO_TS/VIDEO_TS.IFO");
  ASSERT_NE(ifo, nullptr);
  const std::string data = Contents(image, ifo);
  EXPECT_EQ(data.substr(0, 12), "DVDVIDEO-VMG");
  EXPECT_EQ(static_cast<std::uint8_t>(data[23]), 0x5A);
  EXPECT_EQ(v.volume.root->parent, v.volume.root);
}

// Empty volumes in every media type and revision mkudffs makes.
TEST_F(UdfVolumeTest, EmptyMkudffsVolumes) {
  if (!HaveTool("mkudffs")) GTEST_SKIP() << "mkudffs (udftools) is not installed";
  const struct {
    const char* media;
    const char* revision;
    std::uint32_t flags;
    bool opens;
    std::uint8_t secondMap;  // kind of map 1, 255 for none
  } cases[] = {
      {"hd", "1.02", kVolumeNsr02, true, 255},
      {"hd", "1.50", kVolumeNsr02, true, 255},
      {"hd", "2.01", kVolumeNsr03, true, 255},
      {"cdr", "2.01", kVolumeNsr03, true, UdfPartitionMap::kVirtual},
      {"bdr", "2.50", kVolumeNsr03, true, UdfPartitionMap::kVirtual},
      {"bdr", "2.60", kVolumeNsr03, true, UdfPartitionMap::kVirtual},
      // ECMA-167 2nd edition with a physical and a virtual map: refused.
      {"cdr", "1.50", kVolumeNsr02, false, 255},
      // The only map is sparable: nothing it addresses can be read.
      {"cdrw", "1.50", kVolumeNsr02, false, 255},
      {"dvdrw", "2.01", kVolumeNsr03, false, 255},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.media) + "-" + c.revision;
    const std::string image = dir_.File(name + ".img");
    ASSERT_EQ(RunCommand(std::string("mkudffs -b 2048 --media-type=") + c.media + " --udfrev=" +
                         c.revision + " --new-file " + image + " 4000 >/dev/null 2>&1"),
              0)
        << name;
    Volume v(image);
    EXPECT_EQ(v.volume.volumeFlags, c.flags) << name;
    EXPECT_EQ(v.opened, c.opens) << name;
    if (!c.opens) continue;
    ASSERT_NE(v.volume.root, nullptr) << name;
    EXPECT_EQ(v.volume.root->firstChild, nullptr) << name;
    // mkudffs embeds the root's identifiers (just the parent entry) in its entry.
    EXPECT_EQ(v.volume.root->directoryLocation.kind, LocationRecord::kEmbedded) << name;
    EXPECT_EQ(v.volume.root->directoryLocation.length, 40u) << name;
    if (c.secondMap != 255) {
      ASSERT_EQ(v.volume.maps.size(), 2u) << name;
      EXPECT_EQ(v.volume.maps[1].kind, c.secondMap) << name;
      EXPECT_FALSE(v.volume.maps[1].extents.empty()) << name;
    }
  }
}

// The same tree in every partition layout the reader knows.
TEST_F(UdfVolumeTest, WriterTreesInEveryLayout) {
  const struct {
    std::uint16_t revision;
    Partitioning partitioning;
    bool extended;
  } cases[] = {
      {0x0102, Partitioning::kPhysical, false}, {0x0150, Partitioning::kPhysical, false},
      {0x0201, Partitioning::kPhysical, true},  {0x0250, Partitioning::kMetadata, false},
      {0x0250, Partitioning::kMetadata, true},  {0x0201, Partitioning::kVirtual, false},
      {0x0250, Partitioning::kVirtual, true},
  };
  for (const auto& c : cases) {
    Entry root;
    udftest::AddBluRayFolders(root);
    Entry* extra = root.Dir("EXTRA");
    extra->File("long.bin", udftest::Pattern(5000, 4), DataPlacement::kLong);
    extra->File("embedded.txt", "small enough to live in its entry", DataPlacement::kEmbedded);
    Options options;
    options.revision = c.revision;
    options.partitioning = c.partitioning;
    options.extendedEntries = c.extended;
    const std::string name = "layout-" + std::to_string(c.revision) + "-" +
                             std::to_string(static_cast<int>(c.partitioning)) +
                             (c.extended ? "e" : "");
    Volume v(Write(name, options, root));
    ASSERT_TRUE(v.opened) << name;
    EXPECT_EQ(v.Listing(),
              "BDMV/\n"
              "BDMV/STREAM/\n"
              "BDMV/STREAM/00000.m2ts:50000:1\n"
              "BDMV/index.bdmv:8:1\n"
              "CERTIFICATE/\n"
              "EXTRA/\n"
              "EXTRA/long.bin:5000:1\n"
              "EXTRA/embedded.txt:33:0\n")
        << name;
    EXPECT_EQ(Contents(image_, Find(v.volume.root, "BDMV/STREAM/00000.m2ts")),
              udftest::Pattern(50000, 1))
        << name;
    EXPECT_EQ(Contents(image_, Find(v.volume.root, "EXTRA/long.bin")), udftest::Pattern(5000, 4))
        << name;
    EXPECT_EQ(Contents(image_, Find(v.volume.root, "BDMV/index.bdmv")), "INDX0200") << name;
  }
}

// A virtual allocation table whose data lies outside its entry, named by a short or a long
// descriptor; with 600 files it takes more than one block.
TEST_F(UdfVolumeTest, VirtualTablesOutsideTheirEntry) {
  for (const DataPlacement placement : {DataPlacement::kShort, DataPlacement::kLong}) {
    Entry root;
    Entry* many = root.Dir("MANY");
    for (int i = 0; i < 600; ++i) many->File("f" + std::to_string(i), "x");
    root.File("data.bin", udftest::Pattern(3000, 8));
    Options options;
    options.revision = 0x0201;
    options.partitioning = Partitioning::kVirtual;
    options.vatPlacement = placement;
    Volume v(Write("vat-outside.img", options, root));
    const bool isLong = placement == DataPlacement::kLong;
    ASSERT_TRUE(v.opened) << isLong;
    ASSERT_EQ(v.volume.maps.size(), 2u);
    EXPECT_GT(v.volume.maps[1].extents.size(), 600u) << isLong;
    EXPECT_EQ(v.volume.nodeCount, 1u + 1 + 600 + 1) << isLong;
    ASSERT_NE(Find(v.volume.root, "MANY/f599"), nullptr) << isLong;
    EXPECT_EQ(Contents(image_, Find(v.volume.root, "data.bin")), udftest::Pattern(3000, 8));
  }
}

// Our writer's images are what real readers see too: udfinfo and 7-Zip list what was written.
TEST_F(UdfVolumeTest, TheWriterIsCheckedByRealReaders) {
  if (!HaveTool("udfinfo") || !HaveTool("7z"))
    GTEST_SKIP() << "udfinfo (udftools) or 7z (p7zip-full) is not installed";
  const std::pair<Partitioning, DataPlacement> layouts[] = {
      {Partitioning::kPhysical, DataPlacement::kEmbedded},
      {Partitioning::kMetadata, DataPlacement::kEmbedded},
      {Partitioning::kVirtual, DataPlacement::kEmbedded},
      {Partitioning::kVirtual, DataPlacement::kShort},
  };
  for (const auto& [p, vatPlacement] : layouts) {
    Entry root;
    udftest::AddBluRayFolders(root);
    root.Dir("HVDVD_TS")->File("HV000I01.IFO", "HD DVD");
    Options options;
    options.partitioning = p;
    options.vatPlacement = vatPlacement;
    const std::string image = Write("checked.img", options, root);
    const std::string info = dir_.File("info.txt");
    ASSERT_EQ(RunCommand("udfinfo " + image + " >" + info + " 2>&1"), 0);
    const Bytes text = ReadWholeFile(info);
    const std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("udfrev=2.50"), std::string::npos) << s;
    EXPECT_NE(s.find("numfiles=3"), std::string::npos) << s;
    EXPECT_NE(s.find("numdirs=5"), std::string::npos) << s;
    if (p == Partitioning::kVirtual) continue;  // 7-Zip does not read virtual partitions
    const std::string list = dir_.File("list.txt");
    ASSERT_EQ(RunCommand("7z l -slt " + image + " >" + list + " 2>&1"), 0);
    const Bytes listed = ReadWholeFile(list);
    const std::string l(listed.begin(), listed.end());
    for (const char* path : {"Path = BDMV/STREAM/00000.m2ts", "Size = 50000",
                             "Path = HVDVD_TS/HV000I01.IFO", "Path = BDMV/index.bdmv"})
      EXPECT_NE(l.find(path), std::string::npos) << path << "\n" << l;
  }
}

// A device that counts how often each block is read.
class BlockCounter : public BlockDevice {
 public:
  explicit BlockCounter(platform::Handle image) : inner_(image) {}
  bool Open(const char*) override { return false; }
  bool Execute(CommandRecord& command) override {
    const bool ok = inner_.Execute(command);
    if (ok && command.commandBlock[0] == kScsiRead10) {
      const std::uint32_t first = bytes::GetBe32(command.commandBlock + 2);
      commands.push_back({first, bytes::GetBe16(command.commandBlock + 7)});
      for (std::uint32_t i = 0; i < bytes::GetBe16(command.commandBlock + 7); ++i)
        ++reads[first + i];
    }
    return ok;
  }
  std::map<std::uint32_t, int> reads;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> commands;  // first block, blocks

 private:
  ImageFileDevice inner_;
};

TEST_F(UdfVolumeTest, TheMetadataFileIsPreloadedAndEachOfItsBlocksReadOnce) {
  Entry root;
  for (int f = 0; f < 40; ++f) {
    Entry* folder = root.Dir("F" + std::to_string(f));
    for (int i = 0; i < 30; ++i) folder->File("file" + std::to_string(i), "x");
  }
  Options options;
  options.partitioning = Partitioning::kMetadata;
  udftest::OpenImage file(Write("meta.img", options, root));
  auto counter = std::make_unique<BlockCounter>(file.Get());
  BlockCounter* reads = counter.get();
  UdfVolume volume;
  ASSERT_TRUE(OpenUdfVolume(volume, std::move(counter)));
  EXPECT_EQ(volume.nodeCount, 1u + 40 + 40 * 30);
  ASSERT_GT(volume.preloadBlocks, 1000u);  // every entry has a block of its own
  for (std::uint32_t b = volume.preloadFirst; b < volume.preloadFirst + volume.preloadBlocks; ++b)
    EXPECT_EQ(reads->reads[b], 1) << "block " << b;
  ReleaseUdfVolume(volume);
}

// The metadata file in two extents with foreign blocks between them, and the root folder's
// identifiers running from the first extent into the second: the folder is read whole, each
// block from where its extent lies. Run in a child process, so that a read that never gets
// past the boundary fails the test rather than hanging it.
TEST_F(UdfVolumeTest, AFolderAcrossTheTwoExtentsOfTheMetadataFileIsReadWhole) {
  Entry root;
  // 120 identifiers of 68 bytes after the parent's 40: blocks 3 to 7 of the metadata file.
  for (int i = 0; i < 120; ++i)
    root.File("a-file-with-a-long-name-" + std::to_string(100 + i), std::to_string(i));
  Options options;
  options.partitioning = Partitioning::kMetadata;
  options.metadataSplit = 5;
  options.metadataGap = 3;
  const std::string path = Write("split-meta.img", options, root);
  const Bytes image = image_;

  const auto listing = udftest::RunWithin(20, [&] {
    Volume v(path);
    if (!v.opened) return std::string("not opened");
    const UdfPartitionMap& meta = v.volume.maps.at(1);
    const LocationRecord& folder = v.volume.root->directoryLocation;
    std::string out = "extents " + std::to_string(meta.extents.size()) + " folder blocks " +
                      std::to_string(folder.block) + "+" +
                      std::to_string((folder.length + 2047) / 2048) + "\n";
    for (const UdfNode* n = v.volume.root->firstChild; n != nullptr; n = n->nextSibling)
      out += std::string(n->name) + "=" + Contents(image, n) + "\n";
    return out;
  });
  ASSERT_TRUE(listing.has_value()) << "the volume was not read within 20 seconds";
  std::string expected = "extents 2 folder blocks 3+5\n";
  for (int i = 0; i < 120; ++i)
    expected +=
        "a-file-with-a-long-name-" + std::to_string(100 + i) + "=" + std::to_string(i) + "\n";
  EXPECT_EQ(*listing, expected);
}

TEST_F(UdfVolumeTest, NamesEntriesAndDescriptors) {
  Entry root;
  Entry* names = root.Dir("NAMES");
  names->File("wide.txt", "16-bit name")->wideName = true;
  names->File("gone.txt", "deleted")->deleted = true;
  names->File("kept.txt", "kept");
  Entry* wideDir = root.Dir("VIDEO_TS");
  wideDir->wideName = true;
  wideDir->File("VIDEO_TS.IFO", "DVDVIDEO-VMG and more than 24 bytes");
  // A 20-block file in 4-block extents whose descriptors continue in another block.
  Entry* split = root.File("split.bin", udftest::Pattern(20 * 2048, 6));
  split->extentBlocks = 4;
  split->continuation = true;
  Entry* shortSplit = root.File("short.bin", udftest::Pattern(5 * 2048 + 100, 7));
  shortSplit->extentBlocks = 2;
  Options options;
  options.revision = 0x0201;
  Volume v(Write("names.img", options, root));
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.Listing(),
            "NAMES/\n"
            "NAMES/wide.txt:11:1\n"
            "NAMES/kept.txt:4:1\n"
            "VIDEO_TS/\n"
            "VIDEO_TS/VIDEO_TS.IFO:35:1\n"
            "split.bin:40960:5\n"
            "short.bin:10340:3\n");
  EXPECT_EQ(Contents(image_, Find(v.volume.root, "split.bin")), udftest::Pattern(20 * 2048, 6));
  EXPECT_EQ(Contents(image_, Find(v.volume.root, "short.bin")),
            udftest::Pattern(5 * 2048 + 100, 7));

  // A compression byte other than 8 and 16 is read like 8: the name's bytes as they stand.
  Bytes renamed = image_;
  const std::string id = "\x08kept.txt";
  const auto at = std::search(renamed.begin(), renamed.end(), id.begin(), id.end());
  ASSERT_NE(at, renamed.end());
  *at = 254;
  const std::string path = dir_.File("renamed.img");
  WriteWholeFile(path, renamed);
  Volume r(path);
  ASSERT_TRUE(r.opened);
  EXPECT_NE(Find(r.volume.root, "NAMES/kept.txt"), nullptr);
}

// One physical and one sparable map: refused under NSR02, which allows no second map here;
// under NSR03 the volume opens and the folder addressed through the sparable map stays empty.
TEST_F(UdfVolumeTest, TwoMapsAndSparablePartitions) {
  for (const std::uint16_t revision : {std::uint16_t{0x0150}, std::uint16_t{0x0201}}) {
    Entry root;
    root.Dir("SPARED")->File("hidden.txt", "unreachable");
    root.Dir("PLAIN")->File("seen.txt", "reachable");
    Options options;
    options.revision = revision;
    options.sparableMap = true;
    options.sparableDirectories = {"SPARED"};
    Volume v(Write("sparable.img", options, root));
    if (revision < 0x0200) {
      EXPECT_FALSE(v.opened);
      EXPECT_EQ(v.volume.volumeFlags, kVolumeNsr02);
      continue;
    }
    ASSERT_TRUE(v.opened);
    ASSERT_EQ(v.volume.maps.size(), 2u);
    EXPECT_EQ(v.volume.maps[1].kind, UdfPartitionMap::kSparable);
    EXPECT_EQ(v.Listing(), "SPARED/\nPLAIN/\nPLAIN/seen.txt:9:1\n");
  }
}

TEST_F(UdfVolumeTest, LoopingAndEndlesslyNestedFoldersEnd) {
  Entry root;
  Entry* a = root.Dir("A");
  Entry* b = a->Dir("B");
  b->File("f", "data");
  b->loopUp = 2;  // B holds "LOOP", naming A again
  Entry* deep = root.Dir("DEEP");
  for (int i = 0; i < 300; ++i) deep = deep->Dir("D");
  deep->File("bottom", "too deep");
  Options options;
  Volume v(Write("loop.img", options, root));
  ASSERT_TRUE(v.opened);
  const UdfNode* loop = Find(v.volume.root, "A/B/LOOP");
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->isDirectory);
  EXPECT_EQ(loop->firstChild, nullptr);  // A's data was read once already
  EXPECT_NE(Find(v.volume.root, "A/B/f"), nullptr);
  // Folders are read down to the depth bound; below it they stay empty.
  std::uint32_t depth = 0;
  const UdfNode* n = Find(v.volume.root, "DEEP");
  while (n != nullptr && n->firstChild != nullptr) {
    n = n->firstChild;
    ++depth;
  }
  EXPECT_EQ(depth, kUdfMaxDepth - 1);
}

TEST_F(UdfVolumeTest, TheTreeStopsGrowingAtTheNodeBound) {
  Entry root;
  for (int i = 0; i < 10; ++i) root.Dir("D" + std::to_string(i))->File("f", "x");
  Options options;
  udftest::OpenImage file(Write("nodes.img", options, root));
  UdfVolume volume;
  volume.maxNodes = 15;  // the root and 14 more
  ASSERT_TRUE(OpenUdfVolume(volume, file.Get()));
  EXPECT_EQ(volume.nodeCount, 15u);
  std::string listing;
  List(volume.root, "", &listing);
  // Each level's list is read before the folders below it.
  EXPECT_EQ(listing,
            "D0/\nD0/f:1:1\nD1/\nD1/f:1:1\nD2/\nD2/f:1:1\nD3/\nD3/f:1:1\n"
            "D4/\nD5/\nD6/\nD7/\nD8/\nD9/\n");
  ReleaseUdfVolume(volume);
}

// Every folder claims the rest of the image as its data: the walk reads no more than about the
// image once, instead of once per folder.
TEST_F(UdfVolumeTest, OverlappingFolderClaimsAreReadOnce) {
  Entry root;
  for (int i = 0; i < 100; ++i) root.Dir("D" + std::to_string(i))->File("f", "x");
  Options options;
  options.revision = 0x0201;
  const std::string good = Write("overlap.img", options, root);
  std::vector<std::uint32_t> dataBlocks;
  {
    Volume v(good);
    ASSERT_TRUE(v.opened);
    for (const UdfNode* n = v.volume.root->firstChild; n != nullptr; n = n->nextSibling)
      dataBlocks.push_back(n->directoryFirstBlock);
  }
  Bytes image = image_;
  const std::uint32_t imageBlocks = static_cast<std::uint32_t>(image.size() / 2048);
  for (const std::uint32_t data : dataBlocks) {
    // The writer puts a folder's entry right before its data; short descriptor at 176.
    bytes::PutLe32(image.data() + (data - 1) * std::size_t{2048} + 176,
                   (imageBlocks - data) * 2048);
  }
  const std::string path = dir_.File("claims.img");
  WriteWholeFile(path, image);
  Volume v(path);
  ASSERT_TRUE(v.opened);
  EXPECT_LT(v.volume.blocksRead, 3u * imageBlocks);
}

// The first two partition descriptors are kept; a map naming a partition described only by a
// third one has nothing to translate through.
TEST_F(UdfVolumeTest, PartitionDescriptorsBeyondTheSecondAreIgnored) {
  Entry root;
  root.Dir("BDMV");
  Options options;
  const std::string good = Write("parts.img", options, root);
  for (const int extra : {1, 2}) {
    Bytes image = image_;
    // Blocks 32 and 33 (primary and implementation use descriptors) become partition
    // descriptors of partitions 7 and 8, ahead of the real one (partition 0) at 34.
    for (int i = 0; i < extra; ++i) {
      std::uint8_t* d = image.data() + (33 - i) * std::size_t{2048};
      bytes::PutLe16(d, 5);
      bytes::PutLe16(d + 22, static_cast<std::uint16_t>(7 + i));
      bytes::PutLe32(d + 188, 300);
      bytes::PutLe32(d + 192, 10);
    }
    const std::string path = dir_.File("extra.img");
    WriteWholeFile(path, image);
    Volume v(path);
    EXPECT_EQ(v.volume.partitions.size(), 2u) << extra;
    EXPECT_EQ(v.opened, extra == 1) << extra;
    if (v.opened) {
      EXPECT_EQ(v.Listing(), "BDMV/\n");
    }
  }
  // Two descriptors of partition 0: the map takes the later one, so a bogus earlier one
  // does no harm and a bogus later one loses the tree.
  for (const bool bogusFirst : {true, false}) {
    Bytes image = image_;
    std::uint8_t* earlier = image.data() + 33 * std::size_t{2048};
    std::memcpy(earlier, image.data() + 34 * std::size_t{2048}, 2048);
    std::uint8_t* bogus = bogusFirst ? earlier : earlier + 2048;
    bytes::PutLe32(bogus + 188, 100);  // empty blocks: no file set, so an empty tree
    const std::string path = dir_.File("twice.img");
    WriteWholeFile(path, image);
    Volume v(path);
    EXPECT_EQ(v.Listing(), bogusFirst ? "BDMV/\n" : "") << bogusFirst;
  }
}

// The sequence is read 16 blocks at a time and may go on past its first 16 blocks; the anchor's
// tag is not checked.
TEST_F(UdfVolumeTest, TheDescriptorSequenceIsReadInRunsOfSixteen) {
  Entry root;
  root.Dir("BDMV")->File("index.bdmv", "INDX0200");
  Options options;
  Write("sequence.img", options, root);
  Bytes image = image_;
  const auto block = [&](std::uint32_t b) { return image.data() + std::size_t{b} * 2048; };
  // 20 implementation use descriptors (skipped), then the writer's sequence without its own.
  for (std::uint32_t i = 0; i < 20; ++i) std::memcpy(block(100 + i), block(33), 2048);
  std::uint32_t at = 120;
  for (const std::uint32_t from : {32u, 34u, 35u, 36u, 37u})
    std::memcpy(block(at++), block(from), 2048);
  std::fill_n(block(32), 32 * 2048, 0);  // the old main and reserve sequences are gone
  bytes::PutLe16(block(256), 0);         // no anchor tag
  bytes::PutLe32(block(256) + 16, 40 * 2048);
  bytes::PutLe32(block(256) + 20, 100);
  const std::string path = dir_.File("moved.img");
  WriteWholeFile(path, image);
  udftest::OpenImage file(path);
  auto counter = std::make_unique<BlockCounter>(file.Get());
  BlockCounter* device = counter.get();
  UdfVolume volume;
  ASSERT_TRUE(OpenUdfVolume(volume, std::move(counter)));
  std::string listing;
  List(volume.root, "", &listing);
  EXPECT_EQ(listing, "BDMV/\nBDMV/index.bdmv:8:1\n");
  ASSERT_GE(device->commands.size(), 4u);
  // Recognition area, anchor, then the runs; the terminator at 125 ends the sequence.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> first = {
      {16, 10}, {256, 1}, {100, 16}, {116, 16}};
  EXPECT_EQ(std::vector(device->commands.begin(), device->commands.begin() + 4), first);
  EXPECT_EQ(volume.partitions.size(), 1u);
  ReleaseUdfVolume(volume);
}

// Partition type identifiers are compared over all 23 characters.
TEST_F(UdfVolumeTest, PartitionMapIdentifiersAreWholeNames) {
  Entry root;
  root.Dir("BDMV");
  Options options;
  options.partitioning = Partitioning::kVirtual;
  Write("vat.img", options, root);
  for (const bool renamed : {false, true}) {
    Bytes image = image_;
    // The virtual map follows the 6-byte physical one; its identifier starts at map byte 5.
    if (renamed) image[35 * 2048 + 446 + 5 + 22] = 'S';  // "*UDF Virtual PartitionS"
    const std::string path = dir_.File("vat-copy.img");
    WriteWholeFile(path, image);
    Volume v(path);
    EXPECT_EQ(v.opened, !renamed) << renamed;
    ASSERT_EQ(v.volume.maps.size(), 2u) << renamed;
    EXPECT_EQ(v.volume.maps[1].kind, renamed ? UdfPartitionMap::kOther : UdfPartitionMap::kVirtual);
  }
}

// The kinds of allocation descriptors in the root's entry and in a file's entry.
TEST_F(UdfVolumeTest, AllocationDescriptorKinds) {
  Entry root;
  Entry* file = root.File("three.bin", udftest::Pattern(3 * 2048, 5));
  file->extentBlocks = 1;
  Options options;
  options.revision = 0x0102;
  Write("kinds.img", options, root);
  std::uint32_t rootEntry = 0;
  {
    Volume v(dir_.File("kinds.img"));
    ASSERT_TRUE(v.opened);
    ASSERT_EQ(v.Listing(), "three.bin:6144:3\n");
    // The writer puts an entry right before its folder's data, and the file's entry after it.
    rootEntry = v.volume.root->directoryFirstBlock - 1;
  }
  const std::size_t fileEntry = (std::size_t{rootEntry} + 2) * 2048;
  ASSERT_EQ(bytes::GetLe16(image_.data() + fileEntry), 261);
  const struct {
    const char* what;
    std::size_t at;  // where the damage goes
    std::uint32_t value;
    bool wide;  // a 32-bit value instead of the ICB flags' descriptor type
    bool opens;
    const char* listing;
  } cases[] = {
      {"root: extended descriptors", rootEntry * std::size_t{2048} + 34, 2, false, true, ""},
      {"root: descriptor type 4", rootEntry * std::size_t{2048} + 34, 4, false, false, ""},
      {"root: descriptor type 7", rootEntry * std::size_t{2048} + 34, 7, false, false, ""},
      {"file: extended descriptors", fileEntry + 34, 2, false, true, "three.bin:6144:0\n"},
      {"file: allocated, not recorded", fileEntry + 176 + 8, 0x40000000u | 2048, true, true,
       "three.bin:6144:2\n"},
      {"file: neither allocated nor recorded", fileEntry + 176 + 16, 0x80000000u | 2048, true, true,
       "three.bin:6144:2\n"},
  };
  for (const auto& c : cases) {
    Bytes image = image_;
    if (c.wide) {
      bytes::PutLe32(image.data() + c.at, c.value);
    } else {
      bytes::PutLe16(image.data() + c.at, static_cast<std::uint16_t>(c.value));
    }
    const std::string path = dir_.File("kinds-copy.img");
    WriteWholeFile(path, image);
    Volume v(path);
    EXPECT_EQ(v.opened, c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(v.Listing(), c.listing) << c.what;
    }
  }
}

// Damage applied to a good image at fixed places; the volume must fail or give a smaller tree,
// never crash, hang or allocate without bound.
TEST_F(UdfVolumeTest, DamagedVolumesFailCleanly) {
  Entry root;
  udftest::AddBluRayFolders(root, 9000);
  Entry* split = root.File("split.bin", udftest::Pattern(8 * 2048, 2));
  split->extentBlocks = 2;
  split->continuation = true;
  Options options;
  options.partitioning = Partitioning::kMetadata;
  const std::string good = Write("good.img", options, root);
  const Bytes original = image_;
  Volume reference(good);
  ASSERT_TRUE(reference.opened);
  const UdfNode* stream = Find(reference.volume.root, "BDMV/STREAM");
  ASSERT_NE(stream, nullptr);
  const std::uint32_t streamData = stream->directoryFirstBlock;
  const UdfNode* splitNode = Find(reference.volume.root, "split.bin");
  ASSERT_NE(splitNode, nullptr);
  ASSERT_EQ(splitNode->extentCount, 4u);
  const std::uint32_t continuation = splitNode->extents[0].firstBlock + 8;  // after its data

  const std::uint32_t lvd = 35;  // 32 primary, 33 implementation use, 34 partition
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    bool opens;
    const char* lost = nullptr;  // a path the damage takes out of the tree
  };
  const std::vector<Damage> damages = {
      {"cut after the anchor", [](Bytes& b) { b.resize(257 * 2048); }, false},
      {"cut in the middle of the tree", [&](Bytes& b) { b.resize((streamData - 1) * 2048); }, true,
       "BDMV/STREAM/00000.m2ts"},
      {"no anchor", [](Bytes& b) { std::fill_n(b.begin() + 256 * 2048, 2048, 0); }, false},
      {"sequence of 2^32 bytes at the image end",
       [](Bytes& b) {
         bytes::PutLe32(b.data() + 256 * 2048 + 16, 0xFFFFF800u);
         bytes::PutLe32(b.data() + 256 * 2048 + 20, 0xFFFFFFF0u);
       },
       false},
      {"map count beyond the block",
       [&](Bytes& b) { bytes::PutLe32(b.data() + lvd * 2048 + 268, 0xFFFFFFFFu); }, false},
      {"map of length 0", [&](Bytes& b) { b[lvd * 2048 + 440 + 1] = 0; }, false},
      {"metadata map naming itself",
       [&](Bytes& b) { bytes::PutLe16(b.data() + lvd * 2048 + 446 + 38, 1); }, false},
      {"metadata file far beyond the image",
       [&](Bytes& b) { bytes::PutLe32(b.data() + lvd * 2048 + 446 + 40, 0x7FFFFFF0u); }, false},
      {"directory of a gigabyte",
       [&](Bytes& b) {
         // STREAM's identifiers claim 1 GiB: more than the image, so the folder reads empty.
         const std::size_t entry = static_cast<std::size_t>(stream->directoryFirstBlock - 1) * 2048;
         bytes::PutLe32(b.data() + entry + 176, 0x3FFFFFFFu);
       },
       true, "BDMV/STREAM/00000.m2ts"},
      {"continuation naming itself",
       [&](Bytes& b) {
         bytes::PutLe32(b.data() + continuation * 2048 + 24 + 8, 0xC0000800u);
         bytes::PutLe32(b.data() + continuation * 2048 + 24 + 12,
                        continuation - 260);  // its own block, in the partition
       },
       true},
      {"identifier with a huge implementation use",
       [&](Bytes& b) { bytes::PutLe16(b.data() + streamData * 2048 + 36, 0xFFFF); }, true},
  };
  for (const Damage& d : damages) {
    Bytes copy = original;
    d.apply(copy);
    const std::string path = dir_.File("damaged.img");
    WriteWholeFile(path, copy);
    Volume v(path);
    EXPECT_EQ(v.opened, d.opens) << d.what;
    EXPECT_LE(v.volume.nodeCount, reference.volume.nodeCount) << d.what;
    if (d.lost != nullptr && v.volume.root != nullptr) {
      EXPECT_EQ(Find(v.volume.root, d.lost), nullptr) << d.what;
      EXPECT_NE(Find(v.volume.root, "BDMV/index.bdmv"), nullptr) << d.what;
    }
  }
}

}  // namespace
