#pragma once
// Fixtures for the audio tests: test signals written as WAVE files, the real encoders and
// ffmpeg run on them, builders run on a fresh descriptor, and the stand-in driver serving the
// result.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/track_builders.h"
#include "mounting/descriptor.h"
#include "support/files.h"
#include "support/process_env.h"
#include "support/temp_dir.h"
#include "vdrive/in_process.h"
#include "vdrive/medium.h"
#include "vdrive/virtual_adapter.h"

// Runs a shell command and returns what it wrote on stdout.
std::string Capture(const std::string& command);

// A WAVE file of frames sample frames: tones, noise, a stretch of silence and a loud burst, so
// that an encoder uses every kind of subframe.
void WriteTestWav(const std::string& path, std::uint32_t frames, unsigned channels = 2,
                  unsigned rate = 44100, unsigned bits = 16);

// PCM as ffmpeg decodes the file: s16le, interleaved.
std::vector<std::uint8_t> FfmpegPcm(const std::string& path);

// The audio packets as ffprobe's demuxer reports them: {pts in samples, byte position}.
// end, when given, receives the byte just past the last packet.
std::vector<SeekEntry> FfprobePackets(const std::string& path, std::uint32_t* end = nullptr);

// The cache folders point into a fresh folder for as long as this lives: the user's cache
// folder ($XDG_CACHE_HOME) and a stand-in for /var/cache (CORVANTH_SYSTEM_CACHE) that holds no
// corvanth folder, so the user's is used.
class CacheFolders {
 public:
  CacheFolders();
  ~CacheFolders();
  // $XDG_CACHE_HOME and the stand-in for /var/cache.
  std::string UserCacheFolder() const;
  std::string SystemCacheFolder() const;
  // The folder where cache files land: corvanth/seektable in the user's cache folder.
  std::string SeekTableFolder() const;
  std::vector<std::string> CacheFiles() const;
  const TempDir& Root() const { return root_; }

 private:
  TempDir root_;
  std::vector<std::pair<bool, std::string>> saved_;
};

// Rewrites a seek-table cache file in place: change gets the whole file with bytes 8 on
// unscrambled; the checksum is made anew and the bytes scrambled again, so that the result is
// a file the cache accepts. What a test uses to plant a table, or to mark one so that a build
// served from it can be told from a scan.
void ResealCacheFile(const std::string& path,
                     const std::function<void(std::vector<std::uint8_t>&)>& change);
// A cache file with bytes 8 on unscrambled, as ResealCacheFile hands it over.
std::vector<std::uint8_t> UnscrambledCacheFile(const std::string& path);
// The entries of a cache file image as ResealCacheFile hands it over, and back.
std::vector<SeekEntry> CacheFileEntries(const std::vector<std::uint8_t>& plain);
void SetCacheFileEntries(std::vector<std::uint8_t>& plain, const std::vector<SeekEntry>& entries);

// One builder run on a fresh descriptor.
struct BuildOutcome {
  ReadResult result = ReadResult::kFailed;
  MountDescriptor descriptor;
  std::wstring errorText;
  std::vector<SeekEntry> table;  // what formatTable holds
  ~BuildOutcome();
  BuildOutcome() = default;
  BuildOutcome(BuildOutcome&&) = delete;
};
enum class Codec { Flac, Ape, WavPack, Tta, Alac };
std::unique_ptr<BuildOutcome> BuildTrack(Codec codec, const std::string& path);

// The stand-in driver with one drive holding an audio medium described by a built descriptor.
class MountedAudio {
 public:
  // Mounts outcome's table and parameters over the file at path as imageKind kind.
  MountedAudio(const BuildOutcome& outcome, const std::string& path, std::uint8_t kind);
  ~MountedAudio();
  // Sends the Unmount request for the drive; medium stays the caller's until it lets it go.
  bool Unmount();
  std::shared_ptr<const Medium> medium;

 private:
  VirtualAdapter adapter_{1};
  InProcessAdapter served_{adapter_, 5};
  platform::Handle device_ = 0;
};

// What the stand-in driver makes of the medium MountedAudio would mount: "" when it takes it,
// else the reason it refuses it.
std::string DriverRefusal(const BuildOutcome& outcome, const std::string& path, std::uint8_t kind);

// Total samples a build left for the cue assembly.
std::uint64_t TotalSamples(Codec codec, const MountDescriptor& d);

// Reads every sector of the medium in an order that seeks backwards and forwards, and checks
// each against the PCM; a failure message, or empty.
std::string CompareSectors(const Medium& medium, const std::vector<std::uint8_t>& pcm);

// Where the real third-party samples are, or empty when this checkout has none beside it.
std::string SamplesFolder();
