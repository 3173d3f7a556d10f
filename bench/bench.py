#!/usr/bin/env python3
"""CPU and memory of qvSynchronizer's actions against the simulated Quorvel device.

Runs every action on every herd several times, each run in a directory of its own, and measures the child
process alone (user + system CPU and peak resident set size, from wait4). The bytes on the wire are the sizes of
the run's own traffic traces (cdc_rx.log + cdc_tx.log). Two ratios set the CPU beside the time those bytes take
on the link: at 1.2 MB/s, the rate of USB full-speed bulk transfer that the device's CDC port can reach, and at
115200 baud (10 bits a byte), the rate of the port settings. mock needs no device; its ratio uses the wire
bytes of the csv run of the same herd.

json-import and json-sync read an import file made from the herd itself: the herd's own qv_exp.json (json-export
-d) as qv_imp.json without its deregistration list, so that json-sync finds every animal equal to the device's;
json-sync-changed gives every animal a new visual ID and every rating a new body weight. These actions write the
herd back to the device, so each of their runs has a fresh simulator of its own (its start is not measured).

    bench/bench.py --binary build-bench/qvSynchronizer              # every herd and action, three runs each
    bench/bench.py --binary ... --paced                               # 576-byte pieces every 50 ms
    bench/bench.py --binary ... --herds 500x582 --actions csv --runs 1
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "..", "tools", "quorvel_sim.py")

FAST_LINK_BYTES_PER_SECOND = 1.2e6
BAUD_BYTES_PER_SECOND = 115200 / 10.0
# A real device's pacing: the CDC port hands the answer over in pieces with pauses between them.
PACED_FAULT = "exportAnimalData:chunks:size=576,gapMs=50"

FAST_TARGET = 0.10
PACED_TARGET = 0.002
RSS_TARGET_MB = 100.0
GROWTH_TARGET = 2.2

ACTIONS = {
    "csv": ["csv"],
    "json": ["json"],
    "json-export": ["json-export", "-d"],
    "mock": ["mock"],
    "json-import": ["json-import"],
    "json-sync": ["json-sync"],
    "json-sync-changed": ["json-sync"],
}
# The actions that write the device's files back: each of their runs starts from the herd as generated.
# The most the program reads of any JSON file.
JSON_FILE_LIMIT = 64 * 1024 * 1024
WRITE_BACK_ACTIONS = {"json-import": "equal", "json-sync": "equal", "json-sync-changed": "changed"}
DEFAULT_HERDS = ["250x582", "500x582", "1000x582", "2000x582", "2000x50"]
DEFAULT_PACED_HERDS = ["250x50", "500x50"]


def parse_herd(text):
    animals, _, measurements = text.partition("x")
    return int(animals), int(measurements)


class Simulator:
    """One simulator per herd; it serves every run against that herd, one after the other."""

    def __init__(self, herd, paced, folder):
        self.folder = folder
        self.link = os.path.join(folder, "quorvel")
        command = [sys.executable, SIMULATOR, "--link", self.link, "--herd", herd, "--record-dir", folder]
        if paced:
            command += ["--fault", PACED_FAULT]
        self.out = open(os.path.join(folder, "simulator.out"), "w+")
        self.err = open(os.path.join(folder, "simulator.err"), "w")
        self.process = subprocess.Popen(command, stdout=self.out, stderr=self.err)

    def wait_ready(self, seconds=600):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.out.seek(0)
            if self.out.read().startswith("READY"):
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.2)
        return False

    def violations(self):
        path = os.path.join(self.folder, "violations.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()
        self.err.close()


def run_once(binary, action, herd, port, scratch, import_file=None, keep=None):
    """Runs one action in a fresh directory; returns (exit code, CPU seconds, peak RSS in MB, wire bytes). With
    import_file, that file is the run's qv_imp.json; with keep, the target directory's file of that name is copied
    beside the run's directory before it is removed."""
    run_dir = tempfile.mkdtemp(prefix="run-", dir=scratch)
    target = os.path.join(run_dir, "target")
    tmp = os.path.join(run_dir, "tmp")
    os.mkdir(target)
    os.mkdir(tmp)
    if import_file:
        shutil.copyfile(import_file, os.path.join(target, "qv_imp.json"))
    command = [binary] + ACTIONS[action] + ["-t", target]
    if action == "mock":
        animals, measurements = parse_herd(herd)
        command += ["--mock-animals", str(animals), "--mock-ratings", str(measurements)]
    else:
        command += ["-s", port]
    env = dict(os.environ, TMPDIR=tmp, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("QT_LOGGING_RULES", None)
    with open(os.path.join(run_dir, "stdout.log"), "wb") as out:
        process = subprocess.Popen(command, cwd=run_dir, env=env, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    rss_mb = usage.ru_maxrss / 1024.0  # kilobytes on Linux
    wire = 0
    for trace in ("cdc_rx.log", "cdc_tx.log"):
        path = os.path.join(run_dir, trace)
        if os.path.exists(path):
            wire += os.path.getsize(path)
    if keep and os.path.exists(os.path.join(target, keep)):
        shutil.copyfile(os.path.join(target, keep), run_dir + "-" + keep)
    shutil.rmtree(run_dir, ignore_errors=True)
    return process.returncode, cpu, rss_mb, wire


def start_simulator(herd, paced, scratch):
    folder = tempfile.mkdtemp(prefix="sim-", dir=scratch)
    simulator = Simulator(herd, paced, folder)
    if not simulator.wait_ready():
        simulator.stop()
        with open(os.path.join(folder, "simulator.err")) as f:
            sys.exit("The simulator did not start for %s:\n%s" % (herd, f.read()))
    return simulator


def make_herd_import_files(binary, herd, paced, scratch, simulator):
    """The import files of a herd, from a simulator that serves the herd as generated."""
    own = None if simulator else start_simulator(herd, paced, scratch)
    try:
        files = make_import_files(binary, herd, (simulator or own).link, scratch)
    finally:
        if own:
            own.stop()
    if files is None:
        sys.exit("The export for the import files of %s failed" % herd)
    size = os.path.getsize(files["equal"])
    if size > JSON_FILE_LIMIT:
        # The program refuses it (exit 3) before anything is sent: nothing to measure.
        print("%-9s json-import and json-sync skipped: the import file of %.0f MB exceeds the %d MiB the program "
              "reads of a JSON file" % (herd, size / 1e6, JSON_FILE_LIMIT >> 20), flush=True)
        return False
    return files


def make_import_files(binary, herd, port, scratch):
    """The herd's import files, from its own export: {"equal": path, "changed": path}, or None."""
    run_dir = tempfile.mkdtemp(prefix="export-", dir=scratch)
    code, _, _, _ = run_once(binary, "json-export", herd, port, run_dir, keep="qv_exp.json")
    exported = [os.path.join(run_dir, name) for name in os.listdir(run_dir) if name.endswith("-qv_exp.json")]
    if code != 0 or not exported:
        return None
    # In a process of its own: a child's peak RSS starts from the parent's, which must stay small.
    subprocess.run([sys.executable, os.path.abspath(__file__), "--write-import-files", exported[0], run_dir],
                   check=True)
    return {"equal": os.path.join(run_dir, "equal.json"), "changed": os.path.join(run_dir, "changed.json")}


def write_import_files(exported, folder):
    with open(exported) as f:
        document = json.load(f)
    # The deregistration list would remove animals; the device's own description is not part of an import.
    document.pop("de-registrations", None)
    document.pop("device", None)
    with open(os.path.join(folder, "equal.json"), "w") as f:
        json.dump(document, f)
    for animal in document["animals"]:
        animal["visualID"] = (animal["visualID"] + 500000) % 1000000
        for rating in animal.get("ratings") or []:
            if rating.get("bodyWeight") is not None:
                rating["bodyWeight"] += 1
    with open(os.path.join(folder, "changed.json"), "w") as f:
        json.dump(document, f)


def percent(value):
    return "%.2f %%" % (100.0 * value)


def print_table(header, rows):
    widths = [max(len(str(cell)) for cell in column) for column in zip(header, *rows)]
    line = "| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |"
    print(line)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")


def stop_on_terminate(signum, frame):
    raise SystemExit(128 + signum)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--write-import-files"]:
        write_import_files(argv[1], argv[2])
        return 0
    signal.signal(signal.SIGTERM, stop_on_terminate)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the qvSynchronizer binary (a Release build)")
    parser.add_argument("--herds", help="comma-separated NxM herds (default: %s; paced: %s)"
                        % (",".join(DEFAULT_HERDS), ",".join(DEFAULT_PACED_HERDS)))
    parser.add_argument("--actions", default=",".join(ACTIONS), help="comma-separated actions (default: all)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each action on each herd")
    parser.add_argument("--paced", action="store_true", help="the export answer in 576-byte pieces every 50 ms")
    parser.add_argument("--json", dest="json_out", help="also write every run's figures to this file")
    args = parser.parse_args(argv)

    binary = os.path.abspath(args.binary)
    herds = args.herds.split(",") if args.herds else (DEFAULT_PACED_HERDS if args.paced else DEFAULT_HERDS)
    actions = args.actions.split(",")
    for action in actions:
        if action not in ACTIONS:
            parser.error("unknown action %s" % action)
    if args.paced and "mock" in actions:
        actions.remove("mock")  # a paced line changes nothing for an action without a device

    scratch = tempfile.mkdtemp(prefix="qv-bench-")
    results = []  # dicts: herd, action, run, code, cpu, rss, wire
    failures = []
    try:
        for herd in herds:
            simulator = None
            if any(a != "mock" and a not in WRITE_BACK_ACTIONS for a in actions):
                simulator = start_simulator(herd, args.paced, scratch)
            import_files = None
            try:
                for action in actions:
                    if action in WRITE_BACK_ACTIONS and import_files is None:
                        import_files = make_herd_import_files(binary, herd, args.paced, scratch, simulator)
                    if action in WRITE_BACK_ACTIONS and import_files is False:
                        continue
                    for run in range(1, args.runs + 1):
                        own = None
                        if action in WRITE_BACK_ACTIONS:
                            own = start_simulator(herd, args.paced, scratch)
                        try:
                            port = (own or simulator).link if (own or simulator) else ""
                            import_file = import_files[WRITE_BACK_ACTIONS[action]] if own else None
                            code, cpu, rss, wire = run_once(binary, action, herd, port, scratch, import_file)
                        finally:
                            if own:
                                own.stop()
                        if own:
                            failures += ["%s %s run %d: simulator violation: %s" % (herd, action, run, v)
                                         for v in own.violations()]
                        results.append({"herd": herd, "action": action, "run": run, "code": code, "cpu": cpu,
                                        "rss": rss, "wire": wire})
                        print("%-9s %-17s run %d: exit %d, CPU %.2f s, peak RSS %.1f MB, %d bytes on the wire"
                              % (herd, action, run, code, cpu, rss, wire), flush=True)
                        if code != 0:
                            failures.append("%s %s run %d ended with exit code %d" % (herd, action, run, code))
            finally:
                # Also when the benchmark is interrupted: no simulator is left behind.
                if simulator:
                    simulator.stop()
            if simulator:
                failures += ["%s: simulator violation: %s" % (herd, v) for v in simulator.violations()]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump(results, f, indent=1)

    print_report(results, herds, actions, args.paced)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def print_report(results, herds, actions, paced):
    def runs_of(herd, action):
        return [r for r in results if r["herd"] == herd and r["action"] == action]

    def wire_of(herd, action):
        # mock has no device; it is set beside the wire bytes of the same herd read from the device.
        for candidate in ([action] if action != "mock" else []) + ["csv", "json", "json-export"]:
            wires = [r["wire"] for r in runs_of(herd, candidate) if r["wire"] > 0]
            if wires:
                return statistics.median(wires)
        return 0

    print()
    link = "paced line (576-byte pieces every 50 ms)" if paced else "fast line"
    print("Medians of %d run(s) each, %s. Targets: CPU at most %s of the wire time at 1.2 MB/s and at most %s "
          "at 115200 baud, peak RSS under %.0f MB, growth per doubling at most %.1fx."
          % (max(r["run"] for r in results), link, percent(FAST_TARGET), percent(PACED_TARGET), RSS_TARGET_MB,
             GROWTH_TARGET))
    header = ["herd", "action", "wire MB", "CPU s (min-max)", "peak RSS MB", "CPU / 1.2 MB/s time",
              "CPU / 115200-baud time"]
    rows = []
    medians = {}
    for herd in herds:
        for action in actions:
            runs = runs_of(herd, action)
            if not runs:
                continue
            cpu = statistics.median(r["cpu"] for r in runs)
            rss = statistics.median(r["rss"] for r in runs)
            wire = wire_of(herd, action)
            medians[(herd, action)] = (cpu, rss)
            fast = cpu / (wire / FAST_LINK_BYTES_PER_SECOND) if wire else 0.0
            slow = cpu / (wire / BAUD_BYTES_PER_SECOND) if wire else 0.0
            rows.append([herd, action, "%.1f" % (wire / 1e6), "%.2f (%.2f-%.2f)"
                         % (cpu, min(r["cpu"] for r in runs), max(r["cpu"] for r in runs)),
                         "%.1f" % rss, percent(fast), percent(slow)])
    print_table(header, rows)

    growth_rows = []
    for small, large in zip(herds, herds[1:]):
        (n1, m1), (n2, m2) = parse_herd(small), parse_herd(large)
        if m1 != m2 or n2 != 2 * n1:
            continue
        for action in actions:
            if (small, action) in medians and (large, action) in medians:
                (c1, r1), (c2, r2) = medians[(small, action)], medians[(large, action)]
                growth_rows.append(["%s -> %s" % (small, large), action, "%.2fx" % (c2 / c1 if c1 else 0),
                                    "%.2fx" % (r2 / r1 if r1 else 0)])
    if growth_rows:
        print()
        print_table(["doubling", "action", "CPU growth", "peak RSS growth"], growth_rows)


if __name__ == "__main__":
    sys.exit(main())
