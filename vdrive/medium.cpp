#include "vdrive/medium.h"

#include <algorithm>
#include <atomic>

#include "mounting/format_params.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "vdrive/raw_sector.h"

namespace {

// Bounds on what a descriptor may ask the driver to copy. The real tables of a CD image are
// far smaller; a count beyond these is a broken or hostile descriptor.
constexpr std::uint32_t kMaxSeekEntries = 1u << 22;
constexpr std::uint32_t kMaxIszChunks = 1u << 22;
// The most sectors one run reads from the image at once.
constexpr std::uint32_t kMaxRunSectors = 256;

std::atomic<std::uint64_t> lastSerial{0};

// Where the user data of a stored sector begins, after whatever of sync, header and sub-header
// the extent stores. A Mode 1 sector has no sub-header, whatever the flags say of a whole raw
// sector.
std::uint32_t UserDataSkip(const Extent& e) {
  const bool subHeader = (e.flags & kStoredSubHeader) && e.mode != kMode1;
  return ((e.flags & kStoredSync) ? 12 : 0) + ((e.flags & kStoredHeader) ? 4 : 0) +
         (subHeader ? 8 : 0);
}

bool StoresSubHeader(const Extent& e) {
  return (e.flags & kStoredSubHeader) && (e.mode == kMode2Form1 || e.mode == kMode2Form2);
}

// The user data of a whole raw sector: after the header in Mode 1, after the sub-header in
// Mode 2 Form 1; null for any other sector.
const std::uint8_t* UserDataOfRaw(const std::uint8_t* raw) {
  if (!HasSyncPattern(raw, kRawSectorSize)) return nullptr;
  if (raw[15] == 1) return raw + 16;
  if (raw[15] == 2 && (raw[18] & 0x20) == 0) return raw + 24;
  return nullptr;
}

bool IsKnownKind(std::uint8_t kind) {
  return kind == kImagePlain || (kind >= kImageCloneCd && kind <= kImageAlac);
}

bool Refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

std::unique_ptr<Medium> Refused(std::string* why, const char* text) {
  Refuse(why, text);
  return nullptr;
}

bool CopyTable(CallerProcess& caller, std::uint64_t address, std::size_t size,
               std::vector<std::uint8_t>* out) {
  out->resize(size);
  return caller.ReadMemory(address, out->data(), size);
}

bool CheckExtents(const std::vector<Extent>& extents, std::string* why) {
  std::uint32_t previousFirst = 0;
  for (const auto& e : extents) {
    // An extent that ends before it starts holds nothing: a cue track that starts past the end
    // of a truncated data file looks like that. The rest of the disc is still served.
    if (e.firstSector < previousFirst) return Refuse(why, "extent table goes backwards");
    // 2448: a raw sector followed by its 96 sub-channel bytes.
    if (e.bytesPerSector != 0 && e.bytesPerSector != 2048 && e.bytesPerSector != 2336 &&
        e.bytesPerSector != 2352 && e.bytesPerSector != 2448)
      return Refuse(why, "extent with an unknown sector size");
    if (e.mode > kMode2Form2) return Refuse(why, "extent with an unknown sector mode");
    previousFirst = e.firstSector;
  }
  return true;
}

// A cue sheet of 2048-byte sectors hands over one all-zero entry: no layout of its own, the
// sectors lie as in a plain image.
bool DescribesNoLayout(const std::vector<Extent>& extents) {
  return extents.size() == 1 && extents[0] == Extent{};
}

bool CheckSeekTable(const std::vector<std::uint8_t>& table, std::string* why) {
  std::uint32_t sample = 0, offset = 0;
  for (std::size_t at = 0; at + kSeekEntrySize <= table.size(); at += kSeekEntrySize) {
    const std::uint32_t s = bytes::GetLe32(&table[at]), o = bytes::GetLe32(&table[at + 4]);
    if (s < sample || o < offset) return Refuse(why, "seek table decreases");
    sample = s;
    offset = o;
  }
  return true;
}

}  // namespace

