"""Two runs at once on one image. The first is slowed down (each of its
writes to the image held back under strace) and the second starts at a
random moment while it runs; whichever gets drive 0 first, the other waits
for it, so nothing is lost or torn:

- a writer and an eraser: the new file is there, whole, and the erased one
  gone;
- a writer and /f: the disk is formatted with the new file on it, or
  formatted after it; never a format with old entries behind it;
- a reader while its file is replaced: the host copy is wholly the old or
  wholly the new content;
- /n and a writer: the disk's name and the new file are both there.

A run that waits for drive 0 and is interrupted (SIGINT, SIGTERM, SIGHUP)
stops at once with 128 + the signal, having touched nothing.

Each image passes the disk checker. TRIALS of each, seeded, four trials
at a time (the runs mostly wait on each other)."""
import fcntl
import threading
from concurrent.futures import ThreadPoolExecutor
import os
import random
import signal
import subprocess
import time

from features import LOCK
from harness import (IMAGE_BYTES, Workspace, added_directory_fixture, fixture, keeps,
                     random_bytes, run_environment)

TRIALS = 200
AT_A_TIME = 4
SLOW = ["-e", "trace=pwrite64,fdatasync", "-e", "inject=pwrite64:delay_enter=15000"]


class LockedTally:
    """The tally, one check at a time, for trials run side by side."""

    def __init__(self, tally):
        self.tally = tally
        self.lock = threading.Lock()

    def __getattr__(self, name):
        method = getattr(self.tally, name)

        def locked(*args, **kwargs):
            with self.lock:
                return method(*args, **kwargs)
        return locked


