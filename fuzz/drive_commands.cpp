// The drive's command interpreter: command blocks from the input run against one of a few
// media (none, a DVD of plain blocks, a CD of a Mode 1 track and an audio track, an XA CD of
// Mode 2 sectors stored three ways, and the first CD with a table of contents and CD-TEXT from
// the input), on a drive fresh for each input.
// Input: u8 medium; for the last medium u8 TOC entries, u8 CD-TEXT packs and their bytes; then
// commands { u8 length, the block, u16 buffer size }.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "fuzz_input.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "vdrive/caller.h"
#include "vdrive/raw_sector.h"
#include "vdrive/scsi.h"

namespace {

constexpr std::uint32_t kDataSectors = 12;
constexpr std::uint32_t kAudioSectors = 8;

struct Media {
  std::string folder;
  std::shared_ptr<const Medium> dvd, cd, xa;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& contents) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  }
}

// A file of the fixture folder described by hand as one session of sectors of one size.
MountDescriptor Describe(const std::string& path, std::uint16_t sectorSize, std::uint8_t media,
                         std::uint8_t image, std::uint32_t sectors) {
  MountDescriptor d;
  d.imageFile = platform::OpenFileForRead(platform::FromUtf8(path));
  d.sectorSize = sectorSize;
  d.reservedOne = 1;
  d.mediaKind = media;
  d.imageKind = image;
  d.sessionCount = 1;
  d.sectorCount = sectors;
  return d;
}

std::shared_ptr<const Medium> Mount(MountDescriptor* d) {
  std::uint8_t raw[kMountDescriptorSize];
  EncodeDescriptor(*d, raw);
  SameProcessCaller caller;
  std::shared_ptr<const Medium> medium = Medium::CopyFrom(raw, caller, nullptr);
  return medium;
}

Media Setup() {
  Media media;
  platform::SetMessageSink([](const platform::ShownMessage&) { return platform::IDOK; });
  char folder[] = "/tmp/corvanth-fuzz-scsi-XXXXXX";
  if (!::mkdtemp(folder)) return media;
  media.folder = folder;

  std::vector<std::uint8_t> blocks(32 * 2048);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i / 2048);
  WriteFile(media.folder + "/dvd.iso", blocks);
  MountDescriptor dvd = Describe(media.folder + "/dvd.iso", 2048, kMediaDvd, kImagePlain, 32);
  media.dvd = Mount(&dvd);
  ReleaseDescriptor(&dvd);

  std::vector<std::uint8_t> bin((kDataSectors + kAudioSectors) * 2352);
  std::uint8_t user[2048];
  for (std::uint32_t lba = 0; lba < kDataSectors; ++lba) {
    std::fill(std::begin(user), std::end(user), static_cast<std::uint8_t>(lba));
    BuildMode1Sector(lba, user, &bin[lba * 2352]);
  }
  for (std::size_t i = kDataSectors * 2352; i < bin.size(); ++i)
    bin[i] = static_cast<std::uint8_t>(i * 7);
  WriteFile(media.folder + "/cd.bin", bin);
  const std::string sheet =
      "FILE \"cd.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 01 00:00:" +
      std::to_string(kDataSectors) + "\n";
  WriteFile(media.folder + "/cd.cue", std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
  std::wstring path = platform::FromUtf8(media.folder + "/cd.cue");
  MountDescriptor cd;
  if (DescribeImage(&cd, path.data()) == ReadResult::kDone) media.cd = Mount(&cd);
  ReleaseDescriptor(&cd);

  // Form 1 kept as user data alone, then Mode 2 kept from the sub-header on (Form 1 and 2 in
  // turn), then whole Form 2 sectors.
  std::vector<std::uint8_t> xa(6 * 2048 + 6 * 2336 + 4 * 2352);
  for (std::size_t i = 0; i < xa.size(); ++i) xa[i] = static_cast<std::uint8_t>(i * 11);
  for (std::uint32_t k = 0; k < 6; ++k) xa[6 * 2048 + k * 2336 + 2] = k % 2 ? 0x20 : 0x08;
  for (std::uint32_t k = 0; k < 4; ++k) {
    std::uint8_t* sector = &xa[6 * 2048 + 6 * 2336 + k * 2352];
    PutSectorHead(12 + k, 2, sector);
    sector[18] = sector[22] = 0x20;
  }
  WriteFile(media.folder + "/xa.bin", xa);
  MountDescriptor x = Describe(media.folder + "/xa.bin", 2352, kMediaCd, kImageNero, 16);
  x.extentTable = AllocExtentTable(3);
  if (x.extentTable) {
    SetExtent(x.extentTable, 0, {kMode2Form1, 0, 0, 6, 2048, 0});
    SetExtent(x.extentTable, 1,
              {kMode2Form1, StoredPartsFor(2336, kMode2Form1), 6, 12, 2336, 6 * 2048});
    SetExtent(x.extentTable, 2,
              {kMode2Form2, StoredPartsFor(2352, kMode2Form2), 12, 16, 2352, 6 * 2048 + 6 * 2336});
    media.xa = Mount(&x);
  }
  ReleaseDescriptor(&x);
  return media;
}

// The CD again, with the TOC and CD-TEXT of the input (their lengths made whole).
std::shared_ptr<const Medium> CdWithTables(const Media& media, FuzzInput& in) {
  const std::size_t entries = in.Byte() % 40, packs = in.Byte() % 40;
  std::vector<std::uint8_t> toc = in.TakePadded(4 + entries * kTocEntrySize);
  bytes::PutBe16(toc.data(), static_cast<std::uint16_t>(toc.size() - 2));
  std::vector<std::uint8_t> text = in.TakePadded(4 + packs * kCdTextPackSize);
  bytes::PutBe16(text.data(), static_cast<std::uint16_t>(text.size() - 2));
  MountDescriptor d;
  d.imageFile = platform::OpenFileForRead(platform::FromUtf8(media.folder + "/cd.bin"));
  d.sectorSize = 2352;
  d.mediaKind = kMediaCd;
  d.imageKind = kImagePlain;
  d.sessionCount = static_cast<std::uint8_t>(1 + toc[3] % 99);
  d.sectorCount = kDataSectors + kAudioSectors;
  d.rawToc = toc.data();
  d.cdText = packs ? text.data() : nullptr;
  std::shared_ptr<const Medium> medium = Mount(&d);
  d.rawToc = d.cdText = nullptr;  // not the heap's
  ReleaseDescriptor(&d);
  return medium;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Media media = Setup();
  if (!media.cd || !media.dvd || !media.xa) __builtin_trap();  // the fixture itself is broken
  FuzzInput in(data, size);
  std::shared_ptr<const Medium> medium;
  switch (in.Byte() & 7) {
    case 0: break;
    case 1: medium = media.dvd; break;
    case 2: medium = media.cd; break;
    case 4: medium = media.xa; break;
    default: medium = CdWithTables(media, in); break;
  }
  ScsiDrive drive(medium);
  std::vector<std::uint8_t> buffer;
  for (int commands = 0; commands < 32 && !in.AtEnd(); ++commands) {
    const std::vector<std::uint8_t> cdb = in.TakePadded(1 + in.Byte() % 16);
    const std::uint32_t room = in.U16();
    buffer.assign(room + 64, 0xEE);  // a guard band past the buffer
    const ScsiReply reply = drive.Execute(medium, cdb.data(), cdb.size(), buffer.data(), room);
    if (reply.dataLength > room) __builtin_trap();
    for (std::size_t i = room; i < buffer.size(); ++i)
      if (buffer[i] != 0xEE) __builtin_trap();
  }
  return 0;
}
