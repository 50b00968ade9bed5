// Feeds arbitrary bytes to the cue sheet parser as a sheet, then builds the CD-TEXT block and
// the table of contents from whatever it accepted.
#include "formats/cue/cue_sheet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/cue/cd_text.h"
#include "formats/cue/cue_image.h"
#include "formats/cue/cue_toc.h"
#include "mounting/descriptor.h"
#include "platform/dialogs.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto kQuiet =
      platform::SetMessageSink([](const platform::ShownMessage&) { return platform::IDOK; });
  (void)kQuiet;
  std::vector<std::uint8_t> copy(data, data + size);
  std::FILE* stream = ::fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
  if (!stream) return 0;
  CueSheet sheet;
  const bool ok = ParseCueSheet(&sheet, stream);
  std::fclose(stream);
  if (!ok) return 0;

  sheet.fileType = kCueWave;
  std::size_t textSize = 0;
  platform::HeapFree(BuildCdText(sheet, &textSize));
  MountDescriptor d;
  BuildAudioToc(&d, sheet, 1000);
  platform::HeapFree(d.rawToc);
  d.rawToc = nullptr;
  BuildDataToc(&d, sheet, 1000, kDiscCdRomXa);
  platform::HeapFree(d.rawToc);
  return 0;
}
