#include "audio_fixture.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/seek_cache.h"
#include "dispatch/dispatch.h"
#include "driver_channel/control.h"
#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

void WriteTestWav(const std::string& path, std::uint32_t frames, unsigned channels, unsigned rate,
                  unsigned bits) {
  const unsigned bytesPerSample = bits / 8;
  const std::uint32_t dataSize = frames * channels * bytesPerSample;
  std::vector<std::uint8_t> wav(44 + dataSize);
  std::memcpy(&wav[0], "RIFF", 4);
  bytes::PutLe32(&wav[4], 36 + dataSize);
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  bytes::PutLe32(&wav[16], 16);
  bytes::PutLe16(&wav[20], 1);
  bytes::PutLe16(&wav[22], static_cast<std::uint16_t>(channels));
  bytes::PutLe32(&wav[24], rate);
  bytes::PutLe32(&wav[28], rate * channels * bytesPerSample);
  bytes::PutLe16(&wav[32], static_cast<std::uint16_t>(channels * bytesPerSample));
  bytes::PutLe16(&wav[34], static_cast<std::uint16_t>(bits));
  std::memcpy(&wav[36], "data", 4);
  bytes::PutLe32(&wav[40], dataSize);
  std::uint32_t noise = 12345;
  std::uint8_t* p = &wav[44];
  const double peak = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const std::uint32_t second = static_cast<std::uint32_t>(t);
    for (unsigned c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double n = static_cast<double>(noise >> 8) / (1u << 24) - 0.5;
      double v;
      if (second % 5 == 3 && t - second < 0.3) {
        v = 0;  // silence
      } else if (second % 5 == 4 && t - second < 0.05) {
        v = 1.8 * n;  // a loud burst of noise
      } else {
        v = 0.3 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
            0.2 * std::sin(2 * M_PI * 1337 * t + c) + 0.05 * n;
      }
      const auto s = static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * peak));
      for (unsigned b = 0; b < bytesPerSample; ++b)
        *p++ = static_cast<std::uint8_t>((bits == 8 ? s + 128 : s) >> (8 * b));
    }
  }
  WriteWholeFile(path, wav);
}

std::vector<std::uint8_t> FfmpegPcm(const std::string& path) {
  const std::string pcm = Capture("ffmpeg -v error -i " + Quote(path) + " -map 0:a:0 -f s16le -");
  return {pcm.begin(), pcm.end()};
}

std::vector<SeekEntry> FfprobePackets(const std::string& path, std::uint32_t* end) {
  std::vector<SeekEntry> packets;
  const std::string csv = Capture(
      "ffprobe -v error -select_streams a:0 -show_entries packet=pts,pos,size -of csv=p=0 " +
      Quote(path));
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t newline = csv.find('\n', at);
    const std::string line = csv.substr(at, newline - at);
    at = newline == std::string::npos ? csv.size() : newline + 1;
    // pts,size,pos
    const std::size_t comma = line.find(',');
    const std::size_t second = line.find(',', comma + 1);
    if (second == std::string::npos) continue;
    const auto size = static_cast<std::uint32_t>(std::stoull(line.substr(comma + 1)));
    packets.push_back({static_cast<std::uint32_t>(std::stoull(line.substr(0, comma))),
                       static_cast<std::uint32_t>(std::stoull(line.substr(second + 1)))});
    if (end) *end = packets.back().fileOffset + size;
  }
  return packets;
}

// --- Cache folders --------------------------------------------------------------------------

namespace {
constexpr const char* kCacheVariables[] = {"CORVANTH_SYSTEM_CACHE", "XDG_CACHE_HOME"};
}

