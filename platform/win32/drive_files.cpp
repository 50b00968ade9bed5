#include "platform/drive_files.h"

namespace platform {

// The Windows driver shows its drives as drives; there is no folder of files beside them.
std::wstring DriveFilesFolder() { return {}; }

}  // namespace platform