Medium::~Medium() {
  audio_.reset();  // its read-ahead thread reads the image file until it is gone
  platform::CloseHandle(imageFile_);
  platform::CloseHandle(subChannelFile_);
}

std::unique_ptr<Medium> Medium::CopyFrom(const std::uint8_t* raw, CallerProcess& caller,
                                         std::string* why) {
  auto m = std::make_unique<Medium>();
  m->serial_ = ++lastSerial;
  const MountDescriptor d = DecodeDescriptor(raw);
  m->descriptor_ = d;
  m->descriptor_.extentTable = m->descriptor_.rawToc = m->descriptor_.cdText = nullptr;
  m->descriptor_.imageFile = 0;
  m->descriptor_.formatTable = 0;

  if (!IsKnownKind(d.imageKind)) return Refused(why, "unknown image kind");
  if (d.sectorSize != 2048 && d.sectorSize != 2352)
    return Refused(why, "sector size is neither 2048 nor 2352");
  if (d.mediaKind > kMediaBd) return Refused(why, "unknown media kind");
  if (d.sessionCount == 0 || d.sessionCount > 99) return Refused(why, "impossible session count");
  if (!platform::IsValidHandle(d.imageFile)) return Refused(why, "no image file");

  const auto extentAddress = reinterpret_cast<std::uintptr_t>(d.extentTable);
  if (extentAddress) {
    std::uint8_t head[kExtentHeaderSize];
    if (!caller.ReadMemory(extentAddress, head, sizeof head))
      return Refused(why, "extent table unreadable");
    const std::uint16_t count = bytes::GetLe16(head);
    if (count == 0) return Refused(why, "empty extent table");
    std::vector<std::uint8_t> table;
    if (!CopyTable(caller, extentAddress, ExtentTableSize(count), &table))
      return Refused(why, "extent table unreadable");
    for (std::uint16_t i = 0; i < count; ++i) m->extents_.push_back(GetExtent(table.data(), i));
    if (!CheckExtents(m->extents_, why)) return nullptr;
    if (DescribesNoLayout(m->extents_)) m->extents_.clear();
  }

  if (const auto tocAddress = reinterpret_cast<std::uintptr_t>(d.rawToc)) {
    std::uint8_t head[2];
    if (!caller.ReadMemory(tocAddress, head, sizeof head))
      return Refused(why, "table of contents unreadable");
    const std::size_t size = RawTocSize(head);
    if (size < 4 || (size - 4) % kTocEntrySize != 0)
      return Refused(why, "table of contents length is not whole descriptors");
    if (!CopyTable(caller, tocAddress, size, &m->rawToc_))
      return Refused(why, "table of contents unreadable");
  }

  if (const auto textAddress = reinterpret_cast<std::uintptr_t>(d.cdText)) {
    std::uint8_t head[2];
    if (!caller.ReadMemory(textAddress, head, sizeof head))
      return Refused(why, "CD-TEXT unreadable");
    const std::size_t size = CdTextSize(head);
    if (size < 4 || (size - 4) % kCdTextPackSize != 0)
      return Refused(why, "CD-TEXT length is not whole packs");
    if (!CopyTable(caller, textAddress, size, &m->cdText_))
      return Refused(why, "CD-TEXT unreadable");
  }

  if (CarriesSeekTable(d.imageKind) || d.imageKind == kImageIsz) {
    const bool seek = d.imageKind != kImageIsz;
    const std::uint32_t count = GetParam(d, format_params::kTableEntries);
    const std::uint32_t limit = seek ? kMaxSeekEntries : kMaxIszChunks;
    if (count == 0 || count > limit || d.formatTable == 0)
      return Refused(why, "impossible format table count");
    const std::size_t size = std::size_t{count} * (seek ? kSeekEntrySize : kIszChunkEntrySize);
    if (!CopyTable(caller, d.formatTable, size, &m->formatTable_))
      return Refused(why, "format table unreadable");
    if (seek && !CheckSeekTable(m->formatTable_, why)) return nullptr;
  }

  // The handles last: nothing above can fail after the files are ours.
  m->imageFile_ = caller.DuplicateHandle(d.imageFile);
  if (!platform::IsValidHandle(m->imageFile_)) {
    m->imageFile_ = 0;
    return Refused(why, "image file cannot be duplicated");
  }
  if (d.imageKind == kImageCloneCd && platform::IsValidHandle(d.formatTable)) {
    m->subChannelFile_ = caller.DuplicateHandle(d.formatTable);
    if (!platform::IsValidHandle(m->subChannelFile_)) m->subChannelFile_ = 0;
  }
  if (d.imageKind == kImageIsz) {
    m->isz_ = IszChunks::Create(m->imageFile_, m->formatTable_,
                                GetParam(d, format_params::isz::kChunkSize),
                                GetParam(d, format_params::isz::kLargestStored),
                                std::uint64_t{d.sectorCount} * d.sectorSize, why);
    if (!m->isz_) return nullptr;
  }
  // A compressed-audio sheet describes no extents: every sector is decoded audio.
  if (CarriesSeekTable(d.imageKind) && m->extents_.empty()) {
    m->audio_ = AudioSource::Create(d, m->imageFile_, m->formatTable_, why);
    if (!m->audio_) return nullptr;
  }
  return m;
}

