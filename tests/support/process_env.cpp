#include "support/process_env.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

int RunCommand(const std::string& command, std::string* output) {
  if (!output) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char chunk[512];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  const int status = ::pclose(pipe);
  *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

EnvVar::EnvVar(const char* name, const std::string& value) : name_(name) {
  if (const char* old = ::getenv(name)) {
    old_ = old;
    had_ = true;
  }
  ::setenv(name, value.c_str(), 1);
}

EnvVar::~EnvVar() {
  if (had_) {
    ::setenv(name_, old_.c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

bool ProcessGone(pid_t pid) {
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return stat >> pidText >> name >> state && state == "Z";
}
