#pragma once
// Whole files read and written in one go, for fixtures and for comparing what a tool wrote.
#include <cstdint>
#include <string>
#include <vector>

// Every byte of the file; empty when it cannot be read.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// The same bytes as a string, for tests that build and compare their images as text.
std::string ReadWholeText(const std::string& path);
// Writes the file anew, making the folders above it first.
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
