#include "formats/cue/cue_image.h"

#include <cwchar>

#include "mounting/dispatch.h"

// Interim: this reader is being written; until then the format is refused with a reason.
int AssembleCueImage(MountDescriptor* /*descriptor*/, const wchar_t* /*path*/,
                     void* /*passThrough*/, wchar_t* errorText) {
  std::wcsncpy(errorText, L"Reading cue sheets is not built yet.", kErrorTextSize - 1);
  return 0;
}
