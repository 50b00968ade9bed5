#pragma once
// The reader for cue sheets: parses the sheet, finds and opens the one data file it names
// (beside the sheet), and describes it: a BINARY file by its tracks, an audio file by the PCM
// check or a compressed-audio builder.
#include <cstdio>
#include <string>

#include "formats/cue/cue_sheet.h"
#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/types.h"

// ReadCueSheet as the assembly uses it: a report is shown in an error box (no owner, the
// system's caption "Error").
bool ParseCueSheet(CueSheet* sheet, std::FILE* stream);

ReadResult AssembleCueImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                            wchar_t* reason);

// Opens the sheet's data file: fileName in the sheet's folder (sheetFolder ends with its
// separator; a backslash in the name separates folders too), or the one name there that
// differs from it only in letter case, else the sheet's own base name with the extension of
// that name, then with bin, img, wav, flac, ape, m4a, wv and tta. On success *dataPath is the
// path opened; on failure reason names every name tried and the system's last reason.
platform::Handle OpenCueDataFile(const std::wstring& sheetPath, const std::wstring& sheetFolder,
                                 const std::wstring& fileName, std::wstring* dataPath,
                                 wchar_t* reason);
