#!/usr/bin/env python3
"""Times kinoquad-export against djpeg -bmp, a minimal libjpeg split in C (the floor) and
ImageMagick on the same sheets, pair by pair in one run, after checking what each one writes.

Usage: bench/run_bench.py [--build BUILD] [--runs N] [--work DIR] [--no-gbench]
Needs: a build with kinoquad-export, floor_split (and kinoq_bench), cjpeg, djpeg,
/usr/bin/convert and /usr/bin/time."""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"
GNU_TIME = "/usr/bin/time"

# name, size, cjpeg options
SHEETS = [
    ("1280x1024 baseline", (1280, 1024), []),
    ("1280x1024 progressive", (1280, 1024), ["-progressive"]),
    ("1280x1024 grayscale", (1280, 1024), ["-grayscale"]),
    ("640x480 baseline", (640, 480), []),
    ("4000x3000 baseline", (4000, 3000), []),
]
TOOLS = ["kinoquad-export", "floor (C)", "djpeg -bmp", "ImageMagick"]

# kinoquad-export's targets against the floor: processor time (what the program costs), wall
# time (which holds the file system's waits too) and peak memory.
TARGET_CPU = 1.05
TARGET_WALL = 1.10
TARGET_MEMORY = 1.5


def layout(width):
    # x, y, cell width, cell height, frame width, frame height
    return (16, 44, 320, 240, 288, 216) if width == 1280 else (8, 6, 160, 120, 144, 108)


def make_sheet(work, index, size, options):
    """A photo-like sheet: ImageMagick's plasma fractal with some noise, saved by cjpeg."""
    w, h = size
    ppm = os.path.join(work, f"sheet{index}.ppm")
    jpg = os.path.join(work, f"sheet{index}.jpg")
    if not os.path.exists(jpg):
        subprocess.run([CONVERT, "-size", f"{w}x{h}", "-seed", str(10 + index), "plasma:fractal",
                        "-blur", "0x1", "-attenuate", "0.3", "+noise", "Gaussian",
                        "-depth", "8", "ppm:" + ppm], check=True)
        subprocess.run(["cjpeg", "-quality", "90", *options, "-outfile", jpg, ppm], check=True)
        os.remove(ppm)
    return jpg


def commands(build, sheet, width, gray, out):
    x, y, cw, ch, fw, fh = layout(width)
    return {
        "kinoquad-export": [os.path.join(build, "src/cli/kinoquad-export"), "-o", out, sheet],
        "floor (C)": [os.path.join(build, "bench/floor_split"), sheet, out],
        "djpeg -bmp": ["djpeg", "-bmp", *(["-colors", "236"] if gray else []),
                       "-outfile", os.path.join(out, "sheet.bmp"), sheet],
        "ImageMagick": [CONVERT, sheet, "-crop", f"{3 * cw + fw}x{3 * ch + fh}+{x}+{y}", "+repage",
                        "-crop", f"{cw}x{ch}", "+repage", "-crop", f"{fw}x{fh}+0+0", "+repage",
                        "-type", "truecolor", "-scene", "1",
                        "BMP3:" + os.path.join(out, "Kinoq%02d.bmp")],
    }


