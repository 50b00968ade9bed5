#pragma once
// What a virtual drive holds once an image is mounted: the driver's own copy of the
// descriptor, its tables and its files. Nothing here points back into the mounting process.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mounting/cd_geometry.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/types.h"
#include "vdrive/audio_source.h"
#include "vdrive/caller.h"
#include "vdrive/isz_chunks.h"

class Medium {
 public:
  Medium() = default;
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;
  ~Medium();

  // Copies everything a mount descriptor names out of the caller. Refuses a descriptor whose
  // values are impossible (why says which) rather than trusting it.
  static std::unique_ptr<Medium> CopyFrom(const std::uint8_t* descriptor112, CallerProcess& caller,
                                          std::string* why);

  // The descriptor as received; its pointer fields refer to the caller and are not used.
  const MountDescriptor& Descriptor() const { return descriptor_; }
  std::uint32_t SectorCount() const { return descriptor_.sectorCount; }
  const std::vector<Extent>& Extents() const { return extents_; }
  const std::vector<std::uint8_t>& RawToc() const { return rawToc_; }
  const std::vector<std::uint8_t>& CdText() const { return cdText_; }
  const std::vector<std::uint8_t>& FormatTable() const { return formatTable_; }
  platform::Handle ImageFile() const { return imageFile_; }
  platform::Handle SubChannelFile() const { return subChannelFile_; }

  // A number of its own for every medium the driver has held: a medium put in again is a new
  // one. Whatever keeps what it read of a medium keeps it only while this stays the same.
  std::uint64_t Serial() const { return serial_; }
  // True where every sector is decoded from compressed audio.
  bool DecodesAudio() const { return audio_ != nullptr; }

  // The 2048 bytes of user data of a data sector; false for audio, Mode 2 Form 2 sectors (their
  // user data is 2324 bytes), gaps and sectors past the end.
  bool ReadUserData(std::uint32_t lba, std::uint8_t* out2048) const;
  // The user data of up to count sectors from lba on, as ReadUserData gives them one by one,
  // read from the image in as few reads as its layout allows. Returns how many sectors it read:
  // it stops before the first sector that it cannot give with the others (another extent, a
  // sector without user data, a failed read), which the caller reads alone to learn why.
  std::uint32_t ReadUserDataRun(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) const;
  // True for a Mode 2 sector of Form 2, by its stored sub-header or else by its track's mode.
  bool IsForm2Sector(std::uint32_t lba) const;
  // True for a sector of audio: in an audio track, decoded from compressed audio, or a raw
  // sector without the sync pattern of data.
  bool IsAudioSector(std::uint32_t lba) const;
  // The whole 2352-byte sector as stored; false where the image does not store it.
  bool ReadRawSector(std::uint32_t lba, std::uint8_t* out2352) const;
  // Up to count sectors as ReadRawSector gives them, in as few reads as the layout allows;
  // how many it read, stopping as ReadUserDataRun does.
  std::uint32_t ReadRawSectorRun(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) const;
  // True where the image holds the sector's bytes in some form (every sector of a plain image
  // or of decoded audio; the sectors of an extent that stores them): a failed read of such a
  // sector is a fault of the image file, not a gap of the disc.
  bool StoresSector(std::uint32_t lba) const;
  // The whole 2352-byte sector: as stored, or built from the user data of a Mode 1 or Mode 2
  // Form 1 sector or the 2336 bytes of a Mode 2 sector where the image stores only those.
  bool ReadWholeSector(std::uint32_t lba, std::uint8_t* out2352) const;

 private:
  const Extent* ExtentOf(std::uint32_t lba) const;
  bool ReadStored(std::uint64_t offset, std::uint8_t* out, std::uint32_t size) const;
  // Sectors of size bytes from offset, stride apart in the image, into out (size apart).
  std::uint32_t ReadStoredRun(std::uint64_t offset, std::uint32_t stride, std::uint32_t skip,
                              std::uint32_t size, std::uint32_t count, std::uint8_t* out) const;

  MountDescriptor descriptor_;
  std::uint64_t serial_ = 0;
  platform::Handle imageFile_ = 0;
  platform::Handle subChannelFile_ = 0;
  std::vector<Extent> extents_;
  std::vector<std::uint8_t> rawToc_;
  std::vector<std::uint8_t> cdText_;
  std::vector<std::uint8_t> formatTable_;
  std::unique_ptr<IszChunks> isz_;      // ISZ images: the chunks behind the sectors
  std::unique_ptr<AudioSource> audio_;  // compressed audio: decoded through the seek table
};
