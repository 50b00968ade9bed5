#include "formats/isz.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "mkimage/writers.h"
#include "platform/bytes.h"

namespace mkimage {

namespace {
// The format's own values, kept apart from the reader's so that a fixture checks the reader
// rather than agreeing with it: the pointer table is masked with the complement of "IsZ!",
// and the header is 64 bytes long.
constexpr std::uint8_t kMask[4] = {static_cast<std::uint8_t>(~'I'), static_cast<std::uint8_t>(~'s'),
                                   static_cast<std::uint8_t>(~'Z'),
                                   static_cast<std::uint8_t>(~'!')};
constexpr std::uint32_t kHeaderSize = 64;
}  // namespace

void WriteIsz(const std::string& source, const std::string& path, const IszOptions& options) {
  std::vector<std::uint8_t> image = ReadWholeFile(source);
  const std::size_t sectorSize = static_cast<std::size_t>(options.sectorSize);
  image.resize((image.size() + sectorSize - 1) / sectorSize * sectorSize, 0);
  const std::uint32_t sectors = static_cast<std::uint32_t>(image.size() / sectorSize);
  const std::uint32_t chunk = options.chunkSize;
  const std::uint32_t count = static_cast<std::uint32_t>((image.size() + chunk - 1) / chunk);

  std::vector<std::string> methods;
  std::stringstream list(options.methods);
  for (std::string m; std::getline(list, m, ',');) methods.push_back(m);

  std::vector<std::uint8_t> pointers, data;
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* in = image.data() + std::size_t{i} * chunk;
    const std::size_t n = std::min<std::size_t>(chunk, image.size() - std::size_t{i} * chunk);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> out;
    bool zero = true;
    for (std::size_t k = 0; k < n && zero; ++k) zero = in[k] == 0;
    if (!zero) {
      const std::string& m = methods[next++ % methods.size()];
      if (m == "stored") {
        type = kIszStored;
        out.assign(in, in + n);
      } else if (m == "zlib") {
        type = kIszZlib;
        uLongf size = compressBound(n);
        out.resize(size);
        compress2(out.data(), &size, in, n, 9);
        out.resize(size);
      } else if (m == "bzip2") {
        type = kIszBzip2;
        unsigned int size = static_cast<unsigned int>(n + n / 100 + 600);
        out.resize(size);
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(in)),
                                 static_cast<unsigned int>(n), 9, 0, 0);
        out.resize(size);
        // UltraISO stores bzip2 streams without their opening "BZh".
        std::memset(out.data(), 0, 3);
      } else {
        std::fprintf(stderr, "unknown chunk method %s\n", m.c_str());
        std::exit(2);
      }
    }
    const std::uint32_t v = (type << 22) | static_cast<std::uint32_t>(out.size());
    pointers.push_back(static_cast<std::uint8_t>(v));
    pointers.push_back(static_cast<std::uint8_t>(v >> 8));
    pointers.push_back(static_cast<std::uint8_t>(v >> 16));
    data.insert(data.end(), out.begin(), out.end());
  }
  for (std::size_t k = 0; k < pointers.size(); ++k) pointers[k] ^= kMask[k % 4];

  std::vector<std::uint8_t> f(kHeaderSize, 0);
  std::memcpy(f.data(), "IsZ!", 4);
  f[4] = static_cast<std::uint8_t>(kHeaderSize);
  f[5] = 1;
  bytes::PutLe32(&f[6], 0x20261213);
  bytes::PutLe16(&f[10], static_cast<std::uint16_t>(sectorSize));
  bytes::PutLe32(&f[12], sectors);
  bytes::PutLe32(&f[25], count);
  bytes::PutLe32(&f[29], chunk);
  f[33] = 3;
  bytes::PutLe32(&f[35], kHeaderSize);
  bytes::PutLe32(&f[43], static_cast<std::uint32_t>(kHeaderSize + pointers.size()));
  f.insert(f.end(), pointers.begin(), pointers.end());
  f.insert(f.end(), data.begin(), data.end());
  WriteWholeFile(path, f);
}

}  // namespace mkimage
