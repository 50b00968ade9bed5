#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

std::string ReadWholeText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  const std::string text = ReadWholeText(path);
  return {text.begin(), text.end()};
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}
