"""Crash consistency: each writing operation is killed (SIGKILL) at every one
of its writes and syncs of the image in turn, and the image left behind is
checked against the states a crash may leave: the directory is that of
before the operation, or of after it (or, for several files, of after any
of them), every file it names reads back byte for byte through the real
binary, nothing is lost (a file being replaced reads back wholly old or
wholly new), and the disk checker finds nothing wrong. The same runs
interrupted (SIGINT) at each of those points finish the argument in hand
and stop: the image is exactly one of those states.

/f is killed and interrupted at every one of its host calls that write,
and interrupted twice (the second signal ends a run at once): the image is
as it was, byte for byte, or wholly formatted, and no temporary file is
left beside it (but by SIGKILL, which cannot be answered).

The order of the writes is checked too: every write to a directory track
follows a sync that came after every earlier write, and is followed by a
sync at once, so that a power cut cannot leave an entry naming data that
never reached the disk; and a run that only adds files, or only erases,
makes the image durable with two syncs (one) however many files it does."""

import os

from features import FORMAT_WHOLE, REPLACEMENT, STOP_SIGNALS
from harness import (IMAGE_BYTES, Image, Workspace, added_directory_fixture, offset,
                     directory_write_order_faults, fixture, keeps, random_bytes, write_events)

STOPPED = {"SIGKILL": (-9,), "SIGINT": (130, 0)}  # 0: the signal came as the run ended


def format_output():
    return b"".join(b"Successfully formatted track \033[32m%d\033[37m head \033[32m%d\033[37m\r"
                    % (track, head) for track in range(80) for head in range(2))


class Scenario:
    def __init__(self, name, args, host_files, steps, may_damage=(), exact=False, syncs=None):
        self.name = name
        self.syncs = syncs              # the syncs a run that only adds or erases needs
        self.replacing = bool(may_damage)
        self.exact = exact              # nothing but the directory is written
        self.args = args                # the run that is killed
        self.host_files = host_files
        self.steps = steps              # argument lists giving each state after the first
        self.may_damage = set(may_damage)  # files whose data a crash may damage


