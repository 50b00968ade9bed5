#pragma once
// Finding the driver's SCSI adapter among the adapters of the system and opening it for control
// requests. Every action that talks to the driver opens the adapter here and closes it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

inline constexpr std::uint32_t kDosDeviceBlockChars = 65535;

// Opens a device for generic read, sharing read and write; when that fails, once more sharing
// read only.
platform::Handle OpenDevice(const std::wstring& path);

// The adapter "\\.\Scsi<port>:" when it answers Identify and QueryLayout; the invalid handle
// otherwise.
platform::Handle OpenAdapterPort(unsigned port);

// The driver's adapter: the remembered port first, then a scan of the DOS-device names. The
// invalid handle when no adapter of the driver answers. The caller closes the handle.
platform::Handle OpenAdapter();

// The port found last (-1 for none): only a hint, tried first and forgotten when it fails.
int RememberedAdapterPort();
void ForgetAdapterPort();

struct HeapBlockDeleter {
  void operator()(wchar_t* block) const;
};
using DosDeviceList = std::unique_ptr<wchar_t[], HeapBlockDeleter>;

// Every DOS device name as one multi-string, or null.
DosDeviceList ListDosDevices();

// The port of a DOS device name that is the link of a storport adapter or of the driver's own
// adapter, or -1.
int AdapterPortOf(const wchar_t* name);
