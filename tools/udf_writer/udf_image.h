#pragma once
// A small writer of UDF volume images (ECMA-167 structures as profiled by UDF 1.02 to 2.50),
// for fixtures that no installed tool makes: UDF 2.x volumes with folders, metadata and virtual
// partitions, and the odd structures that hostile or unusual discs hold. The images it writes
// are checked by udfinfo and 7-Zip. Header-only so that tests, benchmarks and the
// corvanth-udf-writer program share it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace udfwriter {

inline constexpr std::uint32_t kBlock = 2048;

enum class Partitioning {
  kPhysical,  // one type-1 map
  kMetadata,  // type-1 map and a metadata partition holding the file set and the tree
  kVirtual,   // type-1 map and a virtual partition, its allocation table in the last block
};

enum class DataPlacement { kShort, kLong, kEmbedded };

struct Entry {
  std::string name;
  bool directory = false;
  std::string data;  // files
  std::vector<std::unique_ptr<Entry>> children;
  DataPlacement placement = DataPlacement::kShort;
  bool wideName = false;  // 16-bit characters
  bool deleted = false;   // recorded with the deleted characteristic
  // Directories: an extra identifier at the end naming the directory this many levels up
  // (1 = the parent), which makes the tree loop.
  int loopUp = 0;
  // Files: the data is split into extents of this many blocks (0: one extent), the
  // descriptors after the first going to a continuation block when `continuation` is set.
  std::uint32_t extentBlocks = 0;
  bool continuation = false;

  Entry* Add(std::unique_ptr<Entry> e) {
    children.push_back(std::move(e));
    return children.back().get();
  }
  Entry* Dir(const std::string& n) {
    auto e = std::make_unique<Entry>();
    e->name = n;
    e->directory = true;
    return Add(std::move(e));
  }
  Entry* File(const std::string& n, std::string contents,
              DataPlacement where = DataPlacement::kShort) {
    auto e = std::make_unique<Entry>();
    e->name = n;
    e->data = std::move(contents);
    e->placement = where;
    return Add(std::move(e));
  }
};

struct Options {
  std::uint16_t revision = 0x0250;  // 0x0102, 0x0150: NSR02; 0x0200 and later: NSR03
  Partitioning partitioning = Partitioning::kPhysical;
  bool extendedEntries = false;  // extended file entries (the default from 2.00 on)
  bool rootWideName = false;
  // An extra sparable map after the others (kPhysical only); directories named in
  // `sparableDirectories` get their entries addressed through it.
  bool sparableMap = false;
  std::vector<std::string> sparableDirectories;
  // kVirtual: the allocation table's data inside its entry, or in blocks of its own before it
  // named by a short or long descriptor.
  DataPlacement vatPlacement = DataPlacement::kEmbedded;
  // kMetadata: the metadata file in two extents, the second from this block of the file on,
  // recorded `metadataGap` blocks further than the first ends (0: one extent). The gap holds
  // bytes that read as no structure at all.
  std::uint32_t metadataSplit = 0;
  std::uint32_t metadataGap = 0;
};

