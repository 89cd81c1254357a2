"""Races with other runs, paths that stop naming the image, the host's file
system and inputs that never end. Each race is made certain by a delayed
system call (strace) or a lock the check holds:

- a format of an image that does not exist yet, its commit held back, while
  another run makes the image and puts a file on it: the format is refused
  and the file kept (zeddisk format and zedcopy /f);
- convert --force P P, its read held back, while a put waits: the put's file
  is in the converted image;
- an image named through /proc/self/fd/N, replaced while the run waits for
  its lock: refused for writing, the new image untouched, no file made
  under the deleted one's name;
- a commit keeps the extended attributes and the ACL, and the mode;
- a failed sync of the folder after the rename, a full file system and a
  closed standard output are said once with exit 1;
- a 2 GiB sparse file, an endless pipe and a container that grows while it
  is read are refused with little memory used."""
import fcntl
import os
import struct
import subprocess
import time

from harness import random_bytes
from unexpected import Folder

HELD = 1500000  # microseconds a delayed call waits
# An access ACL as the system keeps it: user::rw- user:4321:rw- group::r--
# mask::rw- other::---, so that the mode's group bits (the mask) say rw-.
ACL = struct.pack("<I" + "HHI" * 5, 2, 0x01, 6, 0xFFFFFFFF, 0x02, 6, 4321,
                  0x04, 4, 0xFFFFFFFF, 0x10, 6, 0xFFFFFFFF, 0x20, 0, 0xFFFFFFFF)


