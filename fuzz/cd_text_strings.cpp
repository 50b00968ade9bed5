// CD-TEXT read back from arbitrary packs, as the drive view reads a medium's block.
#include "vdrive/cd_text_strings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CdTextStrings texts(std::vector<std::uint8_t>(data, data + size));
  for (std::uint8_t type :
       {kTextTitle, kTextPerformer, kTextSongwriter, kTextComposer, kTextUpcIsrc})
    for (std::uint32_t track = 0; track <= 127; ++track)
      if (texts.Get(type, track).size() > size) __builtin_trap();
  return 0;
}
