#pragma once
// Images for the UDF reader and probe tests, made by real tools where they exist (xorriso,
// genisoimage, mkudffs) and by our own UDF writer where they do not.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "support/files.h"
#include "support/process_env.h"
#include "support/temp_dir.h"
#include "tools/udf_writer/udf_image.h"

namespace udftest {

using Bytes = std::vector<std::uint8_t>;

// A folder with VIDEO_TS/VIDEO_TS.IFO whose header is "DVDVIDEO-VMG" and byte 23 `marker`,
// `ifoSize` bytes long, a VTS file beside it and an empty AUDIO_TS folder.
void MakeDvdVideoFolder(const std::string& folder, std::uint8_t marker,
                        std::size_t ifoSize = 20480);

// A copy of a 2048-byte-sector image as raw 2352-byte sectors: Mode 1, or Mode 2 Form 1.
Bytes RawCopy(const Bytes& image, bool mode2);

// A writer tree: BDMV/index.bdmv, BDMV/STREAM/00000.m2ts (`streamBytes` of pattern),
// CERTIFICATE/.
void AddBluRayFolders(udfwriter::Entry& root, std::size_t streamBytes = 50000);

// Data of `size` bytes that differs from block to block.
std::string Pattern(std::size_t size, std::uint8_t seed);

// Runs `work` in a child process and gives back what it returned, or nothing when it did not
// finish within `seconds` (the child is killed) or died: a reader that loops fails its test
// instead of hanging the suite.
std::optional<std::string> RunWithin(int seconds, const std::function<std::string()>& work);

// An image file opened for reading, closed at the end of the scope.
class OpenImage {
 public:
  explicit OpenImage(const std::string& path);
  ~OpenImage();
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  platform::Handle Get() const { return handle_; }

 private:
  platform::Handle handle_;
};

}  // namespace udftest
