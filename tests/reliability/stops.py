"""Runs stopped by SIGINT, SIGTERM and SIGHUP at random moments: the signal
is delivered at a syscall chosen at random (seeded) among those a clean run
makes after it has set up its signal handlers. A run answers the signal
once the argument in hand is done, so what it leaves is always a state
between two arguments:

- the exit code is 128 + the signal, or 0 when the run was ending anyway;
- the disk checker finds nothing wrong, and every file reads back, by the
  test's own decoder, as its old or its new content, nothing in between;
- the lines printed match what was done (one "Erased" line per file erased,
  the format's progress up to where it stopped);
- no file is left in the image's folder that was not there before.

A second signal ends the run at once: /w and /e of 40 files get two, at
a write and at a sync of the image chosen at random; what they leave must
pass the same checks but for the lines printed (the last argument's may
not have been written out).

TRIALS moments per signal per operation (200 would take a quarter of an
hour; 40 keep the suite to a few minutes, and the seed makes every run
repeatable)."""
import random
import re
from concurrent.futures import ThreadPoolExecutor

from features import STOP_SIGNALS
from harness import IMAGE_BYTES, Image, Workspace, fixture, random_bytes

TRIALS = 200
TWICE_TRIALS = 20
SIGNALS = {"SIGINT": 2, "SIGTERM": 15, "SIGHUP": 1}
SYSCALL = re.compile(r"^\d+ +([a-z0-9_]+)\(")
HANDLERS_SET = "rt_sigaction(SIGHUP"


def format_lines():
    return [b"Successfully formatted track \033[32m%d\033[37m head \033[32m%d\033[37m\r"
            % (track, head) for track in range(80) for head in range(2)]


