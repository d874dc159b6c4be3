#!/usr/bin/env python3
"""Times kinoquad-export against djpeg -bmp, the least a program can do in C (the floor) and
ImageMagick on the same sheets, pair by pair in one run, after checking what each one writes;
then a batch of 200 sheets in one process against the floor's batch; then the start-up of
kinoquad-export --version against a trivial C program's.

Usage: bench/run_bench.py [--build BUILD] [--runs N] [--batch-runs N] [--work DIR]
                          [--parts sheets,batch,startup,gbench] [--no-gbench]
Needs: a build with kinoquad-export, floor_split, floor_batch, trivial, trivial_jpeg (and
kinoq_bench), cjpeg, djpeg, /usr/bin/convert, /usr/bin/mogrify, xargs and /usr/bin/time."""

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
MOGRIFY = "/usr/bin/mogrify"
GNU_TIME = "/usr/bin/time"

# name, size, cjpeg options
SHEETS = [
    ("1280x1024 baseline", (1280, 1024), []),
    ("1280x1024 progressive", (1280, 1024), ["-progressive"]),
    ("1280x1024 grayscale", (1280, 1024), ["-grayscale"]),
    ("640x480 baseline", (640, 480), []),
    ("4000x3000 baseline", (4000, 3000), []),
]
# "floor, safely (C)": the floor keeping kinoquad-export's promises, that a file is replaced whole
# or not at all (a temporary file renamed over the name, once the sheet is decoded) and that a
# sheet the memory limits cannot hold is refused (the system's, the control group's and the
# process's, read as kinoquad-export reads them): what those promises alone cost.
TOOLS = ["kinoquad-export", "floor (C)", "floor, safely (C)", "djpeg -bmp", "ImageMagick"]

# kinoquad-export's targets against the floor: processor time (what the program costs), wall
# time (which holds the file system's waits too) and peak memory.
TARGET_CPU = 1.05
TARGET_WALL = 1.10
TARGET_MEMORY = 1.5
# The batch: -j 1's processor time against the floor's batch, -j 2's wall time against the
# floor's batch on one processor.
TARGET_BATCH_CPU = 1.05
TARGET_BATCH_WALL_J2 = 0.6
# Sheets of the batch: half of them of SHEETS' first 1280 x 1024 one, half of its 640 x 480 one.
BATCH_SHEETS = 200
# kinoquad-export --version's page faults against a trivial C program's.
TARGET_STARTUP_FAULTS = 1.2
STARTUP_RUNS = 101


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


def imagemagick_crop(width):
    """ImageMagick's options that cut a sheet of this width into its sixteen frames."""
    x, y, cw, ch, fw, fh = layout(width)
    return ["-crop", f"{3 * cw + fw}x{3 * ch + fh}+{x}+{y}", "+repage", "-crop", f"{cw}x{ch}",
            "+repage", "-crop", f"{fw}x{fh}+0+0", "+repage", "-type", "truecolor"]


