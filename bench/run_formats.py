#!/usr/bin/env python3
"""Times the PNG, GIF and WebP exports against ImageMagick making the same files from the
sixteen BMP frames, and against libwebp's img2webp -lossless, pair by pair in one run; compares
their sizes and, for GIF, their PSNR against the BMP frames.

Usage: bench/run_formats.py [--build BUILD] [--runs N] [--work DIR] [--only png|gif|webp]
Needs: a build with bench/export_formats, /usr/bin/convert, img2webp, bmptopnm, /usr/bin/time.
Our side starts from the JPEG sheet (decode and cut included); the others from ready BMP or PPM
frames, which is in their favour."""

import argparse
import glob
import math
import os
import shutil
import statistics
import subprocess
import sys

from run_bench import CONVERT, make_sheet, peak_kb, run_timed

SHEETS = [("1280x1024", (1280, 1024)), ("640x480", (640, 480))]
DELAY_MS = 125


def files_size(folder, pattern):
    return sum(os.path.getsize(p) for p in glob.glob(os.path.join(folder, pattern)))


def ppm_pixels(data):
    """The pixel bytes of one binary PPM (P6, maxval 255)."""
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    return data[at + 1:at + 1 + fields[0] * fields[1] * 3]


def gif_psnr(gif, frames_dir, work):
    """Worst and overall PSNR (dB) of the GIF's frames, as shown, against the BMP frames."""
    tmp = os.path.join(work, "psnr")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    subprocess.run([CONVERT, gif, "-coalesce", os.path.join(tmp, "f%02d.ppm")], check=True)
    shown = sorted(glob.glob(os.path.join(tmp, "f*.ppm")))
    worst, total, count = 99.0, 0.0, 0
    for n, path in enumerate(shown, 1):
        ref = ppm_pixels(open(os.path.join(frames_dir, f"Kinoq{n:02d}.ppm"), "rb").read())
        got = ppm_pixels(open(path, "rb").read())
        se = sum((a - b) ** 2 for a, b in zip(ref, got))
        mse = se / len(ref)
        worst = min(worst, 10 * math.log10(255 * 255 / mse) if mse else 99.0)
        total += mse
        count += 1
    return worst, 10 * math.log10(255 * 255 / (total / count)) if total else 99.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default=None)
    parser.add_argument("--only", choices=["png", "gif", "webp"], help="one format alone")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else "/tmp"
    work = args.work or os.path.join(shm, "kinoq_bench_formats")
    os.makedirs(work, exist_ok=True)
    ours = os.path.join(build, "bench/export_formats")

    rows, failures = [], []
    for index, (name, size) in enumerate(SHEETS):
        sheet = make_sheet(work, 20 + index, size, [])
        frames = os.path.join(work, f"frames{index}")
        shutil.rmtree(frames, ignore_errors=True)
        os.makedirs(frames)
        subprocess.run([ours, sheet, frames, "bmp"], check=True)
        bmps = sorted(glob.glob(os.path.join(frames, "Kinoq*.bmp")))
        for bmp in bmps:  # img2webp and the PSNR read PPM
            with open(bmp[:-4] + ".ppm", "wb") as out:
                subprocess.run(["bmptopnm", bmp], check=True, stdout=out, stderr=subprocess.DEVNULL)
        ppms = sorted(glob.glob(os.path.join(frames, "Kinoq*.ppm")))
        out = {k: os.path.join(work, f"out{index}_{k}") for k in
               ("png", "gif", "webp", "im_png", "im_gif", "im_gifopt", "im_webp", "img2webp")}
        for folder in out.values():
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        delay = f"{DELAY_MS}x1000"
        # format: (ours, [(competitor, command, output pattern)])
        contests = {
            "PNG frames": ([ours, sheet, out["png"], "png"], "Kinoq*.png", [
                ("ImageMagick", [CONVERT, *bmps, "-scene", "1",
                                 os.path.join(out["im_png"], "Kinoq%02d.png")], out["im_png"],
                 "Kinoq*.png")]),
            "GIF": ([ours, sheet, out["gif"], "gif", str(DELAY_MS)], "Kinoq.gif", [
                ("ImageMagick", [CONVERT, "-delay", delay, "-loop", "0", *bmps,
                                 os.path.join(out["im_gif"], "out.gif")], out["im_gif"], "out.gif"),
                ("ImageMagick -layers optimize",
                 [CONVERT, "-delay", delay, "-loop", "0", *bmps, "-layers", "optimize",
                  os.path.join(out["im_gifopt"], "out.gif")], out["im_gifopt"], "out.gif")]),
            "WebP lossless": ([ours, sheet, out["webp"], "webp", str(DELAY_MS)], "Kinoq.webp", [
                ("img2webp -lossless", ["img2webp", "-lossless", "-d", str(DELAY_MS), *ppms,
                                        "-o", os.path.join(out["img2webp"], "out.webp")],
                 out["img2webp"], "out.webp"),
                ("ImageMagick", [CONVERT, "-delay", delay, "-loop", "0", *bmps, "-define",
                                 "webp:lossless=true",
                                 os.path.join(out["im_webp"], "out.webp")], out["im_webp"],
                 "out.webp")]),
        }
        for fmt, (mine_cmd, mine_pattern, others) in contests.items():
            if args.only and mine_cmd[3] != args.only:
                continue
            mine_dir = mine_cmd[2]
            for other, cmd, _, _ in others:
                run_timed(mine_cmd)
                run_timed(cmd)  # warm
            mine_times = []
            for other, cmd, other_dir, pattern in others:
                pairs = []
                for r in range(args.runs):
                    if r % 2:
                        m, t = run_timed(mine_cmd), run_timed(cmd)
                    else:
                        t, m = run_timed(cmd), run_timed(mine_cmd)
                    pairs.append((m, t))
                mine_times += [m for m, _ in pairs]
                wall = statistics.median(t[0] / m[0] for m, t in pairs)
                cpu = statistics.median(t[1] / m[1] for m, t in pairs)
                quality = ""
                if fmt == "GIF":
                    quality = "PSNR %.2f / %.2f dB" % gif_psnr(os.path.join(other_dir, pattern),
                                                              frames, work)
                rows.append((name, fmt, other, statistics.median(t[0] for _, t in pairs) * 1000,
                             statistics.median(t[1] for _, t in pairs) * 1000, wall, cpu,
                             peak_kb(cmd, 3), files_size(other_dir, pattern), quality))
                mine_size = files_size(mine_dir, mine_pattern)
                theirs = files_size(other_dir, pattern)
                if fmt == "GIF" and "optimize" in other:
                    if mine_size > theirs:
                        failures.append(f"{name} GIF: {mine_size} bytes, larger than {other}'s "
                                        f"{theirs}")
                    mine_q = gif_psnr(os.path.join(mine_dir, mine_pattern), frames, work)
                    their_q = gif_psnr(os.path.join(other_dir, pattern), frames, work)
                    if mine_q[1] < their_q[1]:
                        failures.append(f"{name} GIF: PSNR {mine_q[1]:.2f} below {other}'s "
                                        f"{their_q[1]:.2f}")
                if fmt == "GIF" and min(wall, cpu) < 3:
                    failures.append(f"{name} GIF: only {min(wall, cpu):.2f} x faster than {other}")
                if fmt == "PNG frames" and (min(wall, cpu) < 1 or mine_size > theirs):
                    failures.append(f"{name} PNG: {min(wall, cpu):.2f} x faster, {mine_size} vs "
                                    f"{theirs} bytes")
                if other.startswith("img2webp") and (max(1 / wall, 1 / cpu) > 1.2 or
                                                     mine_size > 1.2 * theirs):
                    failures.append(f"{name} WebP: {1 / wall:.2f} x img2webp's wall time, "
                                    f"{1 / cpu:.2f} x its CPU time, {mine_size} vs {theirs} bytes")
            quality = ""
            if fmt == "GIF":
                quality = "PSNR %.2f / %.2f dB" % gif_psnr(os.path.join(mine_dir, mine_pattern),
                                                          frames, work)
            rows.append((name, fmt, "Kinoquad", statistics.median(t[0] for t in mine_times) * 1000,
                         statistics.median(t[1] for t in mine_times) * 1000, 1.0, 1.0,
                         peak_kb(mine_cmd, 3), files_size(mine_dir, mine_pattern), quality))

    print(f"\n{args.runs} paired rounds per contest in {work}. 'x ours': the other's median "
          "paired ratio of time to ours (above 1: we are faster). PSNR: worst frame / all "
          "frames, against the BMP frames.\n")
    head = (f"{'sheet':<10} {'format':<14} {'tool':<30} {'wall ms':>8} {'CPU ms':>8} "
            f"{'x ours':>6} {'CPU x':>6} {'peak KB':>8} {'bytes':>9}  quality")
    print(head)
    print("-" * len(head))
    for name, fmt, tool, wall, cpu, wx, cx, kb, size, quality in rows:
        print(f"{name:<10} {fmt:<14} {tool:<30} {wall:8.1f} {cpu:8.1f} {wx:6.2f} {cx:6.2f} "
              f"{kb:8.0f} {size:9d}  {quality}")
    print()
    print("targets: " + ("all met" if not failures else "MISSED:\n  " + "\n  ".join(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
