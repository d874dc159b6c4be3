#!/usr/bin/env python3
"""Times the PNG, GIF, WebP, MP4 and APNG exports against other tools making the same files from
the sixteen BMP frames, pair by pair in one run, and compares what they write.

PNG frames and lossless WebP: against ImageMagick and libwebp's img2webp -lossless, on two
photo-like sheets. MP4: against ffmpeg's command line with libx264 at our constant rate factor
from the PNG frames (size within 5 %, PSNR at least its, at most half its processor time). APNG:
against ffmpeg's APNG and img2webp -lossless (bytes). Animated GIF: against ImageMagick -layers optimize, ffmpeg's palettegen and
paletteuse (one palette for all the frames) and gifski 1.7.1 --quality 90, on two photo-like
sheets, a smooth gradient with a moving ball and a grayscale cartoon (the demo sheet), with size,
PSNR, flicker and processor time.

Usage: bench/run_formats.py [--build BUILD] [--runs N] [--work DIR] [--cache DIR]
                            [--only png|gif|webp|mp4|apng]
Needs: a build with bench/export_formats, /usr/bin/convert, img2webp, bmptopnm, ffmpeg, cjpeg,
djpeg, npm (gifski is fetched once with npm pack into the cache folder, ~/.cache/kinoquad-bench
by default). Our side starts from the JPEG sheet (decode and cut included); the others from
ready BMP, PNG or PPM frames, which is in their favour."""

import argparse
import glob
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tarfile

from run_bench import CONVERT, layout, make_sheet, peak_kb, run_timed

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTO_SHEETS = [("1280x1024", (1280, 1024)), ("640x480", (640, 480))]
DELAY_MS = 125
GIFSKI_VERSION = "1.7.1"
# A pixel counts as still when its source moves by at most this many levels in every channel
# from one frame to the next.
STILL_LEVELS = 2
# The MP4 module's constant rate factor, which ffmpeg's command line is given too.
MP4_CRF = int(re.search(r"constexpr int kCrf = (\d+);", open(os.path.join(
    HERE, "..", "src", "modules", "mp4", "Mp4Module.cpp")).read()).group(1))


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


def gifski_program(cache):
    """gifski's Debian binary from its npm package, fetched into cache when missing."""
    folder = os.path.join(cache, f"gifski-{GIFSKI_VERSION}")
    program = os.path.join(folder, "package", "bin", "debian", "gifski")
    if not os.path.exists(program):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["npm", "pack", f"gifski@{GIFSKI_VERSION}", "--pack-destination", folder],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with tarfile.open(os.path.join(folder, f"gifski-{GIFSKI_VERSION}.tgz")) as package:
            package.extract("package/bin/debian/gifski", folder)
        os.chmod(program, 0o755)
    return program


def cached_sheet(work, name, make):
    """work/name.jpg, made by make(work, path) unless a run before made it."""
    jpg = os.path.join(work, name + ".jpg")
    if not os.path.exists(jpg):
        make(work, jpg)
    return jpg


