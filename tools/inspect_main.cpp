// corvanth-inspect: looks at images and drives from the command line, one sub-command each.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inspect/commands.h"

namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

int Usage() {
  std::fprintf(stderr, "usage: corvanth-inspect COMMAND [ARGS]\n");
  for (const auto& c : Registry()) std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
  return 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFunction run) {
  Registry().push_back({name, usage, run});
}

const std::vector<Command>& RegisteredCommands() { return Registry(); }

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const auto& c : Registry())
    if (std::strcmp(c.name, argv[1]) == 0)
      return c.run(std::vector<std::string>(argv + 2, argv + argc));
  return Usage();
}
