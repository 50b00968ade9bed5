#pragma once
// Message boxes. On Linux they are text on stderr, prefixed by the caption.
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_TOPMOST = 0x40000;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// MessageBoxW with no owner window.
int MessageBoxW(const std::wstring& text, const std::wstring& caption, std::uint32_t flags);
// MessageBoxA with no owner window.
int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t flags);

}  // namespace platform
