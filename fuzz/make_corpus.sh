#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target from small fixtures (written by the real tools
# where there are some, by our own writers and by hand where there are none), then keeps only
# the inputs that add coverage (-merge=1) in fuzz/corpus/<target>/.
#   fuzz/make_corpus.sh [TARGET...]
# Needs the fuzz preset built (cmake --preset fuzz && cmake --build build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${FUZZ_BUILD:-build/fuzz}
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
work=$seeds/work
mkdir -p "$work"
cd "$work"

# --- Sources: a small ISO, short WAVE files, their FLAC, WavPack, TTA and ALAC encodings -----
mkdir -p content && echo "a small disc" >content/readme.txt
genisoimage -quiet -V SEED -o small.iso content
head -c 8192 small.iso >tiny.iso  # four blocks, for images whose data need not be a file system
sox -n -r 44100 -c 2 -b 16 tone.wav synth 0.08 sine 440 gain -20
sox -n -r 44100 -c 2 -b 16 silence.wav trim 0 0.05
flac -s -f -b 1152 --no-padding --no-seektable tone.wav -o tone.flac
flac -s -f -b 1152 --no-padding --no-seektable silence.wav -o silence.flac
wavpack -q -y tone.wav -o tone.wv
wavpack -q -y -hh silence.wav -o silence.wv
ffmpeg -loglevel error -y -i tone.wav -c:a tta tone.tta
ffmpeg -loglevel error -y -i tone.wav -c:a alac tone.m4a
ffmpeg -loglevel error -y -i silence.wav -c:a alac -movflags +faststart silence.m4a
mkudffs --media-type=hd --blocksize=2048 --new-file udf.img 300 >/dev/null 2>&1 ||
  dd if=/dev/zero of=udf.img bs=2048 count=300 status=none

mkimage=$build/bin/corvanth-mkimage
"$mkimage" ccd ccd1 data:tiny.iso audio:silence.wav
"$mkimage" ccd ccd2 --sub --cdtext --title Seed data:tiny.iso session data:tiny.iso
"$mkimage" mds mds1 data:tiny.iso audio:silence.wav
"$mkimage" mds mds2 --dvd data:tiny.iso
"$mkimage" nrg nrg1.nrg data:tiny.iso audio:silence.wav
"$mkimage" nrg nrg2.nrg --footer 1 --tao --cdtext data:tiny.iso
"$mkimage" nrg nrg3.nrg --cues --daoi --xa data:tiny.iso session audio:silence.wav
"$mkimage" isz isz1.isz --methods zlib,bzip2 --chunk 4096 data:small.iso
"$mkimage" isz isz2.isz --sector 2352 --methods stored data:tiny.iso

