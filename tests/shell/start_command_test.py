#!/usr/bin/env python3
"""kinoquad's own words on the terminal, run as a user runs it: the help, the version, a command
line it cannot run, and a display that is missing, refuses or never answers; in English under
the C locale and in Japanese under a Japanese one.

    start_command_test.py PATH/TO/kinoquad VERSION
"""

import os
import socket
import subprocess
import sys
import time

program, version = sys.argv[1], sys.argv[2]
failures = 0
SEE_HELP = "Try 'kinoquad --help' for more information."
SEE_HELP_JA = "使い方は kinoquad --help で表示されます"
BASE = {k: v for k, v in os.environ.items()
        if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LANGUAGE")}
ENGLISH = dict(BASE, LC_ALL="C")
JAPANESE = dict(BASE, LC_ALL="C.UTF-8", LANGUAGE="ja")  # LANGUAGE is honoured under C.UTF-8
# A name that would retitle and clear the terminal and forge a line, and as the messages quote it
# (as GNU tools do): one line of printable text.
FORGED = "\x1b]0;PWNED\x07\x1b[2J\nkinoquad: fake.jpg: everything fine\n.jpg"
FORGED_QUOTED = ("''$'\\033'']0;PWNED'$'\\a\\033''[2J'$'\\n''kinoquad: fake.jpg: everything fine'"
                 "$'\\n''.jpg'")


def run(args, env, limit=60):
    start = time.monotonic()
    done = subprocess.run([program] + args, env=env, capture_output=True, text=True,
                          timeout=limit, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr, time.monotonic() - start


def check(name, expected, actual):
    global failures
    if expected != actual:
        failures += 1
        print(f"FAIL: {name}\n  expected: {expected!r}\n  actual:   {actual!r}")


def free_display():
    """A display number on this machine with nothing behind it, over TCP and a local socket."""
    for number in range(60, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", 6000 + number))
            return number, probe  # held until the caller lets it go or listens on it
        except OSError:
            probe.close()
    raise SystemExit("no free display number")


# (name, arguments, environment, status, standard output's first line, standard error's lines)
cases = [
    ("help", ["--help"], ENGLISH, 0, "Usage: kinoquad [OPTION]... [SHEET]", []),
    ("help, short", ["-h"], ENGLISH, 0, "Usage: kinoquad [OPTION]... [SHEET]", []),
    ("help, Japanese", ["--help"], JAPANESE, 0, "使い方: kinoquad [オプション]... [シート]", []),
    ("version", ["--version"], ENGLISH, 0, f"kinoquad (Kinoquad) {version}", []),
    ("unknown option", ["--bogus"], ENGLISH, 2, "",
     ["kinoquad: unrecognized option '--bogus'", SEE_HELP]),
    ("unknown short option", ["-x", "a.jpg"], ENGLISH, 2, "",
     ["kinoquad: invalid option -- 'x'", SEE_HELP]),
    ("unknown option, Japanese", ["--bogus"], JAPANESE, 2, "",
     ["kinoquad: 不明なオプションです: '--bogus'", SEE_HELP_JA]),
    ("unknown option, forged", ["--" + FORGED], ENGLISH, 2, "",
     ["kinoquad: unrecognized option '--'" + FORGED_QUOTED[2:], SEE_HELP]),
    ("two sheets", ["a.jpg", "b.jpg"], ENGLISH, 2, "",
     ["kinoquad: b.jpg: only one sheet can be opened", SEE_HELP]),
    ("two sheets, forged", ["a.jpg", FORGED], ENGLISH, 2, "",
     [f"kinoquad: {FORGED_QUOTED}: only one sheet can be opened", SEE_HELP]),
    ("no display", ["a.jpg"], ENGLISH, 1, "",
     ["kinoquad: no display: set DISPLAY or WAYLAND_DISPLAY to the one to use"]),
    ("no display, Japanese", [], JAPANESE, 1, "",
     ["kinoquad: ディスプレイがありません: 使うディスプレイを DISPLAY か WAYLAND_DISPLAY に設定してください"]),
]
for name, args, env, status, first, errors in cases:
    got_status, out, err, _ = run(args, env)
    check(f"{name}: status", status, got_status)
    check(f"{name}: standard output", first, out.split("\n")[0])
    check(f"{name}: standard error", errors, err.splitlines())

# The version as GNU gives it: copyright, licence, no warranty.
_, out, _, _ = run(["--version"], ENGLISH)
lines = out.splitlines()
check("version: lines", 5, len(lines))
check("version: licence", "License GPLv3+: GNU GPL version 3 or later "
      "<https://gnu.org/licenses/gpl.html>.", lines[2] if len(lines) > 2 else "")
check("version: warranty", "There is NO WARRANTY, to the extent permitted by law.",
      lines[-1] if lines else "")

# A display with nothing behind it refuses at once; one that takes the connection and never
# answers is given up after the program's wait (10 s), well within the test's.
number, holder = free_display()
holder.close()
for env, line in ((ENGLISH, f"kinoquad: cannot open the display 127.0.0.1:{number}"),
                  (JAPANESE, f"kinoquad: ディスプレイ 127.0.0.1:{number} を開けません")):
    status, _, err, _ = run([], dict(env, DISPLAY=f"127.0.0.1:{number}"))
    check("refusing display: status", 1, status)
    check("refusing display: our line last", line, err.splitlines()[-1] if err else "")
    check("refusing display: no abort", True, "Aborted" not in err and "core dumped" not in err)

# A display whose name would forge a line is named in our line quoted (Qt's own warning before it
# is Qt's).
status, _, err, _ = run([], dict(ENGLISH, DISPLAY="\x1b]0;PWNED\x07127.0.0.1:77\nkinoquad: fake"))
check("forged display: status", 1, status)
check("forged display: our line last, quoted",
      "kinoquad: cannot open the display ''$'\\033'']0;PWNED'$'\\a''127.0.0.1:77'$'\\n''kinoquad: fake'",
      err.splitlines()[-1] if err else "")

number, silent = free_display()
silent.listen(4)
try:
    status, _, err, took = run([], dict(ENGLISH, DISPLAY=f"127.0.0.1:{number}"), limit=40)
    check("silent display: status", 1, status)
    check("silent display", [f"kinoquad: the display 127.0.0.1:{number} does not answer"],
          err.splitlines())
    check("silent display: given up after its wait", True, 9 <= took < 30)
finally:
    silent.close()

sys.exit(1 if failures else 0)
