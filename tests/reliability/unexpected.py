"""Nothing lost when another program, the file system or a crafted file does
the unexpected.

zeddisk's convert and format take drive 0's lock like any run: each is
started while a zedcopy /w holds the image, its fdatasync held back by
strace so that the two always meet, and must wait for it. format without
--force refuses a disk whose directory it cannot read. A file whose own
type and name bytes would make a raw image's byte 0 look like a container
is refused by both programs, nothing lost. A commit keeps the owner, the
group, the permission bits, the hard links and a link to nothing as the
user had them, as root and as a user of no privilege (setpriv). A full file
system, a file size limit, a temporary file that cannot be removed and an
8 GiB sparse file are each met with a message, and nothing lost or left.
"""
import gzip
import os
import resource
import shutil
import subprocess
import tempfile
import time
import zlib

from containers import NotADisk, decode, encode
from harness import Image, Scratch, fixture, random_bytes

# The user and groups of the runs without privilege.
USER, GROUP, OTHER_GROUP, STRANGER = 1000, 1000, 1001, 1002
GiB = 1 << 30


def kdsk(file_type, name, data):
    """A host file with a KDSK header naming the entry's type and name."""
    header = bytearray(b"KDSK")
    header += bytes([file_type]) + name.ljust(10, b" ")[:10]
    header += bytes(11)
    header += bytes([1, 0x00, 0x80, (len(data) >> 14) & 0xFF])
    header += (len(data) & 0xFFFF).to_bytes(2, "little")
    header += b"\xff\xff\xff" + bytes(5)
    assert len(header) == 40
    return bytes(header) + data


def files_in(data, drive=""):
    """The files the checks' own reader finds; a raw image (named .img,
    gzip'd or not) is read as one whatever it begins with. None when it
    holds no disk."""
    try:
        if drive.endswith(".img.gz"):
            return Image(gzip.decompress(data)).files()
        if drive.endswith(".img"):
            return Image(data).files()
        return Image(decode(data)[1]).files()
    except (NotADisk, OSError, EOFError, zlib.error):
        return None


def set_status(edsk, status1, status2):
    """An Extended DSK whose track 0 side 0 sector 1 carries these status
    bytes (its sector list starts with sector 1)."""
    out = bytearray(edsk)
    out[256 + 0x18 + 4], out[256 + 0x18 + 5] = status1, status2
    return bytes(out)


class Folder(Scratch):
    """A scratch folder; runs of zedcopy (drive 0 named) and zeddisk in it."""

    def __init__(self, suite, parent=None):
        self.suite = suite
        self.dir = tempfile.mkdtemp(prefix="zedcopy-unexpected-", dir=parent)
        os.chmod(self.dir, 0o777)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def names(self):
        return sorted(os.listdir(self.dir))

    def command(self, program, args, strace=None):
        binary = self.suite.binary if program == "zedcopy" else self.suite.zeddisk
        command = [binary] + list(args)
        if strace is not None:
            command = ["strace", "-f", "-qq", "-o", "/dev/null"] + strace + ["--"] + command
        return command

    def start(self, program, args, drive="disk.img", strace=None, preexec=None,
              privilege=None):
        command = self.command(program, args, strace)
        if privilege is not None:
            command = ["setpriv"] + privilege + ["--"] + command
        env = dict(os.environ, ZEDCOPY_DRIVE0=drive, ASAN_OPTIONS="detect_leaks=0")
        return subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=preexec)

    def run(self, program, args, **kw):
        process = self.start(program, args, **kw)
        out, err = process.communicate(timeout=120)
        return process.returncode, out, err.decode(errors="replace")


def holds_lock(path):
    """Whether some process holds a lock on the file at path."""
    inode = os.stat(path).st_ino
    with open("/proc/locks") as f:
        return any(":%d " % inode in line for line in f)


def wait_for_lock(path, process):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and process.poll() is None:
        if holds_lock(path):
            return True
        time.sleep(0.005)
    return False


