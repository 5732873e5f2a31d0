#!/usr/bin/env python3
"""Start-up benchmark: the time from starting the client to the first remote picture on screen,
split into its phases, over several starts against the project's test server.

Each start runs the Release client under a virtual X server of its own with the test server's
address and a debug log, and reads the log's time stamps (milliseconds) against the moment the
program was started:

  process     start of the program until its first log line (loading, configuration)
  to OpenGL   until the canvas widget initialises its OpenGL context ("Initializing OpenGL"),
              which includes starting the web engine and creating the web view
  page        until the page has loaded and the client found a compatible server
  hand-over   until the session's video connection is up ("Connected video socket")
  picture     until the first picture was painted ("First picture painted")

Printed: every start's phases, then the median and range of each phase and of the total.

Usage: startup_phases.py BUILD_DIR [--starts N] [--clip NAME]
"""

import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream_cpu"))
import stream_cpu  # noqa: E402  (the display, server and process helpers)

# (phase name, the log text that ends it)
PHASES = [
    ("process", "started with PID"),
    ("to OpenGL", ": Initializing OpenGL"),
    ("page", "Compatible server found"),
    ("hand-over", "Connected video socket"),
    ("picture", "First picture painted"),
]
TIMEOUT_S = 90.0


def stamp(line):
    """Seconds since the epoch of a log line's local time stamp, or None."""
    try:
        return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
    except ValueError:
        return None


def one_start(bin_dir, clip, work):
    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([os.path.join(bin_dir, "velmora-test-server"), "--bind", "127.0.0.1", "--port",
                               "0", "--clip", clip, "--fps", "30"],
                              stdin=subprocess.PIPE, stdout=server_log, stderr=subprocess.STDOUT)
    client = None
    log = os.path.join(work, "client.log")
    if os.path.exists(log):
        os.remove(log)
    try:
        def address():
            server_log.seek(0)
            first = server_log.readline()
            return first[len("listening on "):].strip() if first.startswith("listening on ") else None
        url = stream_cpu.wait_for(address, 30, "the test server's address")
        env = dict(os.environ)
        if os.geteuid() == 0:
            env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
        started = time.time()
        client = subprocess.Popen([os.path.join(bin_dir, "velmora-client"), "--server", url, "--logLevel",
                                   "debug", "--logFile", log], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

        def ends():
            try:
                with open(log, errors="replace") as f:
                    lines = f.readlines()
            except OSError:
                return None
            found = {}
            for line in lines:
                for name, text in PHASES:
                    if name not in found and text in line:
                        found[name] = stamp(line)
            return found if len(found) == len(PHASES) else None
        found = stream_cpu.wait_for(ends, TIMEOUT_S, "the first picture")
        times, before = [], started
        for name, _ in PHASES:
            times.append(found[name] - before)
            before = found[name]
        return times
    finally:
        if client:
            stream_cpu.stop(client)
        stream_cpu.stop(server)
        server_log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--clip", default="bars-640x360")
    args = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(args.build_dir), "bin")
    xvfb = stream_cpu.start_display()
    work = tempfile.mkdtemp(prefix="velmora-startup.")
    try:
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"startup_phases: {args.starts} starts, clip {args.clip}, load average at start {load}")
        names = [name for name, _ in PHASES]
        print("start | " + " | ".join(names) + " | total (seconds)")
        runs = []
        for n in range(1, args.starts + 1):
            times = one_start(bin_dir, args.clip, work)
            runs.append(times)
            print(f"{n} | " + " | ".join(f"{t:.2f}" for t in times) + f" | {sum(times):.2f}", flush=True)
        columns = list(zip(*runs)) + [[sum(r) for r in runs]]
        print("median | " + " | ".join(f"{statistics.median(c):.2f}" for c in columns))
        print("range | " + " | ".join(f"{min(c):.2f} - {max(c):.2f}" for c in columns))
        with open("/proc/loadavg") as f:
            print("load average at end " + " ".join(f.read().split()[:3]))
    finally:
        import shutil
        shutil.rmtree(work, ignore_errors=True)
        stream_cpu.stop(xvfb)


if __name__ == "__main__":
    main()
