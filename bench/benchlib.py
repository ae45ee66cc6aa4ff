"""What the benchmarks share: timed runs in shuffled order with medians, the
WAN relay, and the report with each figure's ratio to every peer."""

import json
import os
import random
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
HOST = os.environ.get("PELLUX_HOST", os.path.join(ROOT, "build", "bin", "pellux-host"))
RUNS = int(os.environ.get("PELLUX_BENCH_RUNS", "5"))
MIB = 1 << 20


def require_host():
    if not os.access(HOST, os.X_OK):
        raise SystemExit("pellux-host not found at %s (run make build)" % HOST)


def host_startup(data_home, runs=7):
    """Median seconds from starting pellux-host to its answer of one call
    that does next to nothing: what each run of a fresh host pays on top of
    its work, as each peer's run pays its own start."""
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    call = json.dumps({"id": 1, "cmd": "get_file_info", "args": {"path": BENCH}}) + "\n"
    times = []
    for _ in range(runs):
        start = time.monotonic()
        host = subprocess.Popen([HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        host.stdin.write(call)
        host.stdin.flush()
        host.stdout.readline()
        times.append(time.monotonic() - start)
        host.stdin.close()
        host.wait(timeout=30)
    return statistics.median(times)


def missing_tools(names):
    return [n for n in names if subprocess.run(["sh", "-c", "command -v " + n], capture_output=True).returncode]


def timed_runs(tools, runs=RUNS, before_each=None):
    """Runs every tool `runs` times, the order shuffled in every round, and
    answers each tool's seconds per run. A tool is a function answering the
    seconds it took."""
    times = {name: [] for name in tools}
    for _ in range(runs):
        order = list(tools)
        random.shuffle(order)
        for name in order:
            if before_each:
                before_each()
            times[name].append(tools[name]())
    return times


def report(title, size, times):
    """One line per tool: the median rate, and the rate of the first tool (the
    subject) as a share of each peer's, taken within each round (the runs of
    one round are back to back, so a machine that slows down or speeds up
    over the rounds moves both alike) and then the median of the rounds."""
    subject = next(iter(times))
    rates = {name: size / statistics.median(t) / MIB for name, t in times.items()}
    runs = min(len(t) for t in times.values())
    print("%s: %.0f MiB per run, median of %d, shuffled; shares within each round" % (title, size / MIB, runs))
    for name, rate in rates.items():
        spread = "%.0f-%.0f" % (size / max(times[name]) / MIB, size / min(times[name]) / MIB)
        line = "  %-34s %8.1f MiB/s  (%s)" % (name, rate, spread)
        if name != subject:
            share = statistics.median(times[name][i] / times[subject][i] for i in range(runs))
            line += "   %s = %5.1f %% of this" % (subject.split()[0], 100.0 * share)
        print(line)
    sys.stdout.flush()
    return rates


class WanLink:
    """The relay of wan_proxy.py in front of `target_port`."""

    def __init__(self, target_port, delay_ms, rate_mbit):
        self.proc = subprocess.Popen([sys.executable, os.path.join(BENCH, "wan_proxy.py"), str(target_port),
                                      str(delay_ms), str(rate_mbit)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.label = "%g ms each way, %g Mbit/s" % (delay_ms, rate_mbit)

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
