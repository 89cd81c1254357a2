"""Standard output that cannot be written: closed (and standard input and
error with it), a full device, a pipe whose reader is gone before the run
starts or part way (`| head -c 10`). In each the image afterwards holds
what the run did and passes the disk checker; a write that fails says so
on standard error, once, and makes the exit code 1; a broken pipe ends the
run between two arguments."""
import os
import signal
import subprocess

from harness import Workspace, fixture, random_bytes, run_environment

FULL = b"zedcopy: cannot write standard output: No space left on device\n"
BROKEN = b"zedcopy: cannot write standard output: Broken pipe\n"


def closing(*descriptors):
    return lambda: [os.close(d) for d in descriptors]


class Output:
    def __init__(self, binary, tally, features):
        self.binary = binary
        self.tally = tally
        self.image, self.files = fixture()
        self.new = {"NEW": random_bytes(3000, 501)}

    def workspace(self):
        return Workspace(self.binary, self.image, self.new, self.tally)

    def zedcopy(self, ws, args, stdout, preexec=None, sigpipe=True):
        def setup():
            if not sigpipe:
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)
            if preexec:
                preexec()
        ws.last_args = list(args)
        done = subprocess.run([self.binary] + args, cwd=ws.dir, env=run_environment(),
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=setup, timeout=60)
        return done.returncode, done.stderr

    def expected_image(self, args):
        with Workspace(self.binary, self.image, self.new) as ws:
            ws.run(args)
            return ws.read("disk.img")

    def closed(self):
        args = ["/w", "NEW", "/d", "/e", "GAME", "/d"]
        expected = self.expected_image(args)
        for name, descriptors in (("standard output closed", (1,)),
                                  ("standard input, output and error closed", (0, 1, 2))):
            with self.workspace() as ws:
                rc, _ = self.zedcopy(ws, args, subprocess.DEVNULL, closing(*descriptors))
                self.tally.equal(name + ": exit code", 0, rc)
                self.tally.check(name + ": the image holds what the run did, and nothing else",
                                 ws.read("disk.img") == expected)

    def full(self):
        args = ["/w", "NEW", "/d", "/e", "GAME", "/o", "4", "1", "/d"]
        expected = self.expected_image(args)
        with open("/dev/full", "wb") as full, self.workspace() as ws:
            rc, err = self.zedcopy(ws, args, full)
            name = "standard output on /dev/full"
            self.tally.equal(name + ": said once on standard error", FULL, err)
            self.tally.equal(name + ": exit code", 1, rc)
            self.tally.check(name + ": the image holds what the run did",
                             ws.read("disk.img") == expected)
            for name, args, expected_rc in (("the usage text", [], 1),
                                            ("a stop before any disk access", ["/o"], 1),
                                            ("a fatal stop", ["/o", "4", "11"], 1),
                                            ("a run that fails nothing else", ["/d"], 1)):
                rc, err = self.zedcopy(ws, args, full)
                label = "/dev/full, " + name
                self.tally.equal(label + ": said once on standard error", FULL, err)
                self.tally.equal(label + ": exit code", expected_rc, rc)

    def broken_pipe(self):
        args = ["/e", "GAME", "NOTES", "BIG", "/d"]
        for sigpipe in (True, False):
            name = "a pipe with no reader, SIGPIPE %s" % ("as usual" if sigpipe else "ignored")
            read_end, write_end = os.pipe()
            os.close(read_end)
            with self.workspace() as ws:
                rc, err = self.zedcopy(ws, args, write_end, sigpipe=sigpipe)
                os.close(write_end)
                files = ws.image().files()
                if sigpipe:
                    # The first flush, after the first argument, meets the pipe.
                    self.tally.equal(name + ": ended by SIGPIPE", -signal.SIGPIPE, rc)
                    self.tally.equal(name + ": the first argument done, no more",
                                     sorted(set(self.files) - {"GAME"}), sorted(files))
                else:
                    self.tally.equal(name + ": said once on standard error", BROKEN, err)
                    self.tally.equal(name + ": exit code", 1, rc)
                    self.tally.equal(name + ": every argument done", ["DEEP"], sorted(files))
                self.tally.check(name + ": the files left whole",
                                 all(files[f] == self.files[f] for f in files))

    def head(self):
        """The reader goes after ten bytes: the run ends there or finishes
        first, whichever the timing gives; the files erased are the first
        arguments, and what head passed on is where the output starts."""
        names = ["GAME", "NOTES", "BIG", "DEEP"]
        for trial in range(10):
            with self.workspace() as ws:
                ws.last_args = ["/e"] + names
                script = ('"$0" /e %s /d | head -c 10 >head.out; echo "${PIPESTATUS[0]}" >rc.out'
                          % " ".join(names))
                subprocess.run(["bash", "-c", script, self.binary], cwd=ws.dir,
                               env=run_environment(), stdin=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
                name = "| head -c 10"
                rc = int(ws.read("rc.out"))
                files = ws.image().files()
                gone = [n for n in names if n not in files]
                self.tally.check(name + ", trial %d: exit code 0, or SIGPIPE (%d)" % (trial, rc),
                                 rc in (0, 128 + signal.SIGPIPE))
                self.tally.equal(name + ", trial %d: the files erased are the first arguments"
                                 % trial, names[:len(gone)], gone)
                if rc == 0:
                    self.tally.equal(name + ", trial %d: a run that ends with 0 did it all"
                                     % trial, names, gone)
                self.tally.equal(name + ", trial %d: what head passed on" % trial,
                                 b"Erased GAM", ws.read("head.out"))
                os.unlink(ws.path("rc.out"))
                os.unlink(ws.path("head.out"))

    def run(self):
        self.closed()
        self.full()
        self.broken_pipe()
        self.head()
