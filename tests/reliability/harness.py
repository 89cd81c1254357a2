"""What the reliability checks share: Sam disk images (sam_image.py), runs
of the real zedcopy binary in a scratch folder (under strace when a fault
is to be injected), and the tally of checks and figures.

strace is always aimed with -P at the files a check is about (the image, or
one host file), so its counters see only the calls made on them: the dynamic
loader's own pread64 calls on shared libraries are not counted.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from checker import check_image
from sam_image import (DIRECTORY_TRACKS, ENTRIES, IMAGE_BYTES, SECTOR, TRACK_BYTES, Image,
                       entry_offset, in_directory, map_address, offset, sectors_needed)

def random_bytes(size, seed):
    """The same bytes on every run, so that a failure can be repeated."""
    return random.Random(seed).randbytes(size)



def fixture():
    """A disk that holds several files with gaps between their sectors, an
    erased entry on track 0, fifteen more erased entries and a live file on
    directory track 1 (so that scans read two tracks), and the end of the
    directory after it. Returns the image and the files' data by name."""
    rnd = random.Random(6)
    files = {"GAME": rnd.randbytes(1200), "NOTES": rnd.randbytes(300),
             "BIG": rnd.randbytes(5000), "DEEP": rnd.randbytes(700)}
    image = Image()
    image.add_file(0, "GAME", files["GAME"], [0, 2, 4])
    image.add_file(1, "NOTES", files["NOTES"], [1])
    image.add_file(2, "BIG", files["BIG"], [5, 7, 9] + list(range(12, 19)))
    image.add_file(3, "OLD", rnd.randbytes(400), [3])
    image.erase(3)
    for index in range(4, 20):
        image.add_file(index, "E%02d" % index, b"", [20 + index])
        image.erase(index)
    image.add_file(20, "DEEP", files["DEEP"], [40, 41])
    return image, files


