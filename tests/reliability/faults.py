"""Faults injected into the real binary's calls on the image and on host
files: reads that fail for good or once, writes and syncs that fail, a full
host file system, and a host file that changes size while it is copied.

A directory write is held until the run commits it, so a failure of that
write or of its syncs is met at the end of the run: the disk keeps its old
directory and the run ends with 1, saying why on standard error.

Each check compares standard output byte for byte with what a clean run
prints plus the disk's messages for the fault, the exit code, and the image
and host files afterwards."""
import os
import subprocess
import time

from features import REPLACEMENT
from harness import (Workspace, fixture, map_address, offset, random_bytes,
                     run_environment, sectors_needed)

FATAL = b"Fatal\n"


def bad_read(track_code, sector):
    return b"Bad CRC/ECC on disk read at %d, %d, retrying\n" % (track_code, sector)


def write_failed(track_code, sector):
    return b"Write failed at %d, %d, retrying\n" % (track_code, sector)


def probe_line(track_code, sector):
    return b"Disk error accurately at %d, %d.\n" % (track_code, sector)


def logged(path):
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def inject(syscall, error, when):
    return ["-e", "trace=%s" % syscall, "-e", "inject=%s:error=%s:when=%s" % (syscall, error, when)]


class Faults:
    def __init__(self, binary, tally, features):
        self.binary = binary
        self.tally = tally
        self.features = features
        self.image, self.files = fixture()
        self.new_data = random_bytes(1500, 101)  # three sectors

    def workspace(self, image=None, host_files=None, checked=True):
        return Workspace(self.binary, image or self.image, host_files,
                         self.tally if checked else None)

    def clean(self, args, host_files=None):
        with self.workspace(host_files=host_files) as ws:
            result = ws.run(args)
            return result, ws.image()

    def survived(self, result):
        self.tally.count("faults injected (failed calls)", result.injected())
        self.tally.count("runs under fault injection")

    # A fatal stop before any write must leave the image exactly as it was.
    def expect_fatal(self, name, ws, result, expected_out):
        self.survived(result)
        self.tally.equal(name + ": output", expected_out, result.out)
        self.tally.equal(name + ": exit code", 1, result.rc)
        self.tally.check(name + ": image unchanged", ws.image().bytes == self.image.bytes)

    def reads(self):
        game = self.files["GAME"]
        with self.workspace() as ws:
            result = ws.run(["/o", "4", "1"], inject("pread64", "EIO", "1+"))
            self.expect_fatal("single-sector read failing every attempt", ws, result,
                              bad_read(4, 1) * 4 + FATAL)
        # The image is read a track side at a time: directory track 0, then
        # track 4 (BIG's first three sectors, GAME), then track 5, where
        # BIG's fourth sector is the third read.
        big = self.files["BIG"]
        with self.workspace() as ws:
            result = ws.run(["BIG"], inject("pread64", "EIO", "3+"))
            self.expect_fatal("read mode, a data sector failing for good", ws, result,
                              b"File BIG length 5000\n" + bad_read(*map_address(12)) * 4 + FATAL)
            self.tally.equal("read mode, a data sector failing for good: host file keeps "
                             "the sectors read before", big[:1521], ws.read("BIG"))
        with self.workspace() as ws:
            result = ws.run(["GAME", "BIG"], inject("pread64", "EIO", "3"))
            self.survived(result)
            self.tally.equal("read failing once: output",
                             b"File GAME length 1200\nFile BIG length 5000\n" +
                             bad_read(*map_address(12)), result.out)
            self.tally.equal("read failing once: exit code", 0, result.rc)
            self.tally.check("read failing once: both files whole",
                             ws.read("GAME") == game and ws.read("BIG") == big)
        listing, _ = self.clean(["/d"])
        with self.workspace() as ws:
            result = ws.run(["/d"], inject("pread64", "EIO", "1"))
            self.survived(result)
            self.tally.equal("directory read failing once: the listing follows one retry line",
                             bad_read(0, 1) + listing.out, result.out)
            self.tally.equal("directory read failing once: exit code", 0, result.rc)
        with self.workspace() as ws:
            result = ws.run(["/d"], inject("pread64", "EIO", "1+"))
            self.expect_fatal("directory read failing for good", ws, result,
                              bad_read(0, 1) * 4 + probe_line(0, 1) + FATAL)
        # Four failed attempts, then every single-sector request of the probe
        # succeeds: the probe names one past the last sector.
        with self.workspace() as ws:
            result = ws.run(["/d"], inject("pread64", "EIO", "1..4"))
            self.expect_fatal("directory read failing four times, probe succeeding", ws,
                              result, bad_read(0, 1) * 4 + probe_line(0, 11) + FATAL)
        # Track 1 is read after track 0 by a search that does not end there.
        with self.workspace() as ws:
            result = ws.run(["DEEP"], inject("pread64", "EIO", "2+"))
            self.expect_fatal("second directory track failing for good", ws, result,
                              bad_read(1, 1) * 4 + probe_line(1, 1) + FATAL)

    def new_file_sectors(self):
        return [map_address(i) for i in self.image.free_indexes(sectors_needed(len(self.new_data)))]

    def expect_directory_unchanged(self, name, ws, result, expected_out, exit_code=1):
        self.survived(result)
        self.tally.equal(name + ": output", expected_out, result.out)
        self.tally.equal(name + ": exit code", exit_code, result.rc)
        after = ws.image()
        self.tally.check(name + ": directory unchanged", after.directory() == self.image.directory())
        self.tally.check(name + ": every file whole", after.files() == self.image.files())
        changed = [at for at in range(0, len(after.bytes), 512)
                   if after.bytes[at:at + 512] != self.image.bytes[at:at + 512]]
        free = {offset(*map_address(i)) for i in range(1560)} - {
            offset(*map_address(i)) for i in self.image.used_indexes()}
        self.tally.check(name + ": only free sectors written", set(changed) <= free, changed)

    def writes(self):
        host = {"NEW": self.new_data}
        sectors = self.new_file_sectors()
        data_writes = len(sectors)
        for error in ("EIO", "ENOSPC"):
            with self.workspace(host_files=host) as ws:
                result = ws.run(["/w", "NEW"], inject("pwrite64", error, "1+"))
                self.expect_directory_unchanged(
                    "first data-sector write failing with %s" % error, ws, result,
                    write_failed(*sectors[0]) * 4 + FATAL)
        with self.workspace(host_files=host) as ws:
            result = ws.run(["/w", "NEW"], inject("pwrite64", "EIO", "2+"))
            self.expect_directory_unchanged("second data-sector write failing", ws, result,
                                            write_failed(*sectors[1]) * 4 + FATAL)
        # NEW goes into the erased entry 3, on directory track 0. The entry
        # is held until the run ends, then written after a sync that makes
        # the data durable, and synced itself: a failure there cannot be
        # retried by the request long done, so the run ends with 1 and says
        # why on standard error, and the disk keeps the directory it had.
        first = data_writes + 1
        for label, strace in (
                ("directory write failing for good", inject("pwrite64", "EIO", "%d+" % first)),
                ("directory write failing once", inject("pwrite64", "EIO", "%d" % first)),
                ("sync before the directory write failing (1+)", inject("fdatasync", "EIO", "1+")),
                ("sync before the directory write failing (1)", inject("fdatasync", "EIO", "1"))):
            with self.workspace(host_files=host) as ws:
                result = ws.run(["/w", "NEW"], strace)
                self.expect_directory_unchanged(label, ws, result, b"")
                self.expect_commit_failure_said(label, result)
        # The sync after the directory write fails: the entry may or may not
        # have reached the disk, and the run must not report success.
        _, written = self.clean(["/w", "NEW"], host)
        with self.workspace(host_files=host) as ws:
            result = ws.run(["/w", "NEW"], inject("fdatasync", "EIO", "2"))
            self.survived(result)
            name = "sync after the directory write failing"
            self.tally.equal(name + ": output", b"", result.out)
            self.tally.equal(name + ": exit code", 1, result.rc)
            self.expect_commit_failure_said(name, result)
            after = ws.image()
            self.tally.check(name + ": the directory is as before or names the whole file",
                             after.directory() in (self.image.directory(), written.directory())
                             and after.files().get("NEW", self.new_data) == self.new_data)

    def expect_commit_failure_said(self, name, result):
        self.tally.check(name + ": said on standard error",
                         b"disk.img: could not be written: Input/output error" in result.err,
                         result.err)

    def erase_and_name_writes(self):
        # BIG's entry lies in sector 2 of track 0; /e says "Erased" when its
        # request is done, and the held write fails when the run ends.
        for when in ("1+", "1"):
            label = "erase's directory write failing (%s)" % when
            with self.workspace() as ws:
                result = ws.run(["/e", "BIG"], inject("pwrite64", "EIO", when))
                self.expect_fatal(label, ws, result, b"Erased BIG       \n")
                self.expect_commit_failure_said(label, result)
        label = "naming's write failing"
        with self.workspace() as ws:
            result = ws.run(["/n", "NAME"], inject("pwrite64", "EIO", "1+"))
            self.expect_fatal(label, ws, result, b"")
            self.expect_commit_failure_said(label, result)

    def host_full(self):
        game, notes = self.files["GAME"], self.files["NOTES"]
        # A host file system that fills up at the first, or a later, write of
        # the copy; the run goes on with the next argument.
        for args, when, name in ((["GAME", "NOTES"], "1+", "first data write"),
                                 (["GAME", "NOTES"], "2+", "second data write"),
                                 (["/h", "GAME", "NOTES"], "1+", "header write")):
            with self.workspace(host_files={"GAME": b"old contents"}) as ws:
                result = ws.run(args, inject("write", "ENOSPC", when), traced=("GAME",))
                self.survived(result)
                label = "host file system full at the %s" % name
                self.tally.equal(label + ": output",
                                 b"File GAME length 1200\nCouldn't write GAME\n"
                                 b"File NOTES length 300\n", result.out)
                self.tally.equal(label + ": exit code", 0, result.rc)
                header = 40 if args[0] == "/h" else 0
                self.tally.equal(label + ": next file whole", notes, ws.read("NOTES")[header:])
                kept = ws.read("GAME")
                self.tally.check(label + ": failed file holds less than a whole copy",
                                 len(kept) < header + len(game) and game.startswith(kept[header:]),
                                 kept[:60])
                self.tally.check(label + ": image unchanged", ws.image().bytes == self.image.bytes)

    def host_read_errors(self):
        """A read of the host file that fails (an I/O error, not its end)
        while write mode copies it: the chain holds zeros where the data
        should be, so the directory is not written and the run goes on."""
        data = random_bytes(12000, 102)  # read in three pieces after the first look
        for when, name in (("1", "the first look at its start"),
                           ("2", "the first read of its data"),
                           ("4", "a read part way through")):
            label = "host file read failing at %s" % name
            with self.workspace(host_files={"NEW": data}) as ws:
                result = ws.run(["/w", "NEW", "/r", "NOTES"], inject("read", "EIO", when),
                                traced=("NEW",))
                self.expect_directory_unchanged(
                    label, ws, result,
                    b"Couldn't read NEW\nFile NOTES length 300\n", exit_code=0)
        label = "host file read failing while it replaces a file"
        # Replaced in place, the old copy is lost when the new one fails.
        beside = REPLACEMENT in self.features
        if not beside:
            self.tally.skip(label + ": the old copy whole", REPLACEMENT)
        with self.workspace(host_files={"GAME": data}, checked=beside) as ws:
            result = ws.run(["/w", "GAME"], inject("read", "EIO", "2"), traced=("GAME",))
            self.survived(result)
            self.tally.equal(label + ": output",
                             b"Overwriting GAME      \nCouldn't read GAME\n", result.out)
            self.tally.equal(label + ": exit code", 0, result.rc)
            self.tally.check(label + ": directory unchanged",
                             ws.image().directory() == self.image.directory())
            if beside:
                self.tally.check(label + ": the old copy whole",
                                 ws.image().files() == self.image.files())

    def size_changes(self):
        """The host file's size is taken when it is opened; it shrinks or
        grows before its data is read (the first read of it is held back
        while the test changes it). The entry keeps the size taken: a file
        that shrank is padded with zeros, one that grew is cut."""
        original = random_bytes(3000, 103)
        for change, contents, expected in (
                ("shrinks", original[:1000], original[:1000] + bytes(2000)),
                ("grows", original + random_bytes(3000, 104), original)):
            label = "host file that %s while it is copied" % change
            with self.workspace(host_files={"NEW": original}) as ws:
                strace = ["-e", "trace=read", "-e", "inject=read:delay_enter=1s:when=1"]
                env = run_environment()
                log = ws.path("strace.log")
                process = subprocess.Popen(ws.command(["/w", "NEW"], strace, ("NEW",)),
                                           cwd=ws.dir, env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                # strace logs the call as it enters it, before the delay.
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and "read(" not in logged(log):
                    time.sleep(0.01)
                ws.write("NEW", contents)
                out, _ = process.communicate(timeout=30)
                self.tally.count("runs under fault injection")
                self.tally.equal(label + ": output", b"", out)
                self.tally.equal(label + ": exit code", 0, process.returncode)
                entry = ws.image().entry(3)
                self.tally.equal(label + ": entry keeps the size taken", 3000,
                                 entry[239] << 14 | entry[240] | entry[241] << 8)
                os.unlink(ws.path("NEW"))
                result = ws.run(["NEW"])
                self.tally.check(label + ": read back", result.rc == 0 and ws.read("NEW") == expected)

    def run(self):
        self.reads()
        self.writes()
        self.erase_and_name_writes()
        self.host_full()
        self.host_read_errors()
        self.size_changes()
