#pragma once
// The probe's view into the program's process: messages whose parameters point to memory need
// that memory in the receiving process.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>
#include <vector>

namespace probe {

// A block of memory in the process of a window, released with the block.
class RemoteBlock {
 public:
  RemoteBlock(HWND window, SIZE_T size);
  ~RemoteBlock();
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;

  explicit operator bool() const { return address_ != nullptr; }
  char* At(SIZE_T offset) const { return address_ + offset; }
  void Write(SIZE_T offset, const void* data, SIZE_T size) const;
  void Read(SIZE_T offset, void* data, SIZE_T size) const;
  // Leaves the block to the process, for a message whose receiver keeps it.
  char* Leave();

 private:
  HANDLE process_ = nullptr;
  char* address_ = nullptr;
};

// A list column's title; a list item's text in a column.
std::wstring ColumnTitle(HWND list, int column);
std::wstring ItemText(HWND list, int row, int column);
// A list row's bounds in the list's client coordinates.
RECT ItemRect(HWND list, int row);

// Drops files on a window as the shell does: WM_DROPFILES with the names in a DROPFILES block.
void DropFiles(HWND window, const std::vector<std::wstring>& names);

}  // namespace probe
