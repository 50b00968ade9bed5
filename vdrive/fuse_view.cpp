#define FUSE_USE_VERSION 31
#include "vdrive/fuse_view.h"

#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/posix/mount_points.h"
#include "vdrive/disc_sheet.h"
#include "vdrive/disc_toc.h"
#include "vdrive/scsi.h"
#include "vdrive/virtual_adapter.h"

extern char** environ;

namespace {

constexpr std::uint32_t kWaveHeaderSize = 44;
constexpr int kWakeSignal = SIGUSR1;

// --- What a medium shows --------------------------------------------------------------------

struct AudioTrack {
  std::uint32_t number = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;  // sectors
};

struct Layout {
  std::uint64_t dataSectors = 0;  // disc.iso holds sectors 0 .. dataSectors - 1
  std::vector<AudioTrack> tracks;
};

// Where the stored run of sectors that holds lba ends: a track stored apart from the next one
// (a cue sheet's track before the next one's INDEX 00 or PREGAP) ends there.
std::uint32_t StoredRunEnd(const Medium& medium, std::uint32_t lba) {
  for (const Extent& e : medium.Extents())
    if (lba >= e.firstSector && lba < e.endSector) return e.endSector;
  return 0xFFFFFFFF;
}

// Tracks start at the TOC's track points and end at the next track, at the lead-out of their
// session or at the end of their stored run, whichever comes first; nothing reaches past the
// medium's last sector.
Layout LayoutOf(const Medium& medium) {
  Layout layout;
  const std::uint32_t sectors = medium.SectorCount();
  if (medium.RawToc().empty()) {
    // Without a table the sectors are data unless the medium says they are audio: decoded
    // audio, or extents that are all audio (a disc of nothing but audio has no disc.iso).
    const std::uint8_t kind = medium.Descriptor().imageKind;
    const bool decoded = kind >= kImageFlac && kind <= kImageAlac;
    const auto& extents = medium.Extents();
    const bool someData =
        extents.empty() || std::any_of(extents.begin(), extents.end(), [](const Extent& e) {
          return e.bytesPerSector != 0 && e.mode != kModeNoSync && e.mode != kModeAudio;
        });
    layout.dataSectors = decoded || !someData ? 0 : sectors;
    return layout;
  }
  const DiscToc toc = ReadDiscToc(medium);
  const auto& points = toc.points;
  const auto clamp = [sectors](std::int64_t lba) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(lba, 0, sectors));
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint32_t start = clamp(points[i].lba);
    std::uint32_t end = sectors;
    if (i + 1 < points.size()) end = std::min(end, clamp(points[i + 1].lba));
    for (const auto& [session, at] : toc.leadOuts)
      if (session == points[i].session && clamp(at) > start) end = std::min(end, clamp(at));
    end = std::min(end, StoredRunEnd(medium, start));
    end = std::max(end, start);
    if (points[i].control & 0x04)
      layout.dataSectors = std::max<std::uint64_t>(layout.dataSectors, end);
    else if (end > start)
      layout.tracks.push_back({points[i].number, start, end - start});
  }
  std::sort(layout.tracks.begin(), layout.tracks.end(),
            [](const AudioTrack& a, const AudioTrack& b) { return a.number < b.number; });
  return layout;
}

void PutWaveHeader(std::uint8_t* h, std::uint64_t dataBytes) {
  const auto data =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
  std::memcpy(h, "RIFF", 4);
  bytes::PutLe32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  bytes::PutLe32(h + 16, 16);
  bytes::PutLe16(h + 20, 1);  // PCM
  bytes::PutLe16(h + 22, 2);
  bytes::PutLe32(h + 24, 44100);
  bytes::PutLe32(h + 28, 44100 * 4);
  bytes::PutLe16(h + 32, 4);
  bytes::PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  bytes::PutLe32(h + 40, data);
}

// --- Paths ----------------------------------------------------------------------------------

// The view: drives/N for every drive, whose entries are links into media/S, the folder of the
// medium the drive holds (S its serial number). A medium's files have paths of their own, so
// what the kernel keeps of one medium's file in memory never stands for another's, and a file
// held open over a medium that has left its drive reads that medium to the end.
enum class Kind {
  None,
  Root,
  Drives,
  Drive,
  Link,
  Media,
  Disc,
  Tracks,
  Iso,
  Track,
  Toc,
  CdText,
  Bin,
  Cue,
  TocText
};

