#!/usr/bin/env python3
"""CPU and memory of qvSynchronizer's actions against the simulated Quorvel device.

Runs every action on every herd several times, each run in a directory of its own, and measures the child
process alone (user + system CPU and peak resident set size, from wait4). The bytes on the wire are the sizes of
the run's own traffic traces (cdc_rx.log + cdc_tx.log). The floor is the CPU of writing as many bytes as the run
wrote into its target folder into that folder in 1 MiB blocks, measured by the benchmark right after the run:
the kernel's cost of the output, which no program avoids. The share sets CPU minus floor beside the time the wire
bytes take on the link: at 1.2 MB/s, the rate of USB full-speed bulk transfer that the device's CDC port can
reach, or on the paced line at 115200 baud (10 bits a byte), the rate of the port settings. mock needs no device;
its share uses the wire bytes of the csv run of the same herd.

json-import and json-sync read an import file made from the herd itself: the herd's own qv_exp.json (json-export
-d) as qv_imp.json without its deregistration list, so that json-sync finds every animal equal to the device's;
json-sync-changed gives every animal a new visual ID and every rating a new body weight. These actions write the
herd back to the device, so each of their runs has a fresh simulator of its own (its start is not measured).

tevik runs against a PostgreSQL 15 cluster that the benchmark makes in a temporary folder (initdb, pg_ctl; as the
user postgres when run as root) on a free port with a password login; its feeder database (tests/support/
tevikfeeder.sql) holds the settings row and one animal row for each device animal (same transponder, national
number and visual ID), and every run gets a fresh copy of it, made before the run; after the run a digest of every
row it left in the feeder's tables is printed, so that two builds can be shown to store the same rows. hi-tier-import runs against
the registry stand-in (tools/hitier_standin.py, plain http on loopback) answering with one row for each device
animal. Both write back to the device, so they get a fresh simulator per run as well. Their wire bytes are the
device link's only.

    bench/bench.py --binary build-bench/qvSynchronizer              # every herd and action, three runs each
    bench/bench.py --binary ... --paced                               # 576-byte pieces every 50 ms
    bench/bench.py --binary ... --herds 500x582 --actions csv --runs 1
"""

import argparse
import ctypes
import json
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "..", "tools", "quorvel_sim.py")
REGISTRY_STANDIN = os.path.join(HERE, "..", "tools", "hitier_standin.py")
FEEDER_SCHEMA = os.path.join(HERE, "..", "tests", "support", "tevikfeeder.sql")
POSTGRES_BIN = "/usr/lib/postgresql/15/bin"
POSTGRES_USER = "postgres"
FEEDER_LOGIN = "qvfeeder"
REGISTRY_PASSWORD = "richtig-123"

FAST_LINK_BYTES_PER_SECOND = 1.2e6
BAUD_BYTES_PER_SECOND = 115200 / 10.0
# A real device's pacing: the CDC port hands the answer over in pieces with pauses between them.
PACED_FAULT = "exportAnimalData:chunks:size=576,gapMs=50"

FAST_TARGET = 0.10
PACED_TARGET = 0.002
RSS_TARGET_MB = 100.0
GROWTH_TARGET = 2.2
FLOOR_BLOCK = 1 << 20

ACTIONS = {
    "csv": ["csv"],
    "json": ["json"],
    "json-export": ["json-export", "-d"],
    "mock": ["mock"],
    "json-import": ["json-import"],
    "json-sync": ["json-sync"],
    "json-sync-changed": ["json-sync"],
    "tevik": ["tevik"],
    "hi-tier-import": ["hi-tier-import"],
}
# The most the program reads of an import file (HerdePlusDataSource::maxImportFileSize).
IMPORT_FILE_LIMIT = 1 << 30
# The actions that write the device's files back: each of their runs starts from the herd as generated.
WRITE_BACK_ACTIONS = {"json-import": "equal", "json-sync": "equal", "json-sync-changed": "changed", "tevik": None,
                      "hi-tier-import": None}
