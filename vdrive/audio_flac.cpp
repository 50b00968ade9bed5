// FLAC through libFLAC: the decoder reads from wherever the seek table sent it; after a flush
// it finds the next frame's sync code there and decodes frame by frame.
#include <FLAC/stream_decoder.h>

#include "platform/files.h"
#include "vdrive/audio_source.h"

namespace {

constexpr std::size_t kReadSize = 16u << 10;

class FlacDecoder : public AudioDecoder {
 public:
  FlacDecoder(platform::Handle file, const std::vector<SeekEntry>& entries)
      : AudioDecoder(file, entries) {}
  ~FlacDecoder() override {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
  }

  bool Open() {
    decoder_ = FLAC__stream_decoder_new();
    if (!decoder_) return false;
    FLAC__stream_decoder_set_md5_checking(decoder_, false);
    if (FLAC__stream_decoder_init_stream(decoder_, ReadThunk, nullptr, nullptr, nullptr, nullptr,
                                         WriteThunk, nullptr, ErrorThunk,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return false;
    // STREAMINFO first: the frames' default sample size and rate come from it.
    readAt_ = 0;
    return FLAC__stream_decoder_process_until_end_of_metadata(decoder_);
  }

 public:
  bool SeekToEntry(std::size_t index) override {
    if (!FLAC__stream_decoder_flush(decoder_)) return false;
    readAt_ = entries_[index].fileOffset;
    return true;
  }

  bool DecodeNext(std::vector<std::int16_t>* pcm) override {
    out_ = pcm;
    wrote_ = false;
    failed_ = false;
    const bool ok = FLAC__stream_decoder_process_single(decoder_);
    out_ = nullptr;
    return ok && wrote_ && !failed_;
  }

 private:
  static FLAC__StreamDecoderReadStatus ReadThunk(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* self) {
    auto* s = static_cast<FlacDecoder*>(self);
    std::uint32_t got = 0;
    // Small reads: the decoder is sent to another entry for every group it decodes, and all it
    // read past the group's end is thrown away then.
    const auto want = static_cast<std::uint32_t>(std::min<size_t>(*bytes, kReadSize));
    if (!platform::ReadFileAt(s->file_, s->readAt_, buffer, want, &got)) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    s->readAt_ += got;
    *bytes = got;
    return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
               : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }

  static FLAC__StreamDecoderWriteStatus WriteThunk(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* self) {
    auto* s = static_cast<FlacDecoder*>(self);
    if (!s->out_ || frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
      s->failed_ = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned n = frame->header.blocksize;
    const std::size_t at = s->out_->size();
    s->out_->resize(at + 2 * std::size_t{n});
    std::int16_t* out = s->out_->data() + at;
    for (unsigned i = 0; i < n; ++i) {
      out[2 * i] = static_cast<std::int16_t>(buffer[0][i]);
      out[2 * i + 1] = static_cast<std::int16_t>(buffer[1][i]);
    }
    s->wrote_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void ErrorThunk(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
    // Lost sync or a bad CRC: the sector cannot be served as the file holds it.
    static_cast<FlacDecoder*>(self)->failed_ = true;
  }

  FLAC__StreamDecoder* decoder_ = nullptr;
  std::uint64_t readAt_ = 0;
  std::vector<std::int16_t>* out_ = nullptr;
  bool wrote_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<AudioDecoder> MakeFlacDecoder(platform::Handle file,
                                              const std::vector<SeekEntry>& entries,
                                              std::string* why) {
  auto decoder = std::make_unique<FlacDecoder>(file, entries);
  if (!decoder->Open()) {
    if (why) *why = "FLAC stream does not open";
    return nullptr;
  }
  return decoder;
}
