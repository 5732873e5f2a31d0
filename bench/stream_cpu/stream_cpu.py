#!/usr/bin/env python3
"""Stream CPU benchmark: what watching a stream costs the client against a media player.

Under a virtual X server of its own (one 1280x720 screen), for each window size (640x360 and
1280x720), each clip (640x360 and 1920x1080 at 30 frames per second) and each round, interleaved:

  client  the Release client against the project's test server streaming the clip; its window
          is set to the window size once it showed the first picture (the page's canvas keeps
          the picture's size)
  player  `ffplay -threads 1` (Debian's ffmpeg) showing the same clip in a window of the same
          size, from a file of the clip repeated

Both programs run on the same processor cores (--cpus, given to taskset; the client's web engine
processes inherit them). Each run waits until its window has the size asked for, settles for
SETTLE_S seconds, then reads the CPU time (user + system) of its whole process tree (the client
with the web engine's processes) over MEASURE_S seconds from /proc. The window's size is read
again at the end: a run whose window did not keep the size (the client fits its window to the
page when the remote screen's size changes) is measured again, up to RETRIES times, and shown
with its size when it never kept it. Printed per window size and clip: the CPU seconds per second
of both (every round and the median), their ratio, the client's paints per second of the canvas
(paintGL) and of its window (compositions), from the client's debug log, and the window sizes
read while measuring.

Usage: stream_cpu.py BUILD_DIR [--rounds N] [--measure S] [--clips a,b] [--windows WxH,WxH]
                     [--cpus LIST] [--client PROGRAM] [--compare PROGRAM]
(--cpus: the cores both programs run on, as taskset takes them, e.g. 2,3; --client: the client
program to measure; --compare: a second build of the client, measured in the same rounds,
interleaved, against the same server and player.)
Needs Xvfb, xdotool and ffplay (and taskset with --cpus); the client runs with the web engine's
sandbox off when run as root.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SCREEN = (1280, 720)
WINDOWS = "640x360,1280x720"
# Runs measured again when the window did not keep its size while measuring.
RETRIES = 2
FPS = 30
SETTLE_S = 5.0
MEASURE_S = 20.0
# Longest wait for a server's address, a first picture or a window.
START_TIMEOUT_S = 60.0
CLK_TCK = os.sysconf("SC_CLK_TCK")
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLIP_DIR = os.path.join(REPO, "tests", "data", "video")
# The client's log line once the session's video connection is up.
VIDEO_CONNECTED = "Connected video socket"
# Time the window takes to fit itself to the first picture (its size check runs every 500 ms).
FIT_S = 2.0
PAINT_LINE = re.compile(r"Paints in (\d+) s: canvas (\d+), window (\d+)")


def process_tree(root):
    """The pids of root and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_cpu_seconds(root):
    """User + system CPU seconds of the live processes of the tree (and their waited-for children)."""
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Fields after the name, counted from 0 at the state: utime 11, stime 12, cutime 13, cstime 14.
        total += sum(int(fields[i]) for i in (11, 12, 13, 14))
    return total / CLK_TCK


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def window_size(window):
    """(width, height) of the X window, or None once it is gone."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         capture_output=True, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(fields["WIDTH"]), int(fields["HEIGHT"])
    except (KeyError, ValueError):
        return None


def set_window_size(windows, size):
    """Sets the windows to the size and waits until the largest of them has it."""
    def largest():
        sizes = [s for s in (window_size(w) for w in windows) if s]
        return max(sizes, key=lambda s: s[0] * s[1]) if sizes else None
    for w in windows:
        subprocess.run(["xdotool", "windowsize", w, str(size[0]), str(size[1])], check=False)
    try:
        wait_for(lambda: largest() == size, 5.0, "the window's size")
    except RuntimeError:
        pass
    return largest


def measure(root, size_of):
    """CPU s/s of the tree over MEASURE_S after SETTLE_S, and the window's size before and after."""
    time.sleep(SETTLE_S)
    before = size_of()
    c0, t0 = tree_cpu_seconds(root), time.monotonic()
    time.sleep(MEASURE_S)
    c1, t1 = tree_cpu_seconds(root), time.monotonic()
    return (c1 - c0) / (t1 - t0), before, size_of()


