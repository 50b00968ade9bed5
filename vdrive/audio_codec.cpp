// Monkey's Audio, WavPack, TTA and Apple Lossless through libavcodec. Every entry of their seek
// tables is one frame (one block for WavPack), so a packet is the bytes between an entry and
// the next, cut from the file as the table says; the codec's set-up comes from the
// descriptor's parameters.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>

#include "mounting/format_params.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "vdrive/audio_source.h"

namespace {

// A frame of these codecs is far below this; anything larger is a broken table.
constexpr std::uint32_t kMaxPacket = 64u << 20;

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

class CodecDecoder : public AudioDecoder {
 public:
  CodecDecoder(std::uint8_t kind, platform::Handle file, const std::vector<SeekEntry>& entries)
      : AudioDecoder(file, entries), kind_(kind) {}

  bool Open(const MountDescriptor& d, std::string* why) {
    AVCodecID id;
    std::vector<std::uint8_t> extra;
    switch (kind_) {
      case kImageApe: {
        id = AV_CODEC_ID_APE;
        // Version, compression level as stored (1000 to 5000), format flags.
        extra.assign(6, 0);
        bytes::PutLe16(&extra[0], GetParam(d, format_params::ape::kVersion));
        bytes::PutLe16(&extra[2],
                       static_cast<std::uint16_t>(
                           (GetParam(d, format_params::ape::kCompressionCode) + 1) * 1000));
        firstFrame_ = GetParam(d, format_params::ape::kFirstFrameOffset);
        break;
      }
      case kImageWavPack: id = AV_CODEC_ID_WAVPACK; break;
      case kImageTta: {
        id = AV_CODEC_ID_TTA;
        // The file's own 22-byte header as the codec expects it.
        extra.assign(22, 0);
        std::memcpy(&extra[0], "TTA1", 4);
        bytes::PutLe16(&extra[4], 1);
        bytes::PutLe16(&extra[6], 2);
        bytes::PutLe16(&extra[8], 16);
        bytes::PutLe32(&extra[10], 44100);
        bytes::PutLe32(&extra[14], GetParam(d, format_params::tta::kTotalSamples));
        break;
      }
      case kImageAlac: {
        id = AV_CODEC_ID_ALAC;
        // The "alac" atom: size, type, version and flags, then the 24-byte configuration.
        extra.assign(36, 0);
        bytes::PutBe32(&extra[0], 36);
        std::memcpy(&extra[4], "alac", 4);
        std::uint8_t* c = &extra[12];
        bytes::PutBe32(c, GetParam(d, format_params::alac::kFrameLength));
        c[5] = GetParam(d, format_params::alac::kBitDepth);
        c[6] = GetParam(d, format_params::alac::kRiceHistoryMult);
        c[7] = GetParam(d, format_params::alac::kRiceInitialHistory);
        c[8] = GetParam(d, format_params::alac::kRiceLimit);
        c[9] = static_cast<std::uint8_t>(GetParam(d, format_params::alac::kChannels));
        bytes::PutBe16(c + 10, 255);
        bytes::PutBe32(c + 12, GetParam(d, format_params::alac::kLargestFrameBytes));
        bytes::PutBe32(c + 20, 44100);
        break;
      }
      default: *why = "not a compressed-audio kind"; return false;
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) {
      *why = "no decoder for this codec";
      return false;
    }
    context_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!context_ || !packet_ || !frame_) return false;
    context_->sample_rate = 44100;
    av_channel_layout_default(&context_->ch_layout, 2);
    context_->bits_per_coded_sample = 16;
    context_->thread_count = 1;
    if (!extra.empty()) {
      context_->extradata =
          static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context_->extradata) return false;
      std::memcpy(context_->extradata, extra.data(), extra.size());
      context_->extradata_size = static_cast<int>(extra.size());
    }
    if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
      *why = "decoder does not open";
      return false;
    }
    return true;
  }

 public:
  bool SeekToEntry(std::size_t index) override {
    avcodec_flush_buffers(context_.get());
    next_ = index;
    return true;
  }

  bool DecodeNext(std::vector<std::int16_t>* pcm) override {
    for (;;) {
      const int got = avcodec_receive_frame(context_.get(), frame_.get());
      if (got == 0) return Append(pcm);
      if (got != AVERROR(EAGAIN)) return false;
      if (!SendPacket()) return false;
    }
  }

 private:
  // The packet of entry next_, as the codec takes it.
  bool SendPacket() {
    if (next_ + 1 >= entries_.size()) return false;
    const SeekEntry& entry = entries_[next_];
    std::uint64_t offset = entry.fileOffset;
    std::uint64_t size = std::uint64_t{entries_[next_ + 1].fileOffset} - offset;
    std::uint32_t prefix = 0, skip = 0;
    if (kind_ == kImageWavPack) {
      // One block: what follows it up to the next entry is blocks without audio or a tag.
      std::uint8_t h[32];
      std::uint32_t got = 0;
      if (!platform::ReadFileAt(file_, offset, h, sizeof h, &got) || got != sizeof h) return false;
      size = std::min<std::uint64_t>(size, std::uint64_t{bytes::GetLe32(h + 4)} + 8);
    } else if (kind_ == kImageApe) {
      // Frames are read in whole 32-bit words counted from the first frame; the packet says
      // how many samples it holds and how many bytes of its first word to pass over.
      skip = static_cast<std::uint32_t>((offset - firstFrame_) & 3);
      offset -= skip;
      size += skip;
      if (next_ + 2 == entries_.size()) size -= size & 3;  // the last frame runs to the end
      size = (size + 3) & ~std::uint64_t{3};
      prefix = 8;
    }
    if (size == 0 || size > kMaxPacket) return false;
    if (av_new_packet(packet_.get(), static_cast<int>(size + prefix)) < 0) return false;
    std::uint32_t got = 0;
    // A packet that is not sent is released here: the next av_new_packet would not free it.
    if (!platform::ReadFileAt(file_, offset, packet_->data + prefix,
                              static_cast<std::uint32_t>(size), &got) ||
        (kind_ != kImageApe && got != size)) {
      av_packet_unref(packet_.get());
      return false;
    }
    if (kind_ == kImageApe) {
      const std::uint32_t samples = entries_[next_ + 1].firstSample - entry.firstSample;
      bytes::PutLe32(packet_->data, samples);
      bytes::PutLe32(packet_->data + 4, skip);
    }
    if (got != size) av_shrink_packet(packet_.get(), static_cast<int>(got + prefix));
    ++next_;
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    av_packet_unref(packet_.get());
    return sent == 0;
  }

  bool Append(std::vector<std::int16_t>* pcm) {
    const AVFrame* f = frame_.get();
    const int n = f->nb_samples;
    if (f->ch_layout.nb_channels != 2) return false;
    if (f->format == AV_SAMPLE_FMT_S16) {
      const auto* s = reinterpret_cast<const std::int16_t*>(f->data[0]);
      pcm->insert(pcm->end(), s, s + 2 * n);
    } else if (f->format == AV_SAMPLE_FMT_S16P) {
      const auto* l = reinterpret_cast<const std::int16_t*>(f->data[0]);
      const auto* r = reinterpret_cast<const std::int16_t*>(f->data[1]);
      for (int i = 0; i < n; ++i) {
        pcm->push_back(l[i]);
        pcm->push_back(r[i]);
      }
    } else {
      av_frame_unref(frame_.get());
      return false;
    }
    av_frame_unref(frame_.get());
    return true;
  }

  std::uint8_t kind_;
  std::uint32_t firstFrame_ = 0;
  std::size_t next_ = 0;
  std::unique_ptr<AVCodecContext, CodecDeleter> context_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
};

}  // namespace

std::unique_ptr<AudioDecoder> MakeCodecDecoder(const MountDescriptor& d, platform::Handle file,
                                               const std::vector<SeekEntry>& entries,
                                               std::string* why) {
  auto decoder = std::make_unique<CodecDecoder>(d.imageKind, file, entries);
  std::string reason;
  if (!decoder->Open(d, &reason)) {
    if (why) *why = reason.empty() ? "audio decoder unavailable" : reason;
    return nullptr;
  }
  return decoder;
}