def added_directory_fixture():
    """A MasterDOS disk whose directory has a fifth track: three files on
    tracks 0..3, and 18 more in entries 81..98 on track 4 sectors 2..10,
    which zedcopy does not list. Returns the image and the byte ranges
    (those entries, their files' sectors) that no run may change."""
    image = Image()
    image.add_file(0, "GAME", random_bytes(1200, 112), [10, 12, 14])
    image.add_file(1, "NOTES", random_bytes(300, 113), [11])
    image.add_file(2, "BIG", random_bytes(5000, 114), list(range(15, 25)))
    image.bytes[210:220] = b"MASTERDOS "
    image.bytes[255] = 1
    added = Image()
    for number in range(18):
        added.add_file(0, "X%02d" % number, random_bytes(400, 120 + number), [200 + number])
        at = offset(4, number // 2 + 2) + 256 * (number % 2)
        image.bytes[at:at + 256] = added.entry(0)
    kept = [(offset(4, 2), offset(4, 10) + SECTOR)]
    for index in range(200, 218):
        at = offset(*map_address(index))
        image.bytes[at:at + SECTOR] = added.bytes[at:at + SECTOR]
        kept.append((at, at + SECTOR))
    return image, kept


def keeps(image, before, kept):
    """Whether the byte ranges `kept` of image are those of before."""
    return all(image.bytes[a:b] == before.bytes[a:b] for a, b in kept)


class Result:
    def __init__(self, out, rc, log, err=b""):
        self.out = out  # standard output, bytes
        self.rc = rc    # exit code, or -signal
        self.log = log  # strace's log, or ""
        self.err = err  # standard error, bytes

    def injected(self):
        return self.log.count("(INJECTED)")


def run_environment():
    # The leak checker of a sanitizer build refuses to run under ptrace.
    return dict(os.environ, ZEDCOPY_DRIVE0="disk.img", ASAN_OPTIONS="detect_leaks=0")


class Scratch:
    """A scratch folder (self.dir) and its files, by name."""

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Workspace(Scratch):
    """A scratch folder with drive 0 at disk.img. Given a tally, it passes
    the image its runs leave through the disk checker as it is cleared."""

    def __init__(self, binary, image=None, host_files=None, tally=None):
        self.binary = binary
        self.tally = tally
        self.last_args = []
        self.dir = tempfile.mkdtemp(prefix="zedcopy-reliability-")
        if image is not None:
            self.write_image(image)
        for name, data in (host_files or {}).items():
            self.write(name, data)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        if self.tally is not None and exc_type is None and self.exists("disk.img"):
            self.tally.sound("disk checker, image left by zedcopy " + " ".join(self.last_args),
                             self.read("disk.img"))
        shutil.rmtree(self.dir, ignore_errors=True)

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def write_image(self, image):
        self.write("disk.img", image.bytes)

    def image(self):
        return Image(self.read("disk.img"))

    def leftovers(self, expected=("disk.img",)):
        """Files in the folder that no one put there (a temporary file left
        behind by a run), besides those expected."""
        return sorted(set(os.listdir(self.dir)) - set(expected) - {"strace.log"})

    def command(self, args, strace=None, traced=("disk.img",)):
        if strace is None:
            return [self.binary] + list(args)
        command = ["strace", "-f", "-qq", "-s", "0", "-o", self.path("strace.log")]
        for name in traced:
            command += ["-P", self.path(name)]
        return command + list(strace) + ["--", self.binary] + list(args)

    def run(self, args, strace=None, traced=("disk.img",), timeout=60):
        self.last_args = list(args)
        env = run_environment()
        done = subprocess.run(self.command(args, strace, traced), cwd=self.dir,
                              env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        log = ""
        if strace is not None and os.path.exists(self.path("strace.log")):
            with open(self.path("strace.log"), errors="replace") as f:
                log = f.read()
            os.unlink(self.path("strace.log"))
        return Result(done.stdout, done.returncode, log, done.stderr)


WRITE_EVENT = re.compile(r"\bpwrite64\(\d+, .*, (\d+), (\d+)\) += (-?\d+)")
SYNC_EVENT = re.compile(r"\bfdatasync\(\d+\) += (-?\d+)")


def write_events(log):
    """The image's pwrite64 (offset, length) and fdatasync calls in order:
    ("write", offset, length) or ("sync", None, None); failed calls are left
    out, since they change nothing."""
    events = []
    for line in log.splitlines():
        write = WRITE_EVENT.search(line)
        if write and int(write.group(3)) >= 0:
            events.append(("write", int(write.group(2)), int(write.group(1))))
        sync = SYNC_EVENT.search(line)
        if sync and int(sync.group(1)) == 0:
            events.append(("sync", None, None))
    return events


def directory_write_order_faults(log, tracks=4):
    """Every write that touches a directory track (tracks 0 .. tracks - 1 of
    side 0) must follow a sync that came after every earlier write, and be
    followed at once by a sync. Returns the faults found, as text."""
    events = write_events(log)
    faults = []
    for k, (kind, at, length) in enumerate(events):
        if kind != "write" or not any(in_directory(b, tracks)
                                      for b in range(at, at + length, SECTOR)):
            continue
        earlier = [j for j in range(k) if events[j][0] == "write"]
        if earlier and not any(events[j][0] == "sync" for j in range(earlier[-1] + 1, k)):
            faults.append("directory write at %d not preceded by a sync" % at)
        if k + 1 >= len(events) or events[k + 1][0] != "sync":
            faults.append("directory write at %d not followed by a sync" % at)
    return faults


class Tally:
    """Checks passed and failed, and the figures of the run."""

    def __init__(self):
        self.passed = 0
        self.failures = []
        self.figures = {}
        self.cases = {}  # what was checked -> whether all its checks passed
        self.skipped = []  # (what, the feature it needs)

    def count(self, figure, amount=1):
        self.figures[figure] = self.figures.get(figure, 0) + amount

    def check(self, name, ok, detail=""):
        # One case for all the moments at which a run was stopped.
        case = re.split(r", (?:killed|interrupted) at | at syscall |, trial ",
                        name.split(": ")[0])[0]
        self.cases[case] = self.cases.get(case, True) and bool(ok)
        if ok:
            self.passed += 1
        else:
            self.failures.append(name)
            print("FAILED: %s" % name)
            if detail:
                print("    " + str(detail).replace("\n", "\n    "))
        return ok

    def equal(self, name, expected, actual):
        return self.check(name, expected == actual,
                          "expected %r\n  actual %r" % (expected, actual))

    def sound(self, name, data):
        """The disk checker's verdict on an image a run left."""
        self.count("images passed through the disk checker")
        return self.equal(name + ": the disk checker finds nothing wrong", [], check_image(data))

    def skip(self, name, feature):
        """A check that needs a feature the binary does not have yet."""
        self.skipped.append((name, feature))
        self.cases["%s (skipped: %s not built)" % (name, feature)] = None

    def list_cases(self):
        """Prints what was checked since the last call, one line a case."""
        for case, ok in self.cases.items():
            print("  %s %s" % ({True: "ok    ", False: "FAILED", None: "skip  "}[ok], case))
        self.cases = {}

    def report(self):
        for figure, amount in self.figures.items():
            print("  %-52s %d" % (figure, amount))
        for name, feature in self.skipped:
            print("  skipped: %s not built: %s" % (feature, name))
        print("reliability: %d checks passed, %d failed, %d skipped"
              % (self.passed, len(self.failures), len(self.skipped)))
        return not self.failures


def need_strace():
    if shutil.which("strace") is None:
        print("FAILED: strace is not installed")
        sys.exit(1)
