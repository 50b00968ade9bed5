// Corvanth Portable: mounts disc images into virtual drives.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Corvanth Portable 1.7.3\n");
  std::printf(
      "The command line (mount, unmount, drive list) is not built yet; the image "
      "readers and the virtual-drive driver are under construction.\n");
  return 0;
}
