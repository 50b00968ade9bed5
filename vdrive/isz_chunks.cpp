#include "vdrive/isz_chunks.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"

std::unique_ptr<IszChunks> IszChunks::Create(platform::Handle file, std::vector<std::uint8_t> table,
                                             std::uint32_t chunkSize, std::uint32_t largestStored,
                                             std::uint64_t imageBytes, std::string* why) {
  const std::size_t count = table.size() / kIszChunkEntrySize;
  if (chunkSize == 0 || chunkSize > kMaxChunkSize) {
    if (why) *why = "impossible ISZ chunk size";
    return nullptr;
  }
  if (std::uint64_t{count} * chunkSize < imageBytes) {
    if (why) *why = "ISZ chunks do not cover the image";
    return nullptr;
  }
  std::unique_ptr<IszChunks> c(new IszChunks);
  c->file_ = file;
  c->table_ = std::move(table);
  c->chunkSize_ = chunkSize;
  c->largestStored_ = std::min<std::uint32_t>(largestStored, 0x3FFFFF);
  c->imageBytes_ = imageBytes;
  return c;
}

bool IszChunks::Expand(std::uint32_t index) const {
  if (cachedIndex_ == index) return true;
  cachedIndex_ = -1;
  const std::uint8_t* entry = &table_[kIszChunkEntrySize * std::size_t{index}];
  const std::uint32_t word = bytes::GetLe32(entry);
  const std::uint32_t type = word & 3;
  const std::uint32_t length = word >> 2;
  const std::uint64_t at = bytes::GetLe64(entry + 4);
  const std::uint64_t start = std::uint64_t{index} * chunkSize_;
  const auto want =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize_, imageBytes_ - start));
  expanded_.assign(want, 0);
  if (type != kIszZero) {
    if (length == 0 || length > largestStored_) return false;
    stored_.resize(length);
    std::uint32_t got = 0;
    if (!platform::ReadFileAt(file_, at, stored_.data(), length, &got) || got != length)
      return false;
    if (type == kIszStored) {
      if (length != want) return false;
      std::memcpy(expanded_.data(), stored_.data(), want);
    } else if (type == kIszZlib) {
      uLongf size = want;
      if (uncompress(expanded_.data(), &size, stored_.data(), length) != Z_OK || size != want)
        return false;
    } else {
      // UltraISO overwrites the "BZh" that opens every bzip2 stream; put it back.
      if (length < 4) return false;
      std::memcpy(stored_.data(), "BZh", 3);
      unsigned int size = want;
      if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(expanded_.data()), &size,
                                     reinterpret_cast<char*>(stored_.data()), length, 0,
                                     0) != BZ_OK ||
          size != want)
        return false;
    }
  }
  cachedIndex_ = index;
  return true;
}

bool IszChunks::Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t size) const {
  if (offset > imageBytes_ || size > imageBytes_ - offset) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  while (size > 0) {
    const auto index = static_cast<std::uint32_t>(offset / chunkSize_);
    if (!Expand(index)) return false;
    const auto within = static_cast<std::uint32_t>(offset - std::uint64_t{index} * chunkSize_);
    const std::uint32_t n =
        std::min<std::uint32_t>(size, static_cast<std::uint32_t>(expanded_.size()) - within);
    std::memcpy(out, expanded_.data() + within, n);
    out += n;
    offset += n;
    size -= n;
  }
  return true;
}
