#pragma once
// Reads a fuzz input as a stream of small fields; past the end every field reads as zero, so a
// target never has to check how much is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return at_ >= size_; }
  std::size_t Left() const { return AtEnd() ? 0 : size_ - at_; }

  std::uint8_t Byte() { return AtEnd() ? 0 : data_[at_++]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t U32() { return U16() | static_cast<std::uint32_t>(U16()) << 16; }

  // Up to n bytes (fewer at the end).
  std::vector<std::uint8_t> Take(std::size_t n) {
    n = std::min(n, Left());
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  // Exactly n bytes, zero-filled past the end.
  std::vector<std::uint8_t> TakePadded(std::size_t n) {
    std::vector<std::uint8_t> out = Take(n);
    out.resize(n, 0);
    return out;
  }
  // The bytes up to the next NUL (which is consumed) or the end.
  std::string Text() {
    std::string out;
    while (!AtEnd() && data_[at_] != 0) out += static_cast<char>(data_[at_++]);
    if (!AtEnd()) ++at_;
    return out;
  }
  std::vector<std::uint8_t> Rest() { return Take(Left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};
