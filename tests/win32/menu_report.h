#pragma once
// Where the menu agent leaves its report for the probe: a named block of shared memory holding
// the report as one zero-terminated UTF-16 text, and an event set once it is written.
namespace menu_report {

inline constexpr wchar_t kMemoryName[] = L"Local\\CorvanthMenuReport";
inline constexpr wchar_t kReadyName[] = L"Local\\CorvanthMenuReportReady";
inline constexpr unsigned long kBytes = 64 * 1024;

}  // namespace menu_report