CacheFolders::CacheFolders() {
  for (const char* name : kCacheVariables) {
    const char* v = std::getenv(name);
    saved_.push_back({v != nullptr, v ? v : ""});
  }
  // An all-users folder without the program's folder: the user's is used.
  ::setenv("CORVANTH_SYSTEM_CACHE", root_.File("var-cache").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", root_.File("home-cache").c_str(), 1);
}

CacheFolders::~CacheFolders() {
  for (std::size_t i = 0; i < saved_.size(); ++i) {
    if (saved_[i].first)
      ::setenv(kCacheVariables[i], saved_[i].second.c_str(), 1);
    else
      ::unsetenv(kCacheVariables[i]);
  }
}

std::string CacheFolders::UserCacheFolder() const { return root_.File("home-cache"); }

std::string CacheFolders::SystemCacheFolder() const { return root_.File("var-cache"); }

std::string CacheFolders::SeekTableFolder() const {
  return root_.File("home-cache/corvanth/seektable");
}

std::vector<std::string> CacheFolders::CacheFiles() const {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(SeekTableFolder(), ignored))
    files.push_back(e.path().string());
  return files;
}

void ResealCacheFile(const std::string& path,
                     const std::function<void(std::vector<std::uint8_t>&)>& change) {
  auto image = ReadWholeFile(path);
  if (image.size() < kSeekCacheHeaderSize) return;
  ScrambleCacheBytes(&image[8], image.size() - 8);
  change(image);
  bytes::PutLe32(&image[4], Crc32Mpeg2(&image[8], image.size() - 8));
  ScrambleCacheBytes(&image[8], image.size() - 8);
  WriteWholeFile(path, image);
}

std::vector<std::uint8_t> UnscrambledCacheFile(const std::string& path) {
  auto image = ReadWholeFile(path);
  if (image.size() >= kSeekCacheHeaderSize) ScrambleCacheBytes(&image[8], image.size() - 8);
  return image;
}

std::vector<SeekEntry> CacheFileEntries(const std::vector<std::uint8_t>& plain) {
  std::vector<SeekEntry> entries;
  for (std::size_t at = kSeekCacheHeaderSize; at + kSeekEntrySize <= plain.size();
       at += kSeekEntrySize)
    entries.push_back({bytes::GetLe32(&plain[at]), bytes::GetLe32(&plain[at + 4])});
  return entries;
}

void SetCacheFileEntries(std::vector<std::uint8_t>& plain, const std::vector<SeekEntry>& entries) {
  plain.resize(kSeekCacheHeaderSize + kSeekEntrySize * entries.size());
  bytes::PutLe32(&plain[8], static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i)
    PutSeekEntry(&plain[kSeekCacheHeaderSize], static_cast<std::uint32_t>(i), entries[i]);
}

// --- Builds ---------------------------------------------------------------------------------

BuildOutcome::~BuildOutcome() { ReleaseDescriptor(&descriptor); }

std::unique_ptr<BuildOutcome> BuildTrack(Codec codec, const std::string& path) {
  auto out = std::make_unique<BuildOutcome>();
  MountDescriptor& d = out->descriptor;
  d.imageKind = kImagePlain;
  wchar_t error[kErrorTextSize] = {};
  const std::wstring wide = platform::FromUtf8(path);
  if (codec == Codec::Alac) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    out->result = BuildAlacTrack(stream, &d, wide.c_str(), nullptr, error);
    if (stream) std::fclose(stream);
  } else {
    const platform::Handle file = platform::OpenFileForRead(wide);
    switch (codec) {
      case Codec::Flac: out->result = BuildFlacTrack(file, &d, wide.c_str(), nullptr, error); break;
      case Codec::Ape: out->result = BuildApeTrack(file, &d, wide.c_str(), nullptr, error); break;
      case Codec::WavPack:
        out->result = BuildWavPackTrack(file, &d, wide.c_str(), nullptr, error);
        break;
      case Codec::Tta: out->result = BuildTtaTrack(file, &d, wide.c_str(), nullptr, error); break;
      default: break;
    }
    platform::CloseHandle(file);
  }
  out->errorText = error;
  if (out->result == ReadResult::kDone) {
    const std::uint32_t count = d.ParamU32(76);
    for (std::uint32_t i = 0; i < count; ++i)
      out->table.push_back(GetSeekEntry(d.FormatTableBlock(), i));
  }
  // The kind decides what ReleaseDescriptor frees.
  d.imageKind = kImageFlac;
  return out;
}

