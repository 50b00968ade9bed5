#pragma once
// The program's start: process-wide state, the command line, one interactive copy, the driver
// version check, then the interactive copy itself.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kProgramVersion = "1.7.3";
inline constexpr std::uint32_t kProcessorArchitecture = 9;  // PROCESSOR_ARCHITECTURE_AMD64

// The wide caption, widened character by character from its ASCII form.
const std::wstring& Caption();
// Set when no driver adapter answered at start-up.
bool DriverMissingAtStart();

// Runs the program with its arguments (without its name) and returns the exit code.
int RunProgram(const std::vector<std::wstring>& args);
