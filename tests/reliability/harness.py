"""What the reliability checks share: Sam disk images built and parsed here,
runs of the real zedcopy binary in a scratch folder (under strace when a
fault is to be injected), and the tally of checks and figures.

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

IMAGE_BYTES = 819200
SECTOR = 512
TRACK_BYTES = 10 * SECTOR
DIRECTORY_TRACKS = 4
ENTRIES = 80


def offset(track_code, sector):
    head, track = (1, track_code - 128) if track_code >= 128 else (0, track_code)
    return ((track * 2 + head) * 10 + sector - 1) * SECTOR


def map_address(index):
    track = index // 10 + 4
    return (track + 48 if track > 79 else track), index % 10 + 1


def in_directory(byte_offset):
    """Whether a byte of the image lies on side 0, tracks 0..3."""
    track_side = byte_offset // TRACK_BYTES
    return track_side % 2 == 0 and track_side // 2 < DIRECTORY_TRACKS


def random_bytes(size, seed):
    """The same bytes on every run, so that a failure can be repeated."""
    return random.Random(seed).randbytes(size)


def sectors_needed(length):
    return max(1, -(-(length + 9) // 510))


class Image:
    """A whole disk in raw image order, with a writer and a reader of files
    laid out as write mode lays them out."""

    def __init__(self, data=None):
        self.bytes = bytearray(data if data is not None else IMAGE_BYTES)

    def copy(self):
        return Image(self.bytes)

    def entry_offset(self, index):
        return offset(index // 20, index % 20 // 2 + 1) + 256 * (index % 2)

    def entry(self, index):
        at = self.entry_offset(index)
        return self.bytes[at:at + 256]

    def add_file(self, index, name, data, indexes, file_type=0x13):
        assert len(indexes) >= sectors_needed(len(data))
        e = bytearray(256)
        e[0] = file_type
        e[1:11] = name.encode().ljust(10)[:10]
        e[11:13] = len(indexes).to_bytes(2, "big")
        for i in indexes:
            e[15 + i // 8] |= 1 << (i % 8)
        e[236], e[237], e[238] = 1, 0x00, 0x80
        e[239] = (len(data) >> 14) & 0xFF
        e[240:242] = (len(data) & 0xFFFF).to_bytes(2, "little")
        e[242:245] = b"\xff\xff\xff"
        e[250:253] = b"\xff\xff\xff"
        header = bytes([e[0], e[240], e[241], e[237], e[238], 0, 0, e[239], e[236]])
        e[211:220] = header
        e[220] = 0x20
        e[13], e[14] = map_address(indexes[0])
        at = self.entry_offset(index)
        self.bytes[at:at + 256] = e
        rest = data
        for k, i in enumerate(indexes):
            sector = bytearray(SECTOR)
            start = 9 if k == 0 else 0
            if k == 0:
                sector[0:9] = header
            chunk, rest = rest[:510 - start], rest[510 - start:]
            sector[start:start + len(chunk)] = chunk
            if k + 1 < len(indexes):
                sector[510], sector[511] = map_address(indexes[k + 1])
            at = offset(*map_address(i))
            self.bytes[at:at + SECTOR] = sector

    def erase(self, index):
        self.bytes[self.entry_offset(index)] = 0

    def directory(self):
        return b"".join(bytes(self.bytes[offset(t, 1):offset(t, 1) + TRACK_BYTES])
                        for t in range(DIRECTORY_TRACKS))

    def live_entries(self):
        """(index, entry) of every live entry before the end of the directory."""
        found = []
        for index in range(ENTRIES):
            e = self.entry(index)
            if e[0] == 0 and e[1] == 0:
                break
            if e[0] != 0:
                found.append((index, e))
        return found

    def files(self):
        """Name (trailing spaces dropped) -> data of every live file."""
        return {bytes(e[1:11]).decode("latin-1").rstrip(" "): self.chain_data(e)
                for _, e in self.live_entries()}

    def chain_data(self, e):
        length = e[239] << 14 | e[240] | e[241] << 8
        data = bytearray()
        track_code, sector, first = e[13], e[14], True
        for _ in range(1600):
            if len(data) >= length or not 1 <= sector <= 10:
                break
            at = offset(track_code, sector)
            block = self.bytes[at:at + SECTOR]
            start = 9 if first else 0
            data += block[start:start + min(length - len(data), 510 - start)]
            track_code, sector, first = block[510], block[511], False
        return bytes(data)

    def used_indexes(self):
        used = set()
        for _, e in self.live_entries():
            used |= {i for i in range(1560) if e[15 + i // 8] >> (i % 8) & 1}
        return used

    def free_indexes(self, count):
        """The map indexes write mode takes for a new file of `count` sectors."""
        used = self.used_indexes()
        return [i for i in range(1560) if i not in used][:count]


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


class Workspace:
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

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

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


def directory_write_order_faults(log):
    """Every write that touches a directory track must follow a sync that
    came after every earlier write, and be followed at once by a sync.
    Returns the faults found, as text."""
    events = write_events(log)
    faults = []
    for k, (kind, at, length) in enumerate(events):
        if kind != "write" or not any(in_directory(b) for b in range(at, at + length, SECTOR)):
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
