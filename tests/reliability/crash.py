"""Crash consistency: each writing operation is killed (SIGKILL) at every one
of its writes and syncs of the image in turn, and the image left behind is
checked against the states a crash may leave: the directory is that of
before the operation, or of after it (or, for several files, of after any
of them), every file it names reads back byte for byte through the real
binary, and only the file being replaced may have lost data.

The order of the writes is checked too: every write to a directory track
follows a sync that came after every earlier write, and is followed by a
sync at once, so that a power cut cannot leave an entry naming data that
never reached the disk."""
from harness import (Workspace, directory_write_order_faults, fixture, random_bytes,
                     write_events)


class Scenario:
    def __init__(self, name, args, host_files, steps, may_damage=(), exact=False):
        self.name = name
        self.exact = exact              # nothing but the directory is written
        self.args = args                # the run that is killed
        self.host_files = host_files
        self.steps = steps              # argument lists giving each state after the first
        self.may_damage = set(may_damage)  # files whose data a crash may damage


class Crashes:
    def __init__(self, binary, tally):
        self.binary = binary
        self.tally = tally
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

    def check_image(self, label, crashed, states, scenario):
        directory = crashed.directory()
        matching = [s for s in states if s.directory() == directory]
        if not self.tally.check(label + ": directory is one of the states a crash may leave",
                                bool(matching)):
            return
        state = matching[-1]
        final = state is states[-1]
        expected = state.files()
        if not final:
            # An old entry may name sectors that already hold new data.
            for name in scenario.may_damage & set(expected):
                if expected[name] != crashed.files().get(name):
                    expected.pop(name)
        with Workspace(self.binary, crashed) as ws:
            names = sorted(expected)
            result = ws.run(names)
            self.tally.equal(label + ": every file named reads back (exit code)", 0, result.rc)
            whole = [name for name in names if ws.exists(name) and ws.read(name) == expected[name]]
            self.tally.equal(label + ": every file named reads back byte for byte", names, whole)
        if final or scenario.exact:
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
        for syscall, count in counts.items():
            for k in range(1, count + 1):
                label = "%s, killed at %s %d of %d" % (scenario.name, syscall, k, count)
                strace = ["-e", "trace=%s" % syscall,
                          "-e", "inject=%s:signal=SIGKILL:when=%d" % (syscall, k)]
                result, crashed = self.run_on(self.image, scenario.args,
                                              scenario.host_files, strace)
                self.tally.count("kill points tried")
                self.tally.count("  in %s" % scenario.name)
                self.tally.equal(label + ": killed", -9, result.rc)
                self.check_image(label, crashed, states, scenario)

    def run(self):
        new = {"NEW": random_bytes(12000, 105)}  # 24 sectors, through the gaps
        self.scenario(Scenario("/w NEW", ["/w", "NEW"], new, [["/w", "NEW"]]))
        # The new GAME is larger than the old and takes its sectors first.
        replacement = {"GAME": random_bytes(4000, 106), "DEEP": random_bytes(2000, 107)}
        self.scenario(Scenario("/w GAME replacing", ["/w", "GAME"], replacement,
                               [["/w", "GAME"]], may_damage=["GAME"]))
        self.scenario(Scenario("/w DEEP replacing on track 1", ["/w", "DEEP"], replacement,
                               [["/w", "DEEP"]], may_damage=["DEEP"]))
        two = {"ONE": random_bytes(3000, 108), "TWO": random_bytes(6000, 109)}
        self.scenario(Scenario("/w ONE TWO", ["/w", "ONE", "TWO"], two,
                               [["/w", "ONE"], ["/w", "TWO"]]))
        self.scenario(Scenario("/e BIG", ["/e", "BIG"], {}, [["/e", "BIG"]], exact=True))
        self.scenario(Scenario("/e GAME NOTES", ["/e", "GAME", "NOTES"], {},
                               [["/e", "GAME"], ["/e", "NOTES"]], exact=True))
        self.scenario(Scenario("/n NAME", ["/n", "NAME"], {}, [["/n", "NAME"]], exact=True))
        self.scenario(Scenario("/w ONE /e GAME /n DISK /w TWO",
                               ["/w", "ONE", "/e", "GAME", "/n", "DISK", "/w", "TWO"], two,
                               [["/w", "ONE"], ["/e", "GAME"], ["/n", "DISK"], ["/w", "TWO"]]))
        self.order_only("/f on a disk", ["/f"], self.image)
        self.order_only("/f on a blank disk", ["/f"], None)

    def order_only(self, name, args, image):
        """An image file is formatted beside itself and replaced whole once
        every track side is laid down (the commit checks kill that), so
        nothing is written to it in place."""
        with Workspace(self.binary, image) as ws:
            result = ws.run(args, ["-e", "trace=pwrite64,fdatasync"])
            self.tally.equal(name + ": exit code", 0, result.rc)
            events = write_events(result.log)
            self.tally.equal(name + ": writes in place", 0,
                             sum(e[0] == "write" for e in events))
            self.tally.equal(name + ": writes to the directory ordered by syncs", [],
                             directory_write_order_faults(result.log))
            self.tally.count("image writes and syncs ordered, in runs checked", len(events))
