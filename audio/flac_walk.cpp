#include "audio/flac_walk.h"

#include <atomic>
#include <bit>
#include <string>
#include <thread>

#include "audio/builder_common.h"
#include "platform/files.h"

namespace {

// Below this much frame data one walker is as quick as two.
constexpr std::uint64_t kMinSplitBytes = 1u << 20;
// How far past the middle a header is looked for.
constexpr std::uint64_t kSplitSearchBytes = 4u << 20;

// CRC-8 of frame headers: polynomial 0x07, initial value 0.
std::uint8_t HeaderCrc8(const std::uint8_t* p, std::size_t n) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b)
      crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// A frame header of a 2-channel 16-bit stream of fixed block size at p (n bytes readable):
// reserved values clear, the frame number well formed and inside the stream, the CRC right.
bool IsFrameHeader(const std::uint8_t* p, std::size_t n, const StreamInfo& info, bool variable) {
  if (n < 16 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8 || ((p[1] & 1) != 0) != variable)
    return false;
  const unsigned blockCode = p[2] >> 4, rateCode = p[2] & 15, assignment = p[3] >> 4;
  const unsigned sizeCode = (p[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || (p[3] & 1) != 0) return false;
  if (assignment != 1 && (assignment < 8 || assignment > 10)) return false;
  if (sizeCode != 0 && sizeCode != 4) return false;
  std::uint64_t number = p[4];
  std::size_t i = 5;
  if (number & 0x80) {
    const unsigned ones = static_cast<unsigned>(std::countl_one(p[4]));
    if (ones < 2 || ones > 7) return false;
    number &= (1u << (7 - ones)) - 1;
    for (unsigned k = 1; k < ones; ++k, ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      number = (number << 6) | (p[i] & 0x3F);
    }
  }
  std::uint32_t blockSize;
  if (blockCode == 1) {
    blockSize = 192;
  } else if (blockCode <= 5) {
    blockSize = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    blockSize = p[i++] + 1u;
  } else if (blockCode == 7) {
    blockSize = ((p[i] << 8) | p[i + 1]) + 1u;
    i += 2;
  } else {
    blockSize = 256u << (blockCode - 8);
  }
  if (rateCode == 12) i += 1;
  if (rateCode == 13 || rateCode == 14) i += 2;
  if (blockSize != info.maxBlockSize || HeaderCrc8(p, i) != p[i]) return false;
  const std::uint64_t sample = variable ? number : number * info.maxBlockSize;
  return sample > 0 && sample < info.totalSamples;
}

// The second walker: from its start up to the end of the stream or until it is told to stop.
struct SecondWalker {
  FlacBitReader reader;
  std::vector<SeekEntry> entries;
  FlacWalk end = FlacWalk::EndOfStream;
  bool cancelled = false;
  std::string reason;                  // of an error, noted on the walker's own thread
  std::atomic<std::uint64_t> done{0};  // bytes walked

  SecondWalker(platform::Handle file, std::uint64_t from) : reader(file, from) {}
};

}  // namespace

std::uint64_t FindFlacFrameHeader(platform::Handle file, std::uint64_t from, std::uint64_t to,
                                  const StreamInfo& info, bool variable) {
  std::vector<std::uint8_t> window(1u << 16);
  while (from < to) {
    std::uint32_t got = 0;
    if (!platform::ReadFileAt(file, from, window.data(), static_cast<std::uint32_t>(window.size()),
                              &got) ||
        got < 16)
      return 0;
    // The last 15 bytes are looked at again from the next window.
    const std::size_t usable = got - 15;
    for (std::size_t i = 0; i < usable && from + i < to; ++i)
      if (window[i] == 0xFF && IsFrameHeader(&window[i], got - i, info, variable)) return from + i;
    from += usable;
  }
  return 0;
}

ReadResult WalkFlacFrames(FlacBitReader& reader, platform::Handle secondFile,
                          std::uint64_t fileSize, const StreamInfo& info, ScanProgress* progress,
                          std::vector<SeekEntry>* entries, std::uint64_t split) {
  const std::uint64_t firstFrame = reader.BitsConsumed() / 8;
  if (!platform::IsValidHandle(secondFile)) split = kFlacNoSplit;
  if (split == kFlacFindSplit) {
    split = kFlacNoSplit;
    std::uint8_t head[2] = {};
    std::uint32_t got = 0;
    if (fileSize > firstFrame && fileSize - firstFrame >= kMinSplitBytes &&
        platform::ReadFileAt(secondFile, firstFrame, head, 2, &got) && got == 2) {
      const std::uint64_t middle = firstFrame + (fileSize - firstFrame) / 2;
      split =
          FindFlacFrameHeader(secondFile, middle, std::min(fileSize, middle + kSplitSearchBytes),
                              info, (head[1] & 1) != 0);
    }
  }
  if (split <= firstFrame || split >= fileSize) split = kFlacNoSplit;

  std::atomic<std::uint64_t> firstDone{0};
  std::atomic<bool> stop{false};
  const auto report = [&](const SecondWalker* second) {
    const std::uint64_t done = firstDone.load(std::memory_order_relaxed) +
                               (second ? second->done.load(std::memory_order_relaxed) : 0);
    progress->position.store(firstFrame + done, std::memory_order_relaxed);
  };
  // The second half on a thread of its own.
  std::unique_ptr<SecondWalker> second;
  std::thread secondThread;
  if (split != kFlacNoSplit) {
    second = std::make_unique<SecondWalker>(secondFile, split);
    secondThread = std::thread([&, w = second.get()] {
      StartBuildReason();
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (progress->cancelled.load(std::memory_order_relaxed) == 1) {
          w->cancelled = true;
          return;
        }
        SeekEntry entry;
        w->end = WalkFlacFrame(w->reader, info, &entry);
        if (w->end == FlacWalk::Error) w->reason = LastBuildReason();
        if (w->end != FlacWalk::FrameRead) return;
        w->entries.push_back(entry);
        w->done.store(w->reader.BitsConsumed() / 8 - split, std::memory_order_relaxed);
        report(w);
      }
    });
  }
  const auto endSecond = [&] {
    stop = true;
    if (secondThread.joinable()) secondThread.join();
    second.reset();
  };

  for (;;) {
    if (second) {
      const std::uint64_t at = reader.BitsConsumed() / 8;
      if (at == split) break;
      if (at > split) endSecond();  // the header lay inside a frame: walk on alone
    }
    SeekEntry entry;
    const FlacWalk step = WalkFlacFrame(reader, info, &entry);
    if (step != FlacWalk::FrameRead) {
      endSecond();
      return step == FlacWalk::Error ? ReadResult::kFailed : ReadResult::kDone;
    }
    entries->push_back(entry);
    firstDone.store(reader.BitsConsumed() / 8 - firstFrame, std::memory_order_relaxed);
    report(second.get());
    if (progress->cancelled.load(std::memory_order_relaxed) == 1) {
      endSecond();
      return ReadResult::kCancelled;
    }
  }
  // The first half ends where the second began: the second's frames are the stream's.
  secondThread.join();
  if (second->cancelled) return ReadResult::kCancelled;
  if (second->end == FlacWalk::Error) return FailBuild(second->reason);
  entries->insert(entries->end(), second->entries.begin(), second->entries.end());
  return ReadResult::kDone;
}
