#!/usr/bin/env python3
"""Prints, one a line, every path that a traced command removed, renamed, created or opened for
writing (whether the call succeeded or not), made absolute.

    changed_paths.py TRACE CWD

TRACE is written by `strace -f -y -o TRACE -e trace=<CHANGING, chdir, fchdir, the forks>`; CWD
is the folder the command started in. Relative paths are resolved against each process's own
folder, followed through chdir and fchdir and handed on at fork.
"""

import os
import re
import sys

# The calls that change the file system, by the position of their path arguments; the *at
# calls give the folder as a descriptor, which strace -y decodes (AT_FDCWD</folder> too).
PLAIN = {
    "unlink": [0], "rmdir": [0], "mkdir": [0], "creat": [0], "truncate": [0], "chmod": [0],
    "chown": [0], "lchown": [0], "rename": [0, 1], "link": [1], "symlink": [1], "mknod": [0],
}
AT = {
    "unlinkat": [0], "mkdirat": [0], "renameat": [0, 2], "renameat2": [0, 2], "linkat": [2],
    "symlinkat": [1], "fchmodat": [0], "fchownat": [0], "mknodat": [0],
}
FORKS = {"clone", "clone3", "fork", "vfork"}
LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
# An argument: a quoted string, a descriptor with its path, or anything else up to a comma.
ARGUMENT = re.compile(r'\s*(?:"((?:[^"\\]|\\.)*)"(?:\.\.\.)?|(?:AT_FDCWD|\d+)<([^>]*)>|([^,]+))')


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode(
        "latin-1").decode("utf-8", "surrogateescape")


def arguments(text):
    found = []
    for match in ARGUMENT.finditer(text):
        if match.group(1) is not None:
            found.append(("path", unescape(match.group(1))))
        elif match.group(2) is not None:
            found.append(("folder", match.group(2)))
        elif match.group(3) is not None:
            found.append(("other", match.group(3).strip()))
    return found


def calls(lines):
    """(pid, name, arguments text, result) with calls split by other processes joined again."""
    pending = {}
    for line in lines:
        line = line.rstrip("\n")
        unfinished = re.match(r"^(\d+)\s+(.*) <unfinished \.\.\.>$", line)
        if unfinished:
            pending[unfinished.group(1)] = unfinished.group(2)
            continue
        resumed = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", line)
        if resumed:
            line = f"{resumed.group(1)} {pending.pop(resumed.group(1), '')}{resumed.group(2)}"
        match = LINE.match(line)
        if match:
            yield match.group(1), match.group(2), match.group(3), int(match.group(4))


def main():
    trace, start = sys.argv[1], sys.argv[2]
    with open(trace, encoding="utf-8", errors="surrogateescape") as f:
        traced = list(calls(f))
    parent = {str(result): pid for pid, name, _, result in traced if name in FORKS and result > 0}
    cwd = {}

    def folder_of(pid):
        if pid not in cwd:
            cwd[pid] = folder_of(parent[pid]) if pid in parent else start
        return cwd[pid]

    for pid, name, text, result in traced:
        args = arguments(text)
        here = folder_of(pid)
        if name in FORKS and result > 0:
            cwd.setdefault(str(result), here)
        elif name == "chdir" and result == 0:
            cwd[pid] = os.path.normpath(os.path.join(here, args[0][1]))
        elif name == "fchdir" and result == 0:
            cwd[pid] = args[0][1]
        elif name in PLAIN:
            for i in PLAIN[name]:
                print(os.path.normpath(os.path.join(here, args[i][1])))
        elif name in AT:
            for i in AT[name]:
                print(os.path.normpath(os.path.join(args[i][1], args[i + 1][1])))
        elif name in ("open", "openat"):
            flags = next(value for kind, value in args if kind == "other")
            if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags):
                base = here if name == "open" else args[0][1]
                path = args[0 if name == "open" else 1][1]
                print(os.path.normpath(os.path.join(base, path)))


if __name__ == "__main__":
    main()
