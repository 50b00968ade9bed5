#pragma once
// The sub-commands of corvanth-inspect. Each command file registers its own commands with a
// static CommandRegistration, so adding a command touches no other file.
#include <string>
#include <vector>

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandRegistration {
  CommandRegistration(const char* name, const char* usage, CommandFunction run);
};

struct Command {
  const char* name;
  const char* usage;
  CommandFunction run;
};

const std::vector<Command>& RegisteredCommands();