const Extent* Medium::ExtentOf(std::uint32_t lba) const {
  for (const auto& e : extents_)
    if (lba >= e.firstSector && lba < e.endSector) return &e;
  return nullptr;
}

bool Medium::ReadStored(std::uint64_t offset, std::uint8_t* out, std::uint32_t size) const {
  std::uint32_t got = 0;
  return platform::ReadFileAt(imageFile_, offset, out, size, &got) && got == size;
}

std::uint32_t Medium::ReadStoredRun(std::uint64_t offset, std::uint32_t stride, std::uint32_t skip,
                                    std::uint32_t size, std::uint32_t count,
                                    std::uint8_t* out) const {
  if (stride == size) return ReadStored(offset, out, count * size) ? count : 0;
  std::vector<std::uint8_t> stored(std::size_t{count} * stride);
  if (!ReadStored(offset, stored.data(), static_cast<std::uint32_t>(stored.size()))) return 0;
  for (std::uint32_t i = 0; i < count; ++i)
    std::copy_n(&stored[std::size_t{i} * stride + skip], size, out + std::size_t{i} * size);
  return count;
}

bool Medium::ReadUserData(std::uint32_t lba, std::uint8_t* out) const {
  if (lba >= descriptor_.sectorCount || audio_) return false;
  if (isz_ && descriptor_.sectorSize == 2048)
    return isz_->Read(std::uint64_t{lba} * 2048, out, kUserDataSize);
  if (!extents_.empty()) {
    const Extent* e = ExtentOf(lba);
    if (!e || e->bytesPerSector == 0) return false;
    if (e->mode == kModeNoSync || e->mode == kModeAudio) return false;
    const std::uint64_t at =
        e->fileOffset + std::uint64_t{lba - e->firstSector} * e->bytesPerSector + UserDataSkip(*e);
    if (!StoresSubHeader(*e)) return e->mode != kMode2Form2 && ReadStored(at, out, kUserDataSize);
    // The sub-header tells the form: Form 2 holds no 2048 bytes of user data.
    std::uint8_t subHeaderAndData[8 + kUserDataSize];
    if (!ReadStored(at - 8, subHeaderAndData, sizeof subHeaderAndData)) return false;
    if (subHeaderAndData[2] & 0x20) return false;
    std::copy_n(subHeaderAndData + 8, kUserDataSize, out);
    return true;
  }
  if (descriptor_.sectorSize == 2048)
    return ReadStored(std::uint64_t{lba} * 2048, out, kUserDataSize);
  std::uint8_t raw[kRawSectorSize];
  if (!ReadRawSector(lba, raw)) return false;
  const std::uint8_t* user = UserDataOfRaw(raw);
  if (!user) return false;
  std::copy_n(user, kUserDataSize, out);
  return true;
}

