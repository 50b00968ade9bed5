// corvanth-udf-writer: writes a UDF volume image of a folder, for fixtures that the installed
// tools cannot make (UDF 2.x volumes with folders, metadata and virtual partitions).
//   corvanth-udf-writer [--revision 1.02|1.50|2.01|2.50] [--metadata|--virtual]
//                       [--extended-entries] OUTPUT FOLDER
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "udf_writer/udf_image.h"

namespace fs = std::filesystem;

namespace {

// Copies the folder's tree into `into` depth first, sorted by file name so the same folder always
// gives the same entry order. Returns false when a folder cannot be listed or a name is too long;
// entries that are neither folders nor regular files are skipped.
bool AddFolder(const fs::path& folder, udfwriter::Entry& into) {
  std::vector<fs::directory_entry> items;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) items.push_back(item);
  if (error) return false;
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& item : items) {
    const std::string name = item.path().filename().string();
    // One name over 254 characters fails the whole tree, not just that entry.
    if (name.size() > 254) return false;
    if (item.is_directory()) {
      if (!AddFolder(item.path(), *into.Dir(name))) return false;
    } else if (item.is_regular_file()) {
      std::ifstream in(item.path(), std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      into.File(name, std::move(data));
    }
  }
  return true;
}

// Exits with 2, apart from the 1 used for read and write failures.
int Usage() {
  std::fprintf(stderr,
               "usage: corvanth-udf-writer [--revision 1.02|1.50|2.01|2.50] "
               "[--metadata|--virtual] [--extended-entries] OUTPUT FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  udfwriter::Options options;
  int i = 1;
  // Options are taken only up to the first argument not starting with "--"; any flag after it
  // counts as OUTPUT or FOLDER.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string a = argv[i];
    // A "--revision" with no value after it falls through to the last branch and prints the usage.
    if (a == "--revision" && i + 1 < argc) {
      const std::string r = argv[++i];
      if (r == "1.02")
        options.revision = 0x0102;
      else if (r == "1.50")
        options.revision = 0x0150;
      else if (r == "2.01")
        options.revision = 0x0201;
      else if (r == "2.50")
        options.revision = 0x0250;
      else
        return Usage();
    } else if (a == "--metadata") {
      // The later of --metadata and --virtual wins.
      options.partitioning = udfwriter::Partitioning::kMetadata;
    } else if (a == "--virtual") {
      options.partitioning = udfwriter::Partitioning::kVirtual;
    } else if (a == "--extended-entries") {
      options.extendedEntries = true;
    } else {
      return Usage();
    }
  }
  // Exactly two arguments must remain: argv[i] is OUTPUT, argv[i + 1] is FOLDER.
  if (argc - i != 2) return Usage();
  udfwriter::Entry root;
  root.directory = true;
  // The folder is read in full before OUTPUT is opened, so a read failure creates no file.
  if (!AddFolder(argv[i + 1], root)) {
    std::fprintf(stderr, "corvanth-udf-writer: cannot read %s\n", argv[i + 1]);
    return 1;
  }
  const std::vector<std::uint8_t> image = udfwriter::WriteUdfImage(options, root);
  std::ofstream out(argv[i], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  // A file that did not open leaves the stream failed through the write, so this check covers both
  // cases.
  if (!out) {
    std::fprintf(stderr, "corvanth-udf-writer: cannot write %s\n", argv[i]);
    return 1;
  }
  return 0;
}
