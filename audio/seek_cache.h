#pragma once
// The on-disk seek-table cache of the two builders whose scan reads the whole file (FLAC and
// WavPack). One file per table below the application-data folder, named by the codec letter
// and a 16-byte key; bytes 8 to the end are checksummed and scrambled.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/track_builders.h"

using SeekCacheKey = std::array<std::uint8_t, 16>;

inline constexpr std::uint32_t kSeekCacheMagic = 0x51564B30;  // "0KVQ"
inline constexpr std::size_t kSeekCacheHeaderSize = 48;

// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, initial 0xFFFFFFFF, no final xor.
std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t size);

// XORs byte i of data with byte (i mod 16) of the cache key of this program; i counts from the
// start of data (file offset 8). The same call scrambles and unscrambles.
void ScrambleCacheBytes(std::uint8_t* data, std::size_t size);

// The cache file's path in path (at most 259 characters), creating the program's folder and
// its seektable folder on the way. False only when no application-data folder can be had or
// the path does not fit.
bool MakeSeekCachePath(wchar_t codecLetter, const SeekCacheKey& key, wchar_t* path260);

// A validated cache file, read whole and unscrambled.
struct SeekCacheFile {
  std::uint32_t codecParam1 = 0;
  std::uint32_t codecParam2 = 0;
  std::uint32_t codecParam3 = 0;
  std::vector<SeekEntry> entries;  // terminal entry included
};

// True on a hit. Every kind of bad file is a miss: missing, empty, not "0KVQ", size not a
// multiple of 4, size not 48 + 8 x entryCount, no entries, wrong checksum, other key.
bool LoadSeekCache(wchar_t codecLetter, const SeekCacheKey& key, SeekCacheFile* out);

// Writes the cache file; failures leave no usable file and are not reported.
void StoreSeekCache(const std::vector<SeekEntry>& entries, wchar_t codecLetter,
                    const SeekCacheKey& key, std::uint32_t codecParam1, std::uint32_t codecParam2,
                    std::uint32_t codecParam3);

// The file image StoreSeekCache writes (exposed for tests and tools).
std::vector<std::uint8_t> EncodeSeekCache(const std::vector<SeekEntry>& entries,
                                          const SeekCacheKey& key, std::uint32_t codecParam1,
                                          std::uint32_t codecParam2, std::uint32_t codecParam3);
// Checks and decodes a file image; false for anything LoadSeekCache treats as a miss.
bool DecodeSeekCache(std::vector<std::uint8_t> image, const SeekCacheKey& key, SeekCacheFile* out);
