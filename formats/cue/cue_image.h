#pragma once
// The reader for cue sheets.
#include "mounting/descriptor.h"

int AssembleCueImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                     wchar_t* errorText);
