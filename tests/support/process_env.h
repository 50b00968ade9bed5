#pragma once
// Running a command line from a test, and setting an environment variable for one scope.
#include <string>

// Runs a command line through the shell; returns its exit status (-1 when it did not exit) and,
// when asked, what it printed on stdout and stderr.
int RunCommand(const std::string& command, std::string* output = nullptr);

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
