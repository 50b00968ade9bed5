#include "platform/system_error.h"

#include "platform/errors.h"
#include "platform/format.h"

namespace platform {

// The texts Windows gives for the codes this layer reports.
std::wstring SystemErrorText(std::uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS: return L"The operation completed successfully.\r\n";
    case ERROR_INVALID_FUNCTION: return L"Incorrect function.\r\n";
    case ERROR_FILE_NOT_FOUND: return L"The system cannot find the file specified.\r\n";
    case ERROR_PATH_NOT_FOUND: return L"The system cannot find the path specified.\r\n";
    case ERROR_TOO_MANY_OPEN_FILES: return L"The system cannot open the file.\r\n";
    case ERROR_ACCESS_DENIED: return L"Access is denied.\r\n";
    case ERROR_INVALID_HANDLE: return L"The handle is invalid.\r\n";
    case ERROR_NOT_ENOUGH_MEMORY:
      return L"Not enough memory resources are available to process this command.\r\n";
    case ERROR_WRITE_PROTECT: return L"The media is write protected.\r\n";
    case ERROR_READ_FAULT: return L"The system cannot read from the specified device.\r\n";
    case ERROR_SHARING_VIOLATION:
      return L"The process cannot access the file because it is being used by another "
             L"process.\r\n";
    case ERROR_HANDLE_EOF: return L"Reached the end of the file.\r\n";
    case ERROR_NOT_SUPPORTED: return L"The request is not supported.\r\n";
    case ERROR_INVALID_PARAMETER: return L"The parameter is incorrect.\r\n";
    case ERROR_INSUFFICIENT_BUFFER:
      return L"The data area passed to a system call is too small.\r\n";
    case ERROR_INVALID_NAME:
      return L"The filename, directory name, or volume label syntax is incorrect.\r\n";
    case ERROR_NEGATIVE_SEEK:
      return L"An attempt was made to move the file pointer before the beginning of the "
             L"file.\r\n";
    case ERROR_FILENAME_EXCED_RANGE: return L"The filename or extension is too long.\r\n";
    case ERROR_IO_DEVICE:
      return L"The request could not be performed because of an I/O device error.\r\n";
    case ERROR_CANCELLED: return L"The operation was canceled by the user.\r\n";
    default: return FormatText(L"Unknown error %u.\r\n", {code});
  }
}

}  // namespace platform