namespace detail {

inline void Le16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Le64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t Crc(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(p[i] << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class Writer {
 public:
  Writer(const Options& o, Entry& root) : o_(o), root_(root) {}

  std::vector<std::uint8_t> Build() {
    nsr03_ = o_.revision >= 0x0200;
    efe_ = o_.extendedEntries;
    tagVersion_ = nsr03_ ? 3 : 2;
    metaRef_ = o_.partitioning != Partitioning::kPhysical ? 1 : 0;
    if (o_.rootWideName)
      for (auto& c : root_.children) c->wideName = true;

    // Logical blocks of the tree partition: 0 file set descriptor, 1 terminator, then the tree.
    metaCount_ = 2;
    Plan(root_, true);
    const std::uint32_t metaStartInPartition = 2;  // after the metadata file entries
    partitionStart_ = 260;
    // Physical partition: metadata entries (2), tree blocks when they live there, data.
    std::uint32_t dataStart = 0;
    if (o_.partitioning == Partitioning::kMetadata) {
      metaBase_ = metaStartInPartition;
      if (o_.metadataSplit > 0 && o_.metadataSplit < metaCount_) {
        split_ = o_.metadataSplit;
        gap_ = o_.metadataGap;
      }
      dataStart = metaBase_ + metaCount_ + gap_;
    } else if (o_.partitioning == Partitioning::kVirtual) {
      // Virtual block n is stored at physical block (base + count - 1 - n): backwards, so
      // that only a working table finds anything.
      metaBase_ = 0;
      dataStart = metaCount_;
    } else {
      metaBase_ = 0;
      dataStart = metaCount_;
    }
    nextData_ = dataStart;
    PlanData(root_);
    const bool virtualTable = o_.partitioning == Partitioning::kVirtual;
    if (virtualTable && o_.vatPlacement != DataPlacement::kEmbedded) {
      vatData_ = nextData_;
      nextData_ += (VirtualTableLength() + kBlock - 1) / kBlock;
    }
    // A virtual table is the last block of the partition and of the image; other volumes end
    // with a second anchor.
    partitionLength_ = nextData_ + (virtualTable ? 1 : 0);
    const std::uint32_t totalBlocks = partitionStart_ + partitionLength_ + (virtualTable ? 0 : 1);
    img_.assign(static_cast<std::size_t>(totalBlocks) * kBlock, 0);
    lastBlock_ = totalBlocks - 1;

    WriteRecognition();
    WriteSequence(32);
    WriteSequence(48);
    WriteIntegrity(64);
    WriteAnchor(256);
    if (!virtualTable) WriteAnchor(lastBlock_);
    if (o_.partitioning == Partitioning::kMetadata) WriteMetadataFiles();
    for (std::uint32_t i = 0; i < gap_; ++i)
      std::memset(At(partitionStart_ + metaBase_ + split_ + i), 0xEE, kBlock);

    WriteFileSet();
    WriteTerminator(MetaPhysical(1), 1);
    WriteTree(root_, root_, true);
    if (o_.partitioning == Partitioning::kVirtual) WriteVirtualTable();
    return std::move(img_);
  }

 private:
  struct Plan_ {
    std::uint32_t entry = 0;    // logical block in the tree partition
    std::uint32_t dirData = 0;  // directories: first logical block of the identifiers
    std::uint32_t dirLength = 0;
    std::uint32_t data = 0;  // files: first block in the physical partition
    std::uint32_t continuationBlock = 0;
  };
  std::vector<std::pair<const Entry*, Plan_>> plans_;

  Plan_& PlanOf(const Entry& e) {
    for (auto& p : plans_)
      if (p.first == &e) return p.second;
    plans_.push_back({&e, Plan_{}});
    return plans_.back().second;
  }

  static std::uint32_t IdSize(const Entry& e) {
    const std::size_t chars = e.name.size();
    const std::size_t id = 1 + (e.wideName ? 2 * chars : chars);
    return static_cast<std::uint32_t>((38 + id + 3) & ~std::size_t{3});
  }
  std::uint32_t DirectoryLength(const Entry& d, bool isRoot) const {
    std::uint32_t n = 40;  // the parent identifier
    for (const auto& c : d.children) n += IdSize(*c);
    if (d.loopUp > 0 && !isRoot) {
      Entry loop;
      loop.name = "LOOP";
      n += IdSize(loop);
    }
    return n;
  }

  void Plan(Entry& e, bool isRoot) {
    Plan_& p = PlanOf(e);
    p.entry = metaCount_++;
    if (e.directory) {
      p.dirLength = DirectoryLength(e, isRoot);
      p.dirData = metaCount_;
      metaCount_ += (p.dirLength + kBlock - 1) / kBlock;
      for (auto& c : e.children) Plan(*c, false);
    }
  }
  void PlanData(Entry& e) {
    Plan_& p = PlanOf(e);
    if (!e.directory && e.placement != DataPlacement::kEmbedded && !e.data.empty()) {
      p.data = nextData_;
      nextData_ += static_cast<std::uint32_t>((e.data.size() + kBlock - 1) / kBlock);
      if (e.continuation) p.continuationBlock = nextData_++;
    }
    for (auto& c : e.children) PlanData(*c);
  }

  std::uint32_t MetaPhysical(std::uint32_t logical) const {
    if (o_.partitioning == Partitioning::kVirtual)
      return partitionStart_ + (metaCount_ - 1 - logical);
    return partitionStart_ + metaBase_ + logical + (split_ != 0 && logical >= split_ ? gap_ : 0);
  }
  std::uint32_t DataPhysical(std::uint32_t logical) const { return partitionStart_ + logical; }

  std::uint8_t* At(std::uint32_t block) {
    return img_.data() + static_cast<std::size_t>(block) * kBlock;
  }

  void Tag(std::uint32_t block, std::uint16_t id, std::uint32_t location, std::size_t length) {
    std::uint8_t* d = At(block);
    Put16(d, 0, id);
    Put16(d, 2, tagVersion_);
    Put16(d, 6, 1);
    Put32(d, 12, location);
    const std::size_t crcLength = length - 16;
    Put16(d, 8, Crc(d + 16, crcLength));
    Put16(d, 10, static_cast<std::uint32_t>(crcLength));
    std::uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum = static_cast<std::uint8_t>(sum + d[i]);
    d[4] = sum;
  }
  static void Put16(std::uint8_t* d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<std::uint8_t>(v);
    d[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  static void Put32(std::uint8_t* d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  static void Put64(std::uint8_t* d, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  static void Regid(std::uint8_t* d, const char* id, std::uint16_t suffix16 = 0) {
    std::memcpy(d + 1, id, std::strlen(id));
    Put16(d, 24, suffix16);
  }
  static void Dstring(std::uint8_t* d, std::size_t size, const char* text) {
    const std::size_t n = std::strlen(text);
    d[0] = 8;
    std::memcpy(d + 1, text, n);
    d[size - 1] = static_cast<std::uint8_t>(n + 1);
  }
  static void Charspec(std::uint8_t* d) {
    d[0] = 0;  // CS0
    std::memcpy(d + 1, "OSTA Compressed Unicode", 23);
  }
  static void Timestamp(std::uint8_t* d) {
    Put16(d, 0, 0x1000);
    Put16(d, 2, 2024);
    d[4] = 1;
    d[5] = 2;
    d[6] = 3;
    d[7] = 4;
    d[8] = 5;
  }
  static void LongAd(std::uint8_t* d, std::uint32_t length, std::uint32_t block,
                     std::uint16_t partition) {
    Put32(d, 0, length);
    Put32(d, 4, block);
    Put16(d, 8, partition);
  }

  void WriteRecognition() {
    const char* ids[3] = {"BEA01", nsr03_ ? "NSR03" : "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i) {
      std::uint8_t* d = At(16 + i);
      std::memcpy(d + 1, ids[i], 5);
      d[6] = 1;
    }
  }

  void WriteSequence(std::uint32_t at) {
    std::uint32_t b = at;
    {  // primary volume descriptor
      std::uint8_t* d = At(b);
      Put32(d, 16, 0);
      Dstring(d + 24, 32, "CORVANTH");
      Put16(d, 56, 1);
      Put16(d, 58, 1);
      Put16(d, 60, 2);
      Put16(d, 62, 3);
      Put32(d, 64, 1);
      Put32(d, 68, 1);
      Dstring(d + 72, 128, "0123456789ABCDEFCORVANTH");
      Charspec(d + 200);
      Charspec(d + 264);
      Timestamp(d + 376);
      Regid(d + 388, "*Corvanth UDF writer");
      Tag(b, 1, b, 512);
    }
    ++b;
    {  // implementation use volume descriptor
      std::uint8_t* d = At(b);
      Put32(d, 16, 1);
      Regid(d + 20, "*UDF LV Info", o_.revision);
      Charspec(d + 52);
      Dstring(d + 116, 128, "CORVANTH");
      Regid(d + 52 + 460 - 32, "*Corvanth UDF writer");
      Tag(b, 4, b, 512);
    }
    ++b;
    {  // partition descriptor
      std::uint8_t* d = At(b);
      Put32(d, 16, 2);
      Put16(d, 20, 1);
      Put16(d, 22, 0);
      Regid(d + 24, nsr03_ ? "+NSR03" : "+NSR02");
      Put32(d, 184, 1);  // read only
      Put32(d, 188, partitionStart_);
      Put32(d, 192, partitionLength_);
      Regid(d + 196, "*Corvanth UDF writer");
      Tag(b, 5, b, 512);
    }
    ++b;
    {  // logical volume descriptor
      std::uint8_t* d = At(b);
      Put32(d, 16, 3);
      Charspec(d + 20);
      Dstring(d + 84, 128, "CORVANTH");
      Put32(d, 212, kBlock);
      Regid(d + 216, "*OSTA UDF Compliant", o_.revision);
      d[216 + 26] = 0;
      LongAd(d + 248, kBlock, 0, static_cast<std::uint16_t>(metaRef_));
      Regid(d + 272, "*Corvanth UDF writer");
      Put32(d, 432, 2 * kBlock);
      Put32(d, 436, 64);
      std::size_t m = 440;
      std::uint32_t maps = 0;
      d[m] = 1;
      d[m + 1] = 6;
      Put16(d, m + 2, 1);
      Put16(d, m + 4, 0);
      m += 6;
      ++maps;
      const bool virtualMap = o_.partitioning == Partitioning::kVirtual;
      if (o_.partitioning == Partitioning::kMetadata) {
        d[m] = 2;
        d[m + 1] = 64;
        Regid(d + m + 4, "*UDF Metadata Partition", o_.revision);
        Put16(d, m + 36, 1);
        Put16(d, m + 38, 0);
        Put32(d, m + 40, 0);           // metadata file entry
        Put32(d, m + 44, 1);           // mirror
        Put32(d, m + 48, 0xFFFFFFFF);  // no bitmap
        Put32(d, m + 52, 32);
        Put16(d, m + 56, 1);
        m += 64;
        ++maps;
      } else if (virtualMap) {
        d[m] = 2;
        d[m + 1] = 64;
        Regid(d + m + 4, "*UDF Virtual Partition", o_.revision);
        Put16(d, m + 36, 1);
        Put16(d, m + 38, 0);
        m += 64;
        ++maps;
      }
      if (o_.sparableMap) {
        d[m] = 2;
        d[m + 1] = 64;
        Regid(d + m + 4, "*UDF Sparable Partition", o_.revision);
        Put16(d, m + 36, 1);
        Put16(d, m + 38, 0);
        Put16(d, m + 40, 32);
        d[m + 42] = 1;
        Put32(d, m + 44, kBlock);
        Put32(d, m + 48, 80);
        m += 64;
        ++maps;
      }
      Put32(d, 264, static_cast<std::uint32_t>(m - 440));
      Put32(d, 268, maps);
      Tag(b, 6, b, m);
    }
    ++b;
    {  // unallocated space descriptor
      std::uint8_t* d = At(b);
      Put32(d, 16, 4);
      Tag(b, 7, b, 24);
    }
    ++b;
    WriteTerminator(b, b);
  }

  void WriteTerminator(std::uint32_t block, std::uint32_t location) {
    Tag(block, 8, location, 512);
  }

  void WriteIntegrity(std::uint32_t b) {
    std::uint8_t* d = At(b);
    Timestamp(d + 16);
    Put32(d, 28, 1);  // closed
    Put64(d, 40, 16 + plans_.size());
    const std::uint32_t partitions =
        o_.partitioning == Partitioning::kPhysical ? 1u + (o_.sparableMap ? 1u : 0u) : 2u;
    Put32(d, 72, partitions);
    Put32(d, 76, 46);
    std::size_t at = 80;
    for (std::uint32_t i = 0; i < partitions; ++i, at += 4) Put32(d, at, 0);
    for (std::uint32_t i = 0; i < partitions; ++i, at += 4) Put32(d, at, partitionLength_);
    Regid(d + at, "*Corvanth UDF writer");
    std::uint32_t files = 0;
    std::uint32_t dirs = 0;
    for (auto& p : plans_) (p.first->directory ? dirs : files)++;
    Put32(d, at + 32, files);
    Put32(d, at + 36, dirs);
    Put16(d, at + 40, o_.revision);
    Put16(d, at + 42, o_.revision);
    Put16(d, at + 44, o_.revision);
    Tag(b, 9, b, at + 46);
    WriteTerminator(b + 1, b + 1);
  }

  void WriteAnchor(std::uint32_t b) {
    std::uint8_t* d = At(b);
    Put32(d, 16, 16 * kBlock);
    Put32(d, 20, 32);
    Put32(d, 24, 16 * kBlock);
    Put32(d, 28, 48);
    Tag(b, 2, b, 512);
  }

  void WriteMetadataFiles() {
    // The metadata file and its mirror: extended file entries of one extent, the tree.
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint32_t b = partitionStart_ + i;
      std::uint8_t* d = At(b);
      IcbTag(d, i == 0 ? 250 : 251, 0);
      Put64(d, 56, static_cast<std::uint64_t>(metaCount_) * kBlock);
      Put64(d, 64, static_cast<std::uint64_t>(metaCount_) * kBlock);
      Put64(d, 72, metaCount_);
      Regid(d + 168, "*Corvanth UDF writer");
      if (split_ == 0) {
        Put32(d, 212, 8);
        Put32(d, 216, metaCount_ * kBlock);
        Put32(d, 220, metaBase_);
        Tag(b, 266, i, 216 + 8);
        continue;
      }
      Put32(d, 212, 16);
      Put32(d, 216, split_ * kBlock);
      Put32(d, 220, metaBase_);
      Put32(d, 224, (metaCount_ - split_) * kBlock);
      Put32(d, 228, metaBase_ + split_ + gap_);
      Tag(b, 266, i, 216 + 16);
    }
  }

  void IcbTag(std::uint8_t* d, std::uint8_t fileType, std::uint16_t flags) {
    Put16(d, 20, 4);
    Put16(d, 24, 1);
    d[27] = fileType;
    Put16(d, 34, flags);
  }

  void WriteFileSet() {
    const std::uint32_t b = MetaPhysical(0);
    std::uint8_t* d = At(b);
    Timestamp(d + 16);
    Put16(d, 28, 3);
    Put16(d, 30, 3);
    Put32(d, 32, 1);
    Put32(d, 36, 1);
    Charspec(d + 48);
    Dstring(d + 112, 128, "CORVANTH");
    Charspec(d + 240);
    Dstring(d + 304, 32, "CORVANTH");
    LongAd(d + 400, kBlock, PlanOf(root_).entry, static_cast<std::uint16_t>(metaRef_));
    Regid(d + 416, "*OSTA UDF Compliant", o_.revision);
    Tag(b, 256, 0, 512);
  }

  std::uint16_t EntryPartition(const Entry& e) const {
    for (const auto& n : o_.sparableDirectories)
      if (n == e.name) return 1;
    return static_cast<std::uint16_t>(metaRef_);
  }

  std::size_t WriteIdentifier(std::uint8_t* d, std::uint32_t location, std::uint8_t flags,
                              const Entry* target, const std::string& name, bool wide,
                              std::uint32_t entryBlock) {
    Put16(d, 16, 1);
    d[18] = flags;
    std::size_t idLength = 0;
    if (target != nullptr) {
      std::uint8_t* id = d + 38;
      if (wide) {
        id[0] = 16;
        for (std::size_t i = 0; i < name.size(); ++i) {
          id[1 + 2 * i] = 0;
          id[2 + 2 * i] = static_cast<std::uint8_t>(name[i]);
        }
        idLength = 1 + 2 * name.size();
      } else {
        id[0] = 8;
        std::memcpy(id + 1, name.data(), name.size());
        idLength = 1 + name.size();
      }
    }
    d[19] = static_cast<std::uint8_t>(idLength);
    LongAd(d + 20, kBlock, entryBlock,
           static_cast<std::uint16_t>(target ? EntryPartition(*target) : metaRef_));
    const std::size_t size = (38 + idLength + 3) & ~std::size_t{3};
    // The tag's CRC covers the identifier; its location is the block of the directory data.
    std::vector<std::uint8_t> copy(d, d + size);
    Put16(copy.data(), 0, 257);
    Put16(copy.data(), 2, tagVersion_);
    Put16(copy.data(), 6, 1);
    Put32(copy.data(), 12, location);
    Put16(copy.data(), 8, Crc(copy.data() + 16, size - 16));
    Put16(copy.data(), 10, static_cast<std::uint32_t>(size - 16));
    std::uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum = static_cast<std::uint8_t>(sum + copy[i]);
    copy[4] = sum;
    std::memcpy(d, copy.data(), size);
    return size;
  }

  void WriteTree(Entry& e, Entry& parent, bool isRoot) {
    Plan_& p = PlanOf(e);
    WriteEntry(e, p);
    if (!e.directory) return;
    std::vector<std::uint8_t> data(((p.dirLength + kBlock - 1) / kBlock) * kBlock);
    std::size_t at = 0;
    at += WriteIdentifier(data.data() + at, p.dirData, 0x0A, nullptr, "", false,
                          PlanOf(parent).entry);
    for (auto& c : e.children) {
      std::uint8_t flags = c->directory ? 0x02 : 0x00;
      if (c->deleted) flags |= 0x04;
      at += WriteIdentifier(data.data() + at, p.dirData, flags, c.get(), c->name, c->wideName,
                            PlanOf(*c).entry);
    }
    if (e.loopUp > 0 && !isRoot) {
      const Entry* target = &e;
      for (int i = 0; i < e.loopUp; ++i) target = Parent(*target);
      at += WriteIdentifier(data.data() + at, p.dirData, 0x02, target, "LOOP", false,
                            PlanOf(*target).entry);
    }
    for (std::uint32_t i = 0; i * kBlock < data.size(); ++i) {
      std::memcpy(At(MetaPhysical(p.dirData + i)), data.data() + i * kBlock, kBlock);
    }
    for (auto& c : e.children) {
      parents_.push_back({c.get(), &e});
      WriteTree(*c, e, false);
    }
  }

  std::vector<std::pair<const Entry*, const Entry*>> parents_;
  const Entry* Parent(const Entry& e) const {
    for (auto& p : parents_)
      if (p.first == &e) return p.second;
    return &root_;
  }

  void WriteEntry(const Entry& e, const Plan_& p) {
    const std::uint32_t b = MetaPhysical(p.entry);
    std::uint8_t* d = At(b);
    const std::size_t base = efe_ ? 216 : 176;
    const std::size_t lengthField = efe_ ? 212 : 172;
    std::size_t adLength = 0;
    std::uint16_t flags = 0;
    std::uint64_t size = 0;
    std::uint64_t recorded = 0;
    if (e.directory) {
      flags = 0;  // short descriptor in the tree partition
      Put32(d, base, p.dirLength);
      Put32(d, base + 4, p.dirData);
      adLength = 8;
      size = p.dirLength;
      recorded = (p.dirLength + kBlock - 1) / kBlock;
    } else {
      size = e.data.size();
      if (e.placement == DataPlacement::kEmbedded) {
        flags = 3;
        std::memcpy(d + base, e.data.data(), e.data.size());
        adLength = e.data.size();
      } else if (!e.data.empty()) {
        // Data lies in the physical partition: long descriptors name it where the tree
        // lives elsewhere.
        const bool longAd = e.placement == DataPlacement::kLong || metaRef_ != 0;
        flags = longAd ? 1 : 0;
        const std::size_t step = longAd ? 16 : 8;
        const std::uint32_t blocks =
            static_cast<std::uint32_t>((e.data.size() + kBlock - 1) / kBlock);
        const std::uint32_t per = e.extentBlocks ? e.extentBlocks : blocks;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;  // block, bytes
        for (std::uint32_t done = 0; done < blocks; done += per) {
          const std::uint32_t n = std::min(per, blocks - done);
          const std::uint64_t bytes =
              std::min<std::uint64_t>(static_cast<std::uint64_t>(n) * kBlock,
                                      e.data.size() - static_cast<std::uint64_t>(done) * kBlock);
          pieces.push_back({p.data + done, static_cast<std::uint32_t>(bytes)});
        }
        auto put = [&](std::uint8_t* area, std::size_t i, std::uint32_t length,
                       std::uint32_t block) {
          Put32(area, i * step, length);
          Put32(area, i * step + 4, block);
          if (longAd) Put16(area, i * step + 8, 0);
        };
        if (e.continuation && pieces.size() > 1) {
          put(d + base, 0, pieces[0].second, pieces[0].first);
          put(d + base, 1, 0xC0000000u | kBlock, p.continuationBlock);
          adLength = 2 * step;
          const std::uint32_t cb = DataPhysical(p.continuationBlock);
          std::uint8_t* c = At(cb);
          for (std::size_t i = 1; i < pieces.size(); ++i)
            put(c + 24, i - 1, pieces[i].second, pieces[i].first);
          Put32(c, 20, static_cast<std::uint32_t>((pieces.size() - 1) * step));
          Tag(cb, 258, p.continuationBlock, 24 + (pieces.size() - 1) * step);
        } else {
          for (std::size_t i = 0; i < pieces.size(); ++i)
            put(d + base, i, pieces[i].second, pieces[i].first);
          adLength = pieces.size() * step;
        }
        for (std::uint32_t i = 0; i < blocks; ++i) {
          const std::size_t from = static_cast<std::size_t>(i) * kBlock;
          std::memcpy(At(DataPhysical(p.data + i)), e.data.data() + from,
                      std::min<std::size_t>(kBlock, e.data.size() - from));
        }
        recorded = blocks;
      }
    }
    IcbTag(d, e.directory ? 4 : 5, flags);
    Put32(d, 36, 0xFFFFFFFF);
    Put32(d, 40, 0xFFFFFFFF);
    Put32(d, 44, 0x14A5);
    Put16(d, 48, 1);
    Put64(d, 56, size);
    if (efe_) {
      Put64(d, 64, size);
      Put64(d, 72, recorded);
      Timestamp(d + 80);
      Timestamp(d + 92);
      Timestamp(d + 104);
      Timestamp(d + 116);
      Put32(d, 128, 1);
      Regid(d + 168, "*Corvanth UDF writer");
      Put64(d, 200, 16 + p.entry);
    } else {
      Put64(d, 64, recorded);
      Timestamp(d + 72);
      Timestamp(d + 84);
      Timestamp(d + 96);
      Put32(d, 108, 1);
      Regid(d + 128, "*Corvanth UDF writer");
      Put64(d, 160, 16 + p.entry);
    }
    Put32(d, lengthField, static_cast<std::uint32_t>(adLength));
    Tag(b, efe_ ? 266 : 261, p.entry, base + adLength);
  }

  void WriteVirtualTable() {
    // The table's entry sits in the last block, its data embedded: virtual block n is recorded
    // at logical block (count - 1 - n) of the physical partition.
    std::uint8_t* d = At(lastBlock_);
    const std::size_t base = efe_ ? 216 : 176;
    const std::size_t header = 152;
    const std::size_t length = VirtualTableLength();
    const bool embedded = o_.vatPlacement == DataPlacement::kEmbedded;
    std::uint8_t* t = embedded ? d + base : At(DataPhysical(vatData_));
    Put16(t, 0, header);
    Dstring(t + 4, 128, "CORVANTH");
    Put32(t, 132, 0xFFFFFFFF);
    std::uint32_t files = 0;
    std::uint32_t dirs = 0;
    for (auto& p : plans_) (p.first->directory ? dirs : files)++;
    Put32(t, 136, files);
    Put32(t, 140, dirs);
    Put16(t, 144, o_.revision);
    Put16(t, 146, o_.revision);
    Put16(t, 148, o_.revision);
    for (std::uint32_t n = 0; n < metaCount_; ++n)
      Put32(t, header + 4 * n, MetaPhysical(n) - partitionStart_);
    std::size_t adLength = length;
    std::uint16_t flags = 3;
    if (!embedded) {
      const bool longAd = o_.vatPlacement == DataPlacement::kLong;
      flags = longAd ? 1 : 0;
      adLength = longAd ? 16 : 8;
      Put32(d, base, static_cast<std::uint32_t>(length));
      Put32(d, base + 4, vatData_);
      if (longAd) Put16(d, base + 8, 0);
    }
    IcbTag(d, 248, flags);
    Put32(d, 36, 0xFFFFFFFF);
    Put32(d, 40, 0xFFFFFFFF);
    Put16(d, 48, 1);
    Put64(d, 56, length);
    if (efe_) {
      Put64(d, 64, length);
      Regid(d + 168, "*Corvanth UDF writer");
    } else {
      Regid(d + 128, "*Corvanth UDF writer");
    }
    Put32(d, efe_ ? 212 : 172, static_cast<std::uint32_t>(adLength));
    Tag(lastBlock_, efe_ ? 266 : 261, lastBlock_ - partitionStart_, base + adLength);
  }

  std::uint32_t VirtualTableLength() const { return 152 + 4 * metaCount_; }

  const Options& o_;
  Entry& root_;
  std::vector<std::uint8_t> img_;
  bool nsr03_ = true;
  bool efe_ = false;
  std::uint16_t tagVersion_ = 3;
  std::uint32_t metaRef_ = 0;
  std::uint32_t metaCount_ = 0;
  std::uint32_t metaBase_ = 0;
  std::uint32_t nextData_ = 0;
  std::uint32_t partitionStart_ = 0;
  std::uint32_t partitionLength_ = 0;
  std::uint32_t lastBlock_ = 0;
  std::uint32_t vatData_ = 0;  // first logical block of a table kept out of its entry
  std::uint32_t split_ = 0;    // first block of the metadata file's second extent, or 0
  std::uint32_t gap_ = 0;      // blocks between its two extents
};

}  // namespace detail

// Writes a volume holding `root`'s children.
inline std::vector<std::uint8_t> WriteUdfImage(const Options& options, Entry& root) {
  root.directory = true;
  detail::Writer w(options, root);
  return w.Build();
}

}  // namespace udfwriter
