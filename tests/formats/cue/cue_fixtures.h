#pragma once
// Fixtures for cue image tests: raw sectors, sparse data files, PCM WAVE files made by sox,
// and the reader run the way the dispatch runs it.
#include <cstdint>
#include <string>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

// A 2352-byte sector with the sync pattern and the given mode byte (15) and submode (18).
std::string RawSector(std::uint8_t mode, std::uint8_t submode = 0);

// A file of size bytes (sparse zeros) with head written at its start.
std::string WriteSized(const TempDir& dir, const std::string& name, std::uint64_t size,
                       const std::string& head = {});
// Writes data at offset of an existing file.
void WriteAt(const std::string& path, std::uint64_t offset, const std::string& data);

// A WAVE file made by sox: seconds of a sine tone at the given format, with the canonical
// 44-byte header.
std::string MakeWave(const TempDir& dir, const std::string& name, int channels, int rate, int bits,
                     double seconds);

struct Assembled {
  ReadResult result = ReadResult::kFailed;
  MountDescriptor descriptor;
  std::wstring errorText;
  Assembled() = default;
  Assembled(const Assembled&) = delete;
  Assembled& operator=(const Assembled&) = delete;
  ~Assembled();  // releases a successful description
};

// Presets the descriptor as the dispatch does and runs the cue reader on the sheet.
void Assemble(const std::string& sheetPath, Assembled* out);

// Open file descriptors of this process: a reader that fails must not leave one behind.
int OpenFileCount();
