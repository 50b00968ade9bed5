#pragma once
// The per-kind layouts of the descriptor's formatParams block (descriptor offsets 76 to 111),
// named field by field. The readers that write a block and the driver that reads it both go
// through these names, so a layout is spelled once.
//
// A field carries its descriptor offset and its width (the type); Get and Set read and write
// it little-endian in the block.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "mounting/descriptor.h"
#include "platform/bytes.h"

template <typename T>
struct ParamField {
  static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>);
  std::size_t offset;  // from the start of the descriptor
};

template <typename T>
constexpr bool FitsFormatParams(ParamField<T> field) {
  return field.offset >= kFormatParamsOffset &&
         field.offset + sizeof(T) <= kFormatParamsOffset + kFormatParamsSize;
}

template <typename T>
T GetParam(const MountDescriptor& d, ParamField<T> field) {
  const std::uint8_t* p = d.formatParams.data() + (field.offset - kFormatParamsOffset);
  if constexpr (sizeof(T) == 1) return *p;
  if constexpr (sizeof(T) == 2) return bytes::GetLe16(p);
  if constexpr (sizeof(T) == 4) return bytes::GetLe32(p);
  if constexpr (sizeof(T) == 8) return bytes::GetLe64(p);
}

template <typename T>
void SetParam(MountDescriptor* d, ParamField<T> field, std::type_identity_t<T> value) {
  std::uint8_t* p = d->formatParams.data() + (field.offset - kFormatParamsOffset);
  if constexpr (sizeof(T) == 1) *p = value;
  if constexpr (sizeof(T) == 2) bytes::PutLe16(p, value);
  if constexpr (sizeof(T) == 4) bytes::PutLe32(p, value);
  if constexpr (sizeof(T) == 8) bytes::PutLe64(p, value);
}

namespace format_params {

// Every kind with a format table (the five compressed-audio kinds and ISZ): the number of
// entries of that table; for a seek table the terminal entry is counted.
inline constexpr ParamField<std::uint32_t> kTableEntries{76};
// Every compressed-audio kind but FLAC: the total count of 44100 Hz stereo samples.
inline constexpr ParamField<std::uint32_t> kTotalSamples{80};

// ISZ (kind 6).
namespace isz {
inline constexpr ParamField<std::uint32_t> kChunkCount = kTableEntries;
inline constexpr ParamField<std::uint32_t> kChunkSize{80};      // uncompressed bytes per chunk
inline constexpr ParamField<std::uint32_t> kLargestStored{84};  // largest stored chunk of type 1-3
}  // namespace isz

// FLAC (kind 7).
namespace flac {
inline constexpr ParamField<std::uint32_t> kSeekEntries = kTableEntries;
inline constexpr ParamField<std::uint16_t> kStride{80};  // frames between two kept entries
inline constexpr ParamField<std::uint32_t> kSampleRate{84};
inline constexpr ParamField<std::uint32_t> kChannels{88};
inline constexpr ParamField<std::uint32_t> kBitsPerSample{92};
inline constexpr ParamField<std::uint32_t> kBlockSize{96};  // samples per frame
inline constexpr ParamField<std::uint32_t> kMaxFrameSize{100};
inline constexpr ParamField<std::uint64_t> kTotalSamples{104};
}  // namespace flac

// Monkey's Audio (kind 8).
namespace ape {
inline constexpr ParamField<std::uint32_t> kSeekEntries = kTableEntries;
inline constexpr ParamField<std::uint32_t> kTotalSamples = format_params::kTotalSamples;
inline constexpr ParamField<std::uint32_t> kFirstFrameOffset{84};  // where frame data begins
inline constexpr ParamField<std::uint32_t> kBlocksPerFrame{88};
inline constexpr ParamField<std::uint32_t> kFrameBytes{92};  // blocks per frame x 4
inline constexpr ParamField<std::uint16_t> kVersion{96};
inline constexpr ParamField<std::uint16_t> kBitsPerSample{98};
inline constexpr ParamField<std::uint16_t> kChannels{100};
inline constexpr ParamField<std::uint16_t> kCompressionCode{102};  // level / 1000 - 1
}  // namespace ape

// WavPack (kind 10).
namespace wavpack {
inline constexpr ParamField<std::uint32_t> kSeekEntries = kTableEntries;
inline constexpr ParamField<std::uint32_t> kTotalSamples = format_params::kTotalSamples;
inline constexpr ParamField<std::uint32_t> kLargestBlockBytes{84};
inline constexpr ParamField<std::uint32_t> kLargestBlockSamples{88};
}  // namespace wavpack

// TTA (kind 11).
namespace tta {
inline constexpr ParamField<std::uint32_t> kSeekEntries = kTableEntries;
inline constexpr ParamField<std::uint32_t> kTotalSamples = format_params::kTotalSamples;
inline constexpr ParamField<std::uint32_t> kLargestFrameBytes{84};
inline constexpr ParamField<std::uint32_t> kFrameLength{88};  // samples per frame
inline constexpr ParamField<std::uint32_t> kBytesPerSample{92};
inline constexpr ParamField<std::uint32_t> kFrameLengthAgain{96};  // the same frame length
inline constexpr ParamField<std::uint32_t> kLastFrameLength{100};  // 0: the last frame is whole
inline constexpr ParamField<std::uint32_t> kFrameCount{104};
inline constexpr ParamField<std::uint16_t> kChannels{108};
}  // namespace tta

// Apple Lossless (kind 12).
namespace alac {
inline constexpr ParamField<std::uint32_t> kSeekEntries = kTableEntries;
inline constexpr ParamField<std::uint32_t> kTotalSamples = format_params::kTotalSamples;
inline constexpr ParamField<std::uint32_t> kLargestFrameBytes{84};
inline constexpr ParamField<std::uint32_t> kLargestFrameSamples{88};
inline constexpr ParamField<std::uint32_t> kFrameLength{92};  // from the magic cookie
inline constexpr ParamField<std::uint8_t> kBitDepth{96};
inline constexpr ParamField<std::uint8_t> kRiceHistoryMult{97};
inline constexpr ParamField<std::uint8_t> kRiceInitialHistory{98};
inline constexpr ParamField<std::uint8_t> kRiceLimit{99};
inline constexpr ParamField<std::uint32_t> kChannels{100};
}  // namespace alac

static_assert(FitsFormatParams(flac::kTotalSamples) && FitsFormatParams(tta::kChannels) &&
              FitsFormatParams(ape::kCompressionCode) && FitsFormatParams(alac::kChannels));

}  // namespace format_params

// The total count of 44100 Hz stereo samples a compressed-audio build leaves: FLAC in its
// 64-bit slot, every other kind in the u32 slot after the entry count.
inline std::uint64_t AudioTotalSamples(const MountDescriptor& d) {
  if (d.imageKind == kImageFlac) return GetParam(d, format_params::flac::kTotalSamples);
  return GetParam(d, format_params::kTotalSamples);
}
