#include "audio/seek_cache.h"

#include <cstring>

#include "mounting/reader.h"
#include "platform/app_data.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

constexpr wchar_t kCacheFolder[] = L"seektable";
// A cache file of a CD's worth of FLAC frames of 192 samples is about 1 MB; anything far
// beyond is not ours.
constexpr std::uint64_t kMaxCacheFileSize = 64ull << 20;

// The scrambling key is made one byte at a time so that it never lies in the program as a
// recognisable block of data.
void MakeScrambleKey(std::uint8_t key[16]) {
  std::uint8_t b = 0x5A;
  for (int i = 0; i < 16; ++i) {
    b = static_cast<std::uint8_t>(b * 29 + 0x3B + i);
    key[i] = static_cast<std::uint8_t>(b ^ (0xC3 >> (i & 3)));
  }
}

}  // namespace

std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ data[i]];
  return crc;
}

void ScrambleCacheBytes(std::uint8_t* data, std::size_t size) {
  std::uint8_t key[16];
  MakeScrambleKey(key);
  for (std::size_t i = 0; i < size; ++i) data[i] ^= key[i % 16];
}

bool MakeSeekCachePath(wchar_t codecLetter, const SeekCacheKey& key, wchar_t* path260) {
  std::wstring path;
  if (!platform::GetCommonAppDataFolder(&path) && !platform::GetUserAppDataFolder(&path))
    return false;
  path += platform::kPathSeparator;
  // The caption on Windows; on Linux the XDG name, below the user's or the all-users cache.
  path += platform::kProgramFolderName;
  platform::CreateFolder(path);
  path += platform::kPathSeparator;
  path += kCacheFolder;
  platform::CreateFolder(path);
  path += platform::kPathSeparator;
  path += codecLetter;
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  for (std::uint8_t b : key) {
    path += kHex[b >> 4];
    path += kHex[b & 15];
  }
  path += L".qvk";
  if (path.size() >= kMaxPath) return false;
  std::memcpy(path260, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return true;
}

std::vector<std::uint8_t> EncodeSeekCache(const std::vector<SeekEntry>& entries,
                                          const SeekCacheKey& key, std::uint32_t codecParam1,
                                          std::uint32_t codecParam2, std::uint32_t codecParam3) {
  std::vector<std::uint8_t> image(kSeekCacheHeaderSize + kSeekEntrySize * entries.size(), 0);
  bytes::PutLe32(&image[0], kSeekCacheMagic);
  bytes::PutLe32(&image[8], static_cast<std::uint32_t>(entries.size()));
  bytes::PutLe32(&image[12], codecParam1);
  bytes::PutLe32(&image[16], codecParam2);
  bytes::PutLe32(&image[20], codecParam3);
  std::memcpy(&image[32], key.data(), key.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    PutSeekEntry(&image[kSeekCacheHeaderSize], static_cast<std::uint32_t>(i), entries[i]);
  bytes::PutLe32(&image[4], Crc32Mpeg2(&image[8], image.size() - 8));
  ScrambleCacheBytes(&image[8], image.size() - 8);
  return image;
}

bool DecodeSeekCache(std::vector<std::uint8_t> image, const SeekCacheKey& key, SeekCacheFile* out) {
  if (image.size() < kSeekCacheHeaderSize || image.size() % 4 != 0) return false;
  if (bytes::GetLe32(&image[0]) != kSeekCacheMagic) return false;
  ScrambleCacheBytes(&image[8], image.size() - 8);
  if (Crc32Mpeg2(&image[8], image.size() - 8) != bytes::GetLe32(&image[4])) return false;
  if (std::memcmp(&image[32], key.data(), key.size()) != 0) return false;
  // The count must describe exactly the bytes that follow: a file that claims more entries
  // than it holds (or none) is not trusted.
  const std::uint32_t count = bytes::GetLe32(&image[8]);
  if (count == 0 || std::uint64_t{count} * kSeekEntrySize != image.size() - kSeekCacheHeaderSize)
    return false;
  out->codecParam1 = bytes::GetLe32(&image[12]);
  out->codecParam2 = bytes::GetLe32(&image[16]);
  out->codecParam3 = bytes::GetLe32(&image[20]);
  out->entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i)
    out->entries[i] = GetSeekEntry(&image[kSeekCacheHeaderSize], i);
  return true;
}

bool LoadSeekCache(wchar_t codecLetter, const SeekCacheKey& key, SeekCacheFile* out) {
  wchar_t path[kMaxPath];
  if (!MakeSeekCachePath(codecLetter, key, path) || !platform::FileExists(path)) return false;
  const platform::Handle file = platform::OpenFileForRead(path);
  if (!platform::IsValidHandle(file)) return false;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> image;
  std::uint32_t got = 0;
  const bool read =
      platform::GetFileSize(file, &size) && size > 0 && size <= kMaxCacheFileSize &&
      (image.resize(size), true) &&
      platform::ReadFile(file, image.data(), static_cast<std::uint32_t>(size), &got) && got == size;
  platform::CloseHandle(file);
  return read && DecodeSeekCache(std::move(image), key, out);
}

void StoreSeekCache(const std::vector<SeekEntry>& entries, wchar_t codecLetter,
                    const SeekCacheKey& key, std::uint32_t codecParam1, std::uint32_t codecParam2,
                    std::uint32_t codecParam3) {
  if (entries.empty()) return;
  const auto image = EncodeSeekCache(entries, key, codecParam1, codecParam2, codecParam3);
  wchar_t path[kMaxPath];
  if (!MakeSeekCachePath(codecLetter, key, path)) return;
  platform::WriteNewFile(path, image.data(), image.size());
}
