"""Commits of drive 0 and one run at a time.

A container (and a raw image file that /f formats) is written whole beside
itself and renamed over the old file. Each writing operation is killed
(SIGKILL) at every write, sync, link and rename of its commits in turn: the
file left holds the old container or the new one, byte for byte, and the
checks' own reader finds the right files in it. SIGINT, SIGTERM and SIGHUP
at random moments leave no temporary file beside it. The file keeps its
permission bits, and a symbolic link named as drive 0 stays a link to it.

Runs started together on one drive 0 take turns: the later one says once
that it waits, and every run keeps its file. One run waits past 30 seconds
for a lock that is never given up and gets "no disk" (80h) for its
requests."""
import concurrent.futures
import fcntl
import os
import random
import signal
import stat
import subprocess
import threading
import time

from containers import NotADisk, decode, encode
from harness import Image, Workspace, fixture, random_bytes, run_environment

# Where each kind of drive 0 lies: the checks' own writer makes the file.
CONTAINERS = (("SAD", "disk.sad", "sad"),
              ("Extended DSK", "disk.dsk", "edsk"),
              ("gzip'd raw image", "disk.img.gz", "raw+gz"))
RAW = ("raw image", "disk.img", "raw")
# The calls of a commit that change what the file system holds (a new
# image is named by renameat2, which replaces nothing).
COMMIT_CALLS = ("pwrite64", "fdatasync", "linkat", "rename", "renameat2", "fsync")
MODE = 0o640
WAIT_NOTE = "zedcopy: waiting for drive 0 (%s), in use by another program\n"


class Run:
    def __init__(self, out, err, rc, log):
        self.out, self.err, self.rc, self.log = out, err, rc, log


class DriveSpace(Workspace):
    """A scratch folder with drive 0 at `drive`, in any container; strace's
    log, when there is one, is kept outside the folder so that the folder
    holds only what the run leaves."""

    def __init__(self, binary, drive, data=None, host_files=None, mode=None):
        super().__init__(binary, None, host_files)
        self.drive = drive
        self.log_path = self.dir + ".strace"
        if data is not None:
            self.write(drive, data)
            if mode is not None:
                os.chmod(self.path(drive), mode)

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if os.path.exists(self.log_path):
            os.unlink(self.log_path)

    def environment(self):
        return dict(run_environment(), ZEDCOPY_DRIVE0=self.drive)

    def command(self, args, strace=None, traced=(), log=None):
        if strace is None:
            return [self.binary] + list(args)
        command = ["strace", "-f", "-qq", "-s", "0", "-o", log or self.log_path]
        for name in traced:
            command += ["-P", self.path(name)]
        return command + list(strace) + ["--", self.binary] + list(args)

    def start(self, args, strace=None, traced=(), log=None):
        return subprocess.Popen(self.command(args, strace, traced, log), cwd=self.dir,
                                env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, process, timeout=60):
        out, err = process.communicate(timeout=timeout)
        log = ""
        if os.path.exists(self.log_path):
            with open(self.log_path, errors="replace") as f:
                log = f.read()
            os.unlink(self.log_path)
        return Run(out, err.decode(errors="replace"), process.returncode, log)

    def run(self, args, strace=None, traced=(), timeout=60):
        return self.finish(self.start(args, strace, traced), timeout)

    def disk(self):
        return self.read(self.drive) if self.exists(self.drive) else None

    def names(self, folder=""):
        return sorted(os.listdir(self.path(folder) if folder else self.dir))


def files_of(data):
    """The files a container's bytes hold, by the checks' own reader; None
    when they are not a disk."""
    try:
        return Image(decode(data)[1]).files()
    except NotADisk:
        return None


def call_counts(log):
    return {call: sum(1 for line in log.splitlines()
                      if (" %s(" % call) in line and "= -1" not in line)
            for call in COMMIT_CALLS}