def pinned(command, cpus):
    return ["taskset", "-c", cpus] + command if cpus else command


def run_client(bin_dir, client_program, clip, size, cpus, work):
    """CPU s/s of the client's tree, canvas and window paints per second, the window's sizes."""
    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([os.path.join(bin_dir, "velmora-test-server"), "--bind", "127.0.0.1",
                               "--port", "0", "--clip", clip, "--fps", str(FPS)],
                              stdin=subprocess.PIPE, stdout=server_log, stderr=subprocess.STDOUT)
    client = None
    client_log = os.path.join(work, "client.log")
    try:
        def address():
            server_log.seek(0)
            first = server_log.readline()
            return first[len("listening on "):].strip() if first.startswith("listening on ") else None
        url = wait_for(address, START_TIMEOUT_S, "the test server's address")
        env = dict(os.environ)
        if os.geteuid() == 0:
            env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
        if os.path.exists(client_log):
            os.remove(client_log)
        client = subprocess.Popen(pinned([client_program, "--server", url, "--logLevel",
                                          "debug", "--logFile", client_log], cpus),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env)

        def video_connected():
            if client.poll() is not None:
                raise RuntimeError(f"the client ended ({client.returncode})")
            try:
                with open(client_log, errors="replace") as f:
                    return VIDEO_CONNECTED in f.read()
            except OSError:
                return False
        wait_for(video_connected, START_TIMEOUT_S, "the client's video connection")
        # The window fits itself to the first picture on its next size check.
        time.sleep(FIT_S)
        # The window has fitted itself to the page (the canvas at the picture's size); it is now
        # set to the size asked for, as the player's window. The canvas keeps the picture's size
        # (the page lays it out).
        windows = wait_for(lambda: window_of(client.pid), START_TIMEOUT_S, "the client's window")
        size_of = set_window_size(windows, size)
        cpu, before, after = measure(client.pid, size_of)
        # The paint lines written while measuring (each covers the 10 s before it).
        time.sleep(0.5)
        lines = []
        with open(client_log, errors="replace") as f:
            for line in f:
                m = PAINT_LINE.search(line)
                if m:
                    lines.append((int(m.group(1)), int(m.group(2)), int(m.group(3))))
        used = lines[-2:] if len(lines) >= 3 else lines[-1:]
        if not used:
            return cpu, float("nan"), float("nan"), (before, after)
        seconds = sum(s for s, _, _ in used) or 1
        return (cpu, sum(c for _, c, _ in used) / seconds, sum(w for _, _, w in used) / seconds,
                (before, after))
    finally:
        if client:
            stop(client)
        stop(server)
        server_log.close()


