#pragma once
// The reader for Media Descriptor images.
#include "mounting/descriptor.h"

int ReadMdsImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                 wchar_t* errorText);