def peak_memory(command, **kw):
    """Runs command; its exit code, standard error and peak resident KiB."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               **kw)
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, err.decode(errors="replace"), usage.ru_maxrss


class Races:
    def __init__(self, binary, tally, features=()):
        self.binary = binary
        self.tally = tally
        self.zeddisk = os.path.join(os.path.dirname(binary), "zeddisk")
        self.sanitized = "sanitize" in binary
        self.data = random_bytes(3000, 3401)

    def files(self, folder, image):
        rc, out, _ = folder.run("zeddisk", ["ls", image])
        return out.decode().split() if rc == 0 else None

    def made_meanwhile(self):
        for label, program, args in (("zeddisk format", "zeddisk", ["format", "disk.img"]),
                                     ("zedcopy /f", "zedcopy", ["/f"])):
            name = "%s of an image that does not exist, made meanwhile by another run" % label
            with Folder(self) as folder:
                folder.write("F", self.data)
                slow = folder.start(program, args,
                                    strace=["-e", "trace=linkat",
                                            "-e", "inject=linkat:delay_enter=%d" % HELD])
                time.sleep(0.4)
                made = folder.run("zeddisk", ["format", "disk.img"])[0] == 0 and \
                    folder.run("zeddisk", ["put", "disk.img", "F"])[0] == 0
                _, err = slow.communicate(timeout=60)
                self.tally.count("races made certain with a delay")
                self.tally.check(name + ": the other run made it", made)
                self.tally.equal(name + ": the format is refused", 1, slow.returncode)
                self.tally.check(name + ": said why", b"made by another program" in err, err)
                self.tally.equal(name + ": the file put is kept", ["F"],
                                 self.files(folder, "disk.img"))

    def convert_into_itself(self):
        name = "convert --force P P while a put waits"
        for image in ("disk.dsk", "disk.img.gz"):
            with Folder(self) as folder:
                folder.write("F", self.data)
                folder.run("zeddisk", ["format", image])
                # The second open of P (its read) held back: the lock is
                # held by then, and the put waits for the commit.
                slow = folder.start("zeddisk", ["convert", "--force", image, image],
                                    strace=["-P", image, "-e", "trace=openat",
                                            "-e", "inject=openat:delay_enter=%d:when=2" % HELD])
                time.sleep(0.5)
                put = folder.run("zeddisk", ["put", image, "F"])[0]
                slow.communicate(timeout=60)
                self.tally.count("races made certain with a delay")
                self.tally.equal("%s (%s): both done" % (name, image), (0, 0),
                                 (slow.returncode, put))
                self.tally.equal("%s (%s): the file put is kept" % (name, image), ["F"],
                                 self.files(folder, image))

    def replaced_while_waiting(self):
        """The run waits on the old file's lock; the old file is replaced
        by a rename, as a commit does, and then let go."""
        for image in ("disk.img", "disk.img.gz"):
            name = "an image named through /proc/self/fd, replaced while the run waits (%s)" % image
            with Folder(self) as folder:
                folder.write("F", self.data)
                folder.run("zeddisk", ["format", "other.img"])
                folder.run("zeddisk", ["convert", "other.img", image])
                with open(folder.path(image), "rb") as held:

                    fcntl.flock(held, fcntl.LOCK_EX)
                    fd = held.fileno()
                    os.set_inheritable(fd, True)
                    run = subprocess.Popen(
                        [self.binary, "/w", "F"], cwd=folder.dir, pass_fds=(fd,),
                        env=dict(os.environ, ZEDCOPY_DRIVE0="/proc/self/fd/%d" % fd,
                                 ASAN_OPTIONS="detect_leaks=0"),
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
                    time.sleep(0.4)
                    with open(folder.path("new"), "wb") as f:
                        f.write(folder.read(image))
                    os.rename(folder.path("new"), folder.path(image))
                    fcntl.flock(held, fcntl.LOCK_UN)
                    _, err = run.communicate(timeout=60)
                self.tally.count("races made certain with a lock held")
                self.tally.check(name + ": refused for writing, and said why",
                                 run.returncode != 0 and b"deleted or replaced" in err, err)
                self.tally.equal(name + ": nothing made beside it",
                                 sorted(["F", image, "other.img"]), folder.names())

    def attributes_kept(self):
        for image in ("disk.dsk", "disk.img.gz"):
            name = "a commit of %s keeps its extended attributes, ACL and mode" % image
            with Folder(self) as folder:
                folder.write("F", self.data)
                folder.run("zeddisk", ["format", image])
                path = folder.path(image)
                os.chmod(path, 0o640)
                try:
                    os.setxattr(path, "user.note", b"kept")
                    os.setxattr(path, "system.posix_acl_access", ACL)
                except OSError as e:
                    self.tally.skip(name, "extended attributes here (%s)" % e)
                    continue
                before = {n: os.getxattr(path, n) for n in os.listxattr(path)}
                mode = os.stat(path).st_mode
                rc = folder.run("zeddisk", ["put", image, "F"])[0]
                after = {n: os.getxattr(path, n) for n in os.listxattr(path)}
                self.tally.equal(name + ": put", 0, rc)
                self.tally.equal(name + ": the same attributes", before, after)
                self.tally.equal(name + ": the same mode", oct(mode), oct(os.stat(path).st_mode))

    def errors_said(self):
        with Folder(self) as folder:
            folder.write("F", self.data)
            folder.run("zeddisk", ["format", "disk.dsk"])
            for label, program, args in (("zeddisk put", "zeddisk", ["put", "disk.dsk", "F"]),
                                         ("zedcopy /w", "zedcopy", ["/w", "F"])):
                name = "%s, the folder's sync after the rename failing" % label
                rc, _, err = folder.run(program, args, drive="disk.dsk",
                                        strace=["-e", "trace=fsync",
                                                "-e", "inject=fsync:error=EIO"])
                self.tally.equal(name + ": exit code", 1, rc)
                self.tally.equal(name + ": said once", 1, err.count("Input/output error"))
            for label, program, args in (("zeddisk format", "zeddisk", ["format", "new.dsk"]),
                                         ("zedcopy /f", "zedcopy", ["/f"])):
                name = "%s of a new image on a full file system" % label
                rc, _, err = folder.run(program, args, drive="new.dsk",
                                        strace=["-e", "trace=pwrite64",
                                                "-e", "inject=pwrite64:error=ENOSPC"])
                self.tally.equal(name + ": exit code", 1, rc)
                self.tally.equal(name + ": said once", 1, err.count("No space left"))
            for args in (["ls", "disk.dsk"], ["cat", "disk.dsk", "F"], ["map", "disk.dsk"],
                         ["label", "disk.dsk"]):
                name = "zeddisk %s with standard output closed" % args[0]
                done = subprocess.run([self.zeddisk] + args, cwd=folder.dir,
                                      stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      preexec_fn=lambda: os.close(1), timeout=60)
                self.tally.equal(name + ": exit code", 1, done.returncode)
                self.tally.equal(name + ": said once", 1,
                                 done.stderr.count(b"cannot write standard output"))

    def hungry_inputs(self):
        most_kib = 400 * 1024 if self.sanitized else 100 * 1024
        with Folder(self) as folder:
            folder.run("zeddisk", ["format", "disk.img"])
            with open(folder.path("huge"), "wb") as f:
                f.truncate(2 << 30)
            cases = (("put --code of a 2 GiB sparse file",
                      [self.zeddisk, "put", "disk.img", "huge", "--code", "32768"], None),
                     ("put --basic of a 2 GiB sparse file",
                      [self.zeddisk, "put", "disk.img", "huge", "--basic"], None),
                     ("put - from an endless pipe",
                      [self.zeddisk, "put", "disk.img", "-", "--name", "ENDLESS"], "/dev/zero"))
            for name, command, stdin in cases:
                with open(stdin or os.devnull, "rb") as source:
                    rc, err, peak = peak_memory(command, cwd=folder.dir, stdin=source)
                self.tally.equal(name + ": refused", 1, rc)
                self.tally.check(name + ": said why", "longer than" in err, err)
                self.tally.check(name + ": within %d KiB (%d)" % (most_kib, peak),
                                 peak < most_kib)
            # The container's first read held back while it grows past
            # any disk image.
            name = "a container that grows while it is read"
            folder.run("zeddisk", ["convert", "disk.img", "disk.img.gz"])
            process = subprocess.Popen(
                ["strace", "-f", "-qq", "-o", "/dev/null", "-P", "disk.img.gz",
                 "-e", "trace=pread64", "-e", "inject=pread64:delay_enter=%d:when=1" % HELD,
                 "--", self.zeddisk, "ls", "disk.img.gz"],
                cwd=folder.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
            time.sleep(0.5)
            with open(folder.path("disk.img.gz"), "ab") as f:
                f.truncate(64 << 20)
            _, err = process.communicate(timeout=60)
            self.tally.count("races made certain with a delay")
            self.tally.check(name + ": refused as too large",
                             process.returncode == 1 and b"more than a disk image holds" in err,
                             err)

    def run(self):
        self.made_meanwhile()
        self.convert_into_itself()
        self.replaced_while_waiting()
        self.attributes_kept()
        self.errors_said()
        self.hungry_inputs()
