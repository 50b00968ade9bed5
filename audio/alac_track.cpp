#include "audio/alac_track.h"

#include <cerrno>

#include "audio/builder_common.h"
#include "mounting/format_params.h"
#include "platform/bytes.h"

namespace {

constexpr std::uint32_t Fourcc(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
}

// Big-endian reads over the stream, counting the position itself.
class AtomReader {
 public:
  explicit AtomReader(std::FILE* stream) : stream_(stream) {}

  bool Bytes(void* out, std::size_t size) {
    if (size == 0) return true;
    const std::size_t got = std::fread(out, 1, size, stream_);
    pos_ += got;
    if (got != size) end_ = true;
    return !end_;
  }
  std::uint32_t U32() {
    std::uint8_t b[4] = {};
    Bytes(b, 4);
    return bytes::GetBe32(b);
  }
  std::uint16_t U16() {
    std::uint8_t b[2] = {};
    Bytes(b, 2);
    return bytes::GetBe16(b);
  }
  bool Skip(std::uint64_t size) {
    if (size == 0) return !end_;
    if (size <= 0x7FFFFFFF && std::fseek(stream_, static_cast<long>(size), SEEK_CUR) == 0) {
      pos_ += size;
      return true;
    }
    if (errno != ESPIPE) return false;
    std::uint8_t sink[4096];
    while (size > 0 && !end_) {
      const std::size_t n = size < sizeof sink ? static_cast<std::size_t>(size) : sizeof sink;
      Bytes(sink, n);
      size -= n;
    }
    return !end_;
  }
  bool SeekTo(std::uint64_t at) {
    if (at > 0x7FFFFFFF || std::fseek(stream_, static_cast<long>(at), SEEK_SET) != 0) return false;
    pos_ = at;
    return true;
  }
  bool AtEnd() const { return end_; }
  std::uint64_t Pos() const { return pos_; }
  std::FILE* Stream() const { return stream_; }

 private:
  std::FILE* stream_;
  std::uint64_t pos_ = 0;
  bool end_ = false;
};

class Mp4Walk {
 public:
  Mp4Walk(std::FILE* stream, AlacTrackInfo* info) : r_(stream), info_(info) {}

