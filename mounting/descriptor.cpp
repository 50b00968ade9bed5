#include "mounting/descriptor.h"

#include <cstdint>

#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

template <typename T>
std::uint64_t PointerValue(T* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::uint8_t* PointerFrom(std::uint64_t v) {
  return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(v));
}

}  // namespace

std::uint32_t MountDescriptor::ParamU32(std::size_t offset) const {
  return bytes::GetLe32(formatParams.data() + (offset - kFormatParamsOffset));
}
std::uint64_t MountDescriptor::ParamU64(std::size_t offset) const {
  return bytes::GetLe64(formatParams.data() + (offset - kFormatParamsOffset));
}
void MountDescriptor::SetParamU8(std::size_t offset, std::uint8_t value) {
  formatParams[offset - kFormatParamsOffset] = value;
}
void MountDescriptor::SetParamU16(std::size_t offset, std::uint16_t value) {
  bytes::PutLe16(formatParams.data() + (offset - kFormatParamsOffset), value);
}
void MountDescriptor::SetParamU32(std::size_t offset, std::uint32_t value) {
  bytes::PutLe32(formatParams.data() + (offset - kFormatParamsOffset), value);
}
void MountDescriptor::SetParamU64(std::size_t offset, std::uint64_t value) {
  bytes::PutLe64(formatParams.data() + (offset - kFormatParamsOffset), value);
}

std::uint8_t* MountDescriptor::FormatTableBlock() const { return PointerFrom(formatTable); }
void MountDescriptor::SetFormatTableBlock(void* block) { formatTable = PointerValue(block); }

void EncodeDescriptor(const MountDescriptor& d, std::uint8_t* out) {
  for (std::size_t i = 0; i < kMountDescriptorSize; ++i) out[i] = 0;
  bytes::PutLe32(out + 8, d.processId);
  bytes::PutLe32(out + 12, d.threadId);
  bytes::PutLe64(out + 16, d.imageFile);
  bytes::PutLe16(out + 24, d.sectorSize);
  bytes::PutLe16(out + 26, d.reservedOne);
  out[28] = d.dvdVideoByte;
  out[32] = d.mediaKind;
  out[33] = d.imageKind;
  out[34] = d.sessionCount;
  out[35] = d.dataTracksScrambled;
  bytes::PutLe32(out + 40, d.sectorCount);
  bytes::PutLe64(out + 44, PointerValue(d.extentTable));
  bytes::PutLe64(out + 52, PointerValue(d.rawToc));
  bytes::PutLe64(out + 60, PointerValue(d.cdText));
  bytes::PutLe64(out + 68, d.formatTable);
  for (std::size_t i = 0; i < kFormatParamsSize; ++i)
    out[kFormatParamsOffset + i] = d.formatParams[i];
}

MountDescriptor DecodeDescriptor(const std::uint8_t* in) {
  MountDescriptor d;
  d.processId = bytes::GetLe32(in + 8);
  d.threadId = bytes::GetLe32(in + 12);
  d.imageFile = bytes::GetLe64(in + 16);
  d.sectorSize = bytes::GetLe16(in + 24);
  d.reservedOne = bytes::GetLe16(in + 26);
  d.dvdVideoByte = in[28];
  d.mediaKind = in[32];
  d.imageKind = in[33];
  d.sessionCount = in[34];
  d.dataTracksScrambled = in[35];
  d.sectorCount = bytes::GetLe32(in + 40);
  d.extentTable = PointerFrom(bytes::GetLe64(in + 44));
  d.rawToc = PointerFrom(bytes::GetLe64(in + 52));
  d.cdText = PointerFrom(bytes::GetLe64(in + 60));
  d.formatTable = bytes::GetLe64(in + 68);
  for (std::size_t i = 0; i < kFormatParamsSize; ++i)
    d.formatParams[i] = in[kFormatParamsOffset + i];
  return d;
}

void ReleaseDescriptor(MountDescriptor* d) {
  if (!d) return;
  if (d->imageFile) {
    platform::CloseHandle(d->imageFile);
    d->imageFile = 0;
  }
  for (std::uint8_t** table : {&d->extentTable, &d->rawToc, &d->cdText}) {
    platform::HeapFree(*table);
    *table = nullptr;
  }
  switch (d->imageKind) {
    case kImageCloneCd:
      if (d->formatTable) platform::CloseHandle(d->formatTable);
      d->formatTable = 0;
      break;
    default:
      if (d->imageKind == kImageIsz || CarriesSeekTable(d->imageKind)) {
        platform::HeapFree(d->FormatTableBlock());
        d->formatTable = 0;
      }
      break;
  }
}

bool CarriesSeekTable(std::uint8_t imageKind) {
  return imageKind == kImageFlac || imageKind == kImageApe || imageKind == kImageWavPack ||
         imageKind == kImageTta || imageKind == kImageAlac;
}

platform::RequestReferences DescriptorReferences(const MountDescriptor& d) {
  platform::RequestReferences references;
  auto add = [&](const void* address, std::uint64_t size) {
    if (address != nullptr && size != 0 && size <= SIZE_MAX)
      references.blocks.push_back({address, static_cast<std::size_t>(size)});
  };
  if (d.extentTable) add(d.extentTable, ExtentTableSize(ExtentCount(d.extentTable)));
  if (d.rawToc) add(d.rawToc, RawTocSize(d.rawToc));
  if (d.cdText) add(d.cdText, CdTextSize(d.cdText));
  const bool seekTable = CarriesSeekTable(d.imageKind);
  if (seekTable || d.imageKind == kImageIsz) {
    const std::uint64_t entrySize = seekTable ? kSeekEntrySize : kIszChunkEntrySize;
    add(d.FormatTableBlock(), std::uint64_t{d.ParamU32(kFormatParamsOffset)} * entrySize);
  }
  if (platform::IsValidHandle(d.imageFile)) references.handles.push_back(d.imageFile);
  if (d.imageKind == kImageCloneCd && platform::IsValidHandle(d.formatTable) &&
      d.formatTable != d.imageFile)
    references.handles.push_back(d.formatTable);
  return references;
}