constexpr char kBinName[] = "disc.bin";

struct Node {
  Kind kind = Kind::None;
  std::shared_ptr<const Medium> medium;
  Layout layout;
  std::uint32_t track = 0;  // index into layout.tracks
  std::string text;  // disc.cue and toc.txt, made when the name is looked up; a link's target
  // disc.bin is read through a drive of its own (made when the file is opened), so that the
  // view takes nothing of the real drive's state: no unit attention, no sense.
  std::shared_ptr<ScsiDrive> drive;

  bool IsFolder() const {
    return kind == Kind::Root || kind == Kind::Drives || kind == Kind::Drive ||
           kind == Kind::Media || kind == Kind::Disc || kind == Kind::Tracks;
  }
  std::uint64_t Size() const {
    switch (kind) {
      case Kind::Iso: return layout.dataSectors * kUserDataSize;
      case Kind::Track:
        return kWaveHeaderSize + std::uint64_t{layout.tracks[track].length} * kRawSectorSize;
      case Kind::Toc: return medium->RawToc().size();
      case Kind::CdText: return medium->CdText().size();
      case Kind::Bin: return std::uint64_t{medium->SectorCount()} * kRawSectorSize;
      case Kind::Cue:
      case Kind::TocText:
      case Kind::Link: return text.size();
      default: return 0;
    }
  }
};

std::string TrackName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%02u.wav", number);
  return name;
}