class Unexpected:
    def __init__(self, binary, tally, features=()):
        self.binary = binary
        self.tally = tally
        self.zeddisk = os.path.join(os.path.dirname(binary), "zeddisk")
        self.image, self.files = fixture()
        self.sanitized = "sanitize" in binary

    # -- convert and format while a /w holds the image --------------------

    def against_a_writer(self, label, drive, old, other_run, expect):
        """Starts zedcopy /w NEW on drive, its data sync held back 0.4 s so
        that it holds the lock, then the other run; both must end as
        `expect` says, given the folder."""
        trials, failures = 3, 0
        new = random_bytes(3000, 301)
        for trial in range(trials):
            with Folder(self) as folder:
                folder.write(drive, old)
                folder.write("NEW", new)
                folder.write("other.img", encode("raw", self.other_image().bytes))
                writer = folder.start("zedcopy", ["/w", "NEW"], drive,
                                      strace=["-e", "inject=fdatasync:delay_enter=400000"])
                met = wait_for_lock(folder.path(drive), writer)
                program, args = other_run
                rc, out, err = folder.run(program, args)
                writer.communicate(timeout=60)
                ok = (met and writer.returncode == 0 and "waiting for" in err and
                      expect(folder, rc, err))
                failures += not ok
                self.tally.check("%s, trial %d" % (label, trial + 1), ok,
                                 "rc %s, %r" % (rc, err))
        self.tally.count("runs started against a /w that holds the image, " + label, trials)
        self.tally.count("  ended wrongly, " + label, failures)

    def other_image(self):
        other = Image()
        other.add_file(0, "OTHER", random_bytes(900, 302), [0, 1])
        return other

    def convert_and_format(self):
        old_raw = encode("raw", self.image.bytes)
        other_files = self.other_image().files()
        with_new = dict(self.image.files(), NEW=random_bytes(3000, 301))

        def replaced_by_other(drive):
            return lambda folder, rc, err: rc == 0 and files_in(folder.read(drive)) == other_files

        for kind, drive in (("raw", "disk.img"), ("edsk", "disk.dsk")):
            self.against_a_writer("convert --force onto a %s image being written" % kind,
                                  drive, encode(kind, self.image.bytes),
                                  ("zeddisk", ["convert", "--force", "other.img", drive]),
                                  replaced_by_other(drive))

        def copied_after(folder, rc, err):
            return rc == 0 and files_in(folder.read("copy.dsk")) == with_new

        self.against_a_writer("convert from a raw image being written", "disk.img", old_raw,
                              ("zeddisk", ["convert", "disk.img", "copy.dsk"]), copied_after)
        empty = bytearray(819200)

        def refused_and_kept(folder, rc, err):
            return (rc == 1 and "holds files" in err and
                    set(files_in(folder.read("disk.img"))) == {"NEW"})

        self.against_a_writer("format without --force, a file being written", "disk.img",
                              bytes(empty), ("zeddisk", ["format", "disk.img"]), refused_and_kept)

    # -- format refuses a directory it cannot read ------------------------

    def unreadable_directories(self):
        edsk = encode("edsk", self.image.bytes)
        msdos = bytearray(self.image.bytes)
        msdos[510:512] = b"\x55\xaa"
        cases = (("a CRC error", "disk.dsk", set_status(edsk, 0x20, 0x20)),
                 ("a missing address mark", "disk.dsk", set_status(edsk, 0x01, 0)),
                 ("the MS-DOS signature", "disk.img", bytes(msdos)),
                 ("a gzip inside a gzip", "disk.img.gz",
                  gzip.compress(gzip.compress(bytes(self.image.bytes)))),
                 ("a zip archive", "disk.zip", b"PK\x03\x04" + bytes(26) + bytes(800)),
                 ("a raw image cut in its directory", "disk.img", bytes(self.image.bytes[:3000])))
        for what, drive, data in cases:
            with Folder(self) as folder:
                folder.write(drive, data)
                rc, out, err = folder.run("zeddisk", ["format", drive])
                label = "format without --force, a directory with " + what
                self.tally.equal(label + ": refused", 1, rc)
                self.tally.check(label + ": says why", "--force formats it all the same" in err, err)
                self.tally.check(label + ": the image kept", folder.read(drive) == data)
        self.tally.count("unreadable directories format refused", len(cases))

    # -- a file's own bytes cannot make the image something else ----------

    def crafted_first_entries(self):
        base = self.image.copy()
        base.erase(0)  # the first free entry is the image's first bytes
        crafted = (("a zip archive", 0x50, b"K\x03\x04GAME"),
                   ("a gzip file", 0x1F, b"\x8b\x08GAME"),
                   ("a standard DSK", 0x4D, b"V - CPCEMU"))
        lost = 0
        for what, file_type, name in crafted:
            host = kdsk(file_type, name, random_bytes(700, 303))
            for drive, data in (("disk.img", bytes(base.bytes)),
                                ("disk.img.gz", gzip.compress(bytes(base.bytes)))):
                for program, args in (("zedcopy", ["/w", "CRAFT"]),
                                      ("zeddisk", ["put", drive, "CRAFT"])):
                    label = "%s %s of an entry that begins like %s" % (program, drive, what)
                    with Folder(self) as folder:
                        folder.write(drive, data)
                        folder.write("CRAFT", host)
                        before = files_in(data, drive)
                        rc, out, err = folder.run(program, args, drive=drive)
                        self.tally.check(label + ": refused", rc != 0, rc)
                        self.tally.check(label + ": says why",
                                         "would make the image read as one" in err, err)
                        after = files_in(folder.read(drive), drive)
                        self.tally.equal(label + ": every file kept", before, after)
                        # Lost: what the programs can no longer reach.
                        rc, out, err = folder.run("zeddisk", ["ls", drive])
                        listed = out.decode(errors="replace").split() if rc == 0 else []
                        lost += len(set(before) - set(listed))
                        self.tally.equal(label + ": still read as the disk it was", 0, rc)
        # An image another program made with such an entry is a raw image.
        with Folder(self) as folder:
            image = base.copy()
            image.add_file(0, "K\x03\x04GAME", random_bytes(700, 304), [200, 201])
            image.bytes[0] = 0x50
            folder.write("disk.img", bytes(image.bytes))
            rc, out, err = folder.run("zeddisk", ["ls", "disk.img"])
            self.tally.equal("a raw image whose first entry begins PK 03 04: read as raw",
                             (0, 4), (rc, len(out.splitlines())))
        self.tally.count("files lost to a crafted first entry", lost)

    # -- a commit keeps the file as the user had it -----------------------

    def owner_group_mode(self):
        edsk = encode("edsk", self.image.bytes)
        new = {"NEW": random_bytes(2000, 305)}

        def owned(folder, name):
            info = os.stat(folder.path(name))
            return info.st_uid, info.st_gid, oct(info.st_mode & 0o7777)

        as_user = ["--reuid=%d" % USER, "--regid=%d" % GROUP]
        cases = (  # what, owner, group, mode, privilege, written
            ("root commits a user's image", USER, GROUP, 0o640, None, True),
            ("a user commits an image of a group of theirs", USER, OTHER_GROUP, 0o660,
             as_user + ["--groups=%d" % OTHER_GROUP], True),
            ("a user commits another user's image", STRANGER, OTHER_GROUP, 0o666,
             as_user + ["--groups=%d" % OTHER_GROUP], False),
            ("a user commits an image of a group not theirs", USER, STRANGER, 0o660,
             as_user + ["--clear-groups"], False))
        for what, uid, gid, mode, privilege, written in cases:
            with Folder(self) as folder:
                folder.write("disk.dsk", edsk)
                folder.write("NEW", new["NEW"])
                os.chown(folder.path("disk.dsk"), uid, gid)
                os.chmod(folder.path("disk.dsk"), mode)
                rc, out, err = folder.run("zedcopy", ["/w", "NEW"], drive="disk.dsk",
                                          privilege=privilege)
                label = "Extended DSK, " + what
                self.tally.equal(label + ": owner, group and bits kept", (uid, gid, oct(mode)),
                                 owned(folder, "disk.dsk"))
                files = files_in(folder.read("disk.dsk"))
                self.tally.equal(label + ": " + ("written" if written else "read-only, said"),
                                 written, "NEW" in files)
                if not written:
                    self.tally.check(label + ": the note says why", "read-only" in err, err)
                self.tally.equal(label + ": nothing else in the folder",
                                 ["NEW", "disk.dsk"], folder.names())
        # /f of a raw image and convert --force replace the file too.
        for what, program, args, drive in (
                ("/f of a raw image", "zedcopy", ["/f"], "disk.img"),
                ("convert --force", "zeddisk", ["convert", "--force", "in.img", "disk.dsk"],
                 "disk.dsk")):
            with Folder(self) as folder:
                folder.write(drive, edsk if drive.endswith(".dsk") else bytes(self.image.bytes))
                folder.write("in.img", bytes(self.image.bytes))
                os.chown(folder.path(drive), USER, OTHER_GROUP)
                os.chmod(folder.path(drive), 0o600)
                rc, out, err = folder.run(program, args, drive=drive)
                label = "root, %s of a user's 0600 image" % what
                self.tally.equal(label + ": exit code", 0, rc)
                self.tally.equal(label + ": owner, group and bits kept",
                                 (USER, OTHER_GROUP, oct(0o600)), owned(folder, drive))

    def links(self):
        edsk = encode("edsk", self.image.bytes)
        raw = bytes(self.image.bytes)
        with Folder(self) as folder:
            folder.write("disk.dsk", edsk)
            os.link(folder.path("disk.dsk"), folder.path("other.dsk"))
            folder.write("NEW", b"new")
            rc, out, err = folder.run("zedcopy", ["/w", "NEW"], drive="disk.dsk")
            label = "Extended DSK with two hard links, /w"
            self.tally.check(label + ": read-only, and the note says why",
                             "2 hard links" in err and "read-only" in err, err)
            self.tally.check(label + ": one file under both names, as it was",
                             os.path.samefile(folder.path("disk.dsk"), folder.path("other.dsk"))
                             and folder.read("disk.dsk") == edsk)
        with Folder(self) as folder:
            folder.write("disk.dsk", edsk)
            folder.write("in.img", raw)
            os.link(folder.path("disk.dsk"), folder.path("other.dsk"))
            rc, out, err = folder.run("zeddisk", ["convert", "--force", "in.img", "disk.dsk"])
            label = "convert --force onto an Extended DSK with two hard links"
            self.tally.check(label + ": refused, saying why",
                             rc == 1 and "2 hard links" in err and "not replaced" in err, err)
            self.tally.check(label + ": one file under both names, as it was",
                             os.path.samefile(folder.path("disk.dsk"), folder.path("other.dsk"))
                             and folder.read("disk.dsk") == edsk)
        with Folder(self) as folder:
            folder.write("disk.img", raw)
            os.link(folder.path("disk.img"), folder.path("other.img"))
            rc, out, err = folder.run("zedcopy", ["/f"], drive="disk.img")
            label = "raw image with two hard links, /f"
            self.tally.equal(label + ": exit code", 0, rc)
            self.tally.check(label + ": formatted in place, one file under both names",
                             os.path.samefile(folder.path("disk.img"), folder.path("other.img"))
                             and files_in(folder.read("other.img")) == {})
        for program, args in (("zedcopy", ["/f"]), ("zeddisk", ["format", "link.dsk"])):
            with Folder(self) as folder:
                os.mkdir(folder.path("images"))
                os.symlink("images/target.dsk", folder.path("link.dsk"))
                rc, out, err = folder.run(program, args, drive="link.dsk")
                label = "%s on a link to nothing" % program
                self.tally.equal(label + ": exit code", 0, rc)
                self.tally.check(label + ": still a link, and its target made",
                                 os.path.islink(folder.path("link.dsk")) and
                                 files_in(folder.read("images/target.dsk")) == {})

    # -- the file system says no ------------------------------------------

    def temporaries_kept(self, folder, expected):
        return [name for name in folder.names() if name not in expected]

    def full_file_system(self):
        mount = tempfile.mkdtemp(prefix="zedcopy-full-")
        try:
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1200k", "tmpfs", mount],
                              stderr=subprocess.DEVNULL).returncode != 0:
                self.tally.skip("a full file system", "mounting a tmpfs")
                return
            edsk = encode("edsk", self.image.bytes)
            for program, args in (("zedcopy", ["/w", "NEW"]),
                                  ("zeddisk", ["put", "disk.dsk", "NEW"])):
                with Folder(self, mount) as folder:
                    folder.write("disk.dsk", edsk)
                    folder.write("NEW", random_bytes(2000, 306))
                    rc, out, err = folder.run(program, args, drive="disk.dsk")
                    label = "%s onto an Extended DSK on a full file system" % program
                    self.tally.check(label + ": fails, saying why",
                                     rc != 0 and "No space left on device" in err, err)
                    self.tally.check(label + ": the image kept", folder.read("disk.dsk") == edsk)
                    self.tally.equal(label + ": no temporary file left", [],
                                     self.temporaries_kept(folder, ("NEW", "disk.dsk")))
        finally:
            subprocess.run(["umount", mount], stderr=subprocess.DEVNULL)
            os.rmdir(mount)

    def file_size_limit(self):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (200 * 1024, 200 * 1024))

        edsk = encode("edsk", self.image.bytes)
        raw = bytes(self.image.bytes)
        cases = (("zedcopy /w onto an Extended DSK", "zedcopy", ["/w", "NEW"], "disk.dsk", edsk),
                 ("zedcopy /f of a raw image", "zedcopy", ["/f"], "disk.img", raw),
                 ("zeddisk convert", "zeddisk", ["convert", "--force", "in.img", "disk.dsk"],
                  "disk.dsk", edsk))
        for what, program, args, drive, data in cases:
            with Folder(self) as folder:
                folder.write(drive, data)
                folder.write("in.img", raw)
                folder.write("NEW", random_bytes(2000, 307))
                rc, out, err = folder.run(program, args, drive=drive, preexec=limited)
                label = what + " under a file size limit"
                self.tally.check(label + ": fails with a message, not killed by SIGXFSZ",
                                 rc > 0 and "File too large" in err, "rc %d, %r" % (rc, err))
                self.tally.check(label + ": the image kept", folder.read(drive) == data)
                self.tally.equal(label + ": no temporary file left", [],
                                 self.temporaries_kept(folder, ("NEW", drive, "in.img")))

    def unremovable_temporary(self):
        """A folder that lets a file be made but neither renamed over nor
        removed (append-only): the one temporary file the run made is said,
        no second is made, and the next run removes it."""
        edsk = encode("edsk", self.image.bytes)
        host = {"N%d" % i: random_bytes(1500, 310 + i) for i in range(4)}
        strace = ["-e", "trace=rename,unlink", "-e", "inject=rename:error=EPERM",
                  "-e", "inject=unlink:error=EPERM"]
        with Folder(self) as folder:
            folder.write("disk.dsk", edsk)
            for name, data in host.items():
                folder.write(name, data)
            rc, out, err = folder.run("zedcopy", ["/w"] + sorted(host), drive="disk.dsk",
                                      strace=strace)
            left = self.temporaries_kept(folder, tuple(host) + ("disk.dsk",))
            label = "Extended DSK in a folder that refuses rename and unlink, /w of 4 files"
            self.tally.check(label + ": the temporary file that stays is said",
                             "could not be removed" in err, err)
            self.tally.equal(label + ": temporary files left", 1, len(left))
            self.tally.count("temporary files a run left where unlink fails", len(left))
            self.tally.check(label + ": the image kept", folder.read("disk.dsk") == edsk)
            folder.run("zedcopy", ["/d"], drive="disk.dsk")
            left = self.temporaries_kept(folder, tuple(host) + ("disk.dsk",))
            self.tally.equal(label + ": left after the next run", [], left)

    # -- size before memory -----------------------------------------------

    def sparse_files(self):
        def bounded():
            if not self.sanitized:  # a sanitizer reserves far more address space
                resource.setrlimit(resource.RLIMIT_AS, (GiB, GiB))

        starts = (("an 8 GiB file that begins like a gzip", b"\x1f\x8b\x08\x00" + bytes(6)),
                  ("an 8 GiB file that begins like an Extended DSK",
                   b"EXTENDED CPC DSK File\r\nDisk-Info\r\n"))
        for what, start in starts:
            for program, args in (("zedcopy", ["/d"]), ("zeddisk", ["ls", "disk.img"])):
                with Folder(self) as folder:
                    folder.write("disk.img", start)
                    os.truncate(folder.path("disk.img"), 8 * GiB)
                    rc, out, err = folder.run(program, args, preexec=bounded)
                    label = "%s, %s" % (program, what)
                    self.tally.check(label + ": refused before it is read, saying so",
                                     rc in (0, 1) and "16 MiB at most" in err,
                                     "rc %d, %r" % (rc, err))
        with Folder(self) as folder:
            folder.write("disk.img", bytes(self.image.bytes))
            os.truncate(folder.path("disk.img"), 8 * GiB)
            rc, out, err = folder.run("zedcopy", ["/f"], preexec=bounded)
            label = "/f of an 8 GiB sparse raw image"
            self.tally.check(label + ": refused, saying so",
                             rc in (0, 1) and "not formatted" in err, "rc %d, %r" % (rc, err))
            with open(folder.path("disk.img"), "rb") as f:
                kept = f.read(len(self.image.bytes)) == bytes(self.image.bytes)
            self.tally.check(label + ": kept", kept and
                             os.path.getsize(folder.path("disk.img")) == 8 * GiB)
        with Folder(self) as folder:
            tail = random_bytes(300000, 308)
            folder.write("disk.img", bytes(self.image.bytes) + tail)
            rc, out, err = folder.run("zedcopy", ["/f"], preexec=bounded)
            data = folder.read("disk.img")
            label = "/f of a raw image with 300000 bytes past the disk"
            self.tally.equal(label + ": exit code", 0, rc)
            self.tally.check(label + ": formatted, the bytes past it kept",
                             data[819200:] == tail and files_in(data[:819200]) == {})

    def run(self):
        if not os.path.exists(self.zeddisk):
            self.tally.skip("the unexpected", "zeddisk beside " + self.binary)
            return
        self.convert_and_format()
        self.unreadable_directories()
        self.crafted_first_entries()
        self.owner_group_mode()
        self.links()
        self.full_file_system()
        self.file_size_limit()
        self.unremovable_temporary()
        self.sparse_files()