def forty_files():
    """A disk holding F01..F40 and their data, for /e."""
    image = Image()
    files = {}
    index = 0
    for k in range(40):
        name = "F%02d" % (k + 1)
        data = random_bytes(200 + 97 * k, 300 + k)
        count = max(1, -(-(len(data) + 9) // 510))
        image.add_file(k, name, data, list(range(index, index + count)))
        index += count
        files[name] = data
    return image, files


class Operation:
    def __init__(self, name, args, image, host_files, check):
        self.name = name
        self.args = args
        self.image = image
        self.host_files = host_files
        self.check = check  # (label, result or None, image after) -> None


class Stops:
    def __init__(self, binary, tally, features):
        self.binary = binary
        self.tally = tally
        self.features = features
        self.random = random.Random(12)
        self.image, self.files = fixture()

    def moments(self, operation):
        """The syscalls (1-based, in order) at which a signal may come: those
        after the handlers are set, in a clean run."""
        with Workspace(self.binary, operation.image, operation.host_files) as ws:
            result = ws.run(operation.args, ["-e", "trace=all"], traced=())
        calls = [line for line in result.log.splitlines() if SYSCALL.match(line)]
        set_at = [k for k, line in enumerate(calls) if HANDLERS_SET in line]
        return (set_at[-1] + 2 if set_at else 1), len(calls)

    def stopped_runs(self, operation, straces):
        """Runs the operation under each strace in turn, two at a time (the
        runs are independent); yields (result, image bytes, files left over)
        in order."""
        def one(strace):
            with Workspace(self.binary, operation.image, operation.host_files) as ws:
                result = ws.run(operation.args, strace, traced=())
                after = ws.read("disk.img") if ws.exists("disk.img") else b""
                return result, after, ws.leftovers(["disk.img"] + list(operation.host_files))
        with ThreadPoolExecutor(max_workers=2) as pool:
            yield from pool.map(one, straces)

    def judge(self, label, operation, result, after, leftovers, exit_codes):
        self.tally.check(label + ": exit code %d" % result.rc, result.rc in exit_codes)
        self.tally.sound(label, after)
        self.tally.equal(label + ": nothing left in the folder", [], leftovers)

    def twice(self, operation):
        """Two signals: one at a write, one at a sync of the image."""
        with Workspace(self.binary, operation.image, operation.host_files) as ws:
            result = ws.run(operation.args, ["-e", "trace=pwrite64,fdatasync"], traced=())
        writes, syncs = result.log.count("pwrite64("), result.log.count("fdatasync(")
        names = list(SIGNALS)
        trials = [(self.random.choice(names), self.random.randint(1, writes),
                   self.random.choice(names), self.random.randint(1, syncs))
                  for _ in range(TWICE_TRIALS)]
        straces = [["-e", "trace=pwrite64,fdatasync",
                    "-e", "inject=pwrite64:signal=%s:when=%d" % (first, at_write),
                    "-e", "inject=fdatasync:signal=%s:when=%d" % (second, at_sync)]
                   for first, at_write, second, at_sync in trials]
        runs = self.stopped_runs(operation, straces)
        for (first, at_write, second, at_sync), (result, after, leftovers) in zip(trials, runs):
            label = "%s, two signals, trial %s at pwrite64 %d and %s at fdatasync %d" % (
                operation.name, first, at_write, second, at_sync)
            self.tally.count("runs stopped by two signals")
            self.judge(label, operation, result, after, leftovers,
                       (0, 128 + SIGNALS[first], 128 + SIGNALS[second]))
            # The lines of the argument in hand may not have been written out.
            operation.check(label, None, Image(after))

    def operation(self, operation):
        first, last = self.moments(operation)
        trials = [(signal, self.random.randint(first, last))
                  for signal in SIGNALS for _ in range(TRIALS)]
        straces = [["-e", "trace=all", "-e", "inject=all:signal=%s:when=%d" % trial]
                   for trial in trials]
        runs = self.stopped_runs(operation, straces)
        for (signal, when), (result, after, leftovers) in zip(trials, runs):
            label = "%s, %s at syscall %d of %d" % (operation.name, signal, when, last)
            self.tally.count("runs stopped by a signal at a random moment")
            self.judge(label, operation, result, after, leftovers, (128 + SIGNALS[signal], 0))
            operation.check(label, result, Image(after))

    def files_old_or_new(self, label, after, old, new):
        """Every file reads back as its old or new content; returns the names
        that hold the new."""
        files = after.files()
        for name in set(old) | set(new):
            self.tally.check(label + ": %s reads back old or new" % name,
                             files.get(name) in (old.get(name), new.get(name)))
        return [name for name in new if files.get(name) == new[name] != old.get(name)]

    def run(self):
        if STOP_SIGNALS not in self.features:
            self.tally.skip("runs stopped by a signal at a random moment", STOP_SIGNALS)
            return
        fixture_files = dict(self.files)
        new = {"NEW": random_bytes(12000, 301)}
        self.operation(Operation("/w NEW", ["/w", "NEW"], self.image, new,
                                 lambda label, result, after: self.new_files(
                                     label, result, after, fixture_files, new, ["NEW"])))
        game = {"GAME": random_bytes(4000, 302)}
        self.operation(Operation("/w GAME replacing", ["/w", "GAME"], self.image, game,
                                 lambda label, result, after: self.replacement(
                                     label, result, after, fixture_files, game)))
        many = {"F%02d" % (k + 1): random_bytes(100 + 211 * k, 400 + k) for k in range(40)}
        names = sorted(many)
        write_many = Operation("/w 40 files", ["/w"] + names, self.image, many,
                               lambda label, result, after: self.new_files(
                                   label, result, after, fixture_files, many, names))
        self.operation(write_many)
        self.twice(write_many)
        forty, forty_data = forty_files()
        erase_many = Operation("/e 40 files", ["/e"] + sorted(forty_data), forty, {},
                               lambda label, result, after: self.erased(
                                   label, result, after, forty_data))
        self.operation(erase_many)
        self.twice(erase_many)
        self.operation(Operation("/n NAME", ["/n", "NAME"], self.image, {}, self.named))
        self.operation(Operation("/f", ["/f"], self.image, {}, self.formatted))

    def new_files(self, label, result, after, old, new, order):
        written = self.files_old_or_new(label, after, old, new)
        done = order[:len(written)]
        self.tally.equal(label + ": the files written are the first arguments", done,
                         [name for name in order if name in written])
        if result is None:
            return
        self.tally.equal(label + ": output", b"", result.out)
        if result.rc == 0:
            self.tally.equal(label + ": a run that ends with 0 wrote every file", order, written)

    def replacement(self, label, result, after, old, new):
        replaced = self.files_old_or_new(label, after, old, new)
        self.tally.equal(label + ": output", b"Overwriting GAME      \n" if replaced else b"",
                         result.out)

    def erased(self, label, result, after, old):
        files = after.files()
        order = sorted(old)
        gone = [name for name in order if name not in files]
        self.tally.equal(label + ": the files erased are the first arguments",
                         order[:len(gone)], gone)
        self.tally.check(label + ": every file left reads back whole",
                         all(files[name] == old[name] for name in files))
        if result is None:
            return
        self.tally.equal(label + ": one line printed for each file erased",
                         b"".join(b"Erased %-10s\n" % name.encode() for name in gone), result.out)
        if result.rc == 0:
            self.tally.equal(label + ": a run that ends with 0 erased every file", [], list(files))

    def named(self, label, result, after):
        name = bytes(after.entry(0)[210:220])
        self.tally.check(label + ": the disk's name is the old or the new",
                         name in (bytes(self.image.entry(0)[210:220]), b"NAME      "))
        self.tally.equal(label + ": every file whole", self.files, after.files())
        self.tally.equal(label + ": output", b"", result.out)

    def formatted(self, label, result, after):
        lines = format_lines()
        whole = after.bytes == bytes(IMAGE_BYTES)
        self.tally.check(label + ": the image is as it was or wholly formatted",
                         whole or after.bytes == self.image.bytes)
        printed = result.out.count(b"\r")
        self.tally.equal(label + ": the output is the progress of the track sides done",
                         b"".join(lines[:printed]), result.out)
        if whole:
            self.tally.equal(label + ": a format done printed every track side", 160, printed)
        else:
            self.tally.check(label + ": a format stopped part way exits with 128 + signal",
                             result.rc > 128)