std::vector<std::string> SplitPath(const char* path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// A number written the way drives and media are numbered: digits, no leading zero, at most
// maxDigits of them.
bool ParseNumber(const std::string& text, std::size_t maxDigits, std::uint64_t* number) {
  if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *number = value;
  return true;
}

bool ParseDrive(const std::string& text, std::uint32_t* drive) {
  std::uint64_t value = 0;
  if (!ParseNumber(text, 2, &value)) return false;
  *drive = static_cast<std::uint32_t>(value);
  return true;
}

// The names in a medium's folder.
std::vector<std::string> MediumNames(const Medium& medium, const Layout& layout) {
  std::vector<std::string> names;
  if (layout.dataSectors > 0) names.push_back("disc.iso");
  if (!layout.tracks.empty()) names.push_back("tracks");
  if (!medium.RawToc().empty()) names.push_back("toc.bin");
  if (!medium.CdText().empty()) names.push_back("cdtext.bin");
  if (ShowsWholeDisc(medium)) names.insert(names.end(), {kBinName, "disc.cue", "toc.txt"});
  return names;
}

// A name in a medium's folder (parts: the name, and a track's name inside tracks).
Node ResolveInMedium(Node node, const std::vector<std::string>& parts) {
  const std::string& name = parts[0];
  if (parts.size() == 1) {
    const auto names = MediumNames(*node.medium, node.layout);
    if (std::find(names.begin(), names.end(), name) == names.end()) return Node{};
    if (name == "disc.iso") node.kind = Kind::Iso;
    if (name == "tracks") node.kind = Kind::Tracks;
    if (name == "toc.bin") node.kind = Kind::Toc;
    if (name == "cdtext.bin") node.kind = Kind::CdText;
    if (name == kBinName) node.kind = Kind::Bin;
    if (name == "disc.cue") node.kind = Kind::Cue, node.text = DiscCueSheet(*node.medium, kBinName);
    if (name == "toc.txt") node.kind = Kind::TocText, node.text = DiscTocText(*node.medium);
    return node;
  }
  if (name != "tracks" || parts.size() != 2) return Node{};
  for (std::uint32_t i = 0; i < node.layout.tracks.size(); ++i)
    if (TrackName(node.layout.tracks[i].number) == parts[1]) {
      node.kind = Kind::Track;
      node.track = i;
      return node;
    }
  return Node{};
}

Node Resolve(const VirtualAdapter& adapter, const char* path) {
  Node node;
  const auto parts = SplitPath(path);
  if (parts.empty()) return node.kind = Kind::Root, node;
  if (parts[0] == "drives") {
    if (parts.size() == 1) return node.kind = Kind::Drives, node;
    std::uint32_t drive = 0;
    if (!ParseDrive(parts[1], &drive) || drive >= adapter.DriveCount()) return node;
    node.medium = adapter.MediumIn(drive);
    if (parts.size() == 2) return node.kind = Kind::Drive, node;
    if (!node.medium || parts.size() != 3) return Node{};
    node.layout = LayoutOf(*node.medium);
    const auto names = MediumNames(*node.medium, node.layout);
    if (std::find(names.begin(), names.end(), parts[2]) == names.end()) return Node{};
    node.kind = Kind::Link;
    node.text = "../../media/" + std::to_string(node.medium->Serial()) + "/" + parts[2];
    return node;
  }
  if (parts[0] != "media") return node;
  if (parts.size() == 1) return node.kind = Kind::Media, node;
  std::uint64_t serial = 0;
  if (!ParseNumber(parts[1], 19, &serial)) return node;
  for (std::uint32_t d = 0; d < adapter.DriveCount() && !node.medium; ++d)
    if (auto medium = adapter.MediumIn(d); medium && medium->Serial() == serial)
      node.medium = std::move(medium);
  if (!node.medium) return node;
  node.layout = LayoutOf(*node.medium);
  if (parts.size() == 2) return node.kind = Kind::Disc, node;
  return ResolveInMedium(node, {parts.begin() + 2, parts.end()});
}

// --- Reading --------------------------------------------------------------------------------

// Whether the image holds the sector's bytes for the file: every sector of a track (a track
// ends where its stored run ends), and the data sectors of disc.iso. A failed read of such a
// sector is a fault of the image file (cut short or unreadable under its drive), which the
// reader must see; the other sectors of disc.iso (gaps, audio amid the data, Mode 2 Form 2
// sectors, whose user data is not 2048 bytes) read as zeros.
bool HoldsSector(const Node& node, std::uint32_t lba) {
  if (node.kind == Kind::Track) return true;
  const Medium& medium = *node.medium;
  if (medium.IsForm2Sector(lba)) return false;
  if (medium.Extents().empty()) return medium.Descriptor().sectorSize == kUserDataSize;
  for (const Extent& e : medium.Extents())
    if (lba >= e.firstSector && lba < e.endSector)
      return e.bytesPerSector != 0 && e.mode != kModeNoSync && e.mode != kModeAudio;
  return false;
}

// False when a sector that the image holds cannot be read. Whole sectors are read in runs,
// as many at a time as the image's layout allows; the sector that ends a run is read alone.
bool ReadSectors(const Node& node, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  const bool iso = node.kind == Kind::Iso;
  const Medium& medium = *node.medium;
  const std::uint32_t sectorSize = iso ? kUserDataSize : kRawSectorSize;
  const std::uint32_t first = iso ? 0 : node.layout.tracks[node.track].start;
  std::vector<std::uint8_t> sector(kRawSectorSize);
  while (size > 0) {
    const std::uint64_t index = offset / sectorSize;
    const std::uint32_t within = static_cast<std::uint32_t>(offset % sectorSize);
    const auto lba = static_cast<std::uint32_t>(first + index);
    if (within == 0 && size >= sectorSize) {
      const auto whole = static_cast<std::uint32_t>(
          std::min<std::size_t>(size / sectorSize, std::numeric_limits<std::uint32_t>::max()));
      const std::uint32_t got =
          iso ? medium.ReadUserDataRun(lba, whole, out) : medium.ReadRawSectorRun(lba, whole, out);
      const std::size_t bytes = std::size_t{got} * sectorSize;
      out += bytes;
      offset += bytes;
      size -= bytes;
      if (got != 0) continue;
    }
    const std::size_t take = std::min<std::size_t>(size, sectorSize - within);
    const bool ok =
        iso ? medium.ReadUserData(lba, sector.data()) : medium.ReadRawSector(lba, sector.data());
    if (ok)
      std::memcpy(out, sector.data() + within, take);
    else if (HoldsSector(node, lba))
      return false;
    else
      std::memset(out, 0, take);
    out += take;
    offset += take;
    size -= take;
  }
  return true;
}

// disc.bin: every sector as the drive answers READ CD for whole sectors of any type (stored raw
// sectors, Mode 1 and Mode 2 sectors made whole, decoded audio), many sectors a command. A
// sector that the image does not store (the gap between sessions) or cannot make whole (Form 2
// kept as 2048 bytes) reads as zeros; false when one that it stores cannot be read.
bool ReadDisc(const Node& node, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  const std::uint64_t first = offset / kRawSectorSize;
  const std::uint64_t end = (offset + size + kRawSectorSize - 1) / kRawSectorSize;
  std::vector<std::uint8_t> sectors((end - first) * kRawSectorSize);
  for (std::uint64_t lba = first; lba < end;) {
    const auto count = static_cast<std::uint32_t>(end - lba);
    std::uint8_t cdb[12] = {0xBE};  // READ CD, any sector type
    bytes::PutBe32(cdb + 2, static_cast<std::uint32_t>(lba));
    cdb[6] = static_cast<std::uint8_t>(count >> 16);
    cdb[7] = static_cast<std::uint8_t>(count >> 8);
    cdb[8] = static_cast<std::uint8_t>(count);
    cdb[9] = 0xF8;  // sync, headers, user data, EDC and ECC
    const ScsiReply reply =
        node.drive->Execute(node.medium, cdb, sizeof cdb, &sectors[(lba - first) * kRawSectorSize],
                            count * kRawSectorSize);
    lba += reply.dataLength / kRawSectorSize;
    if (reply.status == kStatusGood) break;
    if (reply.Sense() == kUnrecoveredReadError &&
        node.medium->StoresSector(static_cast<std::uint32_t>(lba)))
      return false;
    ++lba;  // the sector that failed stays zero
  }
  std::memcpy(out, sectors.data() + (offset - first * kRawSectorSize), size);
  return true;
}

// The bytes read, or -EIO.
int ReadNode(const Node& node, std::uint64_t offset, char* buffer, std::size_t size) {
  const std::uint64_t total = node.Size();
  if (offset >= total) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - offset));
  auto* out = reinterpret_cast<std::uint8_t*>(buffer);
  switch (node.kind) {
    case Kind::Toc:
    case Kind::CdText: {
      const auto& table = node.kind == Kind::Toc ? node.medium->RawToc() : node.medium->CdText();
      std::memcpy(out, table.data() + offset, size);
      return static_cast<int>(size);
    }
    case Kind::Cue:
    case Kind::TocText:
      std::memcpy(out, node.text.data() + offset, size);
      return static_cast<int>(size);
    case Kind::Iso: return ReadSectors(node, offset, out, size) ? static_cast<int>(size) : -EIO;
    case Kind::Bin: return ReadDisc(node, offset, out, size) ? static_cast<int>(size) : -EIO;
    case Kind::Track: {
      std::size_t done = 0;
      if (offset < kWaveHeaderSize) {
        std::uint8_t header[kWaveHeaderSize];
        PutWaveHeader(header, total - kWaveHeaderSize);
        done = std::min<std::size_t>(size, kWaveHeaderSize - offset);
        std::memcpy(out, header + offset, done);
      }
      if (done < size &&
          !ReadSectors(node, offset + done - kWaveHeaderSize, out + done, size - done))
        return -EIO;
      return static_cast<int>(size);
    }
    default: return 0;
  }
}

