#pragma once
// Disc images for the dispatch tests, made by real tools at test time.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "support/files.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

// An ISO 9660 image made by xorriso from a folder of a few files with patterned contents.
// Empty when xorriso fails.
std::string MakeXorrisoIso(const TempDir& dir, const std::string& name);

// An ISO 9660 + UDF 1.02 DVD-Video image made by genisoimage -udf, whose VIDEO_TS.IFO starts
// with a video-manager header whose byte 23 is videoByte. Empty when genisoimage fails.
std::string MakeDvdVideoIso(const TempDir& dir, const std::string& name, std::uint8_t videoByte);

// The image as raw 2352-byte Mode 1 sectors: sync, header with its address, the 2048 bytes,
// and zero error-correction bytes, as a data-track dump without its cue sheet holds them.
std::string ToRawMode1(const std::string& image);
// The same in Mode 2 Form 1 sectors, as a CD-ROM XA disc (a video CD) stores its data: sync,
// header, the 8-byte sub-header, the 2048 bytes.
std::string ToRawMode2Form1(const std::string& image);

// Everything shown while it lives, instead of on the screen; answers with answer.
class ShownMessages {
 public:
  explicit ShownMessages(int answer = platform::IDOK);
  ~ShownMessages();
  ShownMessages(const ShownMessages&) = delete;
  ShownMessages& operator=(const ShownMessages&) = delete;

  const std::vector<platform::ShownMessage>& List() const { return list_; }

 private:
  std::vector<platform::ShownMessage> list_;
  platform::MessageSink previous_;
};