# The write-back actions that read no import file.
SERVER_ACTIONS = ("tevik", "hi-tier-import")
DEFAULT_HERDS = ["250x582", "500x582", "1000x582", "2000x582", "1000x50", "2000x50"]
DEFAULT_PACED_HERDS = ["250x50", "500x50"]


def parse_herd(text):
    animals, _, measurements = text.partition("x")
    return int(animals), int(measurements)


def stop_with_parent():
    """In the child before exec: the child gets SIGTERM when the benchmark dies, even by SIGKILL."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_process(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_watcher(folder, stop_command=None):
    """Removes the folder, after running stop_command, when the benchmark dies without its finally blocks
    (SIGKILL). Killed by the benchmark when it ends in order."""
    stop = " ".join("'%s'" % part for part in stop_command) + " >/dev/null 2>&1; " if stop_command else ""
    script = "while kill -0 %d 2>/dev/null; do sleep 1; done; %srm -rf '%s'" % (os.getpid(), stop, folder)
    return subprocess.Popen(["/bin/sh", "-c", script], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def end_watcher(watcher):
    watcher.kill()
    watcher.wait()


def unused_tcp_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FeederServer:
    """A PostgreSQL 15 cluster of the benchmark's own, made as the tests make theirs (tests/support/
    postgresserver.cpp): initdb in a temporary folder, a free port on 127.0.0.1, a password login over TCP."""

    def __init__(self):
        self.as_root = os.geteuid() == 0
        # Not below the benchmark's scratch folder: the user postgres must reach it.
        self.folder = tempfile.mkdtemp(prefix="qv-bench-feeder-", dir=self.reachable_temp())
        os.chmod(self.folder, 0o700)
        self.data = os.path.join(self.folder, "data")
        self.socket = os.path.join(self.folder, "socket")
        self.password = "pw-%s" % os.urandom(8).hex()
        self.port = 0
        self.running = False
        self.count = 0
        self.watcher = None

    def reachable_temp(self):
        """TMPDIR, unless the user postgres cannot pass through it (a private TMPDIR of root's); then /tmp."""
        folder = tempfile.gettempdir()
        if not self.as_root:
            return folder
        path = os.path.abspath(folder)
        while path != os.path.dirname(path):
            if not os.stat(path).st_mode & 0o001:
                return "/tmp"
            path = os.path.dirname(path)
        return folder

    def as_server_user(self, command):
        return ["runuser", "-u", POSTGRES_USER, "--"] + command if self.as_root else command

    def tool(self, command, stdin=None):
        result = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        if result.returncode != 0:
            raise RuntimeError("%s: %s%s" % (" ".join(command), result.stderr.decode(errors="replace"),
                                             result.stdout.decode(errors="replace")))
        return result.stdout.decode()

    def start(self):
        os.mkdir(self.socket)
        password_file = os.path.join(self.folder, "password")
        with open(password_file, "w") as f:
            f.write(self.password + "\n")
        if self.as_root:
            import pwd
            user = pwd.getpwnam(POSTGRES_USER)
            for path in (self.folder, self.socket, password_file):
                os.chown(path, user.pw_uid, user.pw_gid)
        self.tool(self.as_server_user([os.path.join(POSTGRES_BIN, "initdb"), "-D", self.data, "-U", FEEDER_LOGIN,
                                       "--pwfile=" + password_file, "--auth-local=trust",
                                       "--auth-host=scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync"]))
        os.remove(password_file)
        for attempt in range(5):
            self.port = unused_tcp_port()
            options = ("-p %d -c listen_addresses=127.0.0.1 -c unix_socket_directories=%s -c fsync=off "
                       "-c full_page_writes=off -c synchronous_commit=off -c shared_buffers=16MB -c max_connections=20"
                       % (self.port, self.socket))
            try:
                self.tool(self.as_server_user([os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-l",
                                               os.path.join(self.folder, "server.log"), "-w", "-t", "60", "-o",
                                               options, "start"]))
                self.running = True
                break
            except RuntimeError:
                if attempt == 4:
                    raise
        self.watcher = start_watcher(self.folder, self.as_server_user(
            [os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-m", "immediate", "stop"]))

    def sql(self, database, text):
        return self.tool(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.socket, "-p",
                          str(self.port), "-U", FEEDER_LOGIN, "-d", database, "-f", "-"], stdin=text.encode())

    def prepare_herd(self, herd):
        """The herd's feeder database, the template of every run's copy."""
        animals, _ = parse_herd(herd)
        name = "herd_%d" % animals
        self.sql("postgres", "DROP DATABASE IF EXISTS %s; CREATE DATABASE %s;" % (name, name))
        self.tool(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.socket, "-p", str(self.port), "-U",
                   FEEDER_LOGIN, "-d", name, "-f", FEEDER_SCHEMA])
        # The simulator's generated herd: transponder 982 000000000000 + 7919 i, national number
        # 276000900000000 + i, visual ID 1000 + i, gender 1 + i % 2, animal type 1 + i % 3.
        self.sql(name, "INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, 12, 30, true, true, 2);"
                 "INSERT INTO rest.animal(responder_nr, laendercode, tier_nr, ohrmarken_id, sex, animal_type, "
                 "geburtsdatum, einstalldatum) SELECT 7919 * i, 982, 1000 + i, 276000900000000 + i, (1 + i %% 2) %% 2, "
                 "(1 + i %% 3) %% 3, now()::date - (20 + i %% 90), now()::date - (20 + i %% 90) "
                 "FROM generate_series(1, %d) AS i;" % animals)
        return name

    def copy_of(self, template):
        self.count += 1
        name = "run_%d" % self.count
        self.sql("postgres", "CREATE DATABASE %s TEMPLATE %s;" % (name, template))
        return name

    def drop(self, name):
        self.sql("postgres", "DROP DATABASE IF EXISTS %s;" % name)

    def rows_digest(self, database):
        """One digest of every row the run left in the feeder's tables (einstalldatum, the day of the run, aside),
        so that two builds can be shown to store the same rows."""
        tables = ("rest.body_temperature", "rest.body_weight", "rest.quorvel_score")
        parts = ["(SELECT md5(coalesce(string_agg(t::text, E'\\n' ORDER BY t.id), '')) FROM %s t)" % table
                 for table in tables]
        parts.insert(0, "(SELECT md5(coalesce(string_agg((t.tiere_id, t.responder_nr, t.kurvennr, t.tier_nr, "
                        "t.laendercode, t.geburtsdatum, t.ohrmarken_id, t.animal_id_mother, t.calving_ease, t.breed, "
                        "t.destination_of_calf, t.multiple, t.sex, t.reason_of_leaving, t.is_perished, "
                        "t.animal_type)::text, E'\\n' ORDER BY t.tiere_id), '')) FROM rest.animal t)")
        return self.tool(["psql", "-X", "-q", "-A", "-t", "-h", self.socket, "-p", str(self.port), "-U", FEEDER_LOGIN,
                          "-d", database, "-c", "SELECT md5(%s);" % " || ".join(parts)]).strip()

    def stop(self):
        if self.running:
            self.running = False
            try:
                self.tool(self.as_server_user([os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-m", "fast",
                                               "-w", "stop"]))
            except (RuntimeError, subprocess.TimeoutExpired):
                subprocess.run(self.as_server_user([os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-m",
                                                    "immediate", "stop"]), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if self.watcher:
            end_watcher(self.watcher)
            self.watcher = None
        shutil.rmtree(self.folder, ignore_errors=True)


class RegistryStandIn:
    """The registry stand-in for one herd: one row for each device animal, by its national number."""

    def __init__(self, herd, scratch):
        animals, _ = parse_herd(herd)
        self.folder = tempfile.mkdtemp(prefix="registry-", dir=scratch)
        rows = [{"LOM": 276000900000000 + i, "GESCHL_R": 2 if i % 2 else 1, "bornDaysAgo": 20 + i % 90,
                 "LOM5": "%05d" % ((1000 + i) % 100000)} for i in range(1, animals + 1)]
        scenario = os.path.join(self.folder, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"password": REGISTRY_PASSWORD, "animals": rows}, f)
        self.out = open(os.path.join(self.folder, "standin.out"), "w+")
        self.err = open(os.path.join(self.folder, "standin.err"), "w")
        self.process = subprocess.Popen([sys.executable, REGISTRY_STANDIN, "--record-dir", self.folder, "--scenario",
                                         scenario], stdout=self.out, stderr=self.err, preexec_fn=stop_with_parent)
        self.address = None

    def wait_ready(self, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.out.seek(0)
            words = self.out.read().split()
            if len(words) >= 2 and words[0] == "READY":
                self.address = "http://127.0.0.1:%s" % words[1]
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def stop(self):
        stop_process(self.process)
        self.out.close()
        self.err.close()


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
        self.process = subprocess.Popen(command, stdout=self.out, stderr=self.err, preexec_fn=stop_with_parent)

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
        stop_process(self.process)
        self.out.close()
        self.err.close()


def run_once(binary, action, herd, port, scratch, import_file=None, keep=None, extra=(), extra_env=None,
             stdin=b""):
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
    before = folder_sizes(target)
    command = [binary] + ACTIONS[action] + ([] if action in SERVER_ACTIONS else ["-t", target])
    if action == "mock":
        animals, measurements = parse_herd(herd)
        command += ["--mock-animals", str(animals), "--mock-ratings", str(measurements)]
    else:
        command += ["-s", port]
    command += list(extra)
    # Each run keeps a broken-off write-back in a data location of its own, never in the user's.
    data_home = os.path.join(run_dir, "data")
    env = dict(os.environ, TMPDIR=tmp, LANG="C.UTF-8", LC_ALL="C.UTF-8", XDG_DATA_HOME=data_home)
    env.pop("QT_LOGGING_RULES", None)
    env.update(extra_env or {})
    with open(os.path.join(run_dir, "stdout.log"), "wb") as out:
        process = subprocess.Popen(command, cwd=run_dir, env=env, stdin=subprocess.PIPE, stdout=out,
                                   stderr=subprocess.STDOUT, preexec_fn=stop_with_parent)
        # The password the run asks for; a pipe of its own, so that nothing waits on the benchmark's terminal.
        try:
            try:
                process.stdin.write(stdin)
                process.stdin.close()
            except BrokenPipeError:
                pass
            _, status, usage = os.wait4(process.pid, 0)
        except BaseException:
            # The benchmark is interrupted: the run ends through its own exit road before the servers stop.
            stop_process(process)
            raise
    process.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    rss_mb = usage.ru_maxrss / 1024.0  # kilobytes on Linux
    output = output_bytes(target, before)
    floor = write_floor(target, output)
    wire = 0
    for trace in ("cdc_rx.log", "cdc_tx.log"):
        path = os.path.join(run_dir, trace)
        if os.path.exists(path):
            wire += os.path.getsize(path)
    if keep and os.path.exists(os.path.join(target, keep)):
        shutil.copyfile(os.path.join(target, keep), run_dir + "-" + keep)
    shutil.rmtree(run_dir, ignore_errors=True)
    return process.returncode, cpu, rss_mb, wire, output, floor


def folder_sizes(folder):
    sizes = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            sizes[path] = os.path.getsize(path)
    return sizes


def output_bytes(target, before):
    """The bytes the run wrote into its target folder: every file that is new there or changed its size."""
    return sum(size for path, size in folder_sizes(target).items() if before.get(path) != size)


def write_floor(folder, size):
    """The CPU (user + system, this process) of writing size bytes into a new file in folder in 1 MiB blocks: the
    kernel's cost of the output, which no program avoids. Measured right after the run, in the same folder."""
    block = bytes(FLOOR_BLOCK)
    path = os.path.join(folder, "floor.bin")
    start = resource.getrusage(resource.RUSAGE_SELF)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        left = size
        while left > 0:
            left -= os.write(descriptor, block if left >= FLOOR_BLOCK else block[:left])
    finally:
        os.close(descriptor)
    end = resource.getrusage(resource.RUSAGE_SELF)
    os.remove(path)
    return (end.ru_utime - start.ru_utime) + (end.ru_stime - start.ru_stime)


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
    if size > IMPORT_FILE_LIMIT:
        # The program refuses it (exit 3) before anything is sent: nothing to measure.
        print("%-9s json-import and json-sync skipped: the import file of %.0f MB exceeds the %d MiB the program "
              "reads of an import file" % (herd, size / 1e6, IMPORT_FILE_LIMIT >> 20), flush=True)
        return False
    return files


def make_import_files(binary, herd, port, scratch):
    """The herd's import files, from its own export: {"equal": path, "changed": path}, or None."""
    run_dir = tempfile.mkdtemp(prefix="export-", dir=scratch)
    code = run_once(binary, "json-export", herd, port, run_dir, keep="qv_exp.json")[0]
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
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop_on_terminate)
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
    scratch_watcher = start_watcher(scratch)
    results = []  # dicts: herd, action, run, code, cpu, rss, wire
    failures = []
    feeder = None
    try:
        if "tevik" in actions:
            feeder = FeederServer()
            try:
                feeder.start()
            except (RuntimeError, subprocess.TimeoutExpired) as error:
                sys.exit("The feeder database did not start: %s" % error)
        for herd in herds:
            simulator = None
            registry = None
            feeder_template = None
            if any(a != "mock" and a not in WRITE_BACK_ACTIONS for a in actions):
                simulator = start_simulator(herd, args.paced, scratch)
            import_files = None
            try:
                for action in actions:
                    if action == "tevik" and feeder_template is None:
                        feeder_template = feeder.prepare_herd(herd)
                    if action == "hi-tier-import" and registry is None:
                        registry = RegistryStandIn(herd, scratch)
                        if not registry.wait_ready():
                            sys.exit("The registry stand-in did not start for %s" % herd)
                    if action in WRITE_BACK_ACTIONS and action not in SERVER_ACTIONS and import_files is None:
                        import_files = make_herd_import_files(binary, herd, args.paced, scratch, simulator)
                    if action in WRITE_BACK_ACTIONS and action not in SERVER_ACTIONS and import_files is False:
                        continue
                    for run in range(1, args.runs + 1):
                        own = None
                        database = None
                        extra, extra_env, stdin = (), None, b""
                        digest = ""
                        if action in WRITE_BACK_ACTIONS:
                            own = start_simulator(herd, args.paced, scratch)
                        try:
                            if action == "tevik":
                                database = feeder.copy_of(feeder_template)
                                extra = ("--database-ip", "127.0.0.1", "--database-port", str(feeder.port),
                                         "--database-name", database)
                                extra_env = {"TEVIK_DB_USER": FEEDER_LOGIN, "TEVIK_DB_PW": feeder.password}
                            elif action == "hi-tier-import":
                                extra_env = {"QV_HIT_SERVICE_URL": registry.address}
                                stdin = (REGISTRY_PASSWORD + "\n").encode()
                            port = (own or simulator).link if (own or simulator) else ""
                            kind = WRITE_BACK_ACTIONS.get(action)
                            import_file = import_files[kind] if own and kind else None
                            code, cpu, rss, wire, output, floor = run_once(binary, action, herd, port, scratch,
                                                                           import_file, None, extra, extra_env, stdin)
                        finally:
                            if own:
                                own.stop()
                            if database:
                                digest = feeder.rows_digest(database)
                                feeder.drop(database)
                        if own:
                            failures += ["%s %s run %d: simulator violation: %s" % (herd, action, run, v)
                                         for v in own.violations()]
                        results.append({"herd": herd, "action": action, "run": run, "code": code, "cpu": cpu,
                                        "rss": rss, "wire": wire, "output": output, "floor": floor})
                        print("%-9s %-17s run %d: exit %d, CPU %.2f s (floor %.2f s for %d bytes written), peak RSS "
                              "%.1f MB, %d bytes on the wire%s"
                              % (herd, action, run, code, cpu, floor, output, rss, wire,
                                 ", feeder rows " + digest if digest else ""),
                              flush=True)
                        if code != 0:
                            failures.append("%s %s run %d ended with exit code %d" % (herd, action, run, code))
            finally:
                # Also when the benchmark is interrupted: no simulator or stand-in is left behind.
                if simulator:
                    simulator.stop()
                if registry:
                    registry.stop()
            if simulator:
                failures += ["%s: simulator violation: %s" % (herd, v) for v in simulator.violations()]
    finally:
        if feeder:
            feeder.stop()
        shutil.rmtree(scratch, ignore_errors=True)
        end_watcher(scratch_watcher)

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
    share_target = PACED_TARGET if paced else FAST_TARGET
    share_rate = BAUD_BYTES_PER_SECOND if paced else FAST_LINK_BYTES_PER_SECOND
    share_name = "115200-baud" if paced else "1.2 MB/s"
    print("Medians of %d run(s) each, %s. Floor: the CPU of writing the run's output bytes into its target folder in "
          "1 MiB blocks, right after the run. Targets: CPU - floor at most %s of the wire time at %s, peak RSS under "
          "%.0f MB, growth per doubling at most %.1fx."
          % (max(r["run"] for r in results), link, percent(share_target), share_name, RSS_TARGET_MB, GROWTH_TARGET))
    header = ["herd", "action", "wire MB", "out MB", "CPU s (min-max)", "floor s", "(CPU - floor) / %s time"
              % share_name, "peak RSS MB"]
    rows = []
    medians = {}
    misses = []
    for herd in herds:
        for action in actions:
            runs = runs_of(herd, action)
            if not runs:
                continue
            cpu = statistics.median(r["cpu"] for r in runs)
            floor = statistics.median(r.get("floor", 0.0) for r in runs)
            output = statistics.median(r.get("output", 0) for r in runs)
            rss = statistics.median(r["rss"] for r in runs)
            wire = wire_of(herd, action)
            medians[(herd, action)] = (cpu, rss)
            share = (cpu - floor) / (wire / share_rate) if wire else 0.0
            rows.append([herd, action, "%.1f" % (wire / 1e6), "%.1f" % (output / 1e6), "%.2f (%.2f-%.2f)"
                         % (cpu, min(r["cpu"] for r in runs), max(r["cpu"] for r in runs)), "%.2f" % floor,
                         percent(share), "%.1f" % rss])
            if share > share_target:
                misses.append("%s %s: CPU share %s, %.1fx the target" % (herd, action, percent(share),
                                                                        share / share_target))
            if rss >= RSS_TARGET_MB:
                misses.append("%s %s: peak RSS %.0f MB, %.2fx the target" % (herd, action, rss, rss / RSS_TARGET_MB))
    print_table(header, rows)

    growth_rows = []
    for small, large in zip(herds, herds[1:]):
        (n1, m1), (n2, m2) = parse_herd(small), parse_herd(large)
        if m1 != m2 or n2 != 2 * n1:
            continue
        for action in actions:
            if (small, action) in medians and (large, action) in medians:
                (c1, r1), (c2, r2) = medians[(small, action)], medians[(large, action)]
                cpu_growth, rss_growth = (c2 / c1 if c1 else 0), (r2 / r1 if r1 else 0)
                growth_rows.append(["%s -> %s" % (small, large), action, "%.2fx" % cpu_growth, "%.2fx" % rss_growth])
                for what, growth in (("CPU", cpu_growth), ("peak RSS", rss_growth)):
                    if growth > GROWTH_TARGET:
                        misses.append("%s -> %s %s: %s growth %.2fx" % (small, large, action, what, growth))
    if growth_rows:
        print()
        print_table(["doubling", "action", "CPU growth", "peak RSS growth"], growth_rows)
    print()
    for miss in misses:
        print("MISSED: " + miss)


if __name__ == "__main__":
    sys.exit(main())
