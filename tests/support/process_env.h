#pragma once
// Running a command line from a test, and setting an environment variable for one scope.
#include <sys/types.h>

#include <string>

// Runs a command line through the shell and returns its exit status (-1 when it did not exit).
// Without output, what it prints goes where the test's own output goes; with output, its stdout
// and stderr are caught there instead.
int RunCommand(const std::string& command, std::string* output = nullptr);

// True when a program of that name is on the PATH.
bool HaveTool(const std::string& name);

// A path in single quotes, for a command line.
std::string Quote(const std::string& path);

// True when the process has ended: reaped here, gone, or a zombie. The services that the tests
// start leave their starter behind; a test process that takes them in (as a subreaper) reaps
// them here.
bool ProcessGone(pid_t pid);

// Sets an environment variable and puts back what was there when it goes.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};