class Crashes:
    def __init__(self, binary, tally, features):
        self.binary = binary
        self.tally = tally
        self.features = features
        self.image, self.files = fixture()

    def run_on(self, image, args, host_files, strace=None):
        with Workspace(self.binary, image, host_files) as ws:
            result = ws.run(args, strace)
            return result, ws.image()

    def states(self, scenario):
        """The images a crash may leave, one for before and one after each step."""
        states = [self.image]
        for step in scenario.steps:
            result, after = self.run_on(states[-1], step, scenario.host_files)
            assert result.rc == 0, (step, result.out)
            states.append(after)
        return states

    def check_image(self, label, crashed, states, scenario, signal="SIGKILL"):
        if REPLACEMENT in self.features or not scenario.replacing:
            self.tally.sound(label, crashed.bytes)
        directory = crashed.directory()
        matching = [s for s in states if s.directory() == directory]
        if not self.tally.check(label + ": directory is one of the states a crash may leave",
                                bool(matching)):
            return
        state = matching[-1]
        final = state is states[-1]
        expected = state.files()
        if not final and REPLACEMENT not in self.features:
            # Replaced in place, an old entry may name sectors that already
            # hold new data.
            for name in scenario.may_damage & set(expected):
                if expected[name] != crashed.files().get(name):
                    expected.pop(name)
        with Workspace(self.binary, crashed) as ws:
            names = sorted(expected)
            result = ws.run(names)
            self.tally.equal(label + ": every file named reads back (exit code)", 0, result.rc)
            whole = [name for name in names if ws.exists(name) and ws.read(name) == expected[name]]
            self.tally.equal(label + ": every file named reads back byte for byte", names, whole)
        if final or scenario.exact or signal != "SIGKILL":
            self.tally.check(label + ": image equals that of the state its directory shows",
                             crashed.bytes == state.bytes)

    def scenario(self, scenario):
        states = self.states(scenario)
        # Each step changes one directory sector, so that even a write of a
        # whole track torn by a power cut leaves the entry whole or absent.
        for before, after in zip(states, states[1:]):
            changed = {k // 512 for k, (a, b) in
                       enumerate(zip(before.directory(), after.directory())) if a != b}
            self.tally.equal(scenario.name + ": one directory sector changed by each step",
                             1, len(changed))
        result, clean = self.run_on(self.image, scenario.args, scenario.host_files,
                                    ["-e", "trace=pwrite64,fdatasync"])
        faults = directory_write_order_faults(result.log)
        self.tally.equal(scenario.name + ": writes to the directory ordered by syncs", [], faults)
        self.tally.check(scenario.name + ": the run leaves the final state",
                         clean.bytes == states[-1].bytes)
        events = write_events(result.log)
        counts = {"pwrite64": sum(e[0] == "write" for e in events),
                  "fdatasync": sum(e[0] == "sync" for e in events)}
        self.tally.count("image writes and syncs ordered, in runs checked", len(events))
        if scenario.syncs is not None:
            self.tally.equal(scenario.name + ": syncs of the image", scenario.syncs,
                             counts["fdatasync"])
        if scenario.replacing and REPLACEMENT not in self.features:
            self.tally.skip(scenario.name + ": nothing lost, disk checker", REPLACEMENT)
        signals = ["SIGKILL"] + (["SIGINT"] if STOP_SIGNALS in self.features else [])
        for signal in signals:
            for syscall, count in counts.items():
                for k in range(1, count + 1):
                    self.kill_point(scenario, states, signal, syscall, k, count)

    def kill_point(self, scenario, states, signal, syscall, k, count):
        verb = "killed" if signal == "SIGKILL" else "interrupted"
        label = "%s, %s at %s %d of %d" % (scenario.name, verb, syscall, k, count)
        strace = ["-e", "trace=%s" % syscall,
                  "-e", "inject=%s:signal=%s:when=%d" % (syscall, signal, k)]
        result, crashed = self.run_on(self.image, scenario.args, scenario.host_files, strace)
        self.tally.count("kill points tried (SIGKILL, and SIGINT)")
        self.tally.count("  in %s" % scenario.name)
        self.tally.check(label + ": %s (exit code %d)" % (verb, result.rc),
                         result.rc in STOPPED[signal])
        self.check_image(label, crashed, states, scenario, signal)

    def run(self):
        self.tally.count("temporary files left by SIGKILL (between naming and renaming one)", 0)
        self.tally.count("  left after the next run", 0)
        new = {"NEW": random_bytes(12000, 105)}  # 24 sectors, through the gaps
        self.scenario(Scenario("/w NEW", ["/w", "NEW"], new, [["/w", "NEW"]], syncs=2))
        # The new GAME is larger than the old and takes its sectors first.
        replacement = {"GAME": random_bytes(4000, 106), "DEEP": random_bytes(2000, 107)}
        self.scenario(Scenario("/w GAME replacing", ["/w", "GAME"], replacement,
                               [["/w", "GAME"]], may_damage=["GAME"]))
        self.scenario(Scenario("/w DEEP replacing on track 1", ["/w", "DEEP"], replacement,
                               [["/w", "DEEP"]], may_damage=["DEEP"]))
        # GAME's new copy lies in sectors no replaced copy held, so nothing
        # forces the held directory out before the end of the run.
        self.scenario(Scenario("/w DEEP GAME replacing both", ["/w", "DEEP", "GAME"],
                               replacement, [["/w", "DEEP"], ["/w", "GAME"]], syncs=2))
        two = {"ONE": random_bytes(3000, 108), "TWO": random_bytes(6000, 109)}
        self.scenario(Scenario("/w ONE TWO", ["/w", "ONE", "TWO"], two,
                               [["/w", "ONE"], ["/w", "TWO"]], syncs=2))
        self.scenario(Scenario("/e BIG", ["/e", "BIG"], {}, [["/e", "BIG"]], exact=True))
        self.scenario(Scenario("/e GAME NOTES", ["/e", "GAME", "NOTES"], {},
                               [["/e", "GAME"], ["/e", "NOTES"]], exact=True, syncs=1))
        self.scenario(Scenario("/n NAME", ["/n", "NAME"], {}, [["/n", "NAME"]], exact=True))
        self.scenario(Scenario("/w ONE /e GAME /n DISK /w TWO",
                               ["/w", "ONE", "/e", "GAME", "/n", "DISK", "/w", "TWO"], two,
                               [["/w", "ONE"], ["/e", "GAME"], ["/n", "DISK"], ["/w", "TWO"]]))
        self.added_directory()
        self.added_entry_by_zeddisk()
        self.get_synced_once()
        longer = Image(self.image.bytes + random_bytes(1000, 110))
        for name, image in (("/f on a disk", self.image), ("/f on a blank disk", None),
                            ("/f on a longer file", longer)):
            self.format(name, image)

    def added_directory(self):
        """A MasterDOS disk whose directory has a fifth track: entries 81..98
        lie on track 4 sectors 2..10, which zedcopy does not list. An erase
        and a write killed at each of its writes and syncs leave those
        entries and their files' sectors whole."""
        image, kept = added_directory_fixture()
        name = "/e NOTES /w NEW on a five-track MasterDOS directory"
        args = ["/e", "NOTES", "/w", "NEW"]
        new = {"NEW": random_bytes(12000, 111)}
        with Workspace(self.binary, image, new) as ws:
            result = ws.run(args, ["-e", "trace=pwrite64,fdatasync"])
            counts = {"pwrite64": sum(e[0] == "write" for e in write_events(result.log)),
                      "fdatasync": sum(e[0] == "sync" for e in write_events(result.log))}
            self.tally.check(name + ": the run ends (exit code %d)" % result.rc, result.rc == 0)
            self.tally.check(name + ": the added entries and their files whole",
                             keeps(ws.image(), image, kept))
        for syscall, count in counts.items():
            for k in range(1, count + 1):
                strace = ["-e", "trace=%s" % syscall,
                          "-e", "inject=%s:signal=SIGKILL:when=%d" % (syscall, k)]
                with Workspace(self.binary, image, new) as ws:
                    result = ws.run(args, strace)
                    crashed = ws.image()
                label = "%s, killed at %s %d of %d" % (name, syscall, k, count)
                self.tally.count("kill points tried (SIGKILL, and SIGINT)")
                self.tally.count("  in %s" % name)
                self.tally.check(label + ": killed (exit code %d)" % result.rc,
                                 result.rc in STOPPED["SIGKILL"])
                self.tally.check(label + ": the added entries and their files whole",
                                 keeps(crashed, image, kept))

    def added_entry_by_zeddisk(self):
        """zeddisk puts a file into the added track of a MasterDOS directory
        whose first 80 entries are full: that entry's write is ordered as
        any directory write, after the data it names is durable."""
        image, kept = added_directory_fixture()
        for index in range(3, 80):
            image.add_file(index, "F%02d" % index, random_bytes(100, 300 + index), [30 + index])
        last = offset(4, 10) + 256  # entry 98, the last of track 4
        image.bytes[last] = 0
        name = "zeddisk put into the added track of a MasterDOS directory"
        zeddisk = os.path.join(os.path.dirname(self.binary), "zeddisk")
        with Workspace(zeddisk, image, {"NEW": random_bytes(3000, 115)}) as ws:
            result = ws.run(["put", "disk.img", "NEW"], ["-e", "trace=pwrite64,fdatasync"])
            after = ws.image()
        self.tally.equal(name + ": exit code", 0, result.rc)
        self.tally.equal(name + ": the entry on track 4", b"NEW", bytes(after.bytes[last + 1:last + 4]))
        self.tally.equal(name + ": its write ordered by syncs", [],
                         directory_write_order_faults(result.log, tracks=5))
        # Track 4 sector 1 is no directory: the new file begins there, and
        # that sector is made durable before the entry naming it is written.
        self.tally.equal(name + ": the file begins on track 4 sector 1", (4, 1),
                         (after.bytes[last + 13], after.bytes[last + 14]))
        events = write_events(result.log)
        first_sector = offset(4, 1)
        data = [k for k, (kind, at, length) in enumerate(events)
                if kind == "write" and at <= first_sector < at + length]
        entry = [k for k, (kind, at, length) in enumerate(events)
                 if kind == "write" and at <= last < at + length]
        self.tally.check(name + ": its first sector durable before the entry is written",
                         data and entry and data[0] < entry[0] and any(
                             events[k][0] == "sync" for k in range(data[0] + 1, entry[0])),
                         events)

    def get_synced_once(self):
        """zeddisk get of many files makes them durable together: one sync
        of the files (their file system's) and one of their folder, and
        each file appears under its name whole."""
        image = Image()
        files = {"F%02d" % i: random_bytes(700 + i, 400 + i) for i in range(30)}
        for index, (name, data) in enumerate(files.items()):
            image.add_file(index, name, data, [2 * index, 2 * index + 1])
        name = "zeddisk get of 30 files"
        zeddisk = os.path.join(os.path.dirname(self.binary), "zeddisk")
        with Workspace(zeddisk, image) as ws:
            os.mkdir(ws.path("out"))
            result = ws.run(["get", "-C", "out", "disk.img"],
                            ["-e", "trace=fsync,fdatasync,syncfs"], traced=())
            got = {n: ws.read(os.path.join("out", n)) for n in os.listdir(ws.path("out"))}
        syncs = [line.split("(")[0] for line in result.log.splitlines() if "= 0" in line]
        self.tally.equal(name + ": exit code", 0, result.rc)
        self.tally.equal(name + ": the files, byte for byte", files, got)
        self.tally.equal(name + ": syncs", 2, len(syncs))

    def format(self, name, image):
        formatted = bytes(IMAGE_BYTES) + (bytes(image.bytes[IMAGE_BYTES:]) if image else b"")
        with Workspace(self.binary, image) as ws:
            result = ws.run(["/f"], FORMAT_CALLS, traced=())
            self.tally.equal(name + ": output", format_output(), result.out)
            self.tally.equal(name + ": exit code", 0, result.rc)
            self.tally.check(name + ": every sector zero, bytes past the disk kept",
                             ws.read("disk.img") == formatted)
            self.tally.equal(name + ": nothing left beside the image", [], ws.leftovers())
            calls = format_calls(result.log)
        if FORMAT_WHOLE not in self.features:
            self.tally.skip(name + ", stopped part way", FORMAT_WHOLE)
            return
        before = bytes(image.bytes) if image else None
        signals = ["SIGKILL"] + (["SIGINT"] if STOP_SIGNALS in self.features else [])
        for signal in signals:
            for syscall, count in calls.items():
                for k in range(1, count + 1):
                    self.format_stopped(name, image, before, formatted, signal, syscall, k, count)
        if STOP_SIGNALS in self.features:
            present = [syscall for syscall in FORMAT_SYSCALLS if syscall in calls]
            for first, second in zip(present, present[1:]):
                self.format_interrupted_twice(name, image, before, formatted, first, second)

    def format_interrupted_twice(self, name, image, before, formatted, first, second):
        """A second signal ends the run at once, wherever it is."""
        label = "%s, interrupted at %s 1, terminated at %s 1" % (name, first, second)
        with Workspace(self.binary, image) as ws:
            strace = ["-e", "trace=%s,%s" % (first, second),
                      "-e", "inject=%s:signal=SIGINT:when=1" % first,
                      "-e", "inject=%s:signal=SIGTERM:when=1" % second]
            result = ws.run(["/f"], strace, traced=())
            self.tally.count("kill points tried (SIGKILL, and SIGINT)")
            self.tally.count("  in %s" % name)
            self.tally.check(label + ": stopped (exit code %d)" % result.rc,
                             result.rc in (130, 143, 0))
            after = ws.read("disk.img") if ws.exists("disk.img") else None
            self.tally.check(label + ": the image is as it was or wholly formatted",
                             after in (before, formatted))
            self.tally.equal(label + ": nothing left beside the image", [], ws.leftovers())

    def format_stopped(self, name, image, before, formatted, signal, syscall, k, count):
        verb = "killed" if signal == "SIGKILL" else "interrupted"
        label = "%s, %s at %s %d of %d" % (name, verb, syscall, k, count)
        with Workspace(self.binary, image) as ws:
            strace = ["-e", "trace=%s" % syscall,
                      "-e", "inject=%s:signal=%s:when=%d" % (syscall, signal, k)]
            result = ws.run(["/f"], strace, traced=())
            self.tally.count("kill points tried (SIGKILL, and SIGINT)")
            self.tally.count("  in %s" % name)
            self.tally.check(label + ": %s (exit code %d)" % (verb, result.rc),
                             result.rc in STOPPED[signal])
            after = ws.read("disk.img") if ws.exists("disk.img") else None
            self.tally.check(label + ": the image is as it was or wholly formatted",
                             after in (before, formatted),
                             "%s bytes" % (None if after is None else len(after)))
            if result.rc == 0:
                self.tally.check(label + ": a run that ends with 0 formatted the disk",
                                 after == formatted)
            leftovers = ws.leftovers()
            if signal == "SIGKILL":
                # A kill between naming the new file and renaming it over
                # the image cannot be answered by the run itself; the next
                # run on the image removes what it left.
                self.tally.count("temporary files left by SIGKILL (between naming and renaming one)",
                                len(leftovers))
                if leftovers:
                    ws.run(["/d"], traced=())
                    self.tally.count("  left after the next run", len(ws.leftovers()))
                    self.tally.equal(label + ": nothing left after the next run", [],
                                     ws.leftovers())
            else:
                self.tally.equal(label + ": nothing left beside the image", [], leftovers)


# The host calls of /f that write, on any file: its output, and the new
# image's data, sync, name and folder sync.
FORMAT_SYSCALLS = ("write", "pwrite64", "fdatasync", "linkat", "rename", "fsync")
FORMAT_CALLS = ["-e", "trace=" + ",".join(FORMAT_SYSCALLS)]


def format_calls(log):
    counts = {}
    for line in log.splitlines():
        for syscall in FORMAT_SYSCALLS:
            if (" %s(" % syscall) in line or line.startswith(syscall + "("):
                counts[syscall] = counts.get(syscall, 0) + 1
    return counts