def read_bmp(path):
    """(width, height, pixel function (x, y) -> (b, g, r)) of a 24-bit or palettized BMP."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    header, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    colours, = struct.unpack_from("<I", data, 46)
    stride = (width * bits // 8 + 3) & ~3
    palette = 14 + header
    bottom_up = height > 0
    height = abs(height)

    def pixel(x, y):
        row = offset + stride * ((height - 1 - y) if bottom_up else y)
        if bits == 24:
            return data[row + 3 * x: row + 3 * x + 3]
        i = data[row + x]
        return data[palette + 4 * i: palette + 4 * i + 3]

    return width, height, pixel, data


def compare_frames(reference_dir, tool, out, width):
    """How the tool's result compares with kinoquad-export's sixteen files."""
    x0, y0, cw, ch, fw, fh = layout(width)
    if tool == "djpeg -bmp":
        _, _, sheet_px, _ = read_bmp(os.path.join(out, "sheet.bmp"))
    differing = 0
    biggest = 0
    header_differs = False
    for n in range(1, 17):
        ref = open(os.path.join(reference_dir, f"Kinoq{n:02d}.bmp"), "rb").read()
        if tool != "djpeg -bmp":
            mine = open(os.path.join(out, f"Kinoq{n:02d}.bmp"), "rb").read()
            if mine == ref:
                continue
            header_differs |= mine[:54] != ref[:54]
            _, _, px, _ = read_bmp(os.path.join(out, f"Kinoq{n:02d}.bmp"))
        else:
            left, top = x0 + cw * ((n - 1) % 4), y0 + ch * ((n - 1) // 4)
            px = lambda x, y: sheet_px(left + x, top + y)  # noqa: E731
        _, _, ref_px, _ = read_bmp(os.path.join(reference_dir, f"Kinoq{n:02d}.bmp"))
        for y in range(fh):
            for x in range(fw):
                a, b = ref_px(x, y), px(x, y)
                if a != b:
                    differing += 1
                    biggest = max(biggest, max(abs(p - q) for p, q in zip(a, b)))
    total = 16 * fw * fh
    if differing == 0:
        if tool == "djpeg -bmp":
            return "same pixels (one whole-sheet BMP)"
        return "header differs, same pixels" if header_differs else "identical bytes"
    return (f"{'header and ' if header_differs else ''}{differing / total:.1%} of pixels "
            f"differ (by up to {biggest})")


def run_timed(command):
    """(wall seconds, CPU seconds of the child): the CPU time stays fair when other work shares
    the processors, the wall time also holds the waits for the file system."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{command} failed")
    return wall, usage.ru_utime + usage.ru_stime


