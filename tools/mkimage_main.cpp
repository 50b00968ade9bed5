// corvanth-mkimage: writes CloneCD, Media Descriptor, Nero and ISZ images around real data
// (an ISO as Mode 1 data tracks, the PCM of WAVE files as audio tracks), for tests and for
// trying the readers by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mkimage/writers.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: corvanth-mkimage FORMAT OUT [OPTIONS] TRACK... \n"
               "  FORMAT: ccd (OUT without extension), mds (OUT without extension), nrg, isz\n"
               "  TRACK: data:ISO | audio:WAV | session (starts the next session)\n"
               "  --title TEXT (disc title; track titles are Track N) --gap N (sectors between\n"
               "  sessions)\n"
               "  ccd: --version N --sub --cdtext\n"
               "  mds: --dvd --sector 2352|2448 --name NAME (\"*.mdf\" by default) --utf16\n"
               "  nrg: --footer 1|2 --cues --daoi --data2048 --xa --tao --cdtext --mtyp N|none\n"
               "       (--tao: track-at-once, ETNF with footer 1 and ETN2 with footer 2;\n"
               "       --xa: data tracks as Mode 2 Form 1, as on a video CD)\n"
               "  isz: --sector 2048|2352 --chunk N --methods stored,zlib,bzip2 (one data:FILE)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string format = argv[1], out = argv[2];
  mkimage::Disc disc;
  disc.title = "Corvanth fixture";
  disc.sessions.emplace_back();
  mkimage::CcdOptions ccd;
  mkimage::MdsOptions mds;
  mkimage::NrgOptions nrg;
  mkimage::IszOptions isz;
  std::string iszSource;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) std::exit(Usage());
      return argv[++i];
    };
    if (a == "session") {
      disc.sessions.emplace_back();
    } else if (a.rfind("data:", 0) == 0 || a.rfind("audio:", 0) == 0) {
      mkimage::Track t;
      t.audio = a[0] == 'a';
      const std::string file = a.substr(a.find(':') + 1);
      if (!t.audio) iszSource = file;
      t.payload = t.audio ? mkimage::WavePcm(file) : mkimage::ReadWholeFile(file);
      const std::size_t size = t.audio ? 2352 : 2048;
      t.payload.resize((t.payload.size() + size - 1) / size * size, 0);
      t.sectors = static_cast<std::int32_t>(t.payload.size() / size);
      t.title = "Track " + std::to_string(disc.TrackCount() + 1);
      disc.sessions.back().tracks.push_back(std::move(t));
    } else if (a == "--title") {
      disc.title = value();
    } else if (a == "--gap") {
      disc.gap = std::atoi(value().c_str());
    } else if (a == "--version") {
      ccd.version = std::atoi(value().c_str());
    } else if (a == "--sub") {
      ccd.subChannel = true;
    } else if (a == "--cdtext") {
      ccd.cdText = nrg.cdText = true;
    } else if (a == "--dvd") {
      mds.dvd = true;
    } else if (a == "--sector") {
      mds.sectorSize = isz.sectorSize = std::atoi(value().c_str());
    } else if (a == "--name") {
      mds.name = value();
    } else if (a == "--utf16") {
      mds.utf16 = true;
    } else if (a == "--footer") {
      nrg.footer = std::atoi(value().c_str());
    } else if (a == "--cues") {
      nrg.cues = true;
    } else if (a == "--daoi") {
      nrg.daoi = true;
    } else if (a == "--data2048") {
      nrg.data2048 = true;
    } else if (a == "--xa") {
      nrg.xa = true;
    } else if (a == "--tao") {
      nrg.tao = true;
      disc.trackGap = 150;
    } else if (a == "--mtyp") {
      const std::string v = value();
      nrg.mediaType = v == "none" ? -1 : std::atoi(v.c_str());
    } else if (a == "--chunk") {
      isz.chunkSize = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 0));
    } else if (a == "--methods") {
      isz.methods = value();
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return Usage();
    }
  }
  for (const auto& s : disc.sessions)
    if (s.tracks.empty() && format != "isz") {
      std::fprintf(stderr, "every session needs a track\n");
      return 2;
    }
  disc.Place();
  if (format == "ccd")
    mkimage::WriteCcd(disc, out, ccd);
  else if (format == "mds")
    mkimage::WriteMds(disc, out, mds);
  else if (format == "nrg")
    mkimage::WriteNrg(disc, out, nrg);
  else if (format == "isz" && !iszSource.empty())
    mkimage::WriteIsz(iszSource, out, isz);
  else
    return Usage();
  return 0;
}