  bool Run() {
    const std::uint64_t fileSize = StreamSize();
    bool moovSeen = false, mdatSeen = false;
    while (!(moovSeen && mdatSeen)) {
      const std::uint32_t length = r_.U32();
      const std::uint32_t type = r_.U32();
      if (r_.AtEnd() || length == 1 || length < 8) return false;
      const std::uint64_t body = length - 8;
      if (type == Fourcc("free")) {
        if (!r_.Skip(body)) return false;
      } else if (type == Fourcc("ftyp")) {
        // Read to the atom's end whatever the brand and however long it is.
        if (body < 4) return false;
        r_.U32();  // major brand
        if (!r_.Skip(body - 4)) return false;
      } else if (type == Fourcc("mdat")) {
        if (length != 8) {
          info_->mediaDataStart = r_.Pos();
          info_->mediaDataLength = body;
          if (moovSeen) return true;
          if (!r_.Skip(body)) return false;
        }
        mdatSeen = true;
      } else if (type == Fourcc("moov")) {
        // The lengths inside moov size the tables read from it: they must lie in the file.
        if (r_.Pos() > fileSize || body > fileSize - r_.Pos()) return false;
        if (!Children(type, body)) return false;
        moovSeen = true;
        if (mdatSeen) return r_.SeekTo(info_->mediaDataStart);
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  // The stream's length, or the largest value when it cannot be told (a pipe); the stream is
  // left where it was.
  std::uint64_t StreamSize() {
    std::FILE* f = r_.Stream();
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return ~std::uint64_t{0};
    const long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0 || end < 0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(end);
  }

  // Walks the children of a container whose body is left bytes long.
  bool Children(std::uint32_t parent, std::uint64_t left) {
    while (left > 0) {
      const std::uint64_t start = r_.Pos();
      const std::uint32_t length = r_.U32();
      const std::uint32_t type = r_.U32();
      if (r_.AtEnd() || length < 8 || length > left) return false;
      if (!Child(parent, type, length)) return false;
      // Every handler stays inside its atom; what it left unread is skipped.
      const std::uint64_t used = r_.Pos() - start;
      if (used > length || !r_.Skip(length - used)) return false;
      left -= length;
    }
    return true;
  }

  bool Child(std::uint32_t parent, std::uint32_t type, std::uint32_t length) {
    const std::uint64_t body = length - 8;
    if (parent == Fourcc("moov")) {
      if (type == Fourcc("mvhd") || type == Fourcc("iods") || type == Fourcc("udta") ||
          type == Fourcc("elst"))
        return true;
      if (type == Fourcc("trak")) return Children(type, body);
    } else if (parent == Fourcc("trak")) {
      if (type == Fourcc("tkhd") || type == Fourcc("edts")) return true;
      if (type == Fourcc("mdia")) return Children(type, body);
    } else if (parent == Fourcc("mdia")) {
      if (type == Fourcc("mdhd")) return true;
      if (type == Fourcc("hdlr")) return Handler(length);
      if (type == Fourcc("minf")) return MediaInfo(body);
    } else if (parent == Fourcc("stbl")) {
      if (type == Fourcc("stco") || type == Fourcc("stsc")) return true;
      if (type == Fourcc("stsd")) return SampleDescription(length);
      if (type == Fourcc("stsz")) return SampleSizes(length);
      if (type == Fourcc("stts")) return TimeToSample(length);
    }
    return false;
  }

  // Version and flags, five u32 values and a name; nothing of it is used. Writers disagree on
  // the name (a counted string or a terminated one), so the atom is simply read to its end.
  bool Handler(std::uint32_t) { return true; }

  // smhd of exactly 16 bytes, dinf, stbl, in this order.
  bool MediaInfo(std::uint64_t left) {
    std::uint32_t length = r_.U32();
    if (r_.U32() != Fourcc("smhd") || length != 16 || left < 16 || !r_.Skip(8)) return false;
    left -= 16;
    length = r_.U32();
    if (r_.U32() != Fourcc("dinf") || length < 8 || length > left || !r_.Skip(length - 8))
      return false;
    left -= length;
    length = r_.U32();
    if (r_.U32() != Fourcc("stbl") || length < 8 || length > left) return false;
    return !r_.AtEnd() && Children(Fourcc("stbl"), length - 8);
  }

  bool SampleDescription(std::uint32_t length) {
    if (length < 16 + 44) return false;
    r_.U32();
    if (r_.U32() != 1) return false;
    const std::uint32_t entryLength = r_.U32();
    info_->sampleEntryFormat = r_.U32();
    r_.Skip(6);
    r_.U16();  // data reference index
    r_.U16();  // version
    r_.U16();  // revision
    r_.U32();  // vendor
    info_->channels = r_.U16();
    info_->sampleSize = r_.U16();
    r_.U16();  // compression id
    r_.U16();  // packet size
    info_->sampleRate = r_.U16();
    r_.Skip(2);
    const std::uint32_t extensionLength = r_.U32();
    r_.U32();  // extension type
    if (r_.AtEnd() || info_->sampleEntryFormat != Fourcc("alac")) return false;
    // The cookie is the rest of the sample entry, entry length - 44 bytes. It opens with the
    // "alac" atom's body (version and flags, then the configuration read from it); writers may
    // put further atoms after that one inside the entry (a "chan" channel layout, for
    // one), which are kept in the cookie and not read. The "alac" atom must hold the whole
    // configuration and lie inside the entry, and the entry inside the stsd atom.
    if (entryLength < 44 || extensionLength < 8 + 28 || extensionLength - 8 > entryLength - 44 ||
        entryLength - 44 > length - 16 - 44)
      return false;
    info_->cookie.assign(entryLength - 44, 0);
    return r_.Bytes(info_->cookie.data(), info_->cookie.size());
  }

  bool SampleSizes(std::uint32_t length) {
    if (length < 20) return false;
    r_.U32();
    const std::uint32_t uniform = r_.U32();
    const std::uint32_t count = r_.U32();
    info_->stszSizes.clear();
    if (uniform != 0) return !r_.AtEnd();
    if (std::uint64_t{count} * 4 > length - 20) return false;
    info_->stszSizes.resize(count);
    for (auto& size : info_->stszSizes) size = r_.U32();
    return !r_.AtEnd();
  }

  bool TimeToSample(std::uint32_t length) {
    if (length < 16) return false;
    r_.U32();
    const std::uint32_t runs = r_.U32();
    if (std::uint64_t{runs} * 8 > length - 16) return false;
    info_->sttsRuns.resize(runs);
    for (auto& run : info_->sttsRuns) {
      run.first = r_.U32();
      run.second = r_.U32();
    }
    return !r_.AtEnd();
  }

  AtomReader r_;
  AlacTrackInfo* info_;
};

}  // namespace

bool WalkMp4(std::FILE* stream, AlacTrackInfo* info) { return Mp4Walk(stream, info).Run(); }

ReadResult BuildAlacTrack(std::FILE* stream, MountDescriptor* descriptor, const wchar_t*, void*,
                          wchar_t* reason) {
  StartBuildReason();
  AlacTrackInfo info;
  if (!stream) return FailBuild("file cannot be opened as a stream");
  if (!WalkMp4(stream, &info))
    return FailBuild("MP4 boxes malformed, or no single Apple Lossless sound track");
  if (info.channels != 2 || info.sampleRate != 44100 || info.sampleSize != 16) {
    SetUnsupportedFormat(reason, info.channels, info.sampleRate, info.sampleSize);
    return ReadResult::kFailed;
  }
  if (info.sttsRuns.empty()) {
    SetBuilderError(reason, L"No seek table found");
    return ReadResult::kFailed;
  }
  std::vector<SeekEntry> entries;
  entries.reserve(info.stszSizes.size() + 1);
  std::uint64_t s = 0, o = info.mediaDataStart;
  std::uint32_t largestSize = 0, largestDuration = 0;
  std::size_t run = 0;
  std::uint64_t runEnd = info.sttsRuns[0].first;  // frames covered up to the end of run
  for (std::size_t i = 0; i < info.stszSizes.size(); ++i) {
    while (run < info.sttsRuns.size() && i >= runEnd) {
      if (++run < info.sttsRuns.size()) runEnd += info.sttsRuns[run].first;
    }
    if (run >= info.sttsRuns.size())
      return FailBuild("MP4 sample table lists more frames (stsz) than durations (stts)");
    const std::uint32_t d = info.sttsRuns[run].second;
    entries.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(o)});
    largestSize = std::max(largestSize, info.stszSizes[i]);
    o += info.stszSizes[i];
    s += d;
    largestDuration = std::max(largestDuration, d);
  }
  // Sample indices and offsets are 32-bit.
  if ((s >> 32) || (o >> 32)) return FailBuild("Apple Lossless samples or offsets past 32 bits");
  entries.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(o)});
  if (!AttachSeekTable(descriptor, entries)) return FailBuild("out of memory for the seek table");
  const std::uint8_t* c = info.cookie.data();
  SetParam(descriptor, format_params::alac::kTotalSamples, static_cast<std::uint32_t>(s));
  SetParam(descriptor, format_params::alac::kLargestFrameBytes, largestSize);
  SetParam(descriptor, format_params::alac::kLargestFrameSamples, largestDuration);
  SetParam(descriptor, format_params::alac::kFrameLength, bytes::GetBe32(c + 4));
  SetParam(descriptor, format_params::alac::kBitDepth, c[9]);
  SetParam(descriptor, format_params::alac::kRiceHistoryMult, c[10]);
  SetParam(descriptor, format_params::alac::kRiceInitialHistory, c[11]);
  SetParam(descriptor, format_params::alac::kRiceLimit, c[12]);
  SetParam(descriptor, format_params::alac::kChannels, c[13]);
  return ReadResult::kDone;
}