python3 - "$seeds" <<'PY'
import os, struct, sys
seeds = sys.argv[1]
def put(target, name, data):
    os.makedirs(f"{seeds}/{target}", exist_ok=True)
    with open(f"{seeds}/{target}/{name}", "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
def read(path):
    return open(path, "rb").read()

for name in ["tone.flac", "silence.flac"]: put("flac_scan", name, read(name))
for name in ["tone.wv", "silence.wv"]: put("wavpack_walk", name, read(name))
put("tta_header", "tone.tta", read("tone.tta")[:4096])
for name in ["tone.m4a", "silence.m4a"]: put("mp4_walk", name, read(name)[:16384])
for name in ["ccd1.ccd", "ccd2.ccd"]:
    put("ccd", name, read(name)); put("ini_profile", name, b"\x03CloneCD\0Version\0Disc\0TocEntries\0Entry 3\0Point\0" + read(name))
for name in ["mds1.mds", "mds2.mds"]: put("mds", name, read(name))
for name in ["nrg1.nrg", "nrg2.nrg", "nrg3.nrg"]:
    data = read(name); put("nrg", name, data if len(data) < 65536 else data[-4096:])
for name in ["isz1.isz", "isz2.isz"]: put("isz", name, read(name))

# Monkey's Audio: the two header layouts, written as the unit tests write them.
def new_ape(frames=3, version=3990):
    head = 52 + 24
    seek = [head + 4 * frames + 100 * i for i in range(frames)]
    f = bytearray(head + 4 * frames)
    f[0:4] = b"MAC "; struct.pack_into("<HIIII", f, 4, version, 52, 24, 4 * frames, 0)
    struct.pack_into("<HxxIIIHHI", f, head - 24, 2000, 73728, 1000, frames, 16, 2, 44100)
    for i, s in enumerate(seek): struct.pack_into("<I", f, head + 4 * i, s)
    return bytes(f) + b"\xab" * (seek[-1] + 100 - len(f))
def old_ape(frames=3):
    f = bytearray(32)
    f[0:4] = b"MAC "; struct.pack_into("<HHHHIII", f, 4, 3940, 2000, 0x14, 2, 44100, 44, 0)
    struct.pack_into("<II", f, 24, frames, 5000)
    f += b"\x7f" * 4 + struct.pack("<I", frames) + b"W" * 44
    first = len(f) + 4 * frames
    f += b"".join(struct.pack("<I", first + 100 * i) for i in range(frames))
    return bytes(f) + b"\xcd" * (100 * frames)
put("ape_header", "new", new_ape()); put("ape_header", "old", old_ape())

tta = bytearray(b"TTA1" + struct.pack("<HHHII", 1, 2, 16, 44100, 3 * 46080) + b"\xef\xbe\xad\xde")
tta += struct.pack("<III", 100, 100, 100) + b"\0\0\0\0" + b"\x55" * 300
put("tta_header", "hand", bytes(tta))

sheets = {
  "mixed": 'FILE "d.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:10\n',
  "audio": 'REM GENRE Seed\nCATALOG 0123456789012\nPERFORMER "Someone"\nTITLE "Seed"\nFILE "d.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "One"\n    ISRC ABCDE1234567\n    FLAGS DCP PRE\n    INDEX 00 00:00:00\n    INDEX 01 00:00:02\n  TRACK 02 AUDIO\n    INDEX 01 00:00:04\n    POSTGAP 00:00:02\n',
  "iso": 'FILE "d.bin" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n',
  "xa": 'FILE "d.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n',
  "flac": 'FILE "d.flac" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n',
}
for name, sheet in sheets.items(): put("cue_sheet", name, sheet)
data = {"mixed": b"\x00" + b"\xff" * 10 + b"\x00" + b"\x11" * 2340 + b"\x22" * 2352 * 12,
        "audio": read("silence.wav"), "iso": read("tiny.iso"), "xa": b"\x33" * 2352 * 4,
        "flac": read("silence.flac")}
for name, sheet in sheets.items(): put("cue_image", name, sheet.encode() + b"\0" + data[name])
put("cue_image", "wv", 'FILE "d.wv" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n'.encode() + b"\0" + read("silence.wv"))
put("cue_image", "tta", 'FILE "d.tta" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n'.encode() + b"\0" + bytes(tta))
put("cue_image", "ape", 'FILE "d.ape" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n'.encode() + b"\0" + new_ape())
put("cue_image", "m4a", 'FILE "d.m4a" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n'.encode() + b"\0" + read("silence.m4a"))

# The file-system probe: the image's non-zero blocks as { u16 block, u16 length, bytes }.
def sparse(image):
    out = bytearray()
    blocks = (len(image) + 2047) // 2048
    for b in range(blocks):
        block = image[b * 2048:(b + 1) * 2048].rstrip(b"\0")
        if block or b == blocks - 1: out += struct.pack("<HH", b, len(block)) + block
    return bytes(out)
put("probe", "iso", sparse(read("small.iso")))
put("probe", "udf", sparse(read("udf.img")))
for mode in range(3): put("udf", f"base{mode}", bytes([mode]))

# The seek-table cache of silence.flac... of the harness's own second of silence: parameters
# as its STREAMINFO has them and one entry, the end of the stream.
put("seek_cache", "end-only", b"\0" + struct.pack("<IIIII", 1152, 16, 44100, 44100, 634))

for name, args in {"mount": ["-m", "a.iso"], "mount3": ["/M:3", "b.cue"], "unmount": ["-u:2"],
                   "all": ["-unmount"], "install": ["-xi:12", "-xu"], "bad": ["-m:Q", "\"c.bin\"\"", "-u:9"]}.items():
    put("command_line", name, "\0".join(args))

markups = ['Visit <a href="https://example.com" id="home">the site</a> or <A>this</A>.',
           'plain text only', '<a id="x">never closed', "<a href='single'>q</a><a>b</a>"]
for i, m in enumerate(markups):
    put("link_markup", f"m{i}", b"\0" + m.encode())
    put("link_control", f"m{i}", b"\0\x40\x00\x07" + m.encode() + b"\0" +
        b"\x00\x00\x05\x00\x05\x00" + b"\x01\x00" + b"\x03\x00\x04\x00" + b"\x05\x00\x0f\x07\x07id\0url\0" + b"\x06\x00\x0f")
put("ini_profile", "small", b"\x02Disc\0TocEntries\0 section \0 key \0[Disc]\nTocEntries = 4\n[ Section ]\n Key = value ; not a comment\n[disc]\ntocentries=5\n")

# CD-TEXT as READ TOC returns it: a 4-byte header, then 18-byte packs (text split over packs,
# NUL between tracks, the character position of the first byte in byte 3).
def cd_text(kind, texts, seq=0):
    data = b"".join(t.encode() + b"\0" for t in texts)
    packs = b""
    for i in range(0, len(data), 12):
        before = data[:i].split(b"\0")
        track, position = len(before) - 1, len(before[-1])
        packs += bytes([kind, track, seq + i // 12, min(position, 15)]) + data[i:i + 12].ljust(12, b"\0") + b"\0\0"
    return packs
packs = cd_text(0x80, ["Seed disc", "First", "Second track"]) + cd_text(0x81, ["Someone", "A", "B"], 3)
packs += cd_text(0x8E, ["0123456789012", "ABCDE1234567"], 6)
put("cd_text_strings", "three", struct.pack(">HBB", len(packs) + 2, 0, 0) + packs)

# The service's wire: requests as the client writes them.
MAGIC = 0xABCD9527; IOCODE = 0x43334
def control(code, size, parameter=0, payload=b""):
    return struct.pack("<IIII", MAGIC, code, size - 16, parameter) + payload.ljust(size - 16, b"\0")
def request(buffer, tables=()):
    out = struct.pack("<IIIIII", 0x31445643, IOCODE, len(buffer), len(tables), 0, 0) + buffer
    for address, table in tables: out += struct.pack("<QI", address, len(table)) + table
    return out
def descriptor(kind=1, sector=2048, media=1, sessions=1, count=20, image=5, extent=0, toc=0, text=0, table=0, params=b""):
    head = struct.pack("<8xIIQHHB3xBBBB4xIQQQQ", 0, 0, image, sector, 1, 0, media, kind, sessions, 0,
                       count, extent, toc, text, table)
    assert len(head) == 76
    return head + params.ljust(36, b"\0")
basic = b"".join(request(control(c, s, p)) for c, s, p in
                 [(0, 16, 0), (2, 16, 0), (3, 24, 0), (4, 24, 0), (9, 16, 0), (10, 20, 0), (1, 20, 0), (13, 16, 1), (12, 16, 0), (6, 16, 0), (8, 16, 0)])
put("wire_messages", "queries", basic)
toc = struct.pack(">HBB", 2 + 11 * 3, 1, 1) + bytes([1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0]) + bytes([1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0]) + bytes([1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 2, 20])
put("wire_messages", "mount", request(control(5, 128, 0, descriptor(toc=0x1000)), [(0x1000, toc)]))
put("wire_messages", "mount-extents", request(control(5, 128, 1, descriptor(kind=3, sector=2352, extent=0x2000)),
    [(0x2000, struct.pack("<HH", 1, 0) + struct.pack("<BBxxIIIQ", 1, 7, 0, 20, 2352, 0))]))

# The adapter: { u8 code and form, u8 parameter, payload }, then u32 of a sector to read.
def op(code, parameter=0, payload=b"", size=None):
    return bytes([code, parameter]) + payload + b"\x10\0\0\0"
ops = op(2) + op(3, 0, b"\0" * 8) + op(4, 0, b"\0" * 8) + op(10, 0, b"\0" * 4) + op(1, 0, b"\x03\0\0\0") + op(13, 1) + op(12) + op(9)
put("adapter", "queries", ops + op(8))
# A mount whose tables are offsets into the input itself: the descriptor refers past itself.
mount = bytearray(op(5, 1, descriptor(sector=2048, count=8, toc=200, image=3)))
mount = bytes(mount).ljust(200, b"\0") + toc + b"\0" * 8192
put("adapter", "mount-plain", mount)
ext = struct.pack("<HH", 2, 0) + struct.pack("<BBxxIIIQ", 1, 7, 0, 4, 2352, 0) + struct.pack("<BBxxIIIQ", 0, 0, 4, 8, 2352, 2352 * 4)
mount = bytes(op(5, 0, descriptor(kind=3, sector=2352, count=8, extent=200, toc=300))).ljust(200, b"\0")
mount = (mount + ext).ljust(300, b"\0") + toc + b"\0" * 2352 * 8
put("adapter", "mount-raw", mount + op(6))

# The drive: u8 medium, then { u8 length - 1, block, u16 room }.
def cdb(block, room=0x1000):
    return bytes([len(block) - 1]) + bytes(block) + struct.pack("<H", room)
cmds = [[0] * 6, [0x03, 0, 0, 0, 18, 0], [0x12, 0, 0, 0, 96, 0], [0x25] + [0] * 9,
        [0x28, 0, 0, 0, 0, 1, 0, 0, 2, 0], [0xA8, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0],
        [0x43, 2, 0, 0, 0, 0, 0, 0x03, 0x24, 0], [0x43, 0, 2, 0, 0, 0, 0, 0x03, 0x24, 0],
        [0x43, 0, 5, 0, 0, 0, 0, 0x10, 0x00, 0], [0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0xF8, 0, 0],
        [0xBE, 0, 0, 0, 0, 13, 0, 0, 1, 0x10, 0x01, 0], [0x42, 2, 0x40, 0, 0, 0, 0, 0, 0x30, 0],
        [0x46, 0, 0, 0, 0, 0, 0, 0x01, 0, 0], [0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0],
        [0x51, 0, 0, 0, 0, 0, 0, 0, 0x20, 0], [0x52, 1, 0, 0, 0, 1, 0, 0, 0x20, 0],
        [0x5A, 0x08, 0x2A, 0, 0, 0, 0, 1, 0, 0], [0xAD, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0],
        [0x1E, 0, 0, 0, 1, 0], [0x1B, 0, 0, 0, 2, 0], [0xB9, 0, 0, 0, 0, 0, 0, 0, 4, 0xF8, 0, 0]]
# Runs of blocks and of Form 1 and Form 2 sectors, for the XA disc (medium 4).
xa = [[0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0], [0xBE, 0x10, 0, 0, 0, 0, 0, 0, 16, 0xF8, 0, 0],
      [0xBE, 0x14, 0, 0, 0, 6, 0, 0, 10, 0x10, 0, 0], [0xBE, 0, 0, 0, 0, 0, 0, 0, 16, 0x10, 0x02, 0]]
for medium in (0, 1, 2, 4):
    put("drive_commands", f"medium{medium}", bytes([medium]) + b"".join(cdb(c) for c in cmds + xa))
pack = lambda kind: bytes([kind, 0, 0, 0]) + b"Seed".ljust(12, b"\0") + b"\0\0"
put("drive_commands", "tables", bytes([3, 3, 2]) + toc + b"\0" * 4 + pack(0x80) + pack(0x81) + b"".join(cdb(c) for c in cmds))
PY

# Keep what adds coverage; a target's old corpus is merged in too.
cd "$root"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
for target in "${targets[@]}"; do
  [ -d "$seeds/$target" ] || continue
  fresh=$seeds/merged-$target
  mkdir -p "$fresh" "fuzz/corpus/$target"
  "$build/bin/fuzz_$target" -merge=1 -rss_limit_mb=2048 -timeout=25 "$fresh" \
    "$root/fuzz/corpus/$target" "$seeds/$target" >"$seeds/merge-$target.log" 2>&1 ||
    { tail -20 "$seeds/merge-$target.log"; echo "merge of $target failed" >&2; exit 1; }
  rm -rf "fuzz/corpus/$target"
  mv "$fresh" "fuzz/corpus/$target"
  echo "$target: $(ls "fuzz/corpus/$target" | wc -l) inputs"
done
