#pragma once
// The mount descriptor: the one record that describes an image to the virtual-drive driver.
// It travels as 112 bytes at byte 16 of the 128-byte mount request.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/types.h"

inline constexpr std::size_t kMountRequestSize = 128;
inline constexpr std::size_t kMountDescriptorSize = 112;
inline constexpr std::size_t kMountDescriptorOffset = 16;
inline constexpr std::size_t kFormatParamsOffset = 76;
inline constexpr std::size_t kFormatParamsSize = 36;

// mediaKind
enum MediaKind : std::uint8_t {
  kMediaUnknown = 0,
  kMediaCd = 1,
  kMediaDvd = 2,
  kMediaHdDvd = 3,
  kMediaBd = 4,
};

// imageKind: which reader built the record.
enum ImageKind : std::uint8_t {
  kImagePlain = 1,
  kImageCloneCd = 3,
  kImageMediaDescriptor = 4,
  kImageNero = 5,
  kImageIsz = 6,
  kImageFlac = 7,
  kImageApe = 8,
  kImageWave = 9,
  kImageWavPack = 10,
  kImageTta = 11,
  kImageAlac = 12,
};

struct MountDescriptor {
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  platform::Handle imageFile = 0;
  std::uint16_t sectorSize = 0;
  std::uint16_t reservedOne = 0;
  std::uint8_t dvdVideoByte = 0;
  std::uint8_t mediaKind = 0;
  std::uint8_t imageKind = 0;
  std::uint8_t sessionCount = 0;
  std::uint8_t dataTracksScrambled = 0;
  std::uint32_t sectorCount = 0;
  std::uint8_t* extentTable = nullptr;
  std::uint8_t* rawToc = nullptr;
  std::uint8_t* cdText = nullptr;
  // A heap table (kinds 6, 7, 8, 10, 11, 12) or the sub-channel file handle (kind 3).
  std::uint64_t formatTable = 0;
  // Laid out per imageKind; index 0 is descriptor offset 76.
  std::array<std::uint8_t, kFormatParamsSize> formatParams{};

  // formatParams fields by their descriptor offset (76 to 111).
  std::uint32_t ParamU32(std::size_t offset) const;
  std::uint64_t ParamU64(std::size_t offset) const;
  void SetParamU8(std::size_t offset, std::uint8_t value);
  void SetParamU16(std::size_t offset, std::uint16_t value);
  void SetParamU32(std::size_t offset, std::uint32_t value);
  void SetParamU64(std::size_t offset, std::uint64_t value);

  std::uint8_t* FormatTableBlock() const;
  void SetFormatTableBlock(void* block);
};

// The record's bytes: every field at its offset, little-endian, 64-bit pointers and handles.
void EncodeDescriptor(const MountDescriptor& descriptor, std::uint8_t* out112);
MountDescriptor DecodeDescriptor(const std::uint8_t* in112);

// The kinds whose formatTable is a seek table (FLAC, Monkey's Audio, WavPack, TTA, Apple
// Lossless), with as many entries as the u32 at descriptor offset 76 says.
bool CarriesSeekTable(std::uint8_t imageKind);

// What the descriptor points at: its tables (each as long as its own head says; the seek table
// or ISZ chunk table by its entry count) and its file handles (the image file, and the CloneCD
// sub-channel file). A driver in another process is handed these with the mount request.
platform::RequestReferences DescriptorReferences(const MountDescriptor& descriptor);

// Closes the image file, frees the tables, and by kind closes the sub-channel handle or frees
// the heap table. Clears what it released. A null record is ignored.
void ReleaseDescriptor(MountDescriptor* descriptor);
