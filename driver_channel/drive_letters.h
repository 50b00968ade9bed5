#pragma once
// Tying drive letters to the driver's drive numbers: a virtual drive is a CD/DVD drive whose
// own device answers the driver's Identify, and its number is the target id of its address.
#include <cstdint>

#include "platform/types.h"

inline constexpr std::size_t kDriveLetterTableSize = 26;

// The open device of the drive with this (upper-case) letter and its drive number, or the
// invalid handle when the letter is not one of the driver's drives. The caller closes it.
platform::Handle MapDriveLetter(wchar_t letter, std::uint32_t* driveNumber);

// Fills table[drive number] with the letter of each virtual drive (the caller zero-fills it);
// returns how many virtual drives have a letter. Linux has no letters for them: 0.
int ListDriveLetters(std::uint8_t* table26);
