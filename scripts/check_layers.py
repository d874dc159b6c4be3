#!/usr/bin/env python3
"""Checks the layers of src/ against the build: scripts/check_layers.py BUILD_FOLDER

Asks CMake's file API for the build's code model (and configures the build folder again once if
it has none yet). For every file of a target under src/ it checks that
- each "quoted" include names a file of the same target or of a target it links, directly or
  through others (so a header cannot reach a layer its target does not link);
- each <Q...> include is in a target that is given Qt's headers;
and that neither the targets nor the units (a .h with its .cpp) include each other in a cycle.
Prints every breach and exits 1 if there is any.
"""
import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]', re.M)


def code_model(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not index:
        query = os.path.join(build, ".cmake", "api", "v1", "query")
        os.makedirs(query, exist_ok=True)
        open(os.path.join(query, "codemodel-v2"), "w").close()
        subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
        index = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    with open(index[-1]) as f:
        model_file = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model_file)) as f:
        model = json.load(f)
    targets = {}
    for ref in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, ref["jsonFile"])) as f:
            targets[ref["id"]] = json.load(f)
    return targets


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    targets = code_model(sys.argv[1])
    name_of = {tid: t["name"] for tid, t in targets.items()}

    owner = {}  # source path (relative to src/) -> target name
    uses_qt = set()
    links = {}
    for tid, t in targets.items():
        sources = [s["path"] for s in t.get("sources", [])]
        mine = [os.path.relpath(os.path.join(ROOT, p), SRC) for p in sources
                if os.path.join(ROOT, p).startswith(SRC + os.sep) and p.endswith((".cpp", ".c"))]
        if not mine:
            continue
        for m in mine:
            owner[m] = t["name"]
        links[t["name"]] = {name_of[d["id"]] for d in t.get("dependencies", [])
                            if d["id"] in name_of}
        for group in t.get("compileGroups", []):
            if any("qt6" in i["path"].lower() for i in group.get("includes", [])):
                uses_qt.add(t["name"])
    # Headers belong to the target of their .cpp, else to the one target of their folder.
    folder_targets = {}
    for source, target in owner.items():
        folder_targets.setdefault(os.path.dirname(source), set()).add(target)
    for path in glob.glob(os.path.join(SRC, "**", "*.h"), recursive=True):
        header = os.path.relpath(path, SRC)
        stem = os.path.splitext(header)[0]
        if stem + ".cpp" in owner:
            owner[header] = owner[stem + ".cpp"]
        elif os.path.exists(os.path.join(SRC, stem + ".cpp")):
            continue  # a unit this build leaves out (the windows without KINOQ_GUI)
        elif len(folder_targets.get(os.path.dirname(header), ())) == 1:
            owner[header] = next(iter(folder_targets[os.path.dirname(header)]))

    def closure(target):
        seen, todo = set(), [target]
        while todo:
            for dep in links.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen

    breaches = []
    units = {}  # unit (path without extension) -> units it includes
    for source, target in sorted(owner.items()):
        with open(os.path.join(SRC, source), encoding="utf-8") as f:
            text = f.read()
        reach = closure(target) | {target}
        unit = os.path.splitext(source)[0]
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                if name.startswith("Q") and target not in uses_qt:
                    breaches.append(f"src/{source}: <{name}> in {target}, which has no Qt")
                continue
            if name.startswith("ui_"):  # a form, generated into the target's own build folder
                continue
            if not os.path.exists(os.path.join(SRC, name)):
                breaches.append(f'src/{source}: "{name}" is not a path under src/')
                continue
            if name not in owner:
                breaches.append(f'src/{source}: "{name}" belongs to no target')
                continue
            if owner[name] not in reach:
                breaches.append(f'src/{source}: "{name}" of {owner[name]}, which {target} '
                                f"does not link")
            included = os.path.splitext(name)[0]
            if included != unit:
                units.setdefault(unit, set()).add(included)

    for graph, what in ((links, "targets"), (units, "units")):
        cycle = find_cycle(graph)
        if cycle:
            breaches.append(f"{what} in a cycle: " + " -> ".join(cycle))

    for breach in breaches:
        print(breach)
    print(f"{len(owner)} files in {len(links)} targets checked; {len(breaches)} breaches")
    return 1 if breaches else 0


def find_cycle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


if __name__ == "__main__":
    sys.exit(main())