def window_of(pid):
    """The X windows of the process (xdotool's ids), or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                           capture_output=True, text=True).stdout.split()
    return found or None


def looped_clip(clip, work):
    """The clip repeated for longer than a run lasts: the player cannot loop a raw H.264 file (it
    cannot seek in it), and each copy starts with its parameter sets and an IDR picture."""
    path = os.path.join(work, clip + "-looped.h264")
    if not os.path.exists(path):
        with open(os.path.join(CLIP_DIR, clip + ".h264"), "rb") as f:
            data = f.read()
        frames = data.count(b"\x00\x00\x01\x09") or 1  # access unit delimiters
        needed = int((START_TIMEOUT_S + SETTLE_S + MEASURE_S) * FPS)
        with open(path, "wb") as f:
            f.write(data * (needed // frames + 1))
    return path


def run_player(clip, size, cpus, work):
    # No sound device and no session bus: SDL would otherwise wait for them at start.
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", DBUS_SESSION_BUS_ADDRESS="unix:path=/dev/null")
    player = subprocess.Popen(pinned(["ffplay", "-hide_banner", "-loglevel", "error", "-threads", "1", "-an",
                                      "-sn", "-f", "h264", "-framerate", str(FPS), "-noborder",
                                      "-left", "0", "-top", "0", "-x", str(size[0]), "-y", str(size[1]),
                                      looped_clip(clip, work)], cpus),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=env)
    try:
        windows = wait_for(lambda: window_of(player.pid), START_TIMEOUT_S, "the player's window")
        size_of = set_window_size(windows, size)
        cpu, before, after = measure(player.pid, size_of)
        if player.poll() is not None:
            raise RuntimeError(f"ffplay ended ({player.returncode})")
        return cpu, (before, after)
    finally:
        stop(player)


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                             f"{SCREEN[0]}x{SCREEN[1]}x24"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    return xvfb


def fmt(values, digits=2):
    values = [v for v in values if v == v] or [float("nan")]
    return " ".join(f"{v:.{digits}f}" for v in values) + f" (median {statistics.median(values):.{digits}f})"


def kept(sizes, size):
    return all(s == size for s in sizes)


def measured(run, size):
    """run() until the window kept its size while measuring (at most RETRIES more times)."""
    for _ in range(RETRIES + 1):
        result = run()
        if kept(result[-1], size):
            break
    return result


def size_text(sizes):
    return ",".join("gone" if s is None else f"{s[0]}x{s[1]}" for s in sizes)


def main():
    global MEASURE_S
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--measure", type=float, default=MEASURE_S)
    parser.add_argument("--clips", default="bars-640x360,high-1920x1080")
    parser.add_argument("--windows", default=WINDOWS, help="window sizes, WxH,WxH")
    parser.add_argument("--cpus", help="the cores both programs run on (taskset -c)")
    parser.add_argument("--client", help="the client program (default: BUILD_DIR/bin/velmora-client)")
    parser.add_argument("--compare", help="another build of the client, measured in the same rounds")
    args = parser.parse_args()
    MEASURE_S = args.measure
    sizes = [tuple(int(n) for n in w.split("x")) for w in args.windows.split(",")]
    for size in sizes:
        if size[0] > SCREEN[0] or size[1] > SCREEN[1]:
            sys.exit(f"stream_cpu: a window of {size[0]}x{size[1]} does not fit the screen")
    bin_dir = os.path.join(os.path.abspath(args.build_dir), "bin")
    programs = [("client", os.path.abspath(args.client) if args.client else os.path.join(bin_dir, "velmora-client"))]
    if args.compare:
        programs.append(("compared", os.path.abspath(args.compare)))
    tools = [("ffplay", "ffmpeg"), ("xdotool", "xdotool"), ("Xvfb", "xvfb")]
    if args.cpus:
        tools.append(("taskset", "util-linux"))
    for tool, package in tools:
        if not shutil.which(tool):
            sys.exit(f"stream_cpu: {tool} is missing (Debian package {package})")
    xvfb = start_display()
    work = tempfile.mkdtemp(prefix="velmora-stream-cpu.")
    try:
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"stream_cpu: screen {SCREEN[0]}x{SCREEN[1]}, windows {args.windows}, {FPS} fps, "
              f"{MEASURE_S:.0f} s per run, {args.rounds} rounds interleaved, cores {args.cpus or 'all'}, "
              f"load average at start {load}")
        print("window | clip | program | CPU s/s | player CPU s/s | program/player | canvas paints/s | "
              "window paints/s | window sizes measured (program; player)")
        for size in sizes:
            for clip in args.clips.split(","):
                results = {name: ([], [], [], []) for name, _ in programs}
                players, player_sizes = [], []
                for _ in range(args.rounds):
                    for name, program in programs:
                        result = measured(lambda: run_client(bin_dir, program, clip, size, args.cpus, work), size)
                        for values, value in zip(results[name], result):
                            values.append(value)
                    cpu, seen = measured(lambda: run_player(clip, size, args.cpus, work), size)
                    players.append(cpu)
                    player_sizes.append(seen)
                for name, _ in programs:
                    cpus, canvas, window, seen = results[name]
                    ratios = [c / p for c, p in zip(cpus, players) if p > 0]
                    print(f"{size[0]}x{size[1]} | {clip} | {name} | {fmt(cpus)} | {fmt(players)} | {fmt(ratios)} | "
                          f"{fmt(canvas, 1)} | {fmt(window, 1)} | "
                          f"{' '.join(size_text(s) for s in seen)}; {' '.join(size_text(s) for s in player_sizes)}",
                          flush=True)
        with open("/proc/loadavg") as f:
            print("load average at end " + " ".join(f.read().split()[:3]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        stop(xvfb)


if __name__ == "__main__":
    main()
