#pragma once
// Fixture writers for the image formats that no Linux tool writes.
#include <string>

#include "mkimage/disc.h"

namespace mkimage {

struct CcdOptions {
  int version = 3;
  bool subChannel = false;
  bool cdText = false;
};
// base.ccd, base.img and (with subChannel) base.sub.
void WriteCcd(const Disc& disc, const std::string& base, const CcdOptions& options);

struct MdsOptions {
  bool dvd = false;
  int sectorSize = 2352;       // 2352, 2448 (with sub-channel) or 2048 (DVD)
  std::string name = "*.mdf";  // as stored; "*" names the data file after the .mds
  bool utf16 = false;
};
// base.mds and its data file.
void WriteMds(const Disc& disc, const std::string& base, const MdsOptions& options);

struct NrgOptions {
  int footer = 2;
  bool cues = false;      // CUES (BCD times) instead of CUEX
  bool daoi = false;      // DAOI (32-bit offsets) instead of DAOX
  bool data2048 = false;  // data tracks stored as 2048-byte sectors
  bool xa = false;        // data tracks as Mode 2 Form 1 (2336 bytes, or 2048 with data2048)
  bool tao = false;       // track-at-once: ETNF (footer 1) or ETN2 (footer 2), no stored pre-gap
  bool cdText = false;
  int mediaType = 1;  // -1: no MTYP chunk
};
void WriteNrg(const Disc& disc, const std::string& path, const NrgOptions& options);

struct IszOptions {
  int sectorSize = 2048;
  unsigned chunkSize = 0x8000;
  std::string methods = "zlib";  // cycled over the chunks that are not all zeros
};
void WriteIsz(const std::string& source, const std::string& path, const IszOptions& options);

}  // namespace mkimage