std::uint64_t TotalSamples(Codec codec, const MountDescriptor& d) {
  return codec == Codec::Flac ? d.ParamU64(104) : d.ParamU32(80);
}

// --- Mounting -------------------------------------------------------------------------------

namespace {

// The descriptor of an audio medium as a cue sheet over the file would leave it: a copy of the
// build's that shares its table, with its own handle on the file (the caller closes it).
MountDescriptor AudioMediumDescriptor(const BuildOutcome& outcome, const std::string& path,
                                      std::uint8_t kind) {
  MountDescriptor d = outcome.descriptor;
  d.processId = platform::CurrentProcessId();
  d.threadId = platform::CurrentThreadId();
  d.imageFile = platform::OpenFileForRead(platform::FromUtf8(path));
  d.sectorSize = 2352;
  d.reservedOne = 1;
  d.mediaKind = kMediaCd;
  d.imageKind = kind;
  d.sessionCount = 1;
  const std::uint64_t total = kind == kImageFlac ? d.ParamU64(104) : d.ParamU32(80);
  d.sectorCount = static_cast<std::uint32_t>(total / 588);
  return d;
}

}  // namespace

MountedAudio::MountedAudio(const BuildOutcome& outcome, const std::string& path,
                           std::uint8_t kind) {
  device_ = platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
  const MountDescriptor d = AudioMediumDescriptor(outcome, path, kind);
  std::uint8_t request[128] = {};
  EncodeDescriptor(d, request + 16);
  if (Mount(device_, request, 0)) medium = adapter_.MediumIn(0);
  platform::CloseHandle(d.imageFile);
}

std::string DriverRefusal(const BuildOutcome& outcome, const std::string& path, std::uint8_t kind) {
  const MountDescriptor d = AudioMediumDescriptor(outcome, path, kind);
  std::uint8_t raw[112] = {};
  EncodeDescriptor(d, raw);
  SameProcessCaller caller;
  std::string why;
  const auto medium = Medium::CopyFrom(raw, caller, &why);
  platform::CloseHandle(d.imageFile);
  return medium ? "" : why.empty() ? "refused" : why;
}

bool MountedAudio::Unmount() { return ::Unmount(device_, 0); }

MountedAudio::~MountedAudio() {
  medium.reset();
  platform::CloseHandle(device_);
}

std::string CompareSectors(const Medium& medium, const std::vector<std::uint8_t>& pcm) {
  const std::uint32_t count = medium.SectorCount();
  if (count == 0) return "no sectors";
  if (pcm.size() < std::size_t{count} * 2352) return "ffmpeg decoded fewer samples than mounted";
  // Forwards through all, a few jumps, then backwards over the last sectors: every backward
  // step seeks.
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < count; ++i) order.push_back(i);
  for (std::uint32_t i = 0; i < 16; ++i) order.push_back((i * 7919u) % count);
  for (std::uint32_t i = count; i-- > 0 && i + 40 > count;) order.push_back(i);
  std::uint8_t sector[2352];
  for (std::uint32_t lba : order) {
    if (!medium.ReadRawSector(lba, sector)) return "sector " + std::to_string(lba) + " unreadable";
    if (std::memcmp(sector, &pcm[std::size_t{lba} * 2352], 2352) != 0)
      return "sector " + std::to_string(lba) + " differs from ffmpeg's decoding";
  }
  if (medium.ReadRawSector(count, sector)) return "a sector past the end was served";
  return "";
}

std::string SamplesFolder() {
  const std::string folder = CORVANTH_SOURCE_DIR "/../shared/samples";
  return std::filesystem::is_directory(folder) ? folder : "";
}