def make_gradient_sheet(work, jpg):
    """A 1280 x 1024 sheet whose frames are one smooth sky gradient with a ball moving across."""
    sky = os.path.join(work, "sky.png")
    x0, y0, cw, ch, fw, fh = layout(1280)
    subprocess.run([CONVERT, "-size", f"{fw}x{fh}", "xc:", "-sparse-color", "Bilinear",
                    f"0,0 #1d4f91 {fw - 1},0 #3b78c2 0,{fh - 1} #cfe3f2 {fw - 1},{fh - 1} #f2d9b8",
                    sky], check=True)
    args = [CONVERT, "-size", "1280x1024", "xc:#202020"]
    for i in range(16):
        x, y = x0 + cw * (i % 4), y0 + ch * (i // 4)
        bx, by = x + 30 + 14 * i, y + 60 + (i % 8) * (7 - i % 8) * 3
        args += [sky, "-geometry", f"+{x}+{y}", "-composite", "-fill", "#e8483b",
                 "-draw", f"circle {bx},{by} {bx + 16},{by}"]
    pixels = subprocess.run(args + ["-depth", "8", "ppm:-"], check=True,
                            stdout=subprocess.PIPE).stdout
    subprocess.run(["cjpeg", "-quality", "90", "-outfile", jpg], input=pixels, check=True)


def make_cartoon_sheet(work, jpg):
    """The demo sheet in gray: flat areas and a moving ball, at most 256 colours in all."""
    colour = os.path.join(work, "demo.jpg")
    subprocess.run([os.path.join(HERE, "..", "scripts", "demo-sheet.sh"), colour], check=True)
    pixels = subprocess.run(["djpeg", colour], check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["cjpeg", "-grayscale", "-quality", "90", "-outfile", jpg], input=pixels,
                   check=True)


def export_frames(ours, sheet, folder):
    """The sheet's sixteen frames as BMP, PNG and PPM files (what the other tools start from)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([ours, sheet, folder, "bmp"], check=True)
    subprocess.run([ours, sheet, folder, "png"], check=True)
    for bmp in sorted(glob.glob(os.path.join(folder, "Kinoq*.bmp"))):
        with open(bmp[:-4] + ".ppm", "wb") as out:
            subprocess.run(["bmptopnm", bmp], check=True, stdout=out, stderr=subprocess.DEVNULL)
    return {kind: sorted(glob.glob(os.path.join(folder, "Kinoq*." + kind)))
            for kind in ("bmp", "png", "ppm")}


def psnr(refs, shown):
    """(PSNR of all frames, from their mean squared error; the worst frame's PSNR), in dB."""
    squares = [d * d for d in range(256)]
    worst, total = 99.0, 0
    for ref, got in zip(refs, shown):
        se = sum(squares[abs(a - b)] for a, b in zip(ref, got))
        total += se
        worst = min(worst, 10 * math.log10(255 * 255 * len(ref) / se) if se else 99.0)
    mean = 10 * math.log10(255 * 255 * len(refs[0]) * len(refs) / total) if total else 99.0
    return mean, worst


def video_quality(path, ppms):
    """psnr() of an MP4's or APNG's frames as ffmpeg decodes them, against the BMP frames."""
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True,
                          stdout=subprocess.PIPE).stdout
    refs = [ppm_pixels(open(p, "rb").read()) for p in ppms]
    size = len(refs[0])
    if len(data) != size * len(refs):
        raise RuntimeError(f"{path}: {len(data) / size} frames")
    return psnr(refs, [data[i * size:(i + 1) * size] for i in range(len(refs))])


def gif_quality(gif, ppms, work):
    """(PSNR of all frames, worst frame's PSNR, flicker) of the GIF's frames as a viewer shows
    them, against the BMP frames. PSNR of all frames: from the mean squared error over the
    sixteen. Flicker: at the pixels whose source moves by at most STILL_LEVELS in every channel
    from one frame to the next, the mean change of the shown frame beyond the source's own
    change, in levels per channel (0: still areas stay as still as the frames)."""
    tmp = os.path.join(work, "shown")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    subprocess.run([CONVERT, gif, "-coalesce", os.path.join(tmp, "f%02d.ppm")], check=True)
    shown = [ppm_pixels(open(p, "rb").read())
             for p in sorted(glob.glob(os.path.join(tmp, "f*.ppm")))]
    refs = [ppm_pixels(open(p, "rb").read()) for p in ppms]
    if len(shown) != len(refs):
        raise RuntimeError(f"{gif}: {len(shown)} frames")
    mean, worst = psnr(refs, shown)
    added, count = 0, 0
    for i in range(1, len(refs)):
        r0, r1, s0, s1 = refs[i - 1], refs[i], shown[i - 1], shown[i]
        for p in range(0, len(r0), 3):
            moves = (abs(r1[p] - r0[p]), abs(r1[p + 1] - r0[p + 1]), abs(r1[p + 2] - r0[p + 2]))
            if max(moves) > STILL_LEVELS:
                continue
            for c in range(3):
                added += max(0, abs(s1[p + c] - s0[p + c]) - moves[c])
            count += 3
    return mean, worst, added / count if count else 0.0


def paired(mine_cmd, cmd, runs):
    """(our times, their times): (wall, CPU) pairs run back to back, the one or the other first
    in turn."""
    run_timed(mine_cmd)
    run_timed(cmd)  # warm
    mine, theirs = [], []
    for r in range(runs):
        if r % 2:
            m, t = run_timed(mine_cmd), run_timed(cmd)
        else:
            t, m = run_timed(cmd), run_timed(mine_cmd)
        mine.append(m)
        theirs.append(t)
    return mine, theirs


def frame_contests(ours, work, runs, only, rows, video_rows, failures):
    """PNG frames, lossless WebP, MP4 and APNG on the photo-like sheets."""
    for index, (name, size) in enumerate(PHOTO_SHEETS):
        sheet = make_sheet(work, 20 + index, size, [])
        frames = export_frames(ours, sheet, os.path.join(work, f"frames{index}"))
        out = {k: os.path.join(work, f"out{index}_{k}") for k in
               ("png", "webp", "im_png", "im_webp", "img2webp", "mp4", "ff_mp4", "apng",
                "ff_apng", "img2webp_apng")}
        for folder in out.values():
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        delay = f"{DELAY_MS}x1000"
        # format: (ours, [(competitor, command, output folder, output pattern)])
        contests = {
            "PNG frames": ([ours, sheet, out["png"], "png"], "Kinoq*.png", [
                ("ImageMagick", [CONVERT, *frames["bmp"], "-scene", "1",
                                 os.path.join(out["im_png"], "Kinoq%02d.png")], out["im_png"],
                 "Kinoq*.png")]),
            "WebP lossless": ([ours, sheet, out["webp"], "webp", str(DELAY_MS)], "Kinoq.webp", [
                ("img2webp -lossless", ["img2webp", "-lossless", "-d", str(DELAY_MS),
                                        *frames["ppm"], "-o",
                                        os.path.join(out["img2webp"], "out.webp")],
                 out["img2webp"], "out.webp"),
                ("ImageMagick", [CONVERT, "-delay", delay, "-loop", "0", *frames["bmp"],
                                 "-define", "webp:lossless=true",
                                 os.path.join(out["im_webp"], "out.webp")], out["im_webp"],
                 "out.webp")]),
            "MP4": ([ours, sheet, out["mp4"], "mp4", str(DELAY_MS)], "Kinoq.mp4", [
                ("ffmpeg libx264 -crf " + str(MP4_CRF),
                 ["ffmpeg", "-v", "error", "-y", "-framerate", f"1000/{DELAY_MS}",
                  "-i", os.path.join(os.path.dirname(frames["png"][0]), "Kinoq%02d.png"),
                  "-c:v", "libx264", "-crf", str(MP4_CRF), "-pix_fmt", "yuv420p",
                  "-movflags", "+faststart", os.path.join(out["ff_mp4"], "out.mp4")],
                 out["ff_mp4"], "out.mp4")]),
            "APNG": ([ours, sheet, out["apng"], "apng", str(DELAY_MS)], "Kinoq.png", [
                ("ffmpeg APNG",
                 ["ffmpeg", "-v", "error", "-y", "-framerate", f"1000/{DELAY_MS}",
                  "-i", os.path.join(os.path.dirname(frames["png"][0]), "Kinoq%02d.png"),
                  "-plays", "0", "-f", "apng", os.path.join(out["ff_apng"], "out.png")],
                 out["ff_apng"], "out.png"),
                ("img2webp -lossless", ["img2webp", "-lossless", "-d", str(DELAY_MS),
                                        *frames["ppm"], "-o",
                                        os.path.join(out["img2webp_apng"], "out.webp")],
                 out["img2webp_apng"], "out.webp")]),
        }
        for fmt, (mine_cmd, mine_pattern, others) in contests.items():
            if only and mine_cmd[3] != only:
                continue
            mine_dir = mine_cmd[2]
            mine_times = []
            for other, cmd, other_dir, pattern in others:
                mine, theirs = paired(mine_cmd, cmd, runs)
                mine_times += mine
                wall = statistics.median(t[0] / m[0] for m, t in zip(mine, theirs))
                cpu = statistics.median(t[1] / m[1] for m, t in zip(mine, theirs))
                rows.append((name, fmt, other, statistics.median(t[0] for t in theirs) * 1000,
                             statistics.median(t[1] for t in theirs) * 1000, wall, cpu,
                             peak_kb(cmd, 3), files_size(other_dir, pattern)))
                mine_size = files_size(mine_dir, mine_pattern)
                theirs_size = files_size(other_dir, pattern)
                if fmt == "PNG frames" and (min(wall, cpu) < 1 or mine_size > theirs_size):
                    failures.append(f"{name} PNG: {min(wall, cpu):.2f} x faster, {mine_size} vs "
                                    f"{theirs_size} bytes")
                if fmt == "MP4":
                    mine_q = video_quality(os.path.join(mine_dir, mine_pattern), frames["ppm"])
                    theirs_q = video_quality(os.path.join(other_dir, pattern), frames["ppm"])
                    video_rows.append((name, "Kinoquad", mine_size, *mine_q, cpu))
                    video_rows.append((name, other, theirs_size, *theirs_q, 1.0))
                    if (abs(mine_size - theirs_size) > 0.05 * theirs_size or
                            mine_q[0] < theirs_q[0] or cpu < 2):
                        failures.append(f"{name} MP4: {mine_size} vs {theirs_size} bytes, PSNR "
                                        f"{mine_q[0]:.2f} vs {theirs_q[0]:.2f} dB, {cpu:.2f} x "
                                        "less processor time")
                if fmt == "APNG" and other == "ffmpeg APNG" and mine_size > theirs_size:
                    failures.append(f"{name} APNG: {mine_size} vs ffmpeg's {theirs_size} bytes")
                if fmt == "WebP lossless" and other.startswith("img2webp") and (
                        max(1 / wall, 1 / cpu) > 1.2 or
                                                     mine_size > 1.2 * theirs_size):
                    failures.append(f"{name} WebP: {1 / wall:.2f} x img2webp's wall time, "
                                    f"{1 / cpu:.2f} x its CPU time, {mine_size} vs "
                                    f"{theirs_size} bytes")
            rows.append((name, fmt, "Kinoquad", statistics.median(t[0] for t in mine_times) * 1000,
                         statistics.median(t[1] for t in mine_times) * 1000, 1.0, 1.0,
                         peak_kb(mine_cmd, 3), files_size(mine_dir, mine_pattern)))


def gif_contest(ours, gifski, work, runs, rows, failures):
    """The animated GIF on four sheets against the three other tools."""
    sheets = [(f"{name} photo", make_sheet(work, 20 + index, size, []))
              for index, (name, size) in enumerate(PHOTO_SHEETS)]
    sheets += [("gradient", cached_sheet(work, "gradient", make_gradient_sheet)),
               ("cartoon, gray", cached_sheet(work, "cartoon", make_cartoon_sheet))]
    fps = str(1000 // DELAY_MS)
    for index, (name, sheet) in enumerate(sheets):
        frames = export_frames(ours, sheet, os.path.join(work, f"gif_frames{index}"))
        out = os.path.join(work, f"gif{index}")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        mine_cmd = [ours, sheet, out, "gif", str(DELAY_MS)]
        mine_gif = os.path.join(out, "Kinoq.gif")
        pattern = os.path.join(os.path.dirname(frames["bmp"][0]), "Kinoq%02d.bmp")
        others = [
            ("ImageMagick -layers optimize",
             [CONVERT, "-delay", f"{DELAY_MS}x1000", "-loop", "0", *frames["bmp"], "-layers",
              "optimize", os.path.join(out, "im.gif")], os.path.join(out, "im.gif")),
            ("ffmpeg palettegen/paletteuse",
             ["ffmpeg", "-loglevel", "error", "-y", "-framerate", fps, "-i", pattern,
              "-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse",
              os.path.join(out, "ffmpeg.gif")], os.path.join(out, "ffmpeg.gif")),
            (f"gifski {GIFSKI_VERSION} --quality 90",
             [gifski, "--quiet", "--quality", "90", "--fps", fps, "-o",
              os.path.join(out, "gifski.gif"), *frames["png"]], os.path.join(out, "gifski.gif")),
        ]
        mine_times, results = [], {}
        for other, cmd, gif in others:
            mine, theirs = paired(mine_cmd, cmd, runs)
            mine_times += mine
            results[other] = (os.path.getsize(gif), *gif_quality(gif, frames["ppm"], work),
                              statistics.median(t[1] for t in theirs) * 1000,
                              statistics.median(t[1] / m[1] for m, t in zip(mine, theirs)))
        results["Kinoquad"] = (os.path.getsize(mine_gif),
                               *gif_quality(mine_gif, frames["ppm"], work),
                               statistics.median(t[1] for t in mine_times) * 1000, 1.0)
        for tool, result in results.items():
            rows.append((name, tool, *result))

        size, mean, worst, flicker, _, _ = results["Kinoquad"]
        lossless = worst >= 99
        for other, (o_size, o_mean, o_worst, o_flicker, _, o_cpu_x) in results.items():
            if other == "Kinoquad":
                continue
            if mean < o_mean or worst < o_worst:
                failures.append(f"{name} GIF: PSNR {mean:.2f} / worst {worst:.2f} dB below "
                                f"{other}'s {o_mean:.2f} / {o_worst:.2f}")
            if o_cpu_x < 3:
                failures.append(f"{name} GIF: {other} takes only {o_cpu_x:.2f} x our CPU time")
            # Lossless frames are measured against the lossless files; the rest against gifski.
            if lossless and o_worst >= 99 and size > o_size:
                failures.append(f"{name} GIF: {size} bytes, larger than {other}'s {o_size}")
            if other.startswith("gifski"):
                if not lossless and size > o_size:
                    failures.append(f"{name} GIF: {size} bytes, larger than {other}'s {o_size}")
                if flicker > o_flicker:
                    failures.append(f"{name} GIF: flicker {flicker:.3f} above {other}'s "
                                    f"{o_flicker:.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default=None)
    parser.add_argument("--cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "kinoquad-bench"))
    parser.add_argument("--only", choices=["png", "gif", "webp", "mp4", "apng"],
                        help="one format alone")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else "/tmp"
    work = args.work or os.path.join(shm, "kinoq_bench_formats")
    os.makedirs(work, exist_ok=True)
    ours = os.path.join(build, "bench/export_formats")

    frame_rows, video_rows, gif_rows, failures = [], [], [], []
    if args.only != "gif":
        frame_contests(ours, work, args.runs, args.only, frame_rows, video_rows, failures)
    if args.only in (None, "gif"):
        gif_contest(ours, gifski_program(args.cache), work, args.runs, gif_rows, failures)

    print(f"\n{args.runs} paired rounds per contest in {work}. 'x ours': the other's median "
          "paired ratio of time to ours (above 1: we are faster).")
    if frame_rows:
        head = (f"{'sheet':<10} {'format':<14} {'tool':<30} {'wall ms':>8} {'CPU ms':>8} "
                f"{'x ours':>6} {'CPU x':>6} {'peak KB':>8} {'bytes':>9}")
        print("\n" + head + "\n" + "-" * len(head))
        for name, fmt, tool, wall, cpu, wx, cx, kb, size in frame_rows:
            print(f"{name:<10} {fmt:<14} {tool:<30} {wall:8.1f} {cpu:8.1f} {wx:6.2f} {cx:6.2f} "
                  f"{kb:8.0f} {size:9d}")
    if video_rows:
        print(f"\nMP4 (CRF {MP4_CRF}): PSNR against the BMP frames as ffmpeg decodes the file, of "
              "all frames and of the worst frame; 'CPU x': ffmpeg's processor time over ours.")
        head = f"{'sheet':<10} {'tool':<30} {'bytes':>9} {'PSNR dB':>8} {'worst':>6} {'CPU x':>6}"
        print("\n" + head + "\n" + "-" * len(head))
        for name, tool, size, mean, worst, cx in video_rows:
            print(f"{name:<10} {tool:<30} {size:9d} {mean:8.2f} {worst:6.2f} {cx:6.2f}")
    if gif_rows:
        print("\nAnimated GIF. PSNR against the BMP frames as a viewer shows the GIF: of all "
              "frames (from their mean squared error) and of the worst frame; 99: lossless. "
              "Flicker: the mean change\nbeyond the source's own at pixels that move by at most "
              f"{STILL_LEVELS} levels from one frame to the next (levels per channel).")
        head = (f"{'sheet':<16} {'tool':<30} {'bytes':>9} {'PSNR dB':>8} {'worst':>6} "
                f"{'flicker':>7} {'CPU ms':>8} {'CPU x':>6}")
        print("\n" + head + "\n" + "-" * len(head))
        for name, tool, size, mean, worst, flicker, cpu, cx in gif_rows:
            print(f"{name:<16} {tool:<30} {size:9d} {mean:8.2f} {worst:6.2f} {flicker:7.3f} "
                  f"{cpu:8.1f} {cx:6.2f}")
    print()
    print("targets: " + ("all met" if not failures else "MISSED:\n  " + "\n  ".join(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
