#!/usr/bin/env python3
"""Runs the shell examples of README.md as a newcomer types them, in order, in one bash session.

    run_readme.py README BUILD_DIR

The session starts in a copy of the Kinoquad folder whose build/ and build-test/ are BUILD_DIR,
with a home of its own and a plain system path: the examples themselves must put the programs on
the path. Every ```sh block runs, unless an HTML comment just before it says `not run: REASON`;
the comment `in the Kinoquad folder` goes back there first. Each command must succeed, and each
file that its trailing comment names (out/Kinoq01.bmp, anim/Kinoq.gif, ...) must be there
afterwards.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

NOT_RUN = re.compile(r"<!--\s*not run:\s*(\S.*?)\s*-->")
IN_FOLDER = re.compile(r"<!--\s*in the Kinoquad folder\s*-->")
# A file name in a comment: a path ending in one of the formats written; placeholders (NAME,
# N) and ellipses are not names.
NAMED_FILE = re.compile(r"^[\w.~/-]+\.(bmp|png|gif|webp|mp4|jpg|deb)$")


def examples(text):
    """(line number, marker, lines) of each ```sh block; line numbers count from 1."""
    lines = text.split("\n")
    marker = ""
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        if line.startswith("```"):
            kind = line[3:].strip()
            end = i + 1
            while not lines[end].strip().startswith("```"):
                end += 1
            if kind == "sh":
                yield i + 2, marker, lines[i + 1 : end]
            marker = ""
            i = end + 1
            continue
        if line.startswith("<!--"):
            marker = line
        elif line:
            marker = ""
        i += 1


def commands(first, lines):
    """(line number, command) with continuation lines joined."""
    pending, start = [], None
    for number, line in enumerate(lines, first):
        if start is None:
            start = number
        pending.append(line)
        if not line.endswith("\\"):
            yield start, "\n".join(pending)
            pending, start = [], None


def named_files(command):
    """The files that the command's trailing comment says it writes."""
    comment = command.split("\n")[-1].partition(" # ")[2]
    words = (word.rstrip(",;:") for word in comment.split())
    return [w for w in words if NAMED_FILE.match(w) and not re.search(r"\b[A-Z]{1,}\b/|…", w)]


def script(text, checkout):
    out = [
        "set -uo pipefail",
        "fail() { printf 'README.md:%s: failed: %s\\n' \"$1\" \"$2\" >&2; exit 1; }",
        "expect() {  # expect LINE FILE...",
        '  local line=$1; shift',
        '  for f in "$@"; do [[ -e $f ]] || fail "$line" "no $f after it (in $PWD)"; done',
        "}",
        f"cd {shlex.quote(checkout)}",
    ]
    ran = skipped = 0
    for first, marker, lines in examples(text):
        reason = NOT_RUN.search(marker)
        if reason:
            print(f"README.md:{first}: not run ({reason.group(1)})")
            skipped += 1
            continue
        if IN_FOLDER.search(marker):
            out.append(f"cd {shlex.quote(checkout)}")
        for number, command in commands(first, lines):
            if not command.strip() or command.lstrip().startswith("#"):
                continue
            out.append(f"echo {shlex.quote('$ ' + command)}")
            out.append(f"{{\n{command}\n}} || fail {number} {shlex.quote(command)}")
            files = named_files(command)
            if files:
                out.append(f"expect {number} " + " ".join(files))
            ran += 1
    return "\n".join(out) + "\n", ran, skipped


def main():
    readme, build = sys.argv[1], os.path.abspath(sys.argv[2])
    source = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    with tempfile.TemporaryDirectory(prefix="kinoq-readme.") as work:
        # The Kinoquad folder as after the two set-up commands: the source, and their builds
        # (run.sh's and test.sh's), both this one.
        checkout = os.path.join(work, "kinoquad")
        os.mkdir(checkout)
        for name in os.listdir(source):
            if not name.startswith(("build", ".")):
                os.symlink(os.path.join(source, name), os.path.join(checkout, name))
        for name in ("build", "build-test"):
            os.symlink(build, os.path.join(checkout, name))
        home = os.path.join(work, "home")
        os.mkdir(home)
        body, ran, skipped = script(text, checkout)
        if ran == 0:
            sys.exit("README.md: no example to run")
        env = {
            "HOME": home,
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "TMPDIR": work,
        }
        result = subprocess.run(["bash", "-c", body], env=env, cwd=work, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            sys.exit(result.returncode)
        print(f"README.md: {ran} commands ran as written; {skipped} examples not run")


if __name__ == "__main__":
    main()
