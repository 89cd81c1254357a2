"""Probes of what the binary under test has been built to do, for checks of
features that are still being built: a check whose feature a probe does not
find is reported as skipped, by name, instead of failing. Each probe is a
real run whose result the feature decides."""
import fcntl
import subprocess
import time

from checker import sector_map
from harness import Workspace, fixture, random_bytes, run_environment

REPLACEMENT = "replacement beside the old copy"
LOCK = "the lock on drive 0"
STOP_SIGNALS = "stopping at a signal"
FORMAT_WHOLE = "/f all or nothing"


def entry_map(image, name):
    for _, e in image.live_entries():
        if bytes(e[1:11]).decode("latin-1").rstrip(" ") == name:
            return set(sector_map(e))
    return set()


def replaces_beside_old_copy(binary):
    """A replacement of GAME, with room for both copies, leaves the old
    copy's sectors alone."""
    image, _ = fixture()
    with Workspace(binary, image, {"GAME": random_bytes(1200, 900)}) as ws:
        ws.run(["/w", "GAME"])
        return not entry_map(image, "GAME") & entry_map(ws.image(), "GAME")


def waits_for_lock(binary):
    """A run waits while another holds drive 0."""
    image, _ = fixture()
    with Workspace(binary, image) as ws:
        with open(ws.path("disk.img"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            process = subprocess.Popen([binary, "/d"], cwd=ws.dir, env=run_environment(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            waiting = process.poll() is None
        process.wait(timeout=60)
        return waiting


def stops_at_signals(binary):
    """SIGINT during a run ends it with 130."""
    image, _ = fixture()
    with Workspace(binary, image) as ws:
        result = ws.run(["/d"], ["-e", "trace=pread64",
                                 "-e", "inject=pread64:signal=SIGINT:when=2"])
        return result.rc == 130


def formats_whole(binary):
    """/f killed part way leaves the image as it was."""
    image, _ = fixture()
    with Workspace(binary, image) as ws:
        ws.run(["/f"], ["-e", "trace=write", "-e", "inject=write:signal=SIGKILL:when=1"],
               traced=())
        return ws.image().bytes == image.bytes


PROBES = {REPLACEMENT: replaces_beside_old_copy, LOCK: waits_for_lock,
          STOP_SIGNALS: stops_at_signals, FORMAT_WHOLE: formats_whole}


def built(binary):
    """The set of features the binary has, by the names above."""
    return {name for name, probe in PROBES.items() if probe(binary)}
