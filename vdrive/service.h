#pragma once
// The driver service: the stand-in adapter run as a per-user process on Linux, reached by the
// posix layer over a Unix socket in the user's runtime folder. It keeps its drives while it
// runs; the drive count and the hide setting survive it in a state file of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct ServiceSettings {
  std::uint32_t driveCount = 1;
  bool hideDrives = false;
};

// $XDG_CONFIG_HOME/corvanth/vdrive.state (or ~/.config/corvanth/vdrive.state).
std::string ServiceStatePath();
// The saved settings, or the defaults when there are none or they cannot be read.
ServiceSettings LoadServiceSettings(const std::string& path);
// Written whole and renamed into place: a crash leaves the old or the new settings.
bool SaveServiceSettings(const std::string& path, const ServiceSettings& settings);

class VirtualAdapter;

// Answers the requests of one connected client on the adapter until the client goes away. The
// caller has checked who the client is.
void ServeClient(VirtualAdapter& adapter, int fd);

// Serves until SIGTERM or SIGINT. readyFd (or -1) gets the byte '1' once clients can connect
// (also when another service already serves this user, in which case this one leaves at once)
// and is closed. 0 after a clean stop or when another service serves; 1 when the socket folder
// is refused or the socket cannot be made.
// startView, when given, is called once the service owns its folder, with the adapter and the
// folder; what it returns is kept until the service stops (null: the service goes on without).
using ServiceViewStarter =
    std::function<std::shared_ptr<void>(VirtualAdapter& adapter, const std::string& folder)>;
int RunDriverService(int readyFd, const ServiceViewStarter& startView = {});
