#!/usr/bin/env python3
"""Speed of the drive view (the stand-in driver's FUSE files) against reference tools.

Runs the service of a build, mounts fixtures made here with real tools, and times each read of
the view against its yardstick in turn (A B A B ...), printing the median of the pair ratios.
A cold read is the first after the image is mounted again (a new medium: nothing of it is in
the page cache); a warm one reads a file read before over the same medium.

  - a 10-minute FLAC track read whole through tracks/01.wav, cold, against `flac -d` to
    /dev/null (target: 1.8x the speed of flac -d or better);
  - the user data of a 2352-byte BIN read through disc.iso, cold, against `bchunk` converting
    it (target: 2x);
  - disc.iso of a plain 2048-byte image, cold and warm, against `cat` of the image (which the
    page cache holds) (target: 0.9x).

usage: bench/drive_view_bench.py BUILD-BIN-DIR [--runs N] [--megabytes M]
Needs flac, ffmpeg, xorriso, bchunk and a usable /dev/fuse.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, **kw):
    subprocess.run(command, shell=True, check=True, **kw)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def compare(name, ours, reference, runs, target, before=None):
    """Speed of ours relative to reference: reference time / our time, median of pairs.
    before, when given, runs untimed ahead of each of our reads."""
    timed(ours), timed(reference)  # warm up: page cache, cache files
    ratios, a, b = [], [], []
    for _ in range(runs):
        if before:
            before()
        ta, tb = timed(ours), timed(reference)
        a.append(ta)
        b.append(tb)
        ratios.append(tb / ta)
    print(f"{name}: {statistics.median(a) * 1000:.0f} ms against {statistics.median(b) * 1000:.0f}"
          f" ms; {statistics.median(ratios):.2f}x the speed (min {min(ratios):.2f}, max"
          f" {max(ratios):.2f}; target {target})", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=300)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    for tool in ("flac", "ffmpeg", "xorriso", "bchunk", "fusermount3"):
        if not shutil.which(tool):
            print(f"{tool} is needed for these benchmarks")
            return 0

    work = tempfile.mkdtemp(prefix="corvanth-view-bench-")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    os.environ.update({
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
        "CORVANTH_SYSTEM_CACHE": os.path.join(work, "none"),
        "CORVANTH_VDRIVE_PROGRAM": os.path.join(bin_dir, "corvanth-vdrive"),
    })
    inspect = os.path.join(bin_dir, "corvanth-inspect")
    drives = os.path.join(runtime, "corvanth", "view", "drives")
    try:
        # Ten minutes of two tones and a little noise, like music as far as an encoder cares.
        flac = os.path.join(work, "ten.flac")
        run("ffmpeg -v error -f lavfi -i 'aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*1337*t)"
            "+0.05*(random(0)-0.5)|0.3*sin(2*PI*330*t)+0.2*sin(2*PI*1337*t)"
            "+0.05*(random(1)-0.5):s=44100:d=600' -c:a pcm_s16le -f wav - | "
            f"flac -s -f - -o '{flac}'")
        with open(os.path.join(work, "ten.cue"), "w") as cue:
            cue.write('FILE "ten.flac" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
        # A data disc of incompressible files, and the same disc as a 2352-byte BIN.
        tree = os.path.join(work, "tree")
        os.mkdir(tree)
        run(f"head -c {args.megabytes}M /dev/urandom > '{tree}/data.bin'")
        iso = os.path.join(work, "plain.iso")
        run(f"xorriso -as mkisofs -quiet -R -o '{iso}' '{tree}' 2>/dev/null")
        shutil.rmtree(tree)
        run(f"'{bin_dir}/corvanth-cue-writer' '{work}/raw' '{iso}'")

        runs = args.runs
        drive = os.path.join(drives, "0")

        def mount(image):
            subprocess.run(f"'{inspect}' unmount 0", shell=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            run(f"'{inspect}' mount '{image}' 0", stdout=subprocess.DEVNULL)
            return os.path.exists(drive)

        # The machine may page out what was not read for a while, the image's cached pages
        # among them: each of our reads starts with the image in memory, as the reference's
        # does (it runs right after ours).
        def fresh(image, data):
            def before():
                mount(image)
                run(f"cat '{data}' > /dev/null")
            return before

        ten = os.path.join(work, "ten.cue")
        if not mount(ten):
            print("the service could not mount its file view here (no /dev/fuse?)")
            return 0
        compare("FLAC track through tracks/01.wav, cold, vs flac -d",
                f"cat '{drive}/tracks/01.wav' > /dev/null",
                f"flac -s -d -c '{flac}' > /dev/null", runs, "1.8x", fresh(ten, flac))
        raw = os.path.join(work, "raw.cue")
        mount(raw)
        compare("BIN user data through disc.iso, cold, vs bchunk",
                f"cat '{drive}/disc.iso' > /dev/null",
                f"cd '{work}' && bchunk raw.bin raw.cue out > /dev/null", runs, "2x",
                fresh(raw, os.path.join(work, "raw.bin")))
        mount(iso)
        compare("plain image through disc.iso, cold, vs cat", f"cat '{drive}/disc.iso' > /dev/null",
                f"cat '{iso}' > /dev/null", runs, "0.9x", fresh(iso, iso))
        compare("plain image through disc.iso, warm, vs cat", f"cat '{drive}/disc.iso' > /dev/null",
                f"cat '{iso}' > /dev/null", runs, "0.9x",
                lambda: run(f"cat '{iso}' '{drive}/disc.iso' > /dev/null"))
    finally:
        pidfile = os.path.join(runtime, "corvanth", "vdrive.pid")
        subprocess.run(f"'{inspect}' unmount", shell=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            with open(pidfile) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
            time.sleep(1)
        except (OSError, ValueError):
            pass
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
