#!/usr/bin/env python3
"""The production server's figures, read as the factory's monitoring reads them.

The server runs headless on loopback with METRICS_TextFile set; fleets of simulated devices go
through it (provisioned ones, ones that answer a command with a failure, ones that stay silent);
then SIGTERM. The file is parsed with the Prometheus client's own parser and every counter is
compared with what the fleets' records say happened to each device.

    server_metrics_textfile.py SERVER DEVICE_SIM ZELTO_REG
"""

import collections
import json
import os
import signal
import socket
import subprocess
import sys
import shutil
import tempfile
import time

from prometheus_client.parser import text_string_to_metric_families

SERVER_KEY = "SOFTWARE\\Zelto\\Kavix\\Server"
# A command the server waits this long for before it gives up with result 11 (a time-out).
ANSWER_TIMEOUT_S = 1
TIMEOUT_RESULT = 11


def free_port():
    """A port free for both TCP and UDP on 127.0.0.1."""
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            try:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                    udp.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free loopback port")


def read_families(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return {family.name: family for family in text_string_to_metric_families(text)}


def value(families, sample, **labels):
    """One sample's value, by the name it has in the file; 0 when the series is not there."""
    for family in families.values():
        for s in family.samples:
            if s.name == sample and s.labels == labels:
                return s.value
    return 0


def expected_from_record(path):
    """What each device's record says the server saw: provisioned, or the last command it reached
    and the result the server got for it (a time-out when the device never answered)."""
    provisioned = 0
    failed = collections.Counter()
    devices = 0
    silent = 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            device = json.loads(line)
            devices += 1
            if device["outcome"] == "provisioned":
                provisioned += 1
                continue
            commands, results = device["commands"], device["results"]
            if len(results) == len(commands):
                failed[(commands[-1], str(results[-1]))] += 1
            else:
                failed[(commands[-1], str(TIMEOUT_RESULT))] += 1
                silent += 1
    return devices, provisioned, failed, silent


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def main():
    server_exe, sim_exe, reg_exe = sys.argv[1:4]
    home = tempfile.mkdtemp(prefix="kavix-metrics-")
    env = dict(os.environ, ZELTO_HOME=home)
    port = free_port()
    metrics_dir = os.path.join(home, "textfile")
    os.mkdir(metrics_dir)
    prom = os.path.join(metrics_dir, "kavix.prom")

    def reg(name, text, kind):
        subprocess.run([reg_exe, "set", SERVER_KEY, name, str(text), "--type", kind], env=env, check=True,
                       timeout=30, stdout=subprocess.DEVNULL)

    reg("UDP_REDIRECT_Hostname", "127.0.0.1", "sz")
    reg("UDP_REDIRECT_Port", port, "dword")
    reg("METRICS_TextFile", prom, "sz")
    reg("SESSION_TimeOutSeg", ANSWER_TIMEOUT_S, "dword")
    reg("SESSION_RetryMs", 50, "dword")

    address = "127.0.0.1:%d" % port
    started = time.time()
    server = subprocess.Popen([server_exe, "--headless", "--quiet", "--tcp", address, "--udp", address],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # Written at once on start: the server is up, nothing counted yet.
        wait_for(lambda: os.path.exists(prom), 20, prom)
        families = read_families(prom)
        assert value(families, "kavix_server_up") == 1
        assert value(families, "kavix_sessions_total") == 0

        fleets = [
            ("good", ["--devices", "20", "--concurrency", "5"]),
            ("fail", ["--devices", "6", "--concurrency", "6", "--fail-at", "SET_CONFIG_FABRICA",
                      "--fail-result", "5", "--seed", "2"]),
            ("fail-first", ["--devices", "3", "--concurrency", "3", "--fail-at", "SEND_KAVIXINFO", "--seed", "3"]),
            ("silent", ["--devices", "4", "--concurrency", "4", "--silent-at", "RESTART", "--seed", "4"]),
        ]
        devices, provisioned, failed, silent = 0, 0, collections.Counter(), 0
        for name, options in fleets:
            record = os.path.join(home, name + ".jsonl")
            subprocess.run([sim_exe, "--server", "127.0.0.1", "--port", str(port), "--discover",
                            "--record", record] + options, env=env, timeout=90, stdout=subprocess.DEVNULL,
                           check=True)
            d, p, f, s = expected_from_record(record)
            devices, provisioned, silent = devices + d, provisioned + p, silent + s
            failed.update(f)
            if name == "good":
                # Kept up to date while the server runs, within the write interval.
                wait_for(lambda: value(read_families(prom), "kavix_sessions_total") == d, 20,
                         "the running server's file to count the first fleet")
        assert provisioned == 20 and silent == 4, (provisioned, silent)
    finally:
        server.send_signal(signal.SIGTERM)
        out, err = server.communicate(timeout=60)
    stopped = time.time()
    assert server.returncode == 0, (server.returncode, out, err)

    families = read_families(prom)
    checks = [
        ("up", value(families, "kavix_server_up"), 0),
        ("discovery", value(families, "kavix_discovery_requests_total"), len(fleets)),
        ("sessions", value(families, "kavix_sessions_total"), devices),
        ("provisioned", value(families, "kavix_devices_provisioned_total"), provisioned),
        ("record lines lost", value(families, "kavix_record_lines_lost_total"), 0),
    ]
    got_failed = collections.Counter()
    for s in families["kavix_sessions_failed"].samples:
        got_failed[(s.labels["command"], s.labels["result"])] += s.value
    checks.append(("failed by command and result", dict(got_failed), dict(failed)))
    refused = {s.labels["reason"]: s.value for s in families["kavix_connections_refused"].samples}
    checks.append(("refused", refused, {"descriptors": 0, "max_clients": 0, "record": 0, "threads": 0}))

    histogram = {float(s.labels["le"]): s.value for s in families["kavix_session_duration_seconds"].samples
                 if s.name.endswith("_bucket")}
    count = value(families, "kavix_session_duration_seconds_count")
    checks.append(("histogram count", count, devices))
    checks.append(("+Inf bucket", histogram[float("inf")], devices))
    bounds = sorted(histogram.items())
    checks.append(("buckets", [b for b, _ in bounds][0:1] + [b for b, _ in bounds][-2:], [0.001, 60.0, float("inf")]))
    checks.append(("cumulative", all(a[1] <= b[1] for a, b in zip(bounds, bounds[1:])), True))
    # The silent devices waited a whole time-out: none of them is in the 1 s bucket.
    checks.append(("silent above 1 s", histogram[1.0] <= devices - silent, True))

    start = value(families, "kavix_server_start_time_seconds")
    checks.append(("start time", started - 1 <= start <= stopped, True))
    version = subprocess.run([server_exe, "--version"], capture_output=True, text=True, timeout=30).stdout.split()[-1]
    build = [s.labels for s in families["kavix_build_info"].samples]
    checks.append(("build info", build, [{"version": version}]))
    # Only the file itself stays in the collector's folder: no temporary file is left behind.
    checks.append(("folder", os.listdir(metrics_dir), ["kavix.prom"]))
    checks.append(("mode", oct(os.stat(prom).st_mode & 0o777), "0o644"))
    for name, family in families.items():
        assert family.documentation, name

    wrong = [(name, got, want) for name, got, want in checks if got != want]
    for name, got, want in wrong:
        print("%s: got %r, expected %r" % (name, got, want))
    if wrong:
        print(open(prom, encoding="utf-8").read())
        return 1
    shutil.rmtree(home)
    print("the file matches the fleets: %d sessions, %d provisioned, failed %s" % (devices, provisioned,
                                                                                  dict(failed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
