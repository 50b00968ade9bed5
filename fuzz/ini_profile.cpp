// The INI profile reader: the text from the input, then lookups of sections and keys named by
// the input into buffers of every small size.
#include "platform/ini_profile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t lookups = in.Byte() & 7;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 2u * lookups; ++i) names.push_back(in.Text());
  const std::vector<std::uint8_t> text = in.Rest();
  const IniProfile profile(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));

  for (std::size_t i = 0; i < lookups; ++i) {
    for (std::uint32_t room : {0u, 1u, 2u, 8u, 256u}) {
      std::vector<char> out(room + 16, '\x55');  // a guard band past the buffer
      const std::uint32_t n = profile.GetString(names[2 * i].c_str(), names[2 * i + 1].c_str(),
                                                "default", out.data(), room);
      // A value may hold a NUL of the file: the count, not strlen, is its length.
      if (room > 0 && (n >= room || out[n] != '\0')) __builtin_trap();
      for (std::size_t g = room; g < out.size(); ++g)
        if (out[g] != '\x55') __builtin_trap();
    }
  }
  return 0;
}
