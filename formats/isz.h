#pragma once
// The reader for ISZ images.
#include "mounting/descriptor.h"

int ReadIszImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                 wchar_t* errorText);
