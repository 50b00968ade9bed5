// Corvanth Portable: mounts disc images into virtual drives.
#include "app/startup.h"
#include "platform/startup.h"

int main(int argc, char** argv) { return RunProgram(platform::ProgramArguments(argc, argv)); }
