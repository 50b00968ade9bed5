// corvanth.exe with the stand-in driver in its own process, for the Wine checks: the program's
// device requests reach the stand-in adapter instead of a kernel driver, so the main window can
// be driven with drives where none is installed. The driver lives as long as the program: every
// start has one drive and no media. The hide setting is kept where the driver keeps it, in its
// service key, which the window reads.
//
// With CORVANTH_STAND_IN_SETUP="MILLISECONDS EXITCODE RECORD" in the environment the program
// stands in for the driver setup instead, so that the window's wait for its elevated copy can be
// watched: the program starts without a driver, and the copy that the window starts with a
// driver switch (-XI:<window>, -XU) writes that switch to the file RECORD, waits the given time
// and ends with the given exit code, touching nothing else.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <thread>

#include "app/startup.h"
#include "driver_channel/control.h"
#include "platform/registry.h"
#include "platform/startup.h"
#include "vdrive/in_process.h"
#include "vdrive/virtual_adapter.h"

namespace {

struct SetupPlan {
  unsigned long milliseconds = 0;
  int exitCode = 0;
  std::wstring record;
};

// The plan of CORVANTH_STAND_IN_SETUP; false when it is not set.
bool ReadSetupPlan(SetupPlan* plan) {
  const wchar_t* text = _wgetenv(L"CORVANTH_STAND_IN_SETUP");
  int recordAt = 0;
  if (!text ||
      std::swscanf(text, L"%lu %d %n", &plan->milliseconds, &plan->exitCode, &recordAt) != 2)
    return false;
  plan->record = text + recordAt;
  return !plan->record.empty();
}

bool IsDriverSwitch(const std::vector<std::wstring>& args) {
  return !args.empty() && args[0].size() >= 3 && (args[0][0] == L'-' || args[0][0] == L'/') &&
         (args[0][1] == L'x' || args[0][1] == L'X');
}

// The stand-in for the elevated copy: it records how it was started, takes its time and ends
// as the plan says.
int StandInForSetup(const std::wstring& driverSwitch, const SetupPlan& plan) {
  if (FILE* record = _wfopen(plan.record.c_str(), L"w")) {
    std::fprintf(record, "%ls\n", driverSwitch.c_str());
    std::fclose(record);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(plan.milliseconds));
  return plan.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = platform::ProgramArguments(argc, argv);
  SetupPlan plan;
  const bool standInSetup = ReadSetupPlan(&plan);
  if (standInSetup && IsDriverSwitch(args)) return StandInForSetup(args[0], plan);
  VirtualAdapter adapter;
  adapter.RestoreSettings(1, ReadHideDrivesSetting() != 0);
  adapter.onSettingsChanged = [](std::uint32_t, bool hideDrives) {
    platform::RegistryWriteU32(platform::RegistryRoot::LocalMachine,
                               L"SYSTEM\\CurrentControlSet\\services\\corvanth", L"HideDrives",
                               hideDrives ? 1 : 0);
  };
  // Not port 0: the program finds its adapter by the name's target, not by its number.
  std::unique_ptr<InProcessAdapter> served;
  if (!standInSetup) served = std::make_unique<InProcessAdapter>(adapter, 2);
  return RunProgram(args);
}
