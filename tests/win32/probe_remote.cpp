#include "probe_remote.h"

// clang-format off
#include <commctrl.h>
#include <shlobj.h>
// clang-format on

namespace probe {

RemoteBlock::RemoteBlock(HWND window, SIZE_T size) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process_)
    address_ = static_cast<char*>(
        VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

RemoteBlock::~RemoteBlock() {
  if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  if (process_) CloseHandle(process_);
}

void RemoteBlock::Write(SIZE_T offset, const void* data, SIZE_T size) const {
  WriteProcessMemory(process_, address_ + offset, data, size, nullptr);
}

void RemoteBlock::Read(SIZE_T offset, void* data, SIZE_T size) const {
  ReadProcessMemory(process_, address_ + offset, data, size, nullptr);
}

char* RemoteBlock::Leave() {
  char* left = address_;
  address_ = nullptr;
  return left;
}

namespace {

constexpr SIZE_T kTextAt = 512;
constexpr int kTextChars = 300;

// Sends a list message whose record names a text buffer, and reads the text back.
template <typename Record>
std::wstring RemoteText(HWND list, UINT message, WPARAM index, Record record) {
  RemoteBlock remote(list, 4096);
  if (!remote) return L"?";
  record.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
  record.cchTextMax = kTextChars;
  remote.Write(0, &record, sizeof record);
  wchar_t text[kTextChars + 1] = {};
  if (SendMessageW(list, message, index, reinterpret_cast<LPARAM>(remote.At(0))) > 0)
    remote.Read(kTextAt, text, kTextChars * sizeof(wchar_t));
  return text;
}

}  // namespace

std::wstring ColumnTitle(HWND list, int column) {
  LVCOLUMNW record{};
  record.mask = LVCF_TEXT;
  return RemoteText(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), record);
}

std::wstring ItemText(HWND list, int row, int column) {
  LVITEMW record{};
  record.iSubItem = column;
  return RemoteText(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), record);
}

RECT ItemRect(HWND list, int row) {
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  RemoteBlock remote(list, sizeof bounds);
  if (!remote) return {};
  remote.Write(0, &bounds, sizeof bounds);
  if (!SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(remote.At(0)))) return {};
  remote.Read(0, &bounds, sizeof bounds);
  return bounds;
}

void DropFiles(HWND window, const std::vector<std::wstring>& names) {
  // DROPFILES, then the names, each ended by a zero, and one more zero.
  std::wstring list;
  for (const auto& name : names) list += name + L'\0';
  list += L'\0';
  DROPFILES head{};
  head.pFiles = sizeof head;
  head.fWide = TRUE;
  RemoteBlock remote(window, sizeof head + list.size() * sizeof(wchar_t));
  if (!remote) return;
  remote.Write(0, &head, sizeof head);
  remote.Write(sizeof head, list.data(), list.size() * sizeof(wchar_t));
  // The window reads the block while it handles the drop, after this probe has ended: the block
  // stays with the program.
  PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote.Leave()), 0);
}

}  // namespace probe