def commands(build, sheet, width, gray, out):
    return {
        "kinoquad-export": [os.path.join(build, "src/cli/kinoquad-export"), "-o", out, sheet],
        "floor (C)": [os.path.join(build, "bench/floor_split"), sheet, out],
        "floor, safely (C)": [os.path.join(build, "bench/floor_split"), "--safely", sheet, out],
        "djpeg -bmp": ["djpeg", "-bmp", *(["-colors", "236"] if gray else []),
                       "-outfile", os.path.join(out, "sheet.bmp"), sheet],
        "ImageMagick": [CONVERT, sheet, *imagemagick_crop(width), "-scene", "1",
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


def run_timed(command, stdin=None):
    """(wall seconds, CPU seconds of the child and its children): the CPU time stays fair when
    other work shares the processors, the wall time also holds the waits for the file system."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stdin:
        child.stdin.write(stdin)
        child.stdin.close()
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


def run_batch(build, work, runs, failures):
    """kinoquad-export on BATCH_SHEETS sheets in one process against the floor's batch, with the
    floor run per sheet by xargs -P 2 and ImageMagick's mogrify beside them."""
    folder = os.path.join(work, "batch")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # Hard links of two made sheets, so that no more is made than the per-sheet part makes.
    made = [(make_sheet(work, i, size, opts), size[0])
            for i, (_, size, opts) in enumerate(SHEETS) if size in ((1280, 1024), (640, 480))
            and not opts]
    sheets = {width: [] for _, width in made}
    for n in range(BATCH_SHEETS):
        source, width = made[n % 2]
        path = os.path.join(folder, f"b{n:03d}.jpg")
        os.link(source, path)
        sheets[width].append(path)
    every = [path for group in sheets.values() for path in group]
    out = os.path.join(work, "batch_out")
    kq = os.path.join(build, "src/cli/kinoquad-export")
    floor = os.path.join(build, "bench/floor_batch")
    per_sheet = "".join(f"{path}\0{os.path.join(out, os.path.basename(path)[:-4])}\0"
                        for path in every).encode()
    mogrify = [[MOGRIFY, "-path", out, *imagemagick_crop(width), "-format", "bmp", *group]
               for width, group in sheets.items()]
    tools = {
        "kinoquad-export -j 1": ([kq, "-j", "1", "-o", out, *every], None),
        "floor (C) batch": ([floor, out, *every], None),
        "floor (C) batch, safely": ([floor, "--safely", out, *every], None),
        "kinoquad-export -j 2": ([kq, "-j", "2", "-o", out, *every], None),
        "floor (C) xargs -P 2": (["xargs", "-0", "-n", "2", "-P", "2",
                                  os.path.join(build, "bench/floor_split")], per_sheet),
        "ImageMagick mogrify": (mogrify, None),
    }

    def fresh(tool):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        if tool == "floor (C) xargs -P 2":  # floor_split writes into a folder that exists
            for path in every:
                os.makedirs(os.path.join(out, os.path.basename(path)[:-4]))

    def timed(tool):
        fresh(tool)
        command, stdin = tools[tool]
        if tool == "ImageMagick mogrify":
            results = [run_timed(part) for part in command]
            return sum(r[0] for r in results), sum(r[1] for r in results)
        return run_timed(command, stdin)

    # The same files as the floor's, checked on the first and last sheet of each size.
    timed("kinoquad-export -j 1")
    kept = os.path.join(work, "batch_kq")
    shutil.rmtree(kept, ignore_errors=True)
    shutil.copytree(out, kept)
    timed("floor (C) batch")
    for group in sheets.values():
        for path in (group[0], group[-1]):
            name = os.path.basename(path)[:-4]
            same = compare_frames(os.path.join(kept, name), "floor (C)", os.path.join(out, name),
                                  1280 if path in sheets.get(1280, []) else 640)
            if same != "identical bytes":
                failures.append(f"batch {name}: the floor's files differ: {same}")
    shutil.rmtree(kept)

    times = {tool: [] for tool in tools}
    for r in range(runs):
        order = list(tools) if r % 2 == 0 else list(reversed(tools))
        for tool in order:
            if tool == "ImageMagick mogrify" and r > 0:
                continue  # for comparison only: one run
            times[tool].append(timed(tool))
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(folder, ignore_errors=True)

    def ratio(tool, kind, floor="floor (C) batch"):
        return statistics.median(m[kind] / f[kind] for m, f in zip(times[tool], times[floor]))

    print(f"\nBatch: {BATCH_SHEETS} sheets (half 1280x1024, half 640x480) in one process, "
          f"{runs} rounds in turn; 'x floor': median ratio to the floor's batch in the same "
          "round (ImageMagick: one run).\n")
    head = f"{'tool':<24} {'wall s':>7} {'x floor':>7} {'CPU s':>7} {'x floor':>7} {'CPU ms/sheet':>12}"
    print(head)
    print("-" * len(head))
    for tool in tools:
        if not times[tool]:
            continue
        wall = statistics.median(t[0] for t in times[tool])
        cpu = statistics.median(t[1] for t in times[tool])
        print(f"{tool:<24} {wall:7.2f} {ratio(tool, 0):7.2f} {cpu:7.2f} {ratio(tool, 1):7.2f} "
              f"{cpu * 1000 / BATCH_SHEETS:12.2f}")
    # The floor keeping the promises (see TOOLS): -j 1 against it leaves their cost out.
    safely = "floor (C) batch, safely"
    print(f"{'-j 1 / floor, safely':<24} {'':>7} {ratio('kinoquad-export -j 1', 0, safely):7.2f} "
          f"{'':>7} {ratio('kinoquad-export -j 1', 1, safely):7.2f}  (the promises' cost left out)")
    cpu_j1, wall_j2 = ratio("kinoquad-export -j 1", 1), ratio("kinoquad-export -j 2", 0)
    if cpu_j1 > TARGET_BATCH_CPU:
        failures.append(f"batch: -j 1 takes {cpu_j1:.2f} x the floor's processor time "
                        f"(target {TARGET_BATCH_CPU})")
    if wall_j2 > TARGET_BATCH_WALL_J2:
        failures.append(f"batch: -j 2 takes {wall_j2:.2f} x the floor's wall time "
                        f"(target {TARGET_BATCH_WALL_J2})")


def run_startup(build, runs, failures):
    """kinoquad-export --version's page faults and processor time against a trivial C program's
    and one's that also loads libjpeg, all built alike, in turn in every round."""
    kq = os.path.join(build, "src/cli/kinoquad-export")
    programs = {
        "trivial C program": [os.path.join(build, "bench/trivial")],
        "trivial C, with libjpeg": [os.path.join(build, "bench/trivial_jpeg")],
        "kinoquad-export --version": [kq, "--version"],
        "  with a catalogue (ja)": [kq, "--version"],
    }
    # English texts under C.UTF-8 load no catalogue; LANGUAGE=ja has the Japanese one loaded.
    english = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_MESSAGES")}
    english.update(LC_ALL="C.UTF-8")
    envs = {name: english for name in programs}
    envs["  with a catalogue (ja)"] = {**english, "LANGUAGE": "ja"}
    faults = {name: [] for name in programs}
    cpu = {name: [] for name in programs}
    names = list(programs)
    for r in range(runs):
        for name in names[r % len(names):] + names[:r % len(names)]:
            child = subprocess.Popen(programs[name], stdout=subprocess.DEVNULL, env=envs[name])
            _, status, usage = os.wait4(child.pid, 0)
            if status != 0:
                raise RuntimeError(f"{programs[name]} failed")
            faults[name].append(usage.ru_minflt + usage.ru_majflt)
            cpu[name].append(usage.ru_utime + usage.ru_stime)
    trivial = statistics.median(faults["trivial C program"])
    print(f"\nStart-up: {runs} rounds in turn under LC_ALL=C.UTF-8; page faults and processor "
          "time, medians.\n")
    head = f"{'program':<28} {'faults':>7} {'x trivial':>9} {'CPU ms':>7}"
    print(head)
    print("-" * len(head))
    for name in names:
        median = statistics.median(faults[name])
        print(f"{name:<28} {median:7.0f} {median / trivial:9.2f} "
              f"{statistics.median(cpu[name]) * 1000:7.2f}")
    ratio = statistics.median(faults["kinoquad-export --version"]) / trivial
    if ratio > TARGET_STARTUP_FAULTS:
        failures.append(f"start-up: kinoquad-export --version takes {ratio:.2f} x a trivial C "
                        f"program's page faults (target {TARGET_STARTUP_FAULTS})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--batch-runs", type=int, default=5)
    parser.add_argument("--work", default=None,
                        help="where sheets and outputs go (default /dev/shm/kinoq_bench)")
    parser.add_argument("--parts", default="sheets,batch,startup,gbench",
                        help="which parts to run, comma-separated: sheets, batch, startup, "
                        "gbench")
    parser.add_argument("--no-gbench", action="store_true")
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    if args.no_gbench:
        parts.discard("gbench")
    build = os.path.abspath(args.build)
    # In memory by default, so that the disk's own waits do not drown the programs' differences.
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = args.work or os.path.join(shm, "kinoq_bench")
    os.makedirs(work, exist_ok=True)

    rows = []
    failures = []
    for index, (name, (w, h), options) in enumerate(SHEETS if "sheets" in parts else []):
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
        for floor in ("floor (C)", "floor, safely (C)"):
            if sameness[floor] != "identical bytes":
                failures.append(f"{name}: the {floor}'s files differ: {sameness[floor]}")

        # Then pair by pair: kinoquad-export and one other tool back to back, the one or the
        # other first in turn, the pairs in a rotating order in every round.
        kq = "kinoquad-export"
        others = TOOLS[1:]
        times = {tool: [] for tool in TOOLS}
        pairs = {tool: [] for tool in others}  # (kinoquad-export's time, the other's time)
        for _ in range(2):  # warm the caches
            for tool in TOOLS:
                run_timed(cmds[tool])
        for r in range(args.runs):
            for other in others[r % len(others):] + others[:r % len(others)]:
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
        safe = [paired(kq, k) / paired("floor, safely (C)", k) for k in (0, 1)]
        rows.append((name, "kinoquad-export / floor, safely", None, safe[0], None, safe[1], None,
                     None, "(the promises' cost left out)"))
        if name == "1280x1024 baseline":
            wall, cpu = (statistics.median(t[k] / m[k] for m, t in pairs["ImageMagick"])
                         for k in (0, 1))
            rows.append((name, "ImageMagick / kinoquad-export", None, wall, None, cpu, None, None,
                         "(how many times faster)"))
            for speedup, label in ((wall, "wall"), (cpu, "CPU")):
                if speedup < 2.5:
                    failures.append(f"{name}: only {speedup:.2f} x faster than ImageMagick in "
                                    f"{label} time (target 2.5)")

    if rows:
        print_sheets(rows, args.runs, work)
    if "batch" in parts:
        run_batch(build, work, args.batch_runs, failures)
    if "startup" in parts:
        run_startup(build, STARTUP_RUNS, failures)
    print()
    print("targets: " + ("all met" if not failures else "MISSED:\n  " + "\n  ".join(failures)))

    if "gbench" in parts:
        gbench = os.path.join(build, "bench/kinoq_bench")
        if os.path.exists(gbench):
            print("\nGoogle Benchmark (kinoq_bench):", flush=True)
            # Its sheets and files go where this script's do.
            subprocess.run([gbench], check=False, env={**os.environ, "TMPDIR": os.path.dirname(work)})
    return 0 if not failures else 1


def print_sheets(rows, runs, work):
    print(f"\n{runs} rounds per sheet in {work}; every round times kinoquad-export back to "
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


if __name__ == "__main__":
    sys.exit(main())
