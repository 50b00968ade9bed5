#pragma once
// FLAC tracks: a FLAC frame does not state its length, so the only way to find where each frame
// starts is to parse every one. The walk reads each frame's header and subframes and the
// lengths of all residuals, reconstructing nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/track_builders.h"
#include "platform/types.h"

// A bit reader over a file (read in 262,144-byte chunks from its current position, or from a
// given offset by reads at explicit offsets, which leave the file position alone and let two
// readers share the file) or over a block of memory. Bits are taken most significant first. At end
// of data every read returns 0 and consumes nothing.
class FlacBitReader {
 public:
  static constexpr std::size_t kChunkSize = 0x40000;

  explicit FlacBitReader(platform::Handle file);
  // Starts at offset; BitsConsumed still counts from the start of the file.
  FlacBitReader(platform::Handle file, std::uint64_t offset);
  FlacBitReader(const std::uint8_t* data, std::size_t size);

  std::uint32_t Read(unsigned bits);  // 0 to 32 bits
  std::int32_t ReadSigned(unsigned bits);
  // Zero bits up to the next 1 bit, which is consumed too.
  std::uint32_t ReadUnary();
  void Skip(std::uint64_t bits);
  // Rice-coded values with parameter k: each a unary quotient and k more bits.
  void SkipRice(std::uint32_t count, unsigned k);
  // The same, a bit at a time: the plain form the fast one above must always agree with.
  void SkipRicePlain(std::uint32_t count, unsigned k);
  // Residuals are skipped with SkipRicePlain instead of SkipRice.
  void UsePlainRice(bool plain) { plainRice_ = plain; }
  bool UsesPlainRice() const { return plainRice_; }
  // When set, BitsConsumed is appended to ends after each residual partition is skipped.
  void TraceResiduals(std::vector<std::uint64_t>* ends) { residualEnds_ = ends; }
  std::vector<std::uint64_t>* ResidualTrace() const { return residualEnds_; }
  void AlignToByte();

  bool AtEnd() const { return end_; }
  std::uint64_t BitsConsumed() const { return (base_ + pos_) * 8 - cacheBits_; }

 private:
  bool Fill(unsigned bits);  // at least bits in the cache, or false at end of data
  bool NextChunk();
  void Drop(unsigned bits) {
    cache_ = bits >= 64 ? 0 : cache_ << bits;
    cacheBits_ -= bits;
  }

  platform::Handle file_ = 0;
  bool positional_ = false;  // each chunk read at base_, not from the file position
  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;    // bytes in the buffer
  std::size_t pos_ = 0;     // next byte of the buffer to enter the cache
  std::uint64_t base_ = 0;  // bytes of the stream before the buffer
  bool chunkWasFull_ = false;
  bool end_ = false;
  std::uint64_t cache_ = 0;  // unread bits, most significant first; the rest are 0
  unsigned cacheBits_ = 0;
  bool plainRice_ = false;
  std::vector<std::uint64_t>* residualEnds_ = nullptr;
};

// The STREAMINFO fields the builder keeps.
struct StreamInfo {
  std::uint32_t minBlockSize = 0;
  std::uint32_t maxBlockSize = 0;
  std::uint32_t maxFrameSize = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint64_t totalSamples = 0;
  std::uint8_t md5[16] = {};
};

enum class FlacWalk { FrameRead, EndOfStream, Error };

// Skips the residual of a subframe of blockSize samples after a predictor of the given order:
// the coding method, the partition order and every partition. False when the residual cannot
// be valid or the data ends inside it.
bool SkipFlacResidual(FlacBitReader& reader, std::uint32_t blockSize, std::uint32_t order);

// Parses the frame at the reader's position (a byte boundary). On FrameRead, entry is the
// frame's {first sample, byte offset}. Data that ends inside a frame is an error.
FlacWalk WalkFlacFrame(FlacBitReader& reader, const StreamInfo& info, SeekEntry* entry);

// Reads "fLaC" and the metadata blocks; false when the marker or STREAMINFO is missing or a
// block is cut short.
bool ReadFlacMetadata(FlacBitReader& reader, StreamInfo* info);

// Keeps about one entry per second of audio: every stride-th entry and the terminal one.
// Writes the table, its count (76) and the stride (80) into the descriptor. blockSize > 0.
bool ThinSeekTable(const std::vector<SeekEntry>& entries, std::uint32_t blockSize,
                   MountDescriptor* descriptor);