def peak_kb(command, runs):
    values = []
    for _ in range(runs):
        result = subprocess.run([GNU_TIME, "-f", "%M", *command], check=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        values.append(int(result.stderr.strip().splitlines()[-1]))
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--work", default=None,
                        help="where sheets and outputs go (default /dev/shm/kinoq_bench)")
    parser.add_argument("--no-gbench", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    # In memory by default, so that the disk's own waits do not drown the programs' differences.
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = args.work or os.path.join(shm, "kinoq_bench")
    os.makedirs(work, exist_ok=True)

    rows = []
    failures = []
    for index, (name, (w, h), options) in enumerate(SHEETS):
        sheet = make_sheet(work, index, (w, h), options)
        gray = "-grayscale" in options
        outs = {tool: os.path.join(work, f"out{index}_{t}") for t, tool in enumerate(TOOLS)}
        for out in outs.values():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
        cmds = {tool: commands(build, sheet, w, gray, outs[tool])[tool] for tool in TOOLS}

        # First what they write.
        for tool in TOOLS:
            subprocess.run(cmds[tool], check=True, stdout=subprocess.DEVNULL)
        sameness = {tool: compare_frames(outs["kinoquad-export"], tool, outs[tool], w)
                    for tool in TOOLS[1:]}
        sameness["kinoquad-export"] = "(reference)"
        if sameness["floor (C)"] != "identical bytes":
            failures.append(f"{name}: the floor's files differ: {sameness['floor (C)']}")

        # Then pair by pair: kinoquad-export and one other tool back to back, the one or the
        # other first in turn, the three pairs in a rotating order in every round.
        kq = "kinoquad-export"
        others = TOOLS[1:]
        times = {tool: [] for tool in TOOLS}
        pairs = {tool: [] for tool in others}  # (kinoquad-export's time, the other's time)
        for _ in range(2):  # warm the caches
            for tool in TOOLS:
                run_timed(cmds[tool])
        for r in range(args.runs):
            for other in others[r % 3:] + others[:r % 3]:
                if r % 2:
                    mine, theirs = run_timed(cmds[kq]), run_timed(cmds[other])
                else:
                    theirs, mine = run_timed(cmds[other]), run_timed(cmds[kq])
                pairs[other].append((mine, theirs))
                times[kq].append(mine)
                times[other].append(theirs)
        memory = {tool: peak_kb(cmds[tool], 5) for tool in TOOLS}

        def paired(tool, kind):
            """Median of the paired ratios of tool's time to the floor's."""
            if tool == "floor (C)":
                return 1.0
            if tool == kq:
                return statistics.median(m[kind] / t[kind] for m, t in pairs["floor (C)"])
            mine_to_floor = statistics.median(m[kind] / t[kind] for m, t in pairs["floor (C)"])
            return statistics.median(t[kind] / m[kind] for m, t in pairs[tool]) * mine_to_floor

        for tool in TOOLS:
            rows.append((name, tool,
                         statistics.median(t[0] for t in times[tool]) * 1000, paired(tool, 0),
                         statistics.median(t[1] for t in times[tool]) * 1000, paired(tool, 1),
                         memory[tool], memory[tool] / memory["floor (C)"], sameness[tool]))
        for kind, label, target in ((0, "wall", TARGET_WALL), (1, "CPU", TARGET_CPU)):
            ratio = paired(kq, kind)
            if ratio > target:
                failures.append(f"{name}: kinoquad-export takes {ratio:.2f} x the floor's {label} "
                                f"time (target {target})")
        mem = memory["kinoquad-export"] / memory["floor (C)"]
        if mem > TARGET_MEMORY:
            failures.append(f"{name}: kinoquad-export's peak memory is {mem:.2f} x the floor's "
                            f"(target {TARGET_MEMORY})")
        if name == "1280x1024 baseline":
            wall, cpu = (statistics.median(t[k] / m[k] for m, t in pairs["ImageMagick"])
                         for k in (0, 1))
            rows.append((name, "ImageMagick / kinoquad-export", None, wall, None, cpu, None, None,
                         "(how many times faster)"))
            for speedup, label in ((wall, "wall"), (cpu, "CPU")):
                if speedup < 2.5:
                    failures.append(f"{name}: only {speedup:.2f} x faster than ImageMagick in "
                                    f"{label} time (target 2.5)")

    print(f"\n{args.runs} rounds per sheet in {work}; every round times kinoquad-export back to "
          "back with each other tool.\n'x floor': kinoquad-export's median paired ratio to the "
          "floor (C); for the others, their median paired ratio to kinoquad-export times that.\n"
          "Peak memory: /usr/bin/time's %M, median of 5.\n")
    head = (f"{'sheet':<22} {'tool':<30} {'wall ms':>8} {'x floor':>7} {'CPU ms':>7} "
            f"{'x floor':>7} {'peak KB':>8} {'mem x':>6}  files")
    print(head)
    print("-" * (len(head) + 30))

    def cell(value, form, width):
        return format(value, form) if value is not None else " " * width

    for name, tool, wall, wall_x, cpu, cpu_x, kb, mem, same in rows:
        print(f"{name:<22} {tool:<30} {cell(wall, '8.1f', 8)} {wall_x:7.2f} {cell(cpu, '7.1f', 7)} "
              f"{cpu_x:7.2f} {cell(kb, '8.0f', 8)} {cell(mem, '6.2f', 6)}  {same}")
    print()
    print("targets: " + ("all met" if not failures else "MISSED:\n  " + "\n  ".join(failures)))

    if not args.no_gbench:
        gbench = os.path.join(build, "bench/kinoq_bench")
        if os.path.exists(gbench):
            print("\nGoogle Benchmark (kinoq_bench):", flush=True)
            # Its sheets and files go where this script's do.
            subprocess.run([gbench], check=False, env={**os.environ, "TMPDIR": os.path.dirname(work)})
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