// --- The file system ------------------------------------------------------------------------

struct Context {
  VirtualAdapter* adapter = nullptr;
  uid_t uid = 0;
  gid_t gid = 0;
  std::time_t started = 0;
};

Context& Ctx() { return *static_cast<Context*>(fuse_get_context()->private_data); }

void* ViewInit(fuse_conn_info* connection, fuse_config* config) {
  // Drives change under the view at any time: no name or attribute is kept by the kernel.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // What a medium's file holds never changes under its path (media/S): the kernel keeps what
  // it read of it (ViewOpen), and need not ask for the attributes again before every read.
  config->kernel_cache = 0;
  config->auto_cache = 0;
  connection->want &= ~static_cast<unsigned>(FUSE_CAP_AUTO_INVAL_DATA);
  return fuse_get_context()->private_data;
}

int ViewGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  const Context& ctx = Ctx();
  // An open file is asked about by its handle (the kernel checks its size before reading):
  // it answers for the medium it opened, even when the drive has lost it since.
  Node resolved;
  if (!(fi && fi->fh)) resolved = Resolve(*ctx.adapter, path);
  const Node& node = fi && fi->fh ? *reinterpret_cast<const Node*>(fi->fh) : resolved;
  if (node.kind == Kind::None) return -ENOENT;
  std::memset(st, 0, sizeof *st);
  st->st_uid = ctx.uid;
  st->st_gid = ctx.gid;
  st->st_mtime = st->st_ctime = st->st_atime = ctx.started;
  if (node.medium) {
    // Nanoseconds after the start, one for each medium the driver has held.
    const std::uint64_t serial = node.medium->Serial();
    st->st_mtim.tv_sec = static_cast<std::time_t>(ctx.started + serial / 1000000000);
    st->st_mtim.tv_nsec = static_cast<long>(serial % 1000000000);
  }
  if (node.IsFolder()) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
  } else if (node.kind == Kind::Link) {
    st->st_mode = S_IFLNK | 0777;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(node.Size());
  } else {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(node.Size());
    st->st_blocks = static_cast<blkcnt_t>((node.Size() + 511) / 512);
  }
  return 0;
}

int ViewReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
  const Context& ctx = Ctx();
  const Node node = Resolve(*ctx.adapter, path);
  if (node.kind == Kind::None) return -ENOENT;
  if (!node.IsFolder()) return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  const auto add = [&](const std::string& name) {
    fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  };
  switch (node.kind) {
    case Kind::Root:
      add("drives");
      add("media");
      break;
    case Kind::Drives:
      for (std::uint32_t d = 0; d < ctx.adapter->DriveCount(); ++d) add(std::to_string(d));
      break;
    case Kind::Media:
      for (std::uint32_t d = 0; d < ctx.adapter->DriveCount(); ++d)
        if (const auto medium = ctx.adapter->MediumIn(d)) add(std::to_string(medium->Serial()));
      break;
    case Kind::Drive:
    case Kind::Disc:
      if (node.medium)
        for (const auto& name : MediumNames(*node.medium, LayoutOf(*node.medium))) add(name);
      break;
    case Kind::Tracks:
      for (const auto& track : node.layout.tracks) add(TrackName(track.number));
      break;
    default: break;
  }
  return 0;
}

int ViewOpen(const char* path, fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  auto node = std::make_unique<Node>(Resolve(*Ctx().adapter, path));
  if (node->kind == Kind::None) return -ENOENT;
  if (node->IsFolder()) return -EISDIR;
  if (node->kind == Kind::Link) return -ELOOP;  // the kernel follows links before opening
  if (node->kind == Kind::Bin) node->drive = std::make_shared<ScsiDrive>(node->medium);
  // Its path is its medium's alone: what the kernel holds of it is this medium's.
  fi->keep_cache = 1;
  // The open file keeps its medium: an unmount meanwhile leaves the reads working.
  fi->fh = reinterpret_cast<std::uint64_t>(node.release());
  return 0;
}

int ViewRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (offset < 0) return -EINVAL;
  const auto* node = reinterpret_cast<const Node*>(fi->fh);
  return ReadNode(*node, static_cast<std::uint64_t>(offset), buffer, size);
}

int ViewReadlink(const char* path, char* buffer, size_t size) {
  const Node node = Resolve(*Ctx().adapter, path);
  if (node.kind != Kind::Link) return node.kind == Kind::None ? -ENOENT : -EINVAL;
  if (size == 0) return -EINVAL;
  const std::size_t n = std::min(size - 1, node.text.size());
  std::memcpy(buffer, node.text.data(), n);
  buffer[n] = '\0';
  return 0;
}

int ViewRelease(const char*, fuse_file_info* fi) {
  delete reinterpret_cast<Node*>(fi->fh);
  fi->fh = 0;
  return 0;
}

fuse_operations ViewOperations() {
  fuse_operations ops{};
  ops.init = ViewInit;
  ops.getattr = ViewGetattr;
  ops.readdir = ViewReaddir;
  ops.open = ViewOpen;
  ops.readlink = ViewReadlink;
  ops.read = ViewRead;
  ops.release = ViewRelease;
  return ops;
}

// Runs fusermount3 -u -z on a mount point, by its argument list (no shell sees the path).
void LazyUnmount(const std::string& mountPoint) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "fusermount3";
  char u[] = "-u", z[] = "-z", q[] = "-q";
  std::string target = mountPoint;
  char* argv[] = {program, u, q, z, target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0)
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

