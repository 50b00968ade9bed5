// corvanth.exe with the stand-in driver in its own process, for the Wine checks: the program's
// device requests reach the stand-in adapter instead of a kernel driver, so the main window can
// be driven with drives where none is installed. The driver lives as long as the program: every
// start has one drive and no media. The hide setting is kept where the driver keeps it, in its
// service key, which the window reads.
#include "app/startup.h"
#include "driver_channel/control.h"
#include "platform/registry.h"
#include "platform/startup.h"
#include "vdrive/in_process.h"
#include "vdrive/virtual_adapter.h"

int main(int argc, char** argv) {
  VirtualAdapter adapter;
  adapter.RestoreSettings(1, ReadHideDrivesSetting() != 0);
  adapter.onSettingsChanged = [](std::uint32_t, bool hideDrives) {
    platform::RegistryWriteU32(platform::RegistryRoot::LocalMachine,
                               L"SYSTEM\\CurrentControlSet\\services\\corvanth", L"HideDrives",
                               hideDrives ? 1 : 0);
  };
  // Not port 0: the program finds its adapter by the name's target, not by its number.
  const InProcessAdapter served(adapter, 2);
  return RunProgram(platform::ProgramArguments(argc, argv));
}
