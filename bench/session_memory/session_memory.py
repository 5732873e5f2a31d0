#!/usr/bin/env python3
"""Session memory benchmark: the client's memory over many connect-and-end cycles.

Under a virtual X server of its own, the Release client runs against the project's test server
(the 1920x1080 clip at 30 frames per second, the page loading itself again once its js-bridge
closed: --reconnect). One cycle: the server sends the client-close message ("91"), the client ends
its session and its server connection, the page loads again and hands a new connection over, and
the new session shows pictures (the cycle ends when the client's statistics report PICTURES
decoded pictures on the new video socket).

Printed after the first session and every 10 cycles: the client process's resident memory (VmRSS),
its anonymous part (RssAnon), its threads and its open descriptors (the web engine's own processes
are not counted: they live as long as the page, not the session). The level after the last cycle
is compared with the first session's.

Usage: session_memory.py BUILD_DIR [--cycles N] [--clip NAME] [--client PROGRAM]
Needs Xvfb; the client runs with the web engine's sandbox off when run as root.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream_cpu"))
from stream_cpu import start_display, stop, wait_for  # noqa: E402  (display and process helpers)

FPS = 30
# Pictures the client reports decoded on a cycle's new video socket before the cycle ends (two
# seconds of stream: the decoder, its pictures and the receive buffers are all in use by then).
PICTURES = 60
# Longest wait for a server's address or a cycle's pictures.
TIMEOUT_S = 60.0
REPORT_EVERY = 10
FRAME_NUMBER = re.compile(r'\\"CSFno\\":(\d+)')


class ServerLog:
    """Reads the test server's event lines as they come."""

    def __init__(self, path):
        self.file = open(path, errors="replace")
        self.pending = ""

    def lines(self):
        self.pending += self.file.read()
        *complete, self.pending = self.pending.split("\n")
        return complete

    def close(self):
        self.file.close()


class Cycles:
    """Follows the server's log: video sockets opened and the pictures reported on the newest."""

    def __init__(self, log):
        self.log = log
        self.video_sockets = 0
        self.pictures = 0
        self.address = None

    def update(self):
        for line in self.log.lines():
            if line.startswith("listening on "):
                self.address = line[len("listening on "):].strip()
                continue
            if not line.startswith("{"):
                continue
            if '"event":"ticket-frame"' in line and '"kind":"video"' in line:
                self.video_sockets += 1
                self.pictures = 0
            elif '"event":"frame"' in line and '"kind":"control"' in line:
                m = FRAME_NUMBER.search(line)
                if m:
                    self.pictures = int(m.group(1))

    def showing(self, sockets):
        """True once the sockets-th video socket has reported PICTURES pictures."""
        self.update()
        return self.video_sockets >= sockets and self.pictures >= PICTURES


def memory(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon", "Threads"):
                values[key] = int(rest.split()[0])
    values["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
    return values


def report(label, values):
    print(f"{label:>12} | {values['VmRSS'] / 1024:8.1f} | {values['RssAnon'] / 1024:8.1f} | "
          f"{values['Threads']:7d} | {values['fds']:3d}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--cycles", type=int, default=100)
    parser.add_argument("--clip", default="high-1920x1080")
    parser.add_argument("--client", help="the client program (default: BUILD_DIR/bin/velmora-client)")
    args = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(args.build_dir), "bin")
    client_program = os.path.abspath(args.client) if args.client else os.path.join(bin_dir, "velmora-client")
    if not shutil.which("Xvfb"):
        sys.exit("session_memory: Xvfb is missing (Debian package xvfb)")
    xvfb = start_display()
    work = tempfile.mkdtemp(prefix="velmora-session-memory.")
    server = client = None
    log = None
    try:
        server_log_path = os.path.join(work, "server.log")
        with open(server_log_path, "w") as server_out:
            server = subprocess.Popen([os.path.join(bin_dir, "velmora-test-server"), "--bind", "127.0.0.1",
                                       "--port", "0", "--clip", args.clip, "--fps", str(FPS), "--reconnect"],
                                      stdin=subprocess.PIPE, stdout=server_out, stderr=subprocess.STDOUT,
                                      text=True)
        log = ServerLog(server_log_path)
        cycles = Cycles(log)

        def address():
            cycles.update()
            return cycles.address
        url = wait_for(address, TIMEOUT_S, "the test server's address")
        env = dict(os.environ)
        if os.geteuid() == 0:
            env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
        client = subprocess.Popen([client_program, "--server", url, "--logFile", os.path.join(work, "client.log")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env)

        def showing(sockets):
            if client.poll() is not None:
                raise RuntimeError(f"the client ended ({client.returncode})")
            return cycles.showing(sockets)

        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"session_memory: clip {args.clip} at {FPS} fps, {args.cycles} connect-and-end cycles, "
              f"load average at start {load}")
        print("after cycle | RSS MiB | anon MiB | threads | fds")
        wait_for(lambda: showing(1), TIMEOUT_S, "the first session's pictures")
        first = memory(client.pid)
        report("first", first)
        started = time.monotonic()
        last = first
        for cycle in range(1, args.cycles + 1):
            server.stdin.write("91\n")
            server.stdin.flush()
            wait_for(lambda: showing(cycle + 1), TIMEOUT_S, f"cycle {cycle}'s pictures")
            if cycle % REPORT_EVERY == 0 or cycle == args.cycles:
                last = memory(client.pid)
                report(str(cycle), last)
        growth = (last["VmRSS"] - first["VmRSS"]) / 1024
        print(f"growth over {args.cycles} cycles: {growth:+.1f} MiB resident "
              f"({(last['RssAnon'] - first['RssAnon']) / 1024:+.1f} MiB anonymous), threads "
              f"{first['Threads']} -> {last['Threads']}, descriptors {first['fds']} -> {last['fds']}; "
              f"{(time.monotonic() - started) / max(args.cycles, 1):.1f} s a cycle")
        with open("/proc/loadavg") as f:
            print("load average at end " + " ".join(f.read().split()[:3]))
    finally:
        if client:
            stop(client)
        if server:
            stop(server)
        if log:
            log.close()
        shutil.rmtree(work, ignore_errors=True)
        stop(xvfb)


if __name__ == "__main__":
    main()
