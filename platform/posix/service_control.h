#pragma once
// Starting and stopping the drive service by request (the program's -xi and -xu), and asking
// whether it runs without starting it.
#include <string>

namespace platform::posix {

// True when an adapter open would have to start the service: it is the way to the driver here
// and no service answers on its socket.
bool DriverServiceWouldStart();

// Starts the service (with its drive view) unless one answers already, and waits until it
// answers. False with the reason when it did not.
bool StartDriverService(std::string* why);

// Asks the service to end and waits until it is gone and its drive view is unmounted. True
// when none runs afterwards (also when none ran); false with the reason otherwise.
bool StopDriverService(std::string* why);

}  // namespace platform::posix