std::uint32_t Medium::ReadUserDataRun(std::uint32_t lba, std::uint32_t count,
                                      std::uint8_t* out) const {
  if (lba >= descriptor_.sectorCount || audio_) return 0;
  count = std::min({count, descriptor_.sectorCount - lba, kMaxRunSectors});
  if (!extents_.empty()) {
    const Extent* e = ExtentOf(lba);
    if (!e || e->bytesPerSector == 0 || e->mode == kModeNoSync || e->mode == kModeAudio) return 0;
    count = std::min(count, e->endSector - lba);
    const std::uint64_t at =
        e->fileOffset + std::uint64_t{lba - e->firstSector} * e->bytesPerSector;
    const std::uint32_t skip = UserDataSkip(*e);
    if (!StoresSubHeader(*e))
      return e->mode == kMode2Form2
                 ? 0
                 : ReadStoredRun(at, e->bytesPerSector, skip, kUserDataSize, count, out);
    // Each stored sub-header tells its sector's form: the run ends before the first of Form 2.
    std::vector<std::uint8_t> stored(std::size_t{count} * e->bytesPerSector);
    if (!ReadStored(at, stored.data(), static_cast<std::uint32_t>(stored.size()))) return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* sector = &stored[std::size_t{i} * e->bytesPerSector];
      if (sector[skip - 8 + 2] & 0x20) return i;
      std::copy_n(sector + skip, kUserDataSize, out + std::size_t{i} * kUserDataSize);
    }
    return count;
  }
  if (descriptor_.sectorSize == 2048) {
    if (isz_) return isz_->Read(std::uint64_t{lba} * 2048, out, count * kUserDataSize) ? count : 0;
    return ReadStored(std::uint64_t{lba} * 2048, out, count * kUserDataSize) ? count : 0;
  }
  // Whole raw sectors: each must be a data sector of 2048 bytes of user data.
  std::vector<std::uint8_t> raw(std::size_t{count} * kRawSectorSize);
  count = ReadRawSectorRun(lba, count, raw.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* user = UserDataOfRaw(&raw[std::size_t{i} * kRawSectorSize]);
    if (!user) return i;
    std::copy_n(user, kUserDataSize, out + std::size_t{i} * kUserDataSize);
  }
  return count;
}

bool Medium::IsForm2Sector(std::uint32_t lba) const {
  if (lba >= descriptor_.sectorCount || audio_) return false;
  if (extents_.empty()) {
    if (descriptor_.sectorSize != kRawSectorSize) return false;
    std::uint8_t raw[kRawSectorSize];
    return ReadRawSector(lba, raw) && HasSyncPattern(raw, sizeof raw) && raw[15] == 2 &&
           (raw[18] & 0x20) != 0;
  }
  const Extent* e = ExtentOf(lba);
  if (!e || e->bytesPerSector == 0) return false;
  if (!StoresSubHeader(*e)) return e->mode == kMode2Form2;
  std::uint8_t subHeader[8];
  const std::uint64_t at = e->fileOffset + std::uint64_t{lba - e->firstSector} * e->bytesPerSector +
                           UserDataSkip(*e) - 8;
  return ReadStored(at, subHeader, sizeof subHeader) && (subHeader[2] & 0x20) != 0;
}

bool Medium::StoresSector(std::uint32_t lba) const {
  if (lba >= descriptor_.sectorCount) return false;
  if (audio_ || extents_.empty()) return true;
  const Extent* e = ExtentOf(lba);
  return e != nullptr && e->bytesPerSector != 0;
}