class Concurrency:
    def __init__(self, binary, tally, features):
        self.binary = binary
        self.tally = LockedTally(tally)
        self.features = features
        self.trial_random = threading.local()
        self.image, self.files = fixture()
        self.new = random_bytes(12000, 601)  # 24 sectors: 24 slowed writes
        self.game = random_bytes(12000, 602)  # 24 sectors as well

    @property
    def random(self):
        return self.trial_random.generator

    def together(self, ws, slow_args, other_args, other_folder=""):
        """Runs slow_args slowed down and other_args from a random moment
        while it runs; returns their (exit code, output)."""
        env = run_environment()
        env["ZEDCOPY_DRIVE0"] = ws.path("disk.img")
        slow = subprocess.Popen(ws.command(slow_args, SLOW, ("disk.img",)), cwd=ws.dir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        time.sleep(self.random.uniform(0, 0.4))
        other = subprocess.run([self.binary] + other_args, cwd=ws.path(other_folder), env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=90)
        out, _ = slow.communicate(timeout=90)
        self.tally.count("runs side by side on one image", 2)
        return (slow.returncode, out), (other.returncode, other.stdout)

    def pair(self, name, host_files, check, image=None, trials=TRIALS):
        def one(trial):
            self.trial_random.generator = random.Random("%s %d" % (name, trial))
            label = "%s, trial %d" % (name, trial)
            with Workspace(self.binary, image or self.image, host_files) as ws:
                check(label, ws)
                self.tally.sound(label, ws.read("disk.img"))
        with ThreadPoolExecutor(max_workers=AT_A_TIME) as pool:
            list(pool.map(one, range(trials)))
        self.tally.count("%s, trials" % name, trials)

    def writer_and_eraser(self, label, ws):
        (rc1, _), (rc2, out) = self.together(ws, ["/w", "NEW"], ["/e", "BIG"])
        self.tally.equal(label + ": exit codes", (0, 0), (rc1, rc2))
        files = ws.image().files()
        self.tally.check(label + ": the new file whole", files.get("NEW") == self.new)
        self.tally.check(label + ": the erased file gone", "BIG" not in files)
        self.tally.equal(label + ": eraser's output", b"Erased BIG       \n", out)

    def writer_and_eraser_on_added_directory(self, label, ws):
        """On a five-track MasterDOS directory: neither run touches entries
        81..98 nor their files."""
        image, kept = added_directory_fixture()
        (rc1, _), (rc2, out) = self.together(ws, ["/w", "NEW"], ["/e", "NOTES"])
        self.tally.equal(label + ": exit codes", (0, 0), (rc1, rc2))
        after = ws.image()
        files = after.files()
        self.tally.check(label + ": the new file whole", files.get("NEW") == self.new)
        self.tally.check(label + ": the erased file gone", "NOTES" not in files)
        self.tally.check(label + ": entries 81..98 and their files whole", keeps(after, image, kept))

    def writer_and_format(self, label, ws):
        (rc1, _), (rc2, _) = self.together(ws, ["/w", "NEW"], ["/f"])
        self.tally.equal(label + ": exit codes", (0, 0), (rc1, rc2))
        after = ws.image()
        self.tally.check(label + ": formatted, holding the new file or nothing",
                         after.files() in ({"NEW": self.new}, {}) and
                         (after.files() or after.bytes == bytes(IMAGE_BYTES)))

    def reader_while_replaced(self, label, ws):
        os.mkdir(ws.path("reader"))
        (rc1, _), (rc2, out) = self.together(ws, ["/w", "GAME"], ["GAME"], "reader")
        self.tally.equal(label + ": exit codes", (0, 0), (rc1, rc2))
        copy = ws.read("reader/GAME")
        self.tally.check(label + ": the copy read is wholly old or wholly new",
                         copy in (self.files["GAME"], self.game), "%d bytes" % len(copy))
        self.tally.equal(label + ": reader's output",
                         b"File GAME length %d\n" % len(copy), out)
        self.tally.check(label + ": the replacement whole", ws.image().files()["GAME"] == self.game)

    def name_and_writer(self, label, ws):
        if self.random.random() < 0.5:
            runs = self.together(ws, ["/w", "NEW"], ["/n", "NAME"])
        else:
            runs = self.together(ws, ["/n", "NAME"], ["/w", "NEW"])
        self.tally.equal(label + ": exit codes", [0, 0], [rc for rc, _ in runs])
        after = ws.image()
        self.tally.equal(label + ": the disk's name kept", b"NAME      ",
                         bytes(after.entry(0)[210:220]))
        self.tally.check(label + ": the new file whole", after.files().get("NEW") == self.new)

    def interrupted_while_waiting(self):
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            number = getattr(signal, name)
            label = "a run waiting for drive 0, %s" % name
            with Workspace(self.binary, self.image, {"NEW": self.new}) as ws:
                with open(ws.path("disk.img"), "rb") as held:
                    fcntl.flock(held, fcntl.LOCK_EX)
                    process = subprocess.Popen([self.binary, "/w", "NEW"], cwd=ws.dir,
                                               env=run_environment(), stdin=subprocess.DEVNULL,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    err = process.stderr.readline()
                    process.send_signal(number)
                    started = time.monotonic()
                    out, _ = process.communicate(timeout=30)
                    waited = time.monotonic() - started
                self.tally.check(label + ": said it waits", b"waiting for drive 0" in err, err)
                self.tally.equal(label + ": exit code", 128 + number, process.returncode)
                self.tally.check(label + ": stops within a second", waited < 1, waited)
                self.tally.equal(label + ": output", b"", out)
                self.tally.check(label + ": the image untouched",
                                 ws.read("disk.img") == self.image.bytes)
                self.tally.equal(label + ": nothing left in the folder", [],
                                 ws.leftovers(["disk.img", "NEW"]))

    def run(self):
        if LOCK not in self.features:
            self.tally.skip("two runs at once on one image", LOCK)
            return
        self.pair("a writer and an eraser", {"NEW": self.new}, self.writer_and_eraser)
        self.pair("a writer and /f", {"NEW": self.new}, self.writer_and_format)
        self.pair("a reader while its file is replaced", {"GAME": self.game},
                  self.reader_while_replaced)
        self.pair("/n and a writer", {"NEW": self.new}, self.name_and_writer)
        self.pair("a writer and an eraser on a five-track MasterDOS directory", {"NEW": self.new},
                  self.writer_and_eraser_on_added_directory, added_directory_fixture()[0], 50)
        self.interrupted_while_waiting()
