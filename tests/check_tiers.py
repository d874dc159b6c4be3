#!/usr/bin/env python3
"""Holds every test of a build to its tiers (tests/CMakeLists.txt).

    check_tiers.py CTEST BUILD_DIR

Each test carries exactly one of the labels "quick" and "slow", and holds the lock "timing"
exactly when it carries the label of that name.
"""

import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    faults = []
    tests = json.loads(listing)["tests"]
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = set(properties.get("LABELS", []))
        locks = set(properties.get("RESOURCE_LOCK", []))
        tiers = labels & {"quick", "slow"}
        if len(tiers) != 1:
            faults.append(f"{test['name']}: tiers {sorted(tiers) or 'none'}, not quick or slow")
        if ("timing" in labels) != ("timing" in locks):
            faults.append(f"{test['name']}: the label timing and the lock timing differ")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"{len(tests)} tests, each in one tier")


if __name__ == "__main__":
    main()