bool Medium::IsAudioSector(std::uint32_t lba) const {
  if (lba >= descriptor_.sectorCount) return false;
  if (audio_) return true;
  if (!extents_.empty()) {
    const Extent* e = ExtentOf(lba);
    return e != nullptr && e->mode == kModeAudio;
  }
  if (descriptor_.sectorSize != kRawSectorSize) return false;
  std::uint8_t raw[kRawSectorSize];
  return ReadRawSector(lba, raw) && !HasSyncPattern(raw, sizeof raw);
}

bool Medium::ReadRawSector(std::uint32_t lba, std::uint8_t* out) const {
  if (lba >= descriptor_.sectorCount) return false;
  if (audio_) return audio_->Read(std::uint64_t{lba} * kSamplesPerSector, kSamplesPerSector, out);
  if (!extents_.empty()) {
    const Extent* e = ExtentOf(lba);
    if (!e || e->bytesPerSector < kRawSectorSize) return false;
    return ReadStored(e->fileOffset + std::uint64_t{lba - e->firstSector} * e->bytesPerSector, out,
                      kRawSectorSize);
  }
  if (descriptor_.sectorSize != kRawSectorSize) return false;
  if (isz_) return isz_->Read(std::uint64_t{lba} * kRawSectorSize, out, kRawSectorSize);
  return ReadStored(std::uint64_t{lba} * kRawSectorSize, out, kRawSectorSize);
}

std::uint32_t Medium::ReadRawSectorRun(std::uint32_t lba, std::uint32_t count,
                                       std::uint8_t* out) const {
  if (lba >= descriptor_.sectorCount) return 0;
  count = std::min({count, descriptor_.sectorCount - lba, kMaxRunSectors});
  if (audio_)
    return audio_->Read(std::uint64_t{lba} * kSamplesPerSector, count * kSamplesPerSector, out)
               ? count
               : 0;
  if (!extents_.empty()) {
    const Extent* e = ExtentOf(lba);
    if (!e || e->bytesPerSector < kRawSectorSize) return 0;
    count = std::min(count, e->endSector - lba);
    return ReadStoredRun(e->fileOffset + std::uint64_t{lba - e->firstSector} * e->bytesPerSector,
                         e->bytesPerSector, 0, kRawSectorSize, count, out);
  }
  if (descriptor_.sectorSize != kRawSectorSize) return 0;
  const std::uint64_t at = std::uint64_t{lba} * kRawSectorSize;
  if (isz_) return isz_->Read(at, out, count * kRawSectorSize) ? count : 0;
  return ReadStored(at, out, count * kRawSectorSize) ? count : 0;
}

bool Medium::ReadWholeSector(std::uint32_t lba, std::uint8_t* out) const {
  if (ReadRawSector(lba, out)) return true;
  if (lba >= descriptor_.sectorCount || audio_) return false;
  if (!extents_.empty()) {
    const Extent* e = ExtentOf(lba);
    if (!e) return false;
    if (e->bytesPerSector == kMode2SectorSize) {
      std::uint8_t body[kMode2SectorSize];
      const std::uint64_t at =
          e->fileOffset + std::uint64_t{lba - e->firstSector} * e->bytesPerSector;
      if (!ReadStored(at, body, sizeof body)) return false;
      BuildMode2Sector(lba, body, out);
      return true;
    }
    if (e->bytesPerSector != kUserDataSize) return false;
    // Mode 2 Form 1 user data alone: the sub-header of plain data is made for it. Form 2 and
    // formless Mode 2 stored as 2048 bytes have lost the rest of their user data.
    if (e->mode == kMode2Form1) {
      std::uint8_t user[kUserDataSize];
      if (!ReadUserData(lba, user)) return false;
      BuildForm1Sector(lba, user, out);
      return true;
    }
    if (e->mode != kMode1) return false;
  } else if (descriptor_.sectorSize != kUserDataSize) {
    return false;
  }
  std::uint8_t user[kUserDataSize];
  if (!ReadUserData(lba, user)) return false;
  BuildMode1Sector(lba, user, out);
  return true;
}