def wait_for_exec(pid, binary):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            if os.readlink("/proc/%d/exe" % pid) == os.path.realpath(binary):
                return
        except OSError:
            return  # ended already
        time.sleep(0.0005)


class Scenario:
    def __init__(self, name, args, host_files=None, blank=False):
        self.name = name
        self.args = args
        self.host_files = host_files or {}
        self.blank = blank  # drive 0 does not exist before the run


class Commits:
    def __init__(self, binary, tally, features=()):
        self.binary = binary
        self.tally = tally
        self.image, self.files = fixture()
        self.trials = 200  # of eight writers together on a raw image

    # -- killed at every call of a commit ---------------------------------

    def scenarios(self):
        replacement = {"GAME": random_bytes(4000, 106)}
        return [Scenario("/w NEW", ["/w", "NEW"], {"NEW": random_bytes(12000, 105)}),
                Scenario("/w GAME replacing", ["/w", "GAME"], replacement),
                Scenario("/e BIG", ["/e", "BIG"]),
                Scenario("/n NAME", ["/n", "NAME"]),
                Scenario("/f", ["/f"]),
                Scenario("/f on a blank disk", ["/f"], blank=True)]

    def expected_after(self, scenario):
        """The files a raw image holds after the same run: a container must
        end up holding the same."""
        with Workspace(self.binary, None if scenario.blank else self.image,
                       scenario.host_files) as ws:
            result = ws.run(scenario.args)
            assert result.rc == 0, (scenario.args, result.out)
            return ws.image().files()

    def unnamed_open(self, drive, old, scenario):
        """strace's options that fail the run's open of a file with no name
        (the temporary file is then named from the start): that open's
        place among the run's openat calls."""
        with DriveSpace(self.binary, drive, old, scenario.host_files) as ws:
            opens = [line for line in ws.run(scenario.args, ["-e", "trace=openat"]).log.splitlines()
                     if " openat(" in line]
        place = next(k for k, line in enumerate(opens, 1) if "O_TMPFILE" in line)
        return ["-e", "inject=openat:error=EOPNOTSUPP:when=%d" % place]

    def crash_scenario(self, kind_name, drive, kind, scenario, named=False):
        name = "%s, %s%s" % (kind_name, scenario.name,
                             ", temporary file named from the start" if named else "")
        old = None if scenario.blank else encode(kind, self.image.bytes)
        old_files = None if scenario.blank else self.image.files()
        new_files = self.expected_after(scenario)

        def space():
            return DriveSpace(self.binary, drive, old, scenario.host_files, MODE)

        trace = ["-e", "trace=" + ",".join(COMMIT_CALLS + (("openat",) if named else ()))]
        if named:
            trace += self.unnamed_open(drive, old, scenario)
        with space() as ws:
            clean = ws.run(scenario.args, trace)
            new = ws.disk()
            self.tally.equal(name + ": exit code", 0, clean.rc)
            self.tally.equal(name + ": the container holds what a raw image holds after "
                             "the same run", new_files, files_of(new or b""))
            self.check_mode(name, ws, scenario)
        counts = call_counts(clean.log)
        self.tally.equal(name + ": one commit", 1, counts["rename"] + counts["renameat2"])
        self.tally.count("commit calls killed at (SIGKILL)", sum(counts.values()))
        self.tally.count("  of those, left after the next run", 0)
        for call in COMMIT_CALLS:
            for k in range(1, counts[call] + 1):
                label = "%s, killed at %s %d of %d" % (name, call, k, counts[call])
                strace = trace + ["-e", "inject=%s:signal=SIGKILL:when=%d" % (call, k)]
                with space() as ws:
                    result = ws.run(scenario.args, strace)
                    self.tally.equal(label + ": killed", -9, result.rc)
                    left = ws.disk()
                    self.tally.check(label + ": the file is the old container or the new",
                                     left in (old, new), "%r bytes" % (left and len(left)))
                    self.tally.equal(label + ": its files, by the checks' own reader",
                                     new_files if left == new else old_files,
                                     None if left is None else files_of(left))
                    self.check_mode(label, ws, scenario)
                    extra = set(ws.names()) - set(scenario.host_files) - {drive}
                    # A kill while the temporary file has a name leaves
                    # it: the next run on the image removes it.
                    self.tally.count("temporary files a SIGKILL left", len(extra))
                    if extra:
                        ws.run(["/d"])
                        extra = set(ws.names()) - set(scenario.host_files) - {drive}
                        self.tally.equal(label + ": nothing left after the next run",
                                         [], sorted(extra))
                        self.tally.count("  of those, left after the next run", len(extra))

    def check_mode(self, label, ws, scenario):
        if scenario.blank or not ws.exists(ws.drive):
            return
        self.tally.equal(label + ": permission bits kept", oct(MODE),
                         oct(stat.S_IMODE(os.stat(ws.path(ws.drive)).st_mode)))

    def crashes(self):
        for kind_name, drive, kind in CONTAINERS + (RAW,):
            for scenario in self.scenarios():
                if kind == "raw" and scenario.args != ["/f"]:
                    continue  # written in place: the crash checks' business
                self.crash_scenario(kind_name, drive, kind, scenario)
        # Where the folder cannot hold a file with no name.
        for kind_name, drive, kind in CONTAINERS:
            for scenario in self.scenarios()[0], self.scenarios()[4]:
                self.crash_scenario(kind_name, drive, kind, scenario, named=True)

    def sound(self, label, data):
        """The disk checker on the disk a container holds, decoded here."""
        try:
            raw = decode(data)[1]
        except NotADisk as error:
            self.tally.check(label + ": the container holds a disk", False, error)
            return
        self.tally.sound(label, raw)

    # -- SIGINT, SIGTERM and SIGHUP at random moments ---------------------

    def signals(self):
        """Runs of four commits each, signalled at a moment drawn from the
        length of a clean run. Half of them cannot make a file with no
        name (the open of one fails), so that the temporary file has a
        name for the whole of its commit."""
        rnd = random.Random(11)
        host = {"S%d" % i: random_bytes(2000 + 3000 * i, 120 + i) for i in range(4)}
        args = ["/w"] + sorted(host)
        kinds = CONTAINERS + (RAW,)
        lengths = {}
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for trial in range(20):
                kind_name, drive, kind = kinds[trial % len(kinds)]
                if kind == "raw":
                    args_now, data = ["/f"], encode("raw", self.image.bytes)
                else:
                    args_now, data = args, encode(kind, self.image.bytes)
                named = trial // len(kinds) % 2 == 1
                key = (kind, named)
                if key not in lengths:
                    lengths[key] = self.clean_length(drive, data, host, args_now, named)
                delay = rnd.uniform(0, lengths[key] * 1.2)
                label = "%s, %s (%s) at a random moment" % (
                    sig.name, kind_name, "named temporary file" if named else "unnamed")
                self.signal_trial(label, drive, data, host, args_now, named, sig, delay)

    def no_unnamed_files(self, ws):
        # The folder is named by the open of a file with no name; strace
        # sees only the calls on that path, and fails each such open.
        return ["-e", "trace=openat", "-e", "inject=openat:error=EOPNOTSUPP:when=1+2"], \
            [os.path.dirname(ws.path(ws.drive))]

    def start_maybe_named(self, ws, args, named):
        if not named:
            return ws.start(args)
        # strace runs beside the program (-D), so that the signal goes to
        # the program itself, and may outlive it: it keeps no log. A signal
        # that comes while strace sets itself up can leave strace stopped,
        # so the program is let start first.
        strace, traced = self.no_unnamed_files(ws)
        process = ws.start(args, ["-D"] + strace, traced, log="/dev/null")
        wait_for_exec(process.pid, self.binary)
        return process

    def clean_length(self, drive, data, host, args, named):
        lengths = []
        for _ in range(3):
            with DriveSpace(self.binary, drive, data, host) as ws:
                started = time.monotonic()
                process = self.start_maybe_named(ws, args, named)
                run = ws.finish(process)
                lengths.append(time.monotonic() - started)
                assert run.rc == 0, run.err
        return sorted(lengths)[1]

    def signal_trial(self, label, drive, data, host, args, named, sig, delay):
        with DriveSpace(self.binary, drive, data, host) as ws:
            process = self.start_maybe_named(ws, args, named)
            time.sleep(delay)
            try:
                os.kill(process.pid, sig)
            except ProcessLookupError:
                pass
            run = ws.finish(process)
            stopped = run.rc in (128 + sig, -sig)
            self.tally.check(label + ": ends (signalled, or done first)",
                             stopped or run.rc == 0, "exit %r, %s" % (run.rc, run.err))
            self.tally.count("signalled runs, %s" % sig.name)
            self.tally.count("  stopped by %s before the run's end" % sig.name, stopped)
            self.tally.equal(label + ": no temporary file beside the disk",
                             sorted(set(host) | {drive}), ws.names())
            self.sound(label, ws.disk() or b"")
            files = files_of(ws.disk() or b"")
            whole = files is not None and all(
                files.get(name) in (None, self.files.get(name), host.get(name))
                for name in files)
            self.tally.check(label + ": the disk holds whole files", whole)

    # -- modes and links --------------------------------------------------

    def links(self):
        """Drive 0 named by a symbolic link into another folder: the link
        stays, and the file it names is replaced, keeping its mode."""
        new = {"NEW": random_bytes(3000, 130)}
        for kind_name, _, kind in CONTAINERS + (RAW,):
            args = ["/f"] if kind == "raw" else ["/w", "NEW"]
            label = "%s named by a symbolic link, %s" % (kind_name, " ".join(args))
            with DriveSpace(self.binary, "link", None, new) as ws:
                os.mkdir(ws.path("store"))
                ws.write("store/disk", encode(kind, self.image.bytes))
                os.chmod(ws.path("store/disk"), MODE)
                os.symlink("store/disk", ws.path("link"))
                run = ws.run(args)
                self.tally.equal(label + ": exit code", 0, run.rc)
                self.tally.check(label + ": still a symbolic link to the file",
                                 os.path.islink(ws.path("link")) and
                                 os.readlink(ws.path("link")) == "store/disk")
                self.sound(label, ws.read("store/disk"))
                files = files_of(ws.read("store/disk"))
                self.tally.check(label + ": the file it names is replaced",
                                 files == ({} if kind == "raw" else dict(self.image.files(), **new)))
                self.tally.equal(label + ": permission bits kept", oct(MODE),
                                 oct(stat.S_IMODE(os.stat(ws.path("store/disk")).st_mode)))
                self.tally.equal(label + ": nothing else in either folder",
                                 (["NEW", "link", "store"], ["disk"]),
                                 (ws.names(), ws.names("store")))

    # -- one run at a time ------------------------------------------------

    def started_together(self):
        """The first run holds drive 0 for a second after taking its lock,
        then writes two files (two commits, the second slow); the second run,
        started meanwhile, waits and then writes its own."""
        host = {"ONE": random_bytes(3000, 140), "TWO": random_bytes(4000, 141),
                "THREE": random_bytes(5000, 142)}
        for kind_name, drive, kind in CONTAINERS + (RAW,):
            label = "%s, two runs started together" % kind_name
            with DriveSpace(self.binary, drive, encode(kind, self.image.bytes), host) as ws:
                first = ws.start(["/w", "ONE", "TWO"],
                                 ["-e", "trace=flock,fdatasync",
                                  "-e", "inject=flock:delay_exit=1000000:when=1",
                                  "-e", "inject=fdatasync:delay_enter=300000:when=2"])
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and not self.logged(ws, "flock("):
                    time.sleep(0.01)
                second = ws.run(["/w", "THREE"])
                first = ws.finish(first)
                self.tally.equal(label + ": exit codes", (0, 0), (first.rc, second.rc))
                self.tally.equal(label + ": the second says once that it waits",
                                 WAIT_NOTE % drive, second.err)
                self.tally.equal(label + ": the first says nothing", "", first.err)
                self.sound(label, ws.disk())
                files = files_of(ws.disk())
                self.tally.check(label + ": every file kept",
                                 files == dict(self.image.files(), **host))

    def logged(self, ws, text):
        if not os.path.exists(ws.log_path):
            return False
        with open(ws.log_path, errors="replace") as f:
            return text in f.read()

    def writers(self, kind_name, drive, kind, trials, count=8):
        """`count` runs of /w started at once, each with its own file, in
        trials four at a time (they spend most of it waiting)."""
        rnd = random.Random(12 + count)
        hosts = [{"F%d" % i: rnd.randbytes(rnd.randrange(500, 6000)) for i in range(count)}
                 for _ in range(trials)]
        blank = encode(kind, bytes(Image().bytes))

        def trial(host):
            with DriveSpace(self.binary, drive, blank, host) as ws:
                runs = [ws.start(["/w", name]) for name in sorted(host)]
                return [ws.finish(process) for process in runs], files_of(ws.disk()) or {}

        words = {2: "two", 4: "four", 8: "eight"}[count]
        label = "%s, %s writers started together" % (kind_name, words)
        kept = 0
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for host, (runs, files) in zip(hosts, pool.map(trial, hosts)):
                self.tally.check(label + ": every run succeeds, saying at most once that "
                                 "it waits", all(r.rc == 0 and r.err in ("", WAIT_NOTE % drive)
                                                 for r in runs),
                                 [(r.rc, r.err) for r in runs if r.rc or r.err.count("\n") > 1][:2])
                whole = [name for name, data in host.items() if files.get(name) == data]
                kept += len(whole)
                self.tally.check(label + ": all %s kept, byte for byte, and no other" % words,
                                 len(whole) == len(files) == count,
                                 "kept %s of %s" % (whole, sorted(files)))
        self.tally.count("%s writers together, trials, %s" % (words, kind_name), trials)
        self.tally.count("  files written by %s, %s" % (words, kind_name), count * trials)
        self.tally.count("  files kept byte for byte of %s, %s" % (words, kind_name), kept)

    def lock_never_given_up(self, outcome):
        """Another program holds the lock for good: after 30 seconds every
        request gets 80h."""
        with DriveSpace(self.binary, RAW[1], bytes(self.image.bytes)) as ws:
            with open(ws.path(RAW[1]), "rb") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                started = time.monotonic()
                run = ws.run(["/d"], timeout=90)
                outcome.append((run, time.monotonic() - started))

    def check_lock_never_given_up(self, outcome):
        label = "(30 s) raw image whose lock is never given up"
        run, elapsed = outcome[0]
        self.tally.check(label + ": waits 30 seconds", 30 <= elapsed < 40, elapsed)
        self.tally.check(label + ": no disk in drive 0",
                         b"Is there a disk in drive 0?" in run.out, run.out)
        self.tally.equal(label + ": says it waits, then that it gave up",
                         WAIT_NOTE % RAW[1] + "zedcopy: drive 0 is %s: still in use by "
                         "another program after 30 seconds\n" % RAW[1], run.err)

    def run(self):
        outcome = []
        waiter = threading.Thread(target=self.lock_never_given_up, args=(outcome,))
        waiter.start()
        self.crashes()
        self.links()
        self.signals()
        self.started_together()
        for count in (2, 4, 8):
            self.writers(*RAW, self.trials, count)
        for container in CONTAINERS:
            self.writers(*container, self.trials // 10)
        waiter.join()
        self.check_lock_never_given_up(outcome)
