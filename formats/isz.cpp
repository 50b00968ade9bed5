#include "formats/isz.h"

#include <cwchar>
#include <string>
#include <vector>

#include "mounting/format_params.h"
#include "mounting/reader.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/owned.h"

ReadResult ReadIszImage(MountDescriptor* descriptor, const wchar_t* path, void* /*passThrough*/,
                        wchar_t* reason) {
  using platform::FormatText;
  FileHandle file(platform::OpenFileForRead(path));
  if (!file.Valid()) return ReadResult::kFailed;
  std::uint8_t h[kIszHeaderSize];
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(file.h, 0, h, sizeof h, &got) || got < sizeof h)
    return ReadResult::kFailed;

  const std::uint32_t signature = bytes::GetLe32(h);
  const std::uint16_t sectorSize = bytes::GetLe16(h + 10);
  const std::uint32_t totalSectors = bytes::GetLe32(h + 12);
  const std::uint32_t chunkCount = bytes::GetLe32(h + 25);
  const std::uint32_t chunkSize = bytes::GetLe32(h + 29);
  const std::uint8_t pointerLength = h[33];
  const std::uint32_t pointerOffset = bytes::GetLe32(h + 35);
  const std::uint32_t segmentOffset = bytes::GetLe32(h + 39);
  const std::uint32_t dataOffset = bytes::GetLe32(h + 43);

  if (signature != 0x215A7349) {
    SetErrorText(reason, FormatText(L"Unknown format, file signature=%08X", {signature}));
    return ReadResult::kFailed;
  }
  if (h[16] != 0) {
    SetErrorText(reason, L"isz has password, abort");
    return ReadResult::kFailed;
  }
  if (sectorSize != 2048 && sectorSize != 2352) {
    SetErrorText(reason, FormatText(L"Unsupported sector size: %d", {unsigned{sectorSize}}));
    return ReadResult::kFailed;
  }
  if (pointerLength != 3) {
    SetErrorText(reason, FormatText(L"Unsupported chunk unit size: %d, expected 3",
                                    {unsigned{pointerLength}}));
    return ReadResult::kFailed;
  }
  if (segmentOffset != 0) {
    SetErrorText(reason, L"Unsupported multi-segement");
    return ReadResult::kFailed;
  }
  // The chunks must cover the image's sectors exactly: the driver finds a sector's chunk by
  // dividing its byte position by the chunk size.
  const std::uint64_t imageBytes = std::uint64_t{totalSectors} * sectorSize;
  const std::uint64_t expected = chunkSize == 0 ? 0 : (imageBytes + chunkSize - 1) / chunkSize;
  if (chunkSize == 0 || chunkCount == 0 || chunkCount != expected) {
    SetErrorText(reason, FormatText(L"Chunk count %u does not match %u sectors in chunks of %u",
                                    {chunkCount, totalSectors, chunkSize}));
    return ReadResult::kFailed;
  }
  const std::uint64_t tableBytes = std::uint64_t{chunkCount} * kIszChunkEntrySize;
  const std::uint64_t pointerBytes = std::uint64_t{chunkCount} * 3;
  // The pointer table must be in the file before memory is set aside for it: the count comes
  // straight from the header.
  std::uint64_t fileSize = 0;
  if (!platform::GetFileSize(file.h, &fileSize)) return ReadResult::kFailed;
  if (pointerOffset > fileSize || pointerBytes > fileSize - pointerOffset) {
    const std::uint64_t available = pointerOffset > fileSize ? 0 : fileSize - pointerOffset;
    SetErrorText(reason,
                 FormatText(L"ReadFile failed: %d, expected: %d", {available, pointerBytes}));
    return ReadResult::kFailed;
  }
  if (tableBytes > 0xFFFFFFFFu) {
    SetErrorText(reason, FormatText(L"malloc failed: %d", {tableBytes}));
    return ReadResult::kFailed;
  }
  HeapBlock table(static_cast<std::size_t>(tableBytes));
  if (!table.p) {
    SetErrorText(reason, FormatText(L"malloc failed: %d", {tableBytes}));
    return ReadResult::kFailed;
  }
  std::vector<std::uint8_t> pointers;
  try {
    pointers.resize(static_cast<std::size_t>(pointerBytes));
  } catch (...) {
    SetErrorText(reason, FormatText(L"malloc failed: %d", {pointerBytes}));
    return ReadResult::kFailed;
  }
  if (!platform::ReadFileAt(file.h, pointerOffset, pointers.data(),
                            static_cast<std::uint32_t>(pointerBytes), &got) ||
      got != pointerBytes) {
    SetErrorText(reason, FormatText(L"ReadFile failed: %d, expected: %d", {got, pointerBytes}));
    return ReadResult::kFailed;
  }
  for (std::size_t k = 0; k < pointers.size(); ++k) pointers[k] ^= kIszPointerMask[k % 4];

  std::uint64_t offset = dataOffset;
  std::uint32_t largest = 0;
  for (std::uint32_t i = 0; i < chunkCount; ++i) {
    const std::uint8_t* b = &pointers[3 * std::size_t{i}];
    const std::uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
    const std::uint32_t type = v >> 22;
    const std::uint32_t length = v & 0x3FFFFF;
    std::uint8_t* entry = table.p + kIszChunkEntrySize * std::size_t{i};
    bytes::PutLe32(entry, type | (length << 2));
    if (type != kIszZero) {
      bytes::PutLe64(entry + 4, offset);
      if (length > largest) largest = length;
      offset += length;
    }
  }
  // Stored chunks lie back to back from the data offset; a file that ends before the last of
  // them is a truncated image, refused now rather than failing reads later.
  if (offset > fileSize) {
    const std::uint64_t missing = offset - fileSize;
    SetErrorText(reason,
                 missing == 1
                     ? std::wstring(L"The image is cut short: it ends 1 byte before the end "
                                    L"of its last chunk")
                     : FormatText(L"The image is cut short: it ends %u bytes before the end "
                                  L"of its last chunk",
                                  {missing}));
    return ReadResult::kFailed;
  }

  descriptor->imageFile = file.Release();
  descriptor->sectorSize = sectorSize;
  descriptor->mediaKind = sectorSize == 2352 ? kMediaCd : kMediaDvd;
  descriptor->imageKind = kImageIsz;
  descriptor->sectorCount = totalSectors;
  descriptor->SetFormatTableBlock(table.Release());
  SetParam(descriptor, format_params::isz::kChunkCount, chunkCount);
  SetParam(descriptor, format_params::isz::kChunkSize, chunkSize);
  SetParam(descriptor, format_params::isz::kLargestStored, largest);
  return ReadResult::kDone;
}
