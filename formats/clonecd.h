#pragma once
// The reader for CloneCD images.
#include "mounting/descriptor.h"

int ReadCloneCdImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                     wchar_t* errorText);
