#!/usr/bin/env python3
"""kinoquad-export on a pseudo-terminal: an animation is not written onto the terminal (-o -),
nor a sheet read from it (-); each is one line and exit status 2, before anything is read or
written. Usage: terminal_test.py PATH/TO/kinoquad-export"""
import os
import pty
import select
import subprocess
import sys
import tempfile

program = sys.argv[1]
failures = 0
passes = 0


def check(description, expected, actual):
    global failures, passes
    if expected == actual:
        passes += 1
    else:
        print(f"FAIL: {description}\n  expected: {expected!r}\n  actual:   {actual!r}")
        failures += 1


def on_terminal(args, stdin_terminal, stdout_terminal, stdin_bytes=b""):
    """Runs the program with the chosen standard streams on a pseudo-terminal; returns its exit
    status, its standard error and what it wrote onto the terminal."""
    main, side = pty.openpty()
    with tempfile.TemporaryFile() as sheet_in:
        sheet_in.write(stdin_bytes)
        sheet_in.seek(0)
        child = subprocess.Popen(
            [program, *args],
            stdin=side if stdin_terminal else sheet_in,
            stdout=side if stdout_terminal else subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            env={**os.environ, "LC_ALL": "C"},
        )
        try:
            _, err = child.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            return None, "timed out (waiting for the terminal?)", b""
    os.close(side)
    shown = b""
    while select.select([main], [], [], 0)[0]:
        try:
            chunk = os.read(main, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(main)
    return child.returncode, err.decode(), shown


with tempfile.TemporaryDirectory() as work:
    sheet = os.path.join(work, "sheet.jpg")
    subprocess.run(["convert", "-size", "640x480", "plasma:", sheet], check=True)
    usage = "Try 'kinoquad-export --help' for more information.\n"
    out = ("kinoquad-export: an animation is not written to a terminal (-o -): "
           "redirect standard output\n")
    into = "kinoquad-export: a sheet is not read from a terminal (-): redirect standard input\n"
    cases = [
        ("animation to a terminal", ["--format=gif", "-o", "-", sheet], False, True, 2, out),
        ("sheet from a terminal", ["-o", os.path.join(work, "out"), "-"], True, False, 2, into),
        ("both", ["--format=webp", "-o", "-", "-"], True, True, 2, out),
    ]
    for name, args, stdin_terminal, stdout_terminal, status, line in cases:
        code, err, shown = on_terminal(args, stdin_terminal, stdout_terminal)
        check(f"{name}: status", status, code)
        check(f"{name}: message", line + usage, err)
        check(f"{name}: nothing on the terminal", b"", shown)
    check("nothing written for the refused sheet", False, os.path.exists(os.path.join(work, "out")))
    # Redirected, the same commands run: the animation into a pipe, the sheet from a file.
    with open(sheet, "rb") as f:
        data = f.read()
    code, err, _ = on_terminal(["-o", os.path.join(work, "out"), "-"], False, True, data)
    check("sheet from a file, terminal as output: status", 0, code)
    check("its frames", 16, len(os.listdir(os.path.join(work, "out"))))
    piped = subprocess.run([program, "--format=gif", "-o", "-", sheet], capture_output=True,
                           stdin=subprocess.DEVNULL)
    check("animation into a pipe", (0, b"GIF89a"), (piped.returncode, piped.stdout[:6]))

print(f"{passes} passed, {failures} failed")
sys.exit(1 if failures else 0)
