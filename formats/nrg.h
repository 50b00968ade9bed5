#pragma once
// The reader for Nero images.
#include "mounting/descriptor.h"

int ReadNrgImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                 wchar_t* errorText);
