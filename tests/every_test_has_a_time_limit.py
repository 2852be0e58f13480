#!/usr/bin/env python3
"""Every test of a build tree has a time limit: its own TIMEOUT or the tree's default.

Usage: every_test_has_a_time_limit.py CTEST BUILD_DIR
"""
import json
import re
import subprocess
import sys

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True,
                         timeout=60, check=True)
default = 0.0
try:
    with open(f"{build}/DartConfiguration.tcl", encoding="utf-8") as config:
        match = re.search(r"^TimeOut:\s*([0-9.]+)", config.read(), re.MULTILINE)
        default = float(match.group(1)) if match else 0.0
except FileNotFoundError:
    pass

unlimited = []
for test in json.loads(listing.stdout)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    limit = float(props.get("TIMEOUT", default))
    if limit <= 0:
        unlimited.append(test["name"])
if unlimited:
    print("tests without a time limit:", *unlimited, sep="\n  ")
    sys.exit(1)
