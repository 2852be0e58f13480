#!/usr/bin/env python3
"""Runs the README's shell blocks as a reader would paste them, in a throw-away home.

Usage: readme_blocks.py SOURCE_DIR BUILD_DIR

Each ```sh block runs in its own bash (no -e: a pasted block goes on after a failing line, so each
line's status is checked instead, through an ERR trap), from a scratch folder in which build/release
is BUILD_DIR and tools/ the source's, with HOME, TMPDIR and XDG_RUNTIME_DIR in the scratch folder and
ZELTO_HOME unset. What a block leaves running (a simulator, a server) is ended with it. When the
system allows it, the blocks run in a network namespace of their own, so that their fixed loopback
ports meet no other program. A block preceded by the line
    <!-- readme-test: skip (why) -->
is not run: blocks that need a display, hardware or root, or that are the test commands themselves.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BLOCK = re.compile(r"^```sh\n(.*?)^```", re.MULTILINE | re.DOTALL)
SKIP = re.compile(r"<!-- readme-test: skip \((.+?)\) -->\s*$")
BLOCK_LIMIT_S = 120


def blocks(readme):
    for match in BLOCK.finditer(readme):
        line = readme.count("\n", 0, match.start()) + 1
        before = readme[: match.start()].rstrip("\n").rsplit("\n", 1)[-1]
        skip = SKIP.search(before)
        yield line, match.group(1), skip.group(1) if skip else None


def own_network():
    """The command prefix that gives a block a loopback of its own, or [] when the system has none."""
    probe = ["unshare", "-rn", "sh", "-c", "ip link set lo up"]
    try:
        ok = subprocess.run(probe, capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        ok = False
    return ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] if ok else []


def end_group(pgid):
    """Ends every process the block left behind, and waits until they are gone (at most 10 s)."""
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            try:
                os.killpg(pgid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    scratch = tempfile.mkdtemp(prefix="readme-blocks-")
    failed = 0
    try:
        work = os.path.join(scratch, "work")
        for folder in ("home", "tmp", "run", "work/build"):
            os.makedirs(os.path.join(scratch, folder), mode=0o700)
        os.symlink(build, os.path.join(work, "build", "release"))
        os.symlink(os.path.join(source, "tools"), os.path.join(work, "tools"))
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ZELTO_", "XDG_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=os.path.join(scratch, "home"), TMPDIR=os.path.join(scratch, "tmp"),
                   XDG_RUNTIME_DIR=os.path.join(scratch, "run"), LC_ALL="C.UTF-8")
        prefix = own_network()
        for line, text, skip in blocks(readme):
            if skip:
                print(f"README.md:{line}: skipped ({skip})")
                continue
            # A process group of its own, not a session: a reader's shell has a terminal already, and a
            # session leader would take the simulator's port as its terminal (and its hang-up).
            script = 'trap \'echo "failed ($?): $BASH_COMMAND" >&2; exit 1\' ERR\n' + text
            proc = subprocess.Popen(prefix + ["bash", "-c", script], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=os.setpgrp)
            try:
                out, _ = proc.communicate(timeout=BLOCK_LIMIT_S)
                status = proc.returncode
            except subprocess.TimeoutExpired:
                end_group(proc.pid)
                out, _ = proc.communicate()
                status = f"not done in {BLOCK_LIMIT_S} s"
            end_group(proc.pid)
            if status == 0:
                print(f"README.md:{line}: ok")
            else:
                failed += 1
                print(f"README.md:{line}: FAILED ({status})\n{text}--- output:\n{out.decode(errors='replace')}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