// Wakes the loop's thread from its read of the FUSE device; does nothing else.
void WakeLoop(int) {}

struct DriveView::State {
  Context context;
  fuse* fs = nullptr;
  std::thread loop;
  std::atomic<bool> ended{false};
  std::mutex lock;
  std::map<std::uint32_t, std::uint64_t> shown;  // the serial of the medium in each drive

  // A drive got or lost its medium: what the kernel holds of the files of the medium that
  // left is of no more use to anyone but a reader that still holds one open (which reads it
  // again from the medium), so it is dropped now rather than when the kernel needs memory.
  void MediumChanged(std::uint32_t drive) {
    const auto medium = context.adapter->MediumIn(drive);
    const std::uint64_t now = medium ? medium->Serial() : 0;
    std::uint64_t left = 0;
    {
      std::lock_guard guard(lock);
      left = std::exchange(shown[drive], now);
    }
    if (left == 0 || left == now || ended) return;
    const std::string folder = "/media/" + std::to_string(left) + "/";
    for (const char* name : {"disc.iso", kBinName, "disc.cue", "toc.txt", "toc.bin", "cdtext.bin"})
      fuse_invalidate_path(fs, (folder + name).c_str());
    for (std::uint32_t track = 1; track <= 99; ++track)
      fuse_invalidate_path(fs, (folder + "tracks/" + TrackName(track)).c_str());
  }
};

DriveView::DriveView(std::unique_ptr<State> state) : state_(std::move(state)) {}

DriveView::~DriveView() {
  state_->context.adapter->onMediaChanged = nullptr;
  fuse_exit(state_->fs);
  fuse_unmount(state_->fs);
  // The unmount ends the connection only once nobody holds a file of the view (a loop device
  // holds its file for as long as it is mounted): until the loop has seen the exit, interrupt
  // its read.
  while (!state_->ended) {
    pthread_kill(state_->loop.native_handle(), kWakeSignal);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  state_->loop.join();
  fuse_destroy(state_->fs);
}

std::unique_ptr<DriveView> DriveView::Start(VirtualAdapter& adapter, const std::string& mountPoint,
                                            std::string* why) {
  // A view left behind by a service that died answers nothing: take it away first.
  if (platform::posix::IsMountPoint(mountPoint)) LazyUnmount(mountPoint);
  if (platform::posix::IsMountPoint(mountPoint)) {
    *why = "a view is still mounted at " + mountPoint;
    return nullptr;
  }
  if (::mkdir(mountPoint.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "cannot make " + mountPoint + ": " + std::strerror(errno);
    return nullptr;
  }
  // Only a folder of our own: FUSE would mount over a file or follow a link just as well.
  struct stat st {};
  if (::lstat(mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    *why = mountPoint + " is not a folder of this user";
    return nullptr;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    *why = std::string("/dev/fuse: ") + std::strerror(errno);
    return nullptr;
  }

  auto state = std::make_unique<State>();
  state->context.adapter = &adapter;
  state->context.uid = ::getuid();
  state->context.gid = ::getgid();
  state->context.started = std::time(nullptr);
  char name[] = "corvanth-vdrive", o[] = "-o";
  char options[] = "ro,fsname=corvanth,subtype=corvanth";
  char* argv[] = {name, o, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const fuse_operations ops = ViewOperations();
  state->fs = fuse_new(&args, &ops, sizeof ops, &state->context);
  fuse_opt_free_args(&args);  // the options it added are its own copies
  if (!state->fs) {
    *why = "the FUSE file system cannot be made";
    return nullptr;
  }
  if (fuse_mount(state->fs, mountPoint.c_str()) != 0) {
    fuse_destroy(state->fs);
    *why = "cannot mount " + mountPoint;
    return nullptr;
  }
  // Without SA_RESTART, so that the signal ends the loop thread's read.
  struct sigaction wake {};
  wake.sa_handler = WakeLoop;
  sigemptyset(&wake.sa_mask);
  sigaction(kWakeSignal, &wake, nullptr);
  State* shared = state.get();
  shared->loop = std::thread([shared] {
    fuse_loop(shared->fs);
    shared->ended = true;
  });
  adapter.onMediaChanged = [shared](std::uint32_t drive) { shared->MediumChanged(drive); };
  return std::unique_ptr<DriveView>(new DriveView(std::move(state)));
}
