#include "audio/flac_track.h"

#include <bit>
#include <string>

#include "audio/builder_common.h"
#include "audio/flac_walk.h"
#include "audio/scan_progress.h"
#include "audio/seek_cache.h"
#include "mounting/format_params.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/owned.h"

// --- Bit reader -------------------------------------------------------------------------------

namespace {

// The index of the highest set bit of a value that is not 0: one bit-scan instruction, where
// the standard count of leading zeros adds a test for 0 and a subtraction to the walk's
// critical path.
inline unsigned HighestBit(std::uint64_t nonZero) {
#if defined(__GNUC__)
  return 63u ^ static_cast<unsigned>(__builtin_clzll(nonZero));
#else
  return 63u - static_cast<unsigned>(std::countl_zero(nonZero));
#endif
}

}  // namespace

FlacBitReader::FlacBitReader(platform::Handle file) : file_(file), owned_(kChunkSize) {
  data_ = owned_.data();
  NextChunk();
}

FlacBitReader::FlacBitReader(platform::Handle file, std::uint64_t offset)
    : file_(file), positional_(true), owned_(kChunkSize), base_(offset) {
  data_ = owned_.data();
  NextChunk();
}

FlacBitReader::FlacBitReader(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(size) {}

bool FlacBitReader::NextChunk() {
  if (!platform::IsValidHandle(file_)) return false;
  base_ += size_;
  pos_ = size_ = 0;
  std::uint32_t got = 0;
  const bool read = positional_
                        ? platform::ReadFileAt(file_, base_, owned_.data(), kChunkSize, &got)
                        : platform::ReadFile(file_, owned_.data(), kChunkSize, &got);
  if (!read) got = 0;
  size_ = got;
  chunkWasFull_ = got == kChunkSize;
  return got > 0;
}

bool FlacBitReader::Fill(unsigned bits) {
  while (cacheBits_ < bits) {
    if (pos_ + 4 <= size_ && cacheBits_ <= 32) {
      cache_ |= std::uint64_t{bytes::GetBe32(data_ + pos_)} << (32 - cacheBits_);
      pos_ += 4;
      cacheBits_ += 32;
      continue;
    }
    if (pos_ < size_) {
      cache_ |= std::uint64_t{data_[pos_++]} << (56 - cacheBits_);
      cacheBits_ += 8;
      continue;
    }
    // The buffer is used up: only a chunk that came back full has more behind it.
    if (end_ || !chunkWasFull_ || !NextChunk()) {
      end_ = true;
      return false;
    }
  }
  return true;
}

std::uint32_t FlacBitReader::Read(unsigned bits) {
  if (bits == 0) return 0;
  if (cacheBits_ < bits && !Fill(bits)) return 0;
  const auto value = static_cast<std::uint32_t>(cache_ >> (64 - bits));
  Drop(bits);
  return value;
}

std::int32_t FlacBitReader::ReadSigned(unsigned bits) {
  if (bits == 0) return 0;
  const std::uint32_t v = Read(bits);
  if (bits == 32) return static_cast<std::int32_t>(v);
  const std::uint32_t sign = 1u << (bits - 1);
  return static_cast<std::int32_t>((v ^ sign) - sign);
}

std::uint32_t FlacBitReader::ReadUnary() {
  std::uint32_t zeros = 0;
  for (;;) {
    if (cache_ != 0) {
      const unsigned n = static_cast<unsigned>(std::countl_zero(cache_));
      Drop(n + 1);
      return zeros + n;
    }
    zeros += cacheBits_;
    Drop(cacheBits_);
    if (!Fill(8)) return 0;
  }
}

void FlacBitReader::SkipRice(std::uint32_t count, unsigned k) {
  // The hot loop of the walk, reading the buffer directly with 8-byte loads while at least 8
  // bytes are left in it; the position lives in a local and goes back to the cache when the
  // loop leaves.
  //
  // Codes of a typical length (a quotient of about 2) are taken in groups that fit one 64-bit
  // word, with one check at the end of the group, so that the loop's exit is not mispredicted
  // word after word. A code that does not fit pushes the end past the word and every later one
  // only adds to it. The word's last bit is forced to 1 so that the bit scan never meets a zero
  // word (a code whose 1 bit is that last bit ends past the word, as k > 0). Between one group
  // and the next the word is shifted on with the bits after it, which were loaded during the
  // group.
  const unsigned step = 64 + k;
  const unsigned group = k > 0 ? 56 / (k + 3) : 0;
  while (count > 0) {
    // The direct reads need the cache to hold no bits of a chunk before this buffer.
    if (size_ >= 8 && pos_ * 8 >= cacheBits_) {
      std::size_t bit = pos_ * 8 - cacheBits_;  // the position in the buffer, in bits
      const std::size_t last = size_ - 8;       // the last byte an 8-byte load may start at
      while (count > 0 && (bit >> 3) <= last) {
        if (group > 1 && count >= group && (bit >> 3) + 16 <= last) {
          // The 64 bits at the position, whole: the group may use every one of them.
          const unsigned r = static_cast<unsigned>(bit & 7);
          std::uint64_t word = (bytes::GetBe64(data_ + (bit >> 3)) << r) |
                               ((bytes::GetBe64(data_ + (bit >> 3) + 8) >> 1) >> (63 - r));
          for (;;) {
            // The bits after the word, at least 57 of them.
            const std::size_t ahead = bit + 64;
            const std::uint64_t following = bytes::GetBe64(data_ + (ahead >> 3)) << (ahead & 7);
            // The word turned left by the bits read so far, which wrap round to its foot,
            // below the forced 1: the highest set bit is still the next code's 1 bit. The turn
            // by k is made while the bit is scanned, leaving the scan and one turn back by the
            // bit's index between one code and the next.
            std::uint64_t turned = word | 1;
            unsigned end = 0;
            for (unsigned i = 0; i < group; ++i) {
              std::uint64_t turnedByK = std::rotl(turned, static_cast<int>(k));
#if defined(__GNUC__)
              // Keeps the two turns apart: the compiler would otherwise make them one turn by
              // k minus the index, one more step after the scan.
              asm("" : "+r"(turnedByK));
#endif
              const unsigned one = HighestBit(turned);
              end += step - one;
              turned = std::rotr(turnedByK, static_cast<int>(one));
            }
            if (end > 57) break;  // past the word, or past the bits known to follow it
            count -= group;
            bit += end;
            word = (word << end) | (following >> (64 - end));  // 2 <= end <= 57
            if (count < group || (bit >> 3) + 16 > last) break;
          }
          if (count == 0) break;
        }
        // Code by code through the word at the position's byte, up to the first code that
        // does not fit in it.
        const std::uint64_t word = bytes::GetBe64(data_ + (bit >> 3));
        const unsigned first = static_cast<unsigned>(bit & 7);
        unsigned c = first;
        for (;;) {
          const std::uint64_t rest = word << c;  // c < 64
          if (rest == 0) break;                  // the quotient goes on past this word
          // The code's 1 bit is bit `one` of rest; the code ends k bits after it.
          const unsigned next = c + step - HighestBit(rest);
          if (next > 64) break;  // the code goes on past this word
          c = next;
          if (--count == 0 || c == 64) break;
        }
        if (c == first) break;  // a code longer than a word: the general path below
        bit += c - first;
      }
      // Back to the cache: the rest of the word at the position, or the bits one by one near
      // the end of the buffer.
      const std::size_t bytePos = bit >> 3;
      const unsigned c = static_cast<unsigned>(bit & 7);
      if (bytePos <= last) {
        cache_ = bytes::GetBe64(data_ + bytePos) << c;
        cacheBits_ = 64 - c;
        pos_ = bytePos + 8;
      } else {
        cache_ = 0;
        cacheBits_ = 0;
        pos_ = bytePos;
        Skip(c);
      }
      if (count == 0) return;
    }
    // A code longer than a word, or one across the end of the buffer.
    ReadUnary();
    Read(k);
    if (end_) return;
    --count;
  }
}

void FlacBitReader::SkipRicePlain(std::uint32_t count, unsigned k) {
  for (std::uint32_t i = 0; i < count; ++i) {
    while (Read(1) == 0) {
      if (end_) return;
    }
    Read(k);
    if (end_) return;
  }
}

void FlacBitReader::Skip(std::uint64_t bits) {
  if (end_) return;
  if (bits <= cacheBits_) {
    Drop(static_cast<unsigned>(bits));
    return;
  }
  bits -= cacheBits_;
  Drop(cacheBits_);
  // Whole bytes straight from the buffer, then the rest through the cache.
  while (bits >= 8) {
    if (pos_ == size_ && (!chunkWasFull_ || !NextChunk())) {
      end_ = true;
      return;
    }
    const std::uint64_t take = std::min<std::uint64_t>(bits / 8, size_ - pos_);
    pos_ += take;
    bits -= take * 8;
  }
  Read(static_cast<unsigned>(bits));
}

void FlacBitReader::AlignToByte() { Skip(BitsConsumed() % 8 ? 8 - BitsConsumed() % 8 : 0); }

// --- Metadata ---------------------------------------------------------------------------------

bool ReadFlacMetadata(FlacBitReader& reader, StreamInfo* info) {
  const auto CutShort = [] {
    NoteBuildReason("FLAC metadata block cut short by the end of the file");
    return false;
  };
  if (reader.Read(32) != 0x664C6143) {  // "fLaC"
    NoteBuildReason("no fLaC marker at the start of the file");
    return false;
  }
  bool seen = false;
  for (;;) {
    const bool last = reader.Read(1) != 0;
    const std::uint32_t type = reader.Read(7);
    const std::uint32_t length = reader.Read(24);
    if (reader.AtEnd()) return CutShort();
    if (type == 0) {
      if (length < 34) {
        NoteBuildReason("FLAC STREAMINFO block shorter than 34 bytes");
        return false;
      }
      info->minBlockSize = reader.Read(16);
      info->maxBlockSize = reader.Read(16);
      reader.Read(24);
      info->maxFrameSize = reader.Read(24);
      info->sampleRate = reader.Read(20);
      info->channels = reader.Read(3) + 1;
      info->bitsPerSample = reader.Read(5) + 1;
      info->totalSamples = std::uint64_t{reader.Read(4)} << 32;
      info->totalSamples |= reader.Read(32);
      for (auto& b : info->md5) b = static_cast<std::uint8_t>(reader.Read(8));
      reader.Skip(std::uint64_t{length - 34} * 8);
      seen = true;
    } else {
      // Padding, application data, the format's own seek table, tags, pictures: not needed.
      reader.Skip(std::uint64_t{length} * 8);
    }
    if (reader.AtEnd()) return CutShort();
    if (last && !seen) NoteBuildReason("FLAC STREAMINFO block missing");
    if (last) return seen;
  }
}

// --- Frames -----------------------------------------------------------------------------------

bool SkipFlacResidual(FlacBitReader& r, std::uint32_t blockSize, std::uint32_t order) {
  const std::uint32_t method = r.Read(2);
  if (method > 1) return false;
  const unsigned paramBits = method == 0 ? 4 : 5;
  const std::uint32_t escape = method == 0 ? 15 : 31;
  const std::uint32_t partitionOrder = r.Read(4);
  const std::uint32_t partitions = 1u << partitionOrder;
  if (blockSize % partitions != 0) return false;
  const std::uint32_t length = blockSize / partitions;
  if (length < order) return false;
  for (std::uint32_t p = 0; p < partitions; ++p) {
    const std::uint32_t count = p == 0 ? length - order : length;
    const std::uint32_t k = r.Read(paramBits);
    if (k == escape) {
      r.Skip(std::uint64_t{r.Read(5)} * count);
    } else if (r.UsesPlainRice()) {
      r.SkipRicePlain(count, k);
    } else {
      r.SkipRice(count, k);
    }
    if (r.AtEnd()) return false;
    if (r.ResidualTrace() != nullptr) r.ResidualTrace()->push_back(r.BitsConsumed());
  }
  return true;
}

namespace {

bool SkipSubframe(FlacBitReader& r, std::uint32_t blockSize, int sampleSize) {
  if (r.Read(1) != 0) return false;
  const std::uint32_t type = r.Read(6);
  if (r.Read(1)) sampleSize -= static_cast<int>(r.ReadUnary()) + 1;
  if (sampleSize > 32 || sampleSize < 1) return false;
  const auto bits = static_cast<unsigned>(sampleSize);
  if (type == 0) {
    r.Skip(bits);
  } else if (type == 1) {
    r.Skip(std::uint64_t{bits} * blockSize);
  } else if (type >= 8 && type <= 12) {
    const std::uint32_t order = type - 8;
    r.Skip(std::uint64_t{bits} * order);
    return SkipFlacResidual(r, blockSize, order);
  } else if (type >= 32) {
    const std::uint32_t order = type - 31;
    r.Skip(std::uint64_t{bits} * order);
    const std::uint32_t precision = r.Read(4);
    if (precision == 15) return false;
    if (r.ReadSigned(5) < 0) return false;
    r.Skip(std::uint64_t{precision + 1} * order);
    return SkipFlacResidual(r, blockSize, order);
  } else {
    return false;
  }
  return !r.AtEnd();
}

}  // namespace

FlacWalk WalkFlacFrame(FlacBitReader& r, const StreamInfo& info, SeekEntry* entry) {
  const std::uint64_t offset = r.BitsConsumed() / 8;
  const auto Fault = [offset](const char* what) {
    NoteBuildReason("FLAC frame at byte " + std::to_string(offset) + ": " + what);
    return FlacWalk::Error;
  };
  const std::uint32_t sync = r.Read(15);
  if (r.AtEnd()) return FlacWalk::EndOfStream;
  if (sync != 0x7FFC) return Fault("no frame sync code");
  const std::uint32_t variable = r.Read(1);
  const std::uint32_t blockCode = r.Read(4);
  const std::uint32_t rateCode = r.Read(4);
  const std::uint32_t assignment = r.Read(4);
  std::uint32_t channels;
  if (assignment <= 7) {
    channels = assignment + 1;
  } else if (assignment <= 10) {
    channels = 2;
  } else {
    return Fault("reserved channel assignment");
  }
  int sampleSize;
  switch (r.Read(3)) {
    case 0: sampleSize = static_cast<int>(info.bitsPerSample); break;
    case 1: sampleSize = 8; break;
    case 2: sampleSize = 12; break;
    case 4: sampleSize = 16; break;
    case 5: sampleSize = 20; break;
    case 6: sampleSize = 24; break;
    default: return Fault("reserved sample size");
  }
  if (r.Read(1) != 0) return Fault("reserved header bit set");

  // The frame or sample number, coded like UTF-8 and up to 36 bits long.
  std::uint64_t number = r.Read(8);
  if (number & 0x80) {
    const unsigned ones = static_cast<unsigned>(std::countl_one(static_cast<std::uint8_t>(number)));
    if (ones < 2 || ones > 7) return Fault("malformed frame number");
    number &= (1u << (7 - ones)) - 1;
    for (unsigned i = 1; i < ones; ++i) number = (number << 6) | (r.Read(8) & 0x3F);
  }
  const std::uint64_t firstSample = variable ? number : number * info.maxBlockSize;

  std::uint32_t blockSize;
  if (blockCode == 0) {
    return Fault("reserved block size code");
  } else if (blockCode == 1) {
    blockSize = 192;
  } else if (blockCode <= 5) {
    blockSize = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    blockSize = r.Read(8) + 1;
  } else if (blockCode == 7) {
    blockSize = r.Read(16) + 1;
  } else {
    blockSize = 256u << (blockCode - 8);
  }
  if (rateCode == 12) {
    r.Skip(8);
  } else if (rateCode == 13 || rateCode == 14) {
    r.Skip(16);
  } else if (rateCode == 15) {
    return Fault("invalid sample rate code");
  }
  r.Skip(8);  // header CRC-8, not checked

  for (std::uint32_t c = 0; c < channels; ++c) {
    const bool side =
        (assignment == 8 && c == 1) || (assignment == 9 && c == 0) || (assignment == 10 && c == 1);
    if (!SkipSubframe(r, blockSize, sampleSize + (side ? 1 : 0))) {
      return Fault(r.AtEnd() ? "the file ends inside a subframe" : "invalid subframe");
    }
  }
  r.AlignToByte();
  r.Skip(16);  // frame CRC-16, not checked
  if (r.AtEnd()) return Fault("the file ends inside the frame");
  entry->firstSample = static_cast<std::uint32_t>(firstSample);
  entry->fileOffset = static_cast<std::uint32_t>(offset);
  return FlacWalk::FrameRead;
}

// --- Table ------------------------------------------------------------------------------------

bool ThinSeekTable(const std::vector<SeekEntry>& entries, std::uint32_t blockSize,
                   MountDescriptor* descriptor) {
  if (entries.empty() || blockSize == 0) return false;
  const std::uint32_t stride = blockSize >= 44100 ? 1 : 44100 / blockSize;
  std::vector<SeekEntry> kept;
  if (stride == 1) {
    kept = entries;
  } else {
    kept.reserve(entries.size() / stride + 2);
    for (std::size_t i = 0; i + 1 < entries.size(); i += stride) kept.push_back(entries[i]);
    kept.push_back(entries.back());
  }
  if (!AttachSeekTable(descriptor, kept)) return false;
  SetParam(descriptor, format_params::flac::kStride, static_cast<std::uint16_t>(stride));
  return true;
}

// --- Builder ----------------------------------------------------------------------------------

namespace {

bool IsFrameSyncAt(platform::Handle file, std::uint32_t offset) {
  std::uint8_t b[2];
  std::uint32_t got = 0;
  return platform::ReadFileAt(file, offset, b, 2, &got) && got == 2 && b[0] == 0xFF &&
         (b[1] & 0xFE) == 0xF8;
}

// The key is the MD5 of the decoded audio, so the same audio encoded again (another block
// size, another level) or any stream whose encoder left the signature zero has the same key
// with other frame positions. A cached table serves only the stream it describes: the same
// block size, frame size limit, length and file size, and frames where it says.
bool CacheFitsStream(const SeekCacheFile& cached, const StreamInfo& info, std::uint64_t fileSize,
                     platform::Handle file) {
  const auto total = static_cast<std::uint32_t>(info.totalSamples);
  if (cached.codecParam1 != info.maxBlockSize || cached.codecParam2 != info.maxFrameSize ||
      cached.codecParam3 != total)
    return false;
  if (cached.entries.back() != SeekEntry{total, static_cast<std::uint32_t>(fileSize)}) return false;
  // A table the driver would refuse is a miss, to be scanned anew, not a failed mount.
  if (!SeekTableIsOrdered(cached.entries)) return false;
  if (cached.entries.size() < 2) return true;
  return IsFrameSyncAt(file, cached.entries.front().fileOffset) &&
         IsFrameSyncAt(file, cached.entries[cached.entries.size() - 2].fileOffset);
}

}  // namespace

ReadResult BuildFlacTrack(platform::Handle file, MountDescriptor* descriptor,
                          const wchar_t* fullPath, void*, wchar_t* reason) {
  StartBuildReason();
  std::uint64_t fileSize = 0;
  if (!ScannableFileSize(file, &fileSize, reason)) return FailBuild("file size unknown");
  FlacBitReader reader(file);
  StreamInfo info;
  if (!ReadFlacMetadata(reader, &info)) return FailBuild("FLAC metadata unreadable");
  if (info.minBlockSize != info.maxBlockSize) {
    SetBuilderError(reason, L"Only support fixed-blocksize flac stream");
    return ReadResult::kFailed;
  }
  if (info.channels != 2 || info.sampleRate != 44100 || info.bitsPerSample != 16) {
    SetUnsupportedFormat(reason, info.channels, info.sampleRate, info.bitsPerSample);
    return ReadResult::kFailed;
  }
  // Outside the format, and it would divide by zero when the table is thinned.
  if (info.maxBlockSize == 0) return FailBuild("FLAC STREAMINFO gives a block size of 0");

  SetParam(descriptor, format_params::flac::kStride, 1);
  SetParam(descriptor, format_params::flac::kSampleRate, info.sampleRate);
  SetParam(descriptor, format_params::flac::kChannels, info.channels);
  SetParam(descriptor, format_params::flac::kBitsPerSample, info.bitsPerSample);
  SetParam(descriptor, format_params::flac::kBlockSize, info.maxBlockSize);
  SetParam(descriptor, format_params::flac::kMaxFrameSize, info.maxFrameSize);
  SetParam(descriptor, format_params::flac::kTotalSamples, info.totalSamples);

  SeekCacheKey key;
  std::copy(std::begin(info.md5), std::end(info.md5), key.begin());
  if (SeekCacheFile cached;
      LoadSeekCache(L'F', key, &cached) && CacheFitsStream(cached, info, fileSize, file)) {
    return ThinSeekTable(cached.entries, info.maxBlockSize, descriptor)
               ? ReadResult::kDone
               : FailBuild("out of memory for the seek table");
  }

  ScanProgress progress;
  progress.fileName = fullPath;
  progress.total = fileSize;
  StartScanProgress(&progress);
  const ScopeGuard closeProgress([&progress] { CloseScanProgress(&progress); });
  std::vector<SeekEntry> entries;
  entries.reserve(3000);
  // A second walker needs a file that can be read at an offset (no pipe), through a handle of
  // its own: a read at an offset moves the handle's position on some platforms.
  FileHandle again;
  std::uint8_t probe = 0;
  std::uint32_t got = 0;
  if (fullPath && platform::ReadFileAt(file, 0, &probe, 1, &got) && got == 1)
    again.h = platform::OpenFileForRead(fullPath);
  const ReadResult walked = WalkFlacFrames(reader, again.h, fileSize, info, &progress, &entries);
  if (walked == ReadResult::kFailed) return FailBuild("FLAC frame unreadable");
  if (walked == ReadResult::kCancelled) return ReadResult::kCancelled;
  entries.push_back(
      {static_cast<std::uint32_t>(info.totalSamples), static_cast<std::uint32_t>(fileSize)});
  StoreSeekCache(entries, L'F', key, info.maxBlockSize, info.maxFrameSize,
                 static_cast<std::uint32_t>(info.totalSamples));
  const bool attached = ThinSeekTable(entries, info.maxBlockSize, descriptor);
  return attached ? ReadResult::kDone : FailBuild("out of memory for the seek table");
}
