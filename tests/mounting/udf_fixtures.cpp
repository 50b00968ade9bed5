#include "mounting/udf_fixtures.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/text.h"

namespace udftest {

std::string Pattern(std::size_t size, std::uint8_t seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i / 2048) * 7 + (i % 251) + seed);
  return s;
}

void MakeDvdVideoFolder(const std::string& folder, std::uint8_t marker, std::size_t ifoSize) {
  std::string ifo = Pattern(ifoSize, 3);
  const std::string magic = "DVDVIDEO-VMG";
  ifo.replace(0, std::min(magic.size(), ifo.size()), magic.substr(0, ifo.size()));
  if (ifo.size() > 23) ifo[23] = static_cast<char>(marker);
  std::filesystem::create_directories(folder + "/VIDEO_TS");
  std::filesystem::create_directories(folder + "/AUDIO_TS");
  std::ofstream(folder + "/VIDEO_TS/VIDEO_TS.IFO", std::ios::binary) << ifo;
  std::ofstream(folder + "/VIDEO_TS/VTS_01_0.IFO", std::ios::binary)
      << "DVDVIDEO-VTS" << Pattern(6000, 9);
}

Bytes RawCopy(const Bytes& image, bool mode2) {
  const std::size_t sectors = image.size() / 2048;
  Bytes raw(sectors * 2352, 0);
  for (std::size_t n = 0; n < sectors; ++n) {
    std::uint8_t* s = raw.data() + n * 2352;
    s[0] = 0x00;
    for (int i = 1; i < 11; ++i) s[i] = 0xFF;
    s[11] = 0x00;
    const std::size_t lba = n + 150;
    auto bcd = [](std::size_t v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); };
    s[12] = bcd(lba / 4500);
    s[13] = bcd(lba / 75 % 60);
    s[14] = bcd(lba % 75);
    s[15] = mode2 ? 2 : 1;
    std::size_t user = 16;
    if (mode2) {
      s[18] = s[22] = 0x08;  // data, Form 1
      user = 24;
    }
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(n * 2048),
              image.begin() + static_cast<std::ptrdiff_t>(n * 2048 + 2048), s + user);
  }
  return raw;
}

void AddBluRayFolders(udfwriter::Entry& root, std::size_t streamBytes) {
  udfwriter::Entry* bdmv = root.Dir("BDMV");
  bdmv->Dir("STREAM")->File("00000.m2ts", Pattern(streamBytes, 1));
  bdmv->File("index.bdmv", "INDX0200");
  root.Dir("CERTIFICATE");
}

std::optional<std::string> RunWithin(int seconds, const std::function<std::string()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(channel[0]);
    const std::string answer = work();
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = write(channel[1], answer.data() + done, answer.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string answer;
  bool finished = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!finished) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{channel[0], POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else {
      finished = true;  // the child closed its end
    }
  }
  close(channel[0]);
  if (!finished) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

OpenImage::OpenImage(const std::string& path)
    : handle_(platform::OpenFileForRead(platform::FromUtf8(path))) {}

OpenImage::~OpenImage() { platform::CloseHandle(handle_); }

}  // namespace udftest
