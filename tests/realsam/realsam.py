"""The Sam's own DOS as the judge: disks built by zedcopy and zeddisk are
put into an emulated Sam Coupé (ROM v3.0, SAMDOS 2), commands are typed
into it, and what the Sam loads, saves and lists is checked with the real
binaries and with the decoder below, which reads the disk on its own.

    realsam.py BUILD-FOLDER WORK-FOLDER

Step 1: what we write, SAMDOS 2 and MasterDOS 2.3 load, every size. Step 2: what the DOS writes, we
read. Step 3: what we format (and copy back), the DOS uses. Step 4:
MasterDOS 2.3 loads files zeddisk put into an extended directory and into
a subdirectory and saves them again there, leaving every entry zeddisk
wrote whole; zeddisk reads what it saves into a subdirectory it made. Step 5: BASIC
tokenised by zeddisk runs on the Sam and is saved again byte for byte, and
the Sam's own program listed and tokenised again gives the Sam's bytes.
Step 6: a screen the Sam draws in each MODE, with a line interrupt and a
flashing palette, zeddisk show draws pixel for pixel as the emulator shows
it, in both phases. Step 7: files zeddisk undeleted, and files it rescued
from a damaged disk (a broken chain salvaged, an erased file), load whole.
Prints what each step tried and a line for each failed
check; exits non-zero on a failure. The Sam's screen is saved into
WORK-FOLDER/snapshots wherever it refused a command.
"""
import concurrent.futures
import gzip
import json
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reliability"))
from checker import check_image  # noqa: E402
from sam_image import Image, entry_offset, map_index, offset, raw_offset  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "suites"))
from png_read import read_png  # noqa: E402

MAME = "/usr/games/mame"

# Memory the Sam leaves free for CODE once SAMDOS has booted (512 KB): from
# RAMTOP + 1 (RAMTOP is 81919 after start-up) up to 475136, where the
# first kilobyte of page 28 is in use; page 29 holds the DOS, pages 30 and
# 31 the screen. A file loaded at LOAD_AT may run up to there, less the
# 2 KB saved with it.
LOAD_AT = 81920
FREE_END = 475136
TAIL = 2048
LARGEST = FREE_END - LOAD_AT - TAIL
# A CODE file whose header gives this address is loaded there.
HEADER_ADDRESS = LOAD_AT + 4096
# Among them the sizes with bit 14 set (16384, 16385, 20000, 49153, 65535,
# LARGEST), which the DOS refuses where length_low keeps that bit (see
# LENGTH_PROBES).
SIZES = [0, 1, 509, 510, 511, 16383, 16384, 16385, 20000, 49153, 65535, 65536, LARGEST]
# The sizes from a converted disk: the largest only costs the Sam's time
# there.
SMALLER_SIZES = [s for s in SIZES if s != LARGEST]
# What memory holds past each file before it is loaded (POKEd by the Sam).
FILLER = b"zedcopy!" * (TAIL // 8)
FILLER_COMMAND = 'LET p$="zedcopy!": FOR i=1 TO 8: LET p$=p$+p$: NEXT i'

CONTAINERS = [("raw", ".mgt"), ("Extended DSK", ".dsk"), ("SAD", ".sad"), ("gzip", ".mgt.gz")]


class Checks:
    """The checks of one step and what it has to say, printed once the
    step is done (the steps run side by side)."""

    def __init__(self):
        self.failed = 0
        self.passed = 0
        self.lines = []

    def ok(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            self.lines.append("FAILED: " + what)
        return condition

    def say(self, text):
        self.lines.append(text)

    def note(self, text):
        self.say("  " + text)


# ---------------------------------------------------------------- the disk

def entry_name(e):
    return bytes(e[1:11]).decode("latin-1").rstrip(" ")


def entry_length(e):
    return e[239] << 14 | e[240] | e[241] << 8


def sam_address(page, offset):
    return (page & 0x1F) * 16384 + (offset & 0x3FFF) + 16384


def find(image, name):
    for _, e in Image(image).live_entries():
        if entry_name(e) == name:
            return bytes(e)
    return None


def file_data(image, e):
    """The file's data, by its chain."""
    return Image(image).chain_data(e)


def read_image(path):
    with open(path, "rb") as f:
        return f.read()


def image_sound(checks, path, what):
    problems = check_image(read_image(path))
    return checks.ok(not problems, "%s: %s" % (what, "; ".join(problems)))


# ------------------------------------------------------------ the programs

def run(args, env=None, cwd=None):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError("%s exited %d: %s" % (" ".join(args), result.returncode,
                                                 result.stderr.decode(errors="replace")))
    return result.stdout


class Tools:
    def __init__(self, build):
        self.zedcopy = os.path.join(build, "zedcopy")
        self.zeddisk = os.path.join(build, "zeddisk")

    def zedcopy_run(self, image, args, cwd):
        env = dict(os.environ, ZEDCOPY_DRIVE0=image)
        return run([self.zedcopy] + args, env=env, cwd=cwd)

    def disk(self, *args, cwd=None):
        return run([self.zeddisk] + list(args), cwd=cwd)


def kdsk_header(type_, name, after_name, start_page, start_offset, length, after_length):
    """The 40-byte header that gives a host file its type and load
    information: entry bytes 0..10, 221..231 (after_name), 236..241 and
    242..249 (after_length), the length stored as the Sam stores it."""
    header = b"KDSK" + bytes([type_]) + name.ljust(10).encode("latin-1") + after_name
    header += bytes([start_page]) + start_offset.to_bytes(2, "little")
    header += bytes([length >> 14 & 0xFF]) + (length % 16384).to_bytes(2, "little")
    header += after_length
    assert len(header) == 40
    return header


def page_form(value):
    """A BASIC offset as the entry keeps it: page, then offset + 8000h."""
    return bytes([value // 16384]) + (value % 16384 + 0x8000).to_bytes(2, "little")


# The variables of a program the Sam saved before it ran, as it saved them:
# a table of 52 bytes (two for each of the 26 first letters, none used),
# 40 bytes that follow it, then 512 free bytes; no string variables.
NO_VARIABLES = bytes.fromhex(
    "ff" * 52 + "19000300ffff0208006f73000000000002ffff72670000c0"
    "00000208006f73000000000002ffff72670000000100")
FREE_AFTER_VARIABLES = 512


def autorun_basic(border):
    """A BASIC file, its header included, whose line 10 sets x to 7, saves
    itself (with x) as RAN and sets the border: proof that it ran."""
    def number(n):
        return str(n).encode() + b"\x0e\x00\x00" + bytes([n, 0, 0])
    body = b"\x9cx=" + number(7) + b':\x94"RAN":\x9e' + number(border) + b"\x0d"
    program = (10).to_bytes(2, "big") + len(body).to_bytes(2, "little") + body + b"\xff"
    gap = len(program) + len(NO_VARIABLES)
    data = program + NO_VARIABLES + bytes(FREE_AFTER_VARIABLES)
    offsets = page_form(len(program)) + page_form(gap) + page_form(len(data)) + b"\x20\xff"
    header = kdsk_header(16, "AUTO", offsets, 0, 0x9CD5, len(data),
                         b"\x00" + (10).to_bytes(2, "little") + bytes(5))
    return header + data, program


def code_with_header(name, size, address):
    """A CODE file, its header included, that loads at address."""
    data = random.Random(name).randbytes(size)
    page, offset = (address - 16384) // 16384, (address - 16384) % 16384 + 0x8000
    header = kdsk_header(19, name, b" " * 10 + b"\xff", 0x60 | page, offset, size,
                         b"\xff\xff\xff" + bytes(5))
    return header + data, data


# What follows the display bytes of a SCREEN$ the Sam saves at start-up:
# its two colour tables (each with 4 bytes after it) and the end of the
# line interrupts, none.
SAM_CLUT = bytes.fromhex("00 10 20 30 40 50 60 78 00 11 22 33 44 55 66 7f")
AFTER_CLUT = bytes.fromhex("0011227f")
SCREEN_TRAILER = SAM_CLUT + AFTER_CLUT + SAM_CLUT + AFTER_CLUT + b"\xff"


def mode4_screen(seed):
    """A SCREEN$ in MODE 4, its header included, the pixels made up."""
    data = random.Random(seed).randbytes(24576) + SCREEN_TRAILER
    header = kdsk_header(20, "PIC", b"\x03" + b" " * 9 + b"\xff", 0x7E, 0x8000, len(data),
                         b"\xff\xff\xff" + bytes(5))
    return header + data, data


# ------------------------------------------------------------------ the Sam

class Script:
    """Commands for one run of the Sam. Each typed command ends by setting
    the border to the next of six colours, which tells the driver that it
    has finished: after commands the Sam refused (no more than four in a
    row), the border still shows a colour before them, which the next
    command's colour differs from."""

    COLOURS = (1, 2, 3, 5, 6, 7)  # 4 is left to the programs on the disks

    def __init__(self):
        self.actions = []
        self.border = 1  # the driver's first command sets border 1

    def next_border(self):
        at = self.COLOURS.index(self.border) if self.border in self.COLOURS else -1
        self.border = self.COLOURS[(at + 1) % len(self.COLOURS)]
        return self.border

    def command(self, text, seconds, may_refuse=False, draws=False):
        text = "%s: BORDER %d" % (text, self.next_border())
        self.actions.append(("try" if may_refuse else "draw" if draws else "type", text, seconds))
        return text

    def program_sets_border(self, colour):
        self.border = colour

    def swap(self, drive, image):
        self.actions.append(("swap", drive, image))

    def lua(self, result):
        def quoted(text):
            return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"') + '"'
        lines = ["RESULT = %s" % quoted(result), "ACTIONS = {"]
        for action in self.actions:
            lines.append("  {%s}," % ", ".join(
                quoted(a) if isinstance(a, str) else str(a) for a in action))
        lines.append("}")
        return "\n".join(lines) + "\n"

    def seconds(self):
        # The lines typed take time too, a quarter of a second a key at most.
        keys = sum(len(a[1]) + 1 for a in self.actions if a[0] == "line")
        return sum(a[-1] for a in self.actions if a[0] in ("type", "draw", "try", "wait")) + \
            keys / 4 + 60


def transfer_seconds(size):
    """Emulated time for typing a command and moving size bytes, generously."""
    return 12 + size / 8000


class Sam:
    def __init__(self, work, source):
        self.work = work
        self.roms = os.path.join(work, "roms")
        os.makedirs(os.path.join(self.roms, "samcoupe"), exist_ok=True)
        shutil.copy(os.path.join(source, "rom30.z5"), os.path.join(self.roms, "samcoupe"))
        self.boot = os.path.join(work, "samdos2-boot.mgt")
        with gzip.open(os.path.join(source, "samdos2-boot.mgt.gz")) as f:
            boot = f.read()
        with open(self.boot, "wb") as f:
            f.write(boot)

    def masterdos_copy(self, name):
        """A MasterDOS 2.3 boot disk: BOOT loads MasterDOS in place of SAMDOS."""
        path = os.path.join(self.work, name)
        with gzip.open(os.path.join(HERE, "masterdos23-boot.mgt.gz")) as f:
            boot = f.read()
        with open(path, "wb") as f:
            f.write(boot)
        return path

    def boot_copy(self, name):
        path = os.path.join(self.work, name)
        shutil.copy(self.boot, path)
        return path

    def run(self, name, drive1, drive2, script):
        """Runs the script; returns the report's lines and the real seconds."""
        result = os.path.join(self.work, name + ".report")
        lua = os.path.join(self.work, name + ".lua")
        with open(os.path.join(HERE, "driver.lua")) as f:
            driver = f.read()
        with open(lua, "w") as f:
            f.write(script.lua(result) + driver)
        snapshots = os.path.join(self.work, "snapshots", name)
        args = [MAME, "samcoupe", "-bios", "30", "-rompath", self.roms,
                "-flop1", drive1, "-flop2", drive2,
                "-video", "none", "-sound", "none", "-nothrottle", "-skip_gameinfo",
                "-nomouse", "-autoboot_script", lua,
                "-seconds_to_run", str(int(script.seconds()) + 30),
                "-snapshot_directory", snapshots]
        started = time.time()
        # The emulator writes the images back as it exits, and may crash
        # afterwards (status 139): the report's last line tells whether the
        # script got to its end.
        folder = os.path.join(self.work, name)  # where the emulator keeps its settings
        os.makedirs(folder, exist_ok=True)
        status = subprocess.run(args, cwd=folder, capture_output=True, timeout=600).returncode
        seconds = time.time() - started
        if not os.path.exists(result):
            return ["failed: the emulator wrote no report (exit status %d)" % status], seconds
        with open(result) as f:
            return f.read().splitlines(), seconds


def report_done(checks, step, lines):
    """True when the Sam got through every command."""
    failures = [l for l in lines if l.startswith("failed")]
    for line in failures:
        checks.ok(False, "%s: the Sam did not finish: %s" % (step, line))
    ended = bool(lines) and lines[-1].startswith("end ")
    checks.ok(ended, "%s: the run did not reach its end" % step)
    return not failures and ended


def refused_by_disk(lines):
    """The commands the Sam refused, by the image in drive 2 at the time."""
    refused = {}
    disk = None
    for line in lines:
        if line.startswith("ok swap 2 "):
            disk = line[len("ok swap 2 "):]
        elif line.startswith("refused "):
            refused.setdefault(disk, []).append(line[len("refused "):].split(":")[0])
    return refused


# ------------------------------------------------------------------- step 1

def build_step1_disk(tools, work, writer, container, extension, extras, sizes, dos=""):
    """A disk with a file of each size (and the extras), written by one
    program into one container, then converted to a raw image for the Sam.
    Returns its name, the raw image's path and the host files' bytes by
    disk name."""
    key = "%s%s-%s" % (dos, writer, container.replace(" ", ""))
    host = os.path.join(work, "host-" + key)
    os.makedirs(host, exist_ok=True)
    files = {}
    for size in sizes:
        name = "L%d" % size
        files[name] = random.Random("%s-%d" % (key, size)).randbytes(size)
    files.update(extras)
    for name, data in files.items():
        with open(os.path.join(host, name), "wb") as f:
            f.write(data)
    image = os.path.join(work, key + extension)
    names = list(files)
    if writer == "zedcopy":
        tools.zedcopy_run(image, ["/f"], host)
        tools.zedcopy_run(image, ["/w"] + names, host)
    else:
        tools.disk("format", image)
        tools.disk("put", image, *names, cwd=host)
    raw = os.path.join(work, key + "-for-sam.mgt")
    if extension == ".mgt":
        shutil.copy(image, raw)
    else:
        tools.disk("convert", image, raw)
    return key, raw, files


# Types the commands of one size as a procedure call.
COPY_PROCEDURE = [
    "10 DEF PROC t l",
    '20 POKE %d+l,p$: LOAD "d2:L"+STR$ l CODE %d: SAVE "C"+STR$ l CODE %d,l+%d'
    % (LOAD_AT, LOAD_AT, LOAD_AT, TAIL),
    "30 END PROC",
]


def step1_disks(checks, tools, work):
    """The eight disks, each checked before the Sam sees it."""
    disks = []
    for writer in ("zedcopy", "zeddisk"):
        for container, extension in CONTAINERS:
            extras = {}
            if container == "raw":
                extras = {"AUTO": autorun_basic(4)[0], "PIC": mode4_screen(writer)[0],
                          "K20000": code_with_header("K20000", 20000, HEADER_ADDRESS)[0]}
            sizes = SIZES if container == "raw" else SMALLER_SIZES
            disk = step1_disk(checks, tools, work, writer, container, extension, extras, sizes)
            if disk is None:
                return None
            disks.append(disk)
    return disks


def step1_disk(checks, tools, work, writer, container, extension, extras, sizes, dos=""):
    """One disk of step 1, checked before the Sam sees it, and a disk for
    the Sam's copies."""
    key, raw, files = build_step1_disk(tools, work, writer, container, extension, extras, sizes,
                                       dos)
    if not image_sound(checks, raw, "step 1: %s before the Sam" % key):
        return None
    image = read_image(raw)
    for name, data in files.items():
        e = find(image, name)
        if data[:4] == b"KDSK":
            data = data[40:]
        checks.ok(e is not None and file_data(image, e) == data,
                  "step 1: %s: %s does not read back before the Sam" % (key, name))
    copies = os.path.join(work, key + "-copies.mgt")
    tools.disk("format", copies)
    return (key, raw, copies, files, image)


def largest_disk(checks, tools, work):
    """A disk holding the largest file, its KDSK header storing the length
    as the Sam does, written by zedcopy /w."""
    host = os.path.join(work, "host-largest")
    os.makedirs(host)
    name = "K%d" % LARGEST
    data = code_with_header(name, LARGEST, LOAD_AT)[0]
    with open(os.path.join(host, name), "wb") as f:
        f.write(data)
    image = os.path.join(work, "zedcopy-largest.mgt")
    tools.zedcopy_run(image, ["/f"], host)
    tools.zedcopy_run(image, ["/w", name], host)
    copies = os.path.join(work, "zedcopy-largest-copies.mgt")
    tools.disk("format", copies)
    before = read_image(image)
    checks.ok(file_data(before, find(before, name)) == data[40:],
              "step 1: %s does not read back before the Sam" % name)
    return (name, image, copies, data, before)


def sizes_on(files):
    return [int(name[1:]) for name in files if name.startswith("L")]


def step1_size_commands(script, disks, settle=0):
    """Each size loaded and saved again by the procedure; a size the Sam
    refuses ("End of file" or any other report) stops the command before
    its SAVE and its BORDER. settle: seconds to wait after each command,
    and 2 more for each 8000 bytes it moved, before the next is typed
    (MasterDOS may set the border while it still writes, and keys typed
    while it is busy with the drive are lost)."""
    for line in COPY_PROCEDURE:
        script.actions.append(("line", line))
    script.command(FILLER_COMMAND, 15)
    for key, raw, copies, files, _ in disks:
        script.swap(2, raw)
        script.swap(1, copies)
        for size in sizes_on(files):
            script.command("t %d" % size, transfer_seconds(2 * size), may_refuse=True)
            if settle:
                script.actions.append(("wait", settle + 2 * size / 8000))


def step1_script(disks, largest):
    script = Script()
    step1_size_commands(script, disks)
    name, image, copies, _, _ = largest
    script.swap(2, image)
    script.swap(1, copies)
    script.command('POKE %d,p$: LOAD "d2:%s" CODE: SAVE "C%s" CODE %d,%d'
                   % (LOAD_AT + LARGEST, name, name, LOAD_AT, LARGEST + TAIL),
                   transfer_seconds(2 * LARGEST))
    # Loading a program replaces the procedure and the variables: last.
    for key, raw, copies, files, _ in disks:
        if "AUTO" not in files:
            continue
        script.swap(2, raw)
        script.swap(1, copies)
        script.command(FILLER_COMMAND, 15)
        script.command('POKE %d,p$: LOAD "d2:K20000" CODE: SAVE "CK20000" CODE %d,%d'
                       % (HEADER_ADDRESS + 20000, HEADER_ADDRESS, 20000 + TAIL),
                       transfer_seconds(40000))
        script.command('LOAD "d2:PIC" SCREEN$: SAVE "PIC" SCREEN$', 30, draws=True)
        script.actions.append(("type", 'LOAD "d2:AUTO"', 20))
        script.program_sets_border(4)
        # The first key after the program's report only clears it.
        script.actions.append(("wait", 3))
        script.actions.append(("snap",))
        script.actions.append(("wait", 2))
    return script


def step1(checks, tools, sam, work):
    checks.say("step 1: what zedcopy and zeddisk write, the DOS loads")
    disks = step1_disks(checks, tools, work)
    if disks is None:
        return
    largest = largest_disk(checks, tools, work)
    lines, seconds = sam.run("step1", sam.boot_copy("step1-boot.mgt"), disks[0][1],
                             step1_script(disks, largest))
    if not report_done(checks, "step 1", lines):
        return
    loaded = check_step1_sizes(checks, work, "step1", lines, disks)
    for key, raw, copies_path, files, before in disks:
        if "AUTO" in files:
            step1_content(checks, key, read_image(copies_path), files)
    name, image, copies_path, data, before = largest
    copies = read_image(copies_path)
    e = find(copies, "C" + name)
    checks.ok(read_image(image) == before and e is not None and
              file_data(copies, e) == data[40:] + FILLER,
              "step 1: %s, whose header stores its length as the Sam does, did not load at %d "
              "whole and no further" % (name, LOAD_AT))
    checks.say("  %d disks (zedcopy /w and zeddisk put; raw, Extended DSK, SAD, gzip, each "
               "converted to raw), files of %s bytes, loaded at %d and saved back with %d bytes more"
               % (len(disks), ", ".join(map(str, SIZES)), LOAD_AT, TAIL))
    checks.say("  loaded by SAMDOS 2 whole and no further: %s" % loaded)
    checks.say("  loaded and run: CODE files of 20000 and %d bytes at their headers' addresses "
               "(the length stored as the Sam stores it), a SCREEN$, a BASIC program with an "
               "autorun line" % LARGEST)
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


def check_step1_sizes(checks, work, run, lines, disks):
    """Every size loaded from every disk, whole and no further: the Sam
    refused none (no report in place of the command) and saved its copy,
    which only the statement after a LOAD that succeeded does. Returns
    what was loaded, as words: the sizes loaded from every disk, and
    those from some of them."""
    refused = refused_by_disk(lines)
    by_disk = []
    for key, raw, copies_path, files, before in disks:
        checks.ok(read_image(raw) == before,
                  "step 1: %s: the Sam changed the disk it loaded from" % key)
        image_sound(checks, copies_path, "step 1: %s: the Sam's copies" % key)
        copies = read_image(copies_path)
        refused_here = refused.get(raw, [])
        loaded = []
        for size in sizes_on(files):
            data = files["L%d" % size]
            e = find(copies, "C%d" % size)
            if not checks.ok("t %d" % size not in refused_here and e is not None,
                             "step 1: %s: the Sam %s L%d (its screen is in %s)"
                             % (key, "refused to load" if "t %d" % size in refused_here
                                else "saved no copy of", size,
                                os.path.join(work, "snapshots", run))):
                continue
            copy = file_data(copies, e)
            whole = checks.ok(copy[:size] == data,
                              "step 1: %s: the Sam's copy of L%d does not begin with the file "
                              "(first difference at byte %s)"
                              % (key, size, first_difference(copy, data)))
            further = checks.ok(copy[size:] == FILLER,
                                "step 1: %s: L%d: memory past the file changed by the load "
                                "(first difference at byte %s past it)"
                                % (key, size, first_difference(copy[size:], FILLER)))
            if whole and further:
                loaded.append(size)
        by_disk.append((key, set(loaded)))
    everywhere = set.intersection(*[sizes for _, sizes in by_disk]) if by_disk else set()
    words = "%s bytes from every disk" % ", ".join(map(str, sorted(everywhere)))
    for size in sorted(set.union(set(), *[sizes for _, sizes in by_disk]) - everywhere):
        words += "; %d from %s" % (size, ", ".join(k for k, sizes in by_disk if size in sizes))
    return words


def step1_masterdos(checks, tools, sam, work):
    checks.say("step 1 under MasterDOS 2.3: what zedcopy and zeddisk write, the DOS loads")
    disks = []
    for writer in ("zedcopy", "zeddisk"):
        disk = step1_disk(checks, tools, work, writer, "raw", ".mgt", {}, SIZES,
                          "masterdos-")
        if disk is None:
            return
        disks.append(disk)
    script = Script()
    # The files' memory kept from BASIC, as SAMDOS leaves it after start-up.
    script.command("CLEAR %d" % (LOAD_AT - 1), 10)
    # Keys typed while MasterDOS is still busy with the drive are lost.
    step1_size_commands(script, disks, settle=4)
    lines, seconds = sam.run("step1-masterdos", sam.masterdos_copy("step1-masterdos-boot.mgt"),
                             disks[0][1], script)
    if not report_done(checks, "step 1 under MasterDOS", lines):
        return
    loaded = check_step1_sizes(checks, work, "step1-masterdos", lines, disks)
    checks.say("  loaded by MasterDOS 2.3 whole and no further, from the raw disks of "
               "zedcopy /w and zeddisk put: %s" % loaded)
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


def step1_content(checks, key, copies, files):
    e = find(copies, "CK20000")
    checks.ok(e is not None and file_data(copies, e) == files["K20000"][40:] + FILLER,
              "step 1: %s: K20000, whose header stores its length as the Sam does, did not load "
              "at its header's address %d, or loaded past its length" % (key, HEADER_ADDRESS))
    e = find(copies, "PIC")
    checks.ok(e is not None and e[0] & 0x1F == 20 and file_data(copies, e) == files["PIC"][40:],
              "step 1: %s: the SCREEN$ the Sam loaded and saved again differs" % key)
    e = find(copies, "RAN")
    if checks.ok(e is not None and e[0] & 0x1F == 16,
                 "step 1: %s: the BASIC file with an autorun line did not run (no RAN)" % key):
        ran = file_data(copies, e)
        program = autorun_basic(4)[1]
        checks.ok(ran.startswith(program) and b"\x00\x00\x07\x00\x00" in ran[len(program):],
                  "step 1: %s: RAN is not the program that ran, with x = 7" % key)


# ------------------------------------------------------------------- step 2

# Memory the Sam saves from: a file it loads first, which fills the free
# memory (24 pages, a size the DOS loads).
SOURCE_SIZE = FREE_END - LOAD_AT
# (name, address, length, execute address or None): CODE the Sam saves;
# no name is the beginning of another, for zedcopy's read mode.
SAVED_CODE = [
    ("C000000", LOAD_AT, 0, None),
    ("C000001", LOAD_AT, 1, None),
    ("C000510", LOAD_AT + 1, 510, None),
    ("C016384", 90000, 16384, None),
    ("C020000", LOAD_AT, 20000, LOAD_AT),
    ("C065535", 100001, 65535, None),
    ("C%d" % LARGEST, LOAD_AT, LARGEST, None),
    ("CLOW", 40000, 1000, None),
]
PROGRAM_LINES = ["10 REM zedcopy", "20 PRINT 1.5"]
# The same program as the Sam keeps it.
PROGRAM = (b"\x00\x0a\x09\x00\xb7zedcopy\x0d"
           b"\x00\x14\x0b\x00\xbb1.5\x0e\x81\x40\x00\x00\x00\x0d\xff")
PROGRAM_LENGTH = len(PROGRAM)
TYPE_NAMES = {16: "BASIC", 17: "NUMBER ARRAY", 18: "STRING ARRAY", 19: "CODE", 20: "SCREEN$"}


def step2_script(source):
    script = Script()
    for line in PROGRAM_LINES:
        script.actions.append(("line", line))
    script.command('LOAD "d2:%s" CODE %d' % (source, LOAD_AT), transfer_seconds(SOURCE_SIZE))
    for name, address, length, execute in SAVED_CODE:
        text = 'SAVE "%s" CODE %d,%d' % (name, address, length)
        if execute is not None:
            text += ",%d" % execute
        script.command(text, transfer_seconds(length))
    script.command('SAVE "PROG" LINE 20', 20)
    script.command('SAVE "PLAIN"', 20)
    script.command('DIM a(3): LET a(2)=1.5: SAVE "NUM" DATA a()', 20)
    script.command('DIM b$(2,5): LET b$(1)="hello": SAVE "STR" DATA b$()', 20)
    script.command('SAVE "SCR" SCREEN$', 30)
    return script


def expected_step2(source):
    """name: (type, length, address or None, execute address or None,
    what the data must be or hold)."""
    expected = {}
    for name, address, length, execute in SAVED_CODE:
        data = source[address - LOAD_AT:address - LOAD_AT + length] if address >= LOAD_AT else None
        expected[name] = (19, length, address, execute, data)
    expected["PROG"] = (16, None, None, None, PROGRAM)
    expected["PLAIN"] = (16, None, None, None, PROGRAM)
    expected["NUM"] = (17, None, None, None, b"\x81\x40\x00\x00\x00")
    expected["STR"] = (18, None, None, None, b"hello")
    expected["SCR"] = (20, 24576 + len(SCREEN_TRAILER), None, None, SCREEN_TRAILER)
    return expected


def read_back(tools, work, image, names):
    """Each file as zedcopy's read mode (plain and with /h) and zeddisk get
    (plain and with --header) give it."""
    copies = {}
    for how, args in (("zedcopy", []), ("zedcopy /h", ["/h"])):
        folder = os.path.join(work, "step2-" + how.replace(" /", "-"))
        os.makedirs(folder)
        tools.zedcopy_run(image, args + names, folder)
        copies[how] = folder
    for how, args in (("zeddisk get", []), ("zeddisk get --header", ["--header"])):
        folder = os.path.join(work, "step2-" + how.replace(" --", "-").replace(" ", "-"))
        os.makedirs(folder)
        tools.disk("get", "-C", folder, *args, image)
        copies[how] = folder
    return {how: {n: read_image(os.path.join(folder, n)) if os.path.exists(os.path.join(folder, n))
                  else None for n in names} for how, folder in copies.items()}


def listed(tools, image):
    """zeddisk ls -l: name -> (type, length, details), from the rows of
    type, sectors, length, track, sector, flags, name and details."""
    rows = {}

    def is_number(word):  # side 1's tracks are 1:N
        return word.isdigit() or (word.startswith("1:") and word[2:].isdigit())
    for line in tools.disk("ls", "-l", image).decode().splitlines()[1:]:
        words = line.split()
        numbers = [k for k in range(len(words) - 5) if all(is_number(w) for w in words[k:k + 4])]
        if numbers:
            k = numbers[0]
            rows[words[k + 5]] = (" ".join(words[:k]), int(words[k + 1]), " ".join(words[k + 6:]))
    return rows


def listed_details(type_, address, execute, name):
    """What ls -l says of a file the Sam saved, after its start address."""
    if type_ == 19 and execute is not None:
        return ", execute %d" % execute
    return {"PROG": ", autorun 20", "NUM": ", array a", "STR": ", array b",
            "SCR": ", mode 4"}.get(name, "")


def step2(checks, tools, sam, work):
    checks.say("step 2: what the DOS writes, zedcopy and zeddisk read")
    disk = os.path.join(work, "step2.mgt")
    tools.disk("format", disk)
    source = random.Random("source").randbytes(SOURCE_SIZE)
    host = os.path.join(work, "SOURCE")
    with open(host, "wb") as f:
        f.write(source)
    tools.disk("put", disk, host)
    # The Sam loads from drive 2 and saves onto its boot disk in drive 1.
    source_disk = disk
    disk = sam.boot_copy("step2-boot.mgt")
    lines, seconds = sam.run("step2", disk, source_disk, step2_script("SOURCE"))
    if not report_done(checks, "step 2", lines):
        return
    image_sound(checks, disk, "step 2: the disk the Sam saved to")
    image = read_image(disk)
    expected = expected_step2(source)
    names = list(expected)
    copies = read_back(tools, work, disk, names)
    rows = listed(tools, disk)
    for name, (type_, length, address, execute, data) in expected.items():
        e = find(image, name)
        if not checks.ok(e is not None, "step 2: the Sam saved no %s" % name):
            continue
        decoded = file_data(image, e)
        what = "step 2: %s (%s)" % (name, TYPE_NAMES[type_])
        checks.ok(e[0] & 0x1F == type_, "%s: type %d on the disk" % (what, e[0] & 0x1F))
        if length is not None:
            checks.ok(entry_length(e) == length, "%s: length %d on the disk, the Sam was given %d"
                      % (what, entry_length(e), length))
        if type_ in (16, 20):
            checks.ok(decoded.startswith(data) if type_ == 16 else decoded.endswith(data),
                      "%s: not the program or screen the Sam had" % what)
        elif type_ in (17, 18):
            checks.ok(data in decoded, "%s: the array does not hold %r" % (what, data))
        elif data is not None:
            checks.ok(decoded == data, "%s: not the memory the Sam saved (first difference at "
                      "byte %s)" % (what, first_difference(decoded, data)))
        for how in ("zedcopy", "zeddisk get"):
            got = copies[how][name]
            checks.ok(got == decoded, "%s: %s gives other bytes (first difference at byte %s)"
                      % (what, how, first_difference(got or b"", decoded)))
        headed = copies["zedcopy /h"][name]
        checks.ok(headed == copies["zeddisk get --header"][name],
                  "%s: zedcopy /h and zeddisk get --header differ" % what)
        checks.ok(headed is not None and headed[40:] == decoded and headed[4] == e[0] and
                  headed[26:35] == e[236:245],
                  "%s: the KDSK header does not carry the entry's type and load information" % what)
        if address is not None and headed:
            got = sam_address(headed[26], headed[27] | headed[28] << 8)
            checks.ok(got == address, "%s: start address %d in the header, the Sam was given %d"
                      % (what, got, address))
        if execute is not None and headed:
            # Kept as the address divided by 16384, then the rest + 8000h.
            got = headed[32] * 16384 + ((headed[33] | headed[34] << 8) & 0x3FFF)
            checks.ok(got == execute, "%s: execute address %d, the Sam was given %d"
                      % (what, got, execute))
        row = rows.get(name)
        start = sam_address(e[236], e[237] | e[238] << 8)
        details = "start %d%s" % (address if address is not None else start,
                                  listed_details(type_, address, execute, name))
        checks.ok(row == (TYPE_NAMES[type_] + " (SAM)", entry_length(e), details),
                  "%s: zeddisk ls -l shows %s, not %s" % (what, row, details))
    autorun = find(image, "PROG")
    plain = find(image, "PLAIN")
    if autorun is not None and plain is not None:
        checks.ok(autorun[242:245] == b"\x00\x14\x00", "step 2: PROG: autorun line %s, not 20"
                  % autorun[242:245].hex())
        checks.ok(plain[242] == 0xFF, "step 2: PLAIN: an autorun line %s" % plain[242:245].hex())
    entries = {n: find(image, n) for n in names}
    whole = [n for n, e in entries.items() if e is not None and e[240] | e[241] << 8 >= 16384]
    checks.ok(not whole, "step 2: the Sam stored a length_low of 16384 or more for %s" % whole)
    checks.say("  CODE of %s bytes at addresses %s (one with an execute address), BASIC with and "
               "without an autorun line, a number and a string array, a SCREEN$; read by zedcopy "
               "(with and without /h), zeddisk get (with and without --header) and ls -l "
               "(type, length, start and execute addresses, autorun line, array name, mode)"
               % (", ".join(str(c[2]) for c in SAVED_CODE),
                  ", ".join(sorted({str(c[1]) for c in SAVED_CODE}))))
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


# ------------------------------------------------------------------- step 3

# (the program, the label, whether a file is written before the label):
# named while empty, the label lies in the first entry, which the first file
# saved takes.
FORMATS = [("zedcopy", "ZEDFORMAT", False), ("zeddisk", "DISKFORMAT", False),
           ("zedcopy", "ZEDNAMED", True), ("zeddisk", "DISKNAMED", True)]
FIRST = random.Random("first").randbytes(1000)


def step3_disk(tools, work, program, label, first_file):
    disk = os.path.join(work, "step3-%s-%s.mgt" % (program, label))
    host = os.path.join(work, "FIRST")
    with open(host, "wb") as f:
        f.write(FIRST)
    if program == "zedcopy":
        tools.zedcopy_run(disk, ["/f"], work)
        if first_file:
            tools.zedcopy_run(disk, ["/w", "FIRST"], work)
        tools.zedcopy_run(disk, ["/n", label], work)
    else:
        tools.disk("format", disk)
        if first_file:
            tools.disk("put", disk, host)
        tools.disk("label", disk, label)
    return disk


# Files the Sam saved in step 2, copied off by zedcopy /h and back by
# zedcopy /w: (the name, the command that loads and saves it again, the
# name it is saved under). C016384 (length_low 0 as the Sam stores it) has
# no execute address: LOAD runs a CODE file that has one.
ROUND_TRIP = [
    ("C016384", 'LOAD "d2:C016384" CODE: SAVE "d2:R016384" CODE 90000,16384', "R016384"),
    ("NUM", 'LOAD "d2:NUM" DATA a(): SAVE "d2:RNUM" DATA a()', "RNUM"),
    ("STR", 'LOAD "d2:STR" DATA b$(): SAVE "d2:RSTR" DATA b$()', "RSTR"),
]


def round_trip_disk(checks, tools, work):
    """A disk zedcopy formats, holding the Sam's files of step 2 as they
    came back from the host; None when step 2 left no such files."""
    saved = os.path.join(work, "step2-boot.mgt")
    names = [name for name, _, _ in ROUND_TRIP]
    if not checks.ok(os.path.exists(saved) and
                     all(find(read_image(saved), name) for name in names),
                     "step 3: step 2 left none of the Sam's files to copy back"):
        return None
    host = os.path.join(work, "step3-host")
    os.makedirs(host)
    tools.zedcopy_run(saved, ["/h"] + names, host)
    disk = os.path.join(work, "step3-round-trip.mgt")
    tools.zedcopy_run(disk, ["/f"], host)
    tools.zedcopy_run(disk, ["/w"] + names, host)
    return disk


def check_round_trip(checks, work, disk):
    saved = read_image(os.path.join(work, "step2-boot.mgt"))
    image = read_image(disk)
    image_sound(checks, disk, "step 3: the disk of files copied back")
    for name, _, again in ROUND_TRIP:
        e, original = find(image, again), find(saved, name)
        checks.ok(e is not None and e[0] == original[0] and
                  file_data(image, e) == file_data(saved, original),
                  "step 3: %s, saved by the Sam, copied off with zedcopy /h and back with /w, "
                  "did not load on the Sam as it was" % name)


# Where SAMDOS takes a file's length from, found here: the entry's
# length_pages and length_low (bytes 239..241), as length_pages x 16384 +
# (length_low AND 7FFFh). Bit 14 of length_low counts 16384 once more, bit
# 15 not at all, and the file header in the first sector plays no part.
# Write mode keeps the size modulo 16384 in length_low, as the Sam does,
# so that no size is refused. (name, length_pages, length_low, loads): a
# 20000-byte file written by write mode, then its entry's length changed,
# its data and header left as written.
LENGTH_PROBES = [
    ("W20000", None, None, True),   # as write mode wrote it: 1, 0E20h
    ("P20000", 1, 0x0E20, True),    # as the Sam stores it
    ("Q20000", 0, 0x4E20, True),    # bit 14 as the 16384 it stands for
    ("R20000", 1, 0x8E20, True),    # bit 15 is not read
    ("S20000", 1, 0xCE20, False),   # bit 14 read on top of length_pages
]
PROBE_SIZE = 20000


def length_probe_disk(tools, work):
    host = os.path.join(work, "step3-probes")
    os.makedirs(host)
    for name, _, _, _ in LENGTH_PROBES:
        with open(os.path.join(host, name), "wb") as f:
            f.write(random.Random(name).randbytes(PROBE_SIZE))
    disk = os.path.join(work, "step3-length-probes.mgt")
    tools.zedcopy_run(disk, ["/f"], host)
    tools.zedcopy_run(disk, ["/w"] + [name for name, _, _, _ in LENGTH_PROBES], host)
    image = bytearray(read_image(disk))
    for k in range(80):
        at = raw_offset(0, k // 20, k % 20 // 2 + 1) + k % 2 * 256
        for name, pages, low, _ in LENGTH_PROBES:
            if entry_name(image[at:at + 256]) == name and pages is not None:
                image[at + 239:at + 242] = bytes([pages]) + low.to_bytes(2, "little")
    with open(disk, "wb") as f:
        f.write(image)
    return disk


def length_probe_commands(script, disk):
    script.swap(2, disk)
    for name, _, _, _ in LENGTH_PROBES:
        script.command('POKE %d,p$: LOAD "d2:%s" CODE %d: SAVE "d2:X%s" CODE %d,%d'
                       % (LOAD_AT + PROBE_SIZE, name, LOAD_AT, name, LOAD_AT, PROBE_SIZE + TAIL),
                       transfer_seconds(2 * PROBE_SIZE), may_refuse=True)


def check_length_probes(checks, lines, disk):
    image = read_image(disk)
    for name, pages, low, loads in LENGTH_PROBES:
        refused = any(line.startswith("refused ") and 'd2:%s"' % name in line for line in lines)
        copy = find(image, "X" + name)
        data = random.Random(name).randbytes(PROBE_SIZE)
        what = ("length_pages 1, length_low 0E20h as write mode wrote them" if pages is None
                else "length_pages %d, length_low %04Xh" % (pages, low))
        if loads:
            checks.ok(not refused and copy is not None and file_data(image, copy) == data + FILLER,
                      "step 3: %s (%s) did not load whole and no further" % (name, what))
        else:
            checks.ok(refused and copy is None,
                      "step 3: %s (%s) loaded, which the DOS refuses" % (name, what))
    checks.say("  SAMDOS reads a file's length from its entry alone, as length_pages x 16384 + "
               "(length_low AND 7FFFh): of a 20000-byte file by zedcopy /w, it loads the entry "
               "as written (1/0E20h) and changed to %s, and refuses %s (End of file)"
               % (", ".join("%d/%04Xh" % (p, l) for _, p, l, ok in LENGTH_PROBES
                            if ok and p is not None),
                  ", ".join("%d/%04Xh" % (p, l) for _, p, l, ok in LENGTH_PROBES if not ok)))


def step3(checks, tools, sam, work):
    checks.say("step 3: what zedcopy and zeddisk format, the DOS uses")
    script = Script()
    script.command(FILLER_COMMAND, 15)
    round_trip = round_trip_disk(checks, tools, work)
    if round_trip is not None:
        script.swap(2, round_trip)
        for _, command, _ in ROUND_TRIP:
            script.command(command, 30)
    disks = []
    for program, label, first_file in FORMATS:
        disk = step3_disk(tools, work, program, label, first_file)
        checks.ok(tools.disk("label", disk).decode().strip() == label,
                  "step 3: %s: the label is not %s before the Sam" % (program, label))
        disks.append((program, label, first_file, disk))
        script.swap(2, disk)
        script.command("DIR 2", 20, draws=True)
        script.actions.append(("snap",))
        if first_file:
            script.command('POKE %d,p$: LOAD "d2:FIRST" CODE %d'
                           % (LOAD_AT + len(FIRST), LOAD_AT), 20)
        else:
            script.command("POKE %d,p$" % LOAD_AT, 10)
        length = len(FIRST) + TAIL if first_file else TAIL
        script.command('SAVE "d2:NEW" CODE %d,%d' % (LOAD_AT, length), 20)
        script.command("DIR 2", 20, draws=True)
        script.command('SAVE "d2:NEWER" CODE %d,%d' % (LOAD_AT, length), 20)
    probes = length_probe_disk(tools, work)
    length_probe_commands(script, probes)
    lines, seconds = sam.run("step3", sam.boot_copy("step3-boot.mgt"), disks[0][3], script)
    if not report_done(checks, "step 3", lines):
        return
    check_length_probes(checks, lines, probes)
    if round_trip is not None:
        check_round_trip(checks, work, round_trip)
    for program, label, first_file, disk in disks:
        what = "step 3: the disk %s formatted and labelled %s" % (program, label)
        image_sound(checks, disk, what)
        image = read_image(disk)
        expected = FIRST + FILLER if first_file else FILLER
        for name in ("NEW", "NEWER"):
            e = find(image, name)
            checks.ok(e is not None and file_data(image, e) == expected,
                      "%s: %s, saved by the Sam, does not read back" % (what, name))
            folder = os.path.join(work, "step3-%s-%s" % (label, name))
            os.makedirs(folder)
            tools.zedcopy_run(disk, [name], folder)
            checks.ok(read_image(os.path.join(folder, name)) == expected,
                      "%s: zedcopy reads %s otherwise" % (what, name))
        after = tools.disk("label", disk).decode().strip()
        if first_file:
            checks.ok(after == label, "%s: the label is %r after the Sam saved" % (what, after))
        else:
            checks.note("%s labelled %s while empty: the Sam's first file took the first "
                        "entry and the label with it (now %r)" % (program, label, after))
    checks.say("  DIR, LOAD and SAVE on disks from zedcopy /f and /n and from zeddisk format "
               "and label, named while empty and after a first file; the Sam's CODE of 16384 "
               "bytes and its arrays, copied off with zedcopy /h and back with /w, loaded by it")
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


# ------------------------------------------------------------------- step 4

# A MasterDOS disk with one directory track beyond the first four: entries
# 0..79 on tracks 0..3, 80..97 on track 4 sectors 2..10 (sector 1 is left
# to a boot file). Small files fill the first 80 entries, so that the last
# ones put land on track 4.
EXTRA_TRACKS = 1
MASTERDOS_ENTRIES = (4 + EXTRA_TRACKS) * 20 - 2
FILLERS = 79
# The files put into the extended part, by name and size; the Sam loads
# the first and the last of them and saves each again under another name.
EXTENDED = [("E%d" % k, 700 + 1300 * k) for k in range(1, 6)]
LOADED = [("E1", "M1"), ("E5", "M5")]
# Entry 79 is a subdirectory, as MasterDOS 2.3 makes one (OPEN DIR "d2:SUB",
# found here: type 21, its name, no sectors, bytes 13..14 the track and
# sector of the directory sector that holds the entry, byte 250 its number;
# the rest 0 on an empty disk). zeddisk puts a file into it (--name
# SUB/S1), which MasterDOS loads, and not the S1 beside SUB, which holds
# other bytes, and saves there again (SAVE "d2:SUB/M6"); MasterDOS makes a
# subdirectory of its own, saves a file into it and zeddisk reads that back.
SUBDIRECTORY = ("SUB", 1, FILLERS)
IN_SUBDIRECTORY = ("S1", 3000)
SAVED_IN_SUBDIRECTORY = "M6"
OWN_SUBDIRECTORY = ("MDIR", "M7")


def masterdos_directory_entry(name, number, at):
    entry = bytearray(256)
    entry[0] = 21
    entry[1:11] = name.ljust(10).encode()
    entry[13], entry[14] = masterdos_entry_place(at)
    entry[250] = number
    return bytes(entry)


def masterdos_entry_place(index):
    """The track and sector of directory entry index (0..97) on a
    five-track disk."""
    if index < 80:
        return index // 20, index % 20 // 2 + 1
    return 4, (index - 80) // 2 + 2


def masterdos_entry_offset(index):
    """Where directory entry index (0..97) lies on a five-track disk."""
    return raw_offset(0, *masterdos_entry_place(index)) + index % 2 * 256


def masterdos_entries(image):
    return [image[masterdos_entry_offset(k):masterdos_entry_offset(k) + 256]
            for k in range(MASTERDOS_ENTRIES)]


def masterdos_find(image, name):
    for k, e in enumerate(masterdos_entries(image)):
        if e[0] & 0x1F and entry_name(e) == name:
            return k, e
    return None, None


def chain_sectors(image, e):
    """The (track, sector) of each sector of the file's chain."""
    track, sector, found = e[13], e[14], []
    for _ in range(e[11] << 8 | e[12]):
        found.append((track, sector))
        at = offset(track, sector)
        track, sector = image[at + 510], image[at + 511]
    return found


def step4_disk(tools, work):
    disk = os.path.join(work, "step4-masterdos.mgt")
    host = os.path.join(work, "step4-host")
    os.makedirs(host)
    tools.disk("format", disk)
    tools.disk("label", disk, "MASTER")  # entry 0 byte 210 on: the MasterDOS family
    image = bytearray(read_image(disk))
    image[255] = EXTRA_TRACKS
    with open(disk, "wb") as f:
        f.write(image)
    files, contents = [], {}
    for k in range(FILLERS):
        name = "F%d" % k
        contents[name] = ("filler %d" % k).encode()
        files.append(name)
    for name, size in EXTENDED:
        contents[name] = random.Random(name).randbytes(size)
        files.append(name)
    for name in files:
        with open(os.path.join(host, name), "wb") as f:
            f.write(contents[name])
    tools.disk("put", disk, *[os.path.join(host, name) for name in files[:FILLERS]])
    directory, number, at = SUBDIRECTORY
    image = bytearray(read_image(disk))
    image[masterdos_entry_offset(at):masterdos_entry_offset(at) + 256] = \
        masterdos_directory_entry(directory, number, at)
    with open(disk, "wb") as f:
        f.write(image)
    tools.disk("put", disk, *[os.path.join(host, name) for name in files[FILLERS:]])
    # A file of the same name outside the subdirectory, other bytes: the
    # one MasterDOS loads from SUB must be the one put there.
    name, size = IN_SUBDIRECTORY
    with open(os.path.join(host, name), "wb") as f:
        f.write(random.Random(name + " outside").randbytes(size))
    tools.disk("put", disk, os.path.join(host, name))
    contents[name] = random.Random(name).randbytes(size)
    with open(os.path.join(host, name), "wb") as f:
        f.write(contents[name])
    tools.disk("put", "--name", "%s/%s" % (directory, name), disk, os.path.join(host, name))
    return disk, contents


def step4(checks, tools, sam, work):
    checks.say("step 4: MasterDOS loads what zeddisk put writes into an extended directory, "
               "and zeddisk reads what it saves there")
    disk, contents = step4_disk(tools, work)
    listing = json.loads(tools.disk("ls", "--json", disk))
    if not checks.ok(listing["family"] == "MasterDOS" and listing["entries"] == MASTERDOS_ENTRIES,
                     "step 4: zeddisk does not read the disk as MasterDOS with %d entries: %s, %s"
                     % (MASTERDOS_ENTRIES, listing["family"], listing["entries"])):
        return
    before = read_image(disk)
    put = masterdos_entries(before)
    for name, _ in EXTENDED:
        k, e = masterdos_find(before, name)
        if not checks.ok(k is not None and k >= 80 and
                         Image(before).chain_data(e) == contents[name],
                         "step 4: zeddisk put %s outside the extended part (entry %s)" % (name, k)):
            return
    extended = [k for k in range(80, MASTERDOS_ENTRIES)
                if put[k][0] & 0x1F and entry_name(put[k]) in dict(EXTENDED)]
    script = Script()
    for name, again in LOADED:
        size = len(contents[name])
        # Keys typed while MasterDOS is still busy with the drive after a
        # command are lost: each command waits for it.
        script.actions.append(("wait", 4))
        script.command('LOAD "d2:%s" CODE %d' % (name, LOAD_AT), transfer_seconds(size))
        script.actions.append(("wait", 4))
        script.command('SAVE "d2:%s" CODE %d,%d' % (again, LOAD_AT, size), transfer_seconds(size))
    directory, number, _ = SUBDIRECTORY
    name, size = IN_SUBDIRECTORY
    own, own_file = OWN_SUBDIRECTORY
    for command, seconds in (
            ('LOAD "d2:%s/%s" CODE %d' % (directory, name, LOAD_AT), transfer_seconds(size)),
            ('SAVE "d2:%s/%s" CODE %d,%d' % (directory, SAVED_IN_SUBDIRECTORY, LOAD_AT, size),
             transfer_seconds(size)),
            ('OPEN DIR "d2:%s"' % own, 20),
            ('SAVE "d2:%s/%s" CODE %d,%d' % (own, own_file, LOAD_AT, size),
             transfer_seconds(size))):
        script.actions.append(("wait", 4))
        script.command(command, seconds)
    # A run that ends straight after the last SAVE leaves that file out of
    # the image; it is there once the drive has been used again.
    script.actions.append(("wait", 4))
    script.command("DIR 2", 20, draws=True)
    lines, seconds = sam.run("step4", sam.masterdos_copy("step4-boot.mgt"), disk, script)
    if not report_done(checks, "step 4", lines):
        return
    image = read_image(disk)
    image_sound(checks, disk, "step 4: the MasterDOS disk after the Sam saved")
    after = masterdos_entries(image)
    for k in range(MASTERDOS_ENTRIES):
        if put[k][0] & 0x1F:
            checks.ok(after[k] == put[k], "step 4: entry %d (%s), put by zeddisk, changed when "
                      "MasterDOS saved" % (k, entry_name(put[k])))
    directory = {(0, 4, s) for s in range(2, 11)} | {(0, t, s) for t in range(4) for s in range(1, 11)}
    listing = {f["name"]: f for f in json.loads(tools.disk("ls", "--json", disk))["files"]}
    folder = os.path.join(work, "step4-got")
    os.makedirs(folder)
    where = []
    for name, again in LOADED:
        k, e = masterdos_find(image, again)
        if not checks.ok(k is not None, "step 4: MasterDOS saved no %s" % again):
            continue
        where.append("%s entry %d" % (again, k))
        checks.ok(Image(image).chain_data(e)[:len(contents[name])] == contents[name] and
                  entry_length(e) == len(contents[name]),
                  "step 4: %s, saved by MasterDOS from %s, does not hold its bytes" % (again, name))
        checks.ok(not any((0, t, s) in directory for t, s in chain_sectors(image, e)),
                  "step 4: MasterDOS gave %s a sector of the directory" % again)
        checks.ok(again in listing and listing[again]["length"] == len(contents[name]) and
                  listing[again]["entry"] == k,
                  "step 4: zeddisk ls does not list %s as MasterDOS saved it" % again)
        tools.disk("get", disk, again, cwd=folder)
        checks.ok(read_image(os.path.join(folder, again)) == contents[name],
                  "step 4: zeddisk get reads %s otherwise" % again)
    for name, _ in EXTENDED:
        k, e = masterdos_find(image, name)
        checks.ok(e is not None and Image(image).chain_data(e) == contents[name],
                  "step 4: %s, put by zeddisk, does not read back after MasterDOS saved" % name)
    step4_subdirectories(checks, tools, disk, image, before, contents, listing)
    step4_written_again(checks, tools, disk)
    checks.say("  %d small files, then %s (%s bytes) in entries %s; MasterDOS 2.3 loaded %s "
               "as CODE and saved them again (%s); every entry zeddisk wrote was unchanged"
               % (FILLERS, ", ".join(n for n, _ in EXTENDED),
                  ", ".join(str(s) for _, s in EXTENDED),
                  ", ".join(str(k) for k in extended),
                  " and ".join(n for n, _ in LOADED), "; ".join(where)))
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


def step4_subdirectories(checks, tools, disk, image, before, contents, listing):
    """What MasterDOS made of the subdirectories: it loaded the file zeddisk
    put into one (and saved it there again), and zeddisk reads what it
    saved into its own."""
    directory, number, _ = SUBDIRECTORY
    name, size = IN_SUBDIRECTORY
    own, own_file = OWN_SUBDIRECTORY
    put_at, put = [(k, e) for k, e in enumerate(masterdos_entries(before))
                   if e[0] & 0x1F and entry_name(e) == name and e[254] == number][0]
    saved_at, saved = masterdos_find(image, SAVED_IN_SUBDIRECTORY)
    if checks.ok(saved is not None and saved[254] == number and
                 Image(image).chain_data(saved) == contents[name],
                 "step 4: MasterDOS did not load %s/%s, put by zeddisk, or did not save it "
                 "again into %s" % (directory, name, directory)):
        # Where MasterDOS's own entry for the same bytes differs from
        # zeddisk's, beyond the name, the sectors, the map and the start
        # address (zeddisk's plain file loads at 32768, the Sam saved from
        # LOAD_AT): the bytes write mode gives a plain file.
        start = {214, 215, 219, 236, 237, 238}
        differ = [k for k in [0] + list(range(210, 256)) if put[k] != saved[k] and k not in start]
        checks.ok(put[254] == saved[254] == number,
                  "step 4: byte 254 is %d in zeddisk's entry, %d in MasterDOS's, not %d"
                  % (put[254], saved[254], number))
        checks.note("MasterDOS loaded %s/%s (%d bytes, entry %d, byte 254 = %d) and saved it "
                    "again as %s/%s (entry %d, byte 254 = %d); beyond the name, sectors and "
                    "start, its entry differs from zeddisk's in bytes %s"
                    % (directory, name, size, put_at, put[254], directory,
                       SAVED_IN_SUBDIRECTORY, saved_at, saved[254], differ))
    shown = "%s/%s" % (directory, SAVED_IN_SUBDIRECTORY)
    checks.ok(shown in listing, "step 4: zeddisk ls does not show %s" % shown)
    dir_at, made = masterdos_find(image, own)
    if not checks.ok(made is not None and made[0] & 0x1F == 21,
                     "step 4: MasterDOS made no subdirectory %s" % own):
        return
    in_own_at, in_own = masterdos_find(image, own_file)
    path = "%s/%s" % (own, own_file)
    checks.ok(in_own is not None and in_own[254] == made[250] and path in listing,
              "step 4: zeddisk ls does not show %s where MasterDOS saved it" % path)
    folder = os.path.join(os.path.dirname(disk), "step4-got-subdirectory")
    os.makedirs(folder)
    tools.disk("get", "-C", folder, disk, path)
    # A host name cannot hold the '/': get writes it %2F.
    got = os.path.join(folder, "%s%%2F%s" % (own, own_file))
    checks.ok(os.path.exists(got) and read_image(got) == contents[name],
              "step 4: zeddisk get reads %s otherwise" % path)
    checks.note("MasterDOS made %s (entry %d, number %d) and saved %s into it (entry %d); "
                "zeddisk ls and get read it" % (own, dir_at, made[250], path, in_own_at))


def step4_written_again(checks, tools, disk):
    """zeddisk writes after MasterDOS: a file into the subdirectory
    MasterDOS made, and one erased; every other entry stays as it was."""
    own, _ = OWN_SUBDIRECTORY
    saved = masterdos_entries(read_image(disk))
    host = os.path.join(os.path.dirname(disk), "step4-after")
    os.makedirs(host)
    data = random.Random("after").randbytes(5000)
    with open(os.path.join(host, "Z8"), "wb") as f:
        f.write(data)
    tools.disk("put", "--name", "%s/Z8" % own, disk, os.path.join(host, "Z8"))
    tools.disk("rm", disk, "E3")
    image = read_image(disk)
    after = masterdos_entries(image)
    image_sound(checks, disk, "step 4: the MasterDOS disk after zeddisk wrote again")
    z8 = masterdos_find(image, "Z8")[0]
    e3 = [k for k in range(MASTERDOS_ENTRIES)
          if saved[k][0] & 0x1F and entry_name(saved[k]) == "E3"][0]
    checks.ok(after[e3][0] == 0 and after[e3][1:] == saved[e3][1:],
              "step 4: zeddisk rm E3 did more than free its entry")
    changed = [k for k in range(MASTERDOS_ENTRIES) if after[k] != saved[k] and k not in (z8, e3)]
    checks.ok(not changed, "step 4: zeddisk's put and rm after MasterDOS changed entries %s"
              % changed)
    checks.ok(z8 is not None and after[z8][254] == masterdos_find(image, own)[1][250] and
              tools.disk("cat", disk, "%s/Z8" % own) == data,
              "step 4: zeddisk put no %s/Z8 that reads back" % own)
    checks.note("after MasterDOS, zeddisk put %s/Z8 (entry %s) and erased E3: every other entry "
                "as MasterDOS and zeddisk left it" % (own, z8))


# ------------------------------------------------------------------- step 5

# A program as text, for zeddisk put --basic: integer and floating numbers,
# strings, a short IF and a long IF block; run on loading, it saves what it
# worked out (and sets the border: it has finished).
PROGRAM_TEXT = """10 LET a=7: LET b=1.5: LET c$="zed"
20 IF a=7 THEN LET c$=c$+"copy"
30 IF b>1
40 LET a=a*2
50 END IF
60 DIM r(2): LET r(1)=a: LET r(2)=b*2
70 DIM s$(1,7): LET s$(1)=c$
80 SAVE "PROOF" DATA r(): SAVE "PROOFS" DATA s$(): BORDER 4
"""


def step5_listing_round_trip(checks, tools, sam, work):
    checks.say("step 5: what zeddisk put --basic tokenises, the Sam runs; what it lists, "
               "put --basic gives back")
    host = os.path.join(work, "step5r-host")
    os.makedirs(host)
    text = os.path.join(host, "RUNS")
    with open(text, "w") as f:
        f.write(PROGRAM_TEXT)
    disk = os.path.join(work, "step5r.mgt")
    tools.disk("format", disk)
    tools.disk("put", "--basic", "--line", "10", disk, text)
    script = Script()
    script.actions.append(("type", 'LOAD "d2:RUNS"', 30))
    script.program_sets_border(4)
    lines, seconds = sam.run("step5r", sam.boot_copy("step5r-boot.mgt"), disk, script)
    if report_done(checks, "step 5", lines):
        image = read_image(os.path.join(work, "step5r-boot.mgt"))
        numbers, strings = find(image, "PROOF"), find(image, "PROOFS")
        checks.ok(numbers is not None and
                  # 14 in the integer form, 3 as the floating point it was worked out in
                  b"\x00\x00\x0e\x00\x00" + b"\x82\x40\x00\x00\x00" in file_data(image, numbers),
                  "step 5: the program did not work out a = 14 and b * 2 = 3 (long IF, floats)")
        checks.ok(strings is not None and b"zedcopy" in file_data(image, strings),
                  "step 5: the program did not make \"zedcopy\" (strings, short IF)")
        checks.say("  a program of integers, floating numbers, strings, a short IF and a long IF "
                   "block, tokenised by put --basic --line 10, ran on loading and saved its results")
        checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))
    step5_listing(checks, tools, work)


def step5_listing(checks, tools, work):
    """The program the Sam saved in step 2, listed and tokenised again."""
    saved = os.path.join(work, "step2-boot.mgt")
    e = find(read_image(saved), "PROG") if os.path.exists(saved) else None
    if not checks.ok(e is not None, "step 5: step 2 left no program the Sam saved"):
        return
    listing = os.path.join(work, "step5r-host", "PROG")
    with open(listing, "wb") as f:
        f.write(tools.disk("list", "--codes", saved, "PROG"))
    again = os.path.join(work, "step5r-again.mgt")
    tools.disk("format", again)
    tools.disk("put", "--basic", "--line", "20", again, listing)
    program = file_data(read_image(saved), e)[:PROGRAM_LENGTH]
    made = find(read_image(again), "PROG")
    checks.ok(made is not None and file_data(read_image(again), made)[:PROGRAM_LENGTH] == program,
              "step 5: zeddisk list of the Sam's program, put back with --basic, gives other "
              "bytes than the Sam's")
    checks.say("  the Sam's program (%s) listed by zeddisk list and tokenised again by put "
               "--basic: the Sam's bytes" % " / ".join(PROGRAM_LINES))
# A program of each kind of token as a person types it (any case, GOSUB,
# INK, a colour code in a string), put on the disk by zeddisk put --basic:
# loaded, it runs from line 10, saves itself as RAN, with the variables it
# made, and sets the border.
TYPED_PROGRAM = (
    '10 let x=7: IF x>5 THEN LET y=1.5: ELSE LET y=2\n'
    '20 DEF PROC p: LET z=PI*2: END PROC\n'
    '30 IF y=1.5\n'
    '40 LET a$=CHR$ 65+STR$ x+"\\x10\\x03": INK 3\n'
    '50 ELSE\n'
    '60 LET a$="no"\n'
    '70 END IF\n'
    '80 SAVE "RAN": BORDER 4\n')
# What the Sam's LIST shows for it, the colour code in line 40 as the
# escape list --codes writes.
LISTED_PROGRAM = (
    '   10 LET x=7: IF x>5 THEN LET y=1.5: ELSE LET y=2\n'
    '   20 DEF PROC p: LET z=PI*2: END PROC\n'
    '   30 IF y=1.5\n'
    '   40 LET a$=CHR$ 65+STR$ x+"\\x10\\x03": PEN 3\n'
    '   50 ELSE\n'
    '   60 LET a$="no"\n'
    '   70 END IF\n'
    '   80 SAVE "RAN": BORDER 4\n')


def basic_program(image, e):
    """A BASIC file's program: its data up to where its variables begin."""
    data = file_data(image, e)
    at = e[221] * 16384 + ((e[222] | e[223] << 8) & 0x3FFF)
    return data[:at], data[at:]


def step5(checks, tools, sam, work):
    checks.say("step 5: what zeddisk put --basic tokenises, the Sam runs and saves again")
    boot = sam.boot_copy("step5-boot.mgt")
    text = os.path.join(work, "tokens.bas")
    with open(text, "w") as f:
        f.write(TYPED_PROGRAM)
    tools.disk("put", "--basic", "--line", "10", "--name", "TOKENS", boot, text)
    image = read_image(boot)
    program, variables = basic_program(image, find(image, "TOKENS"))
    checks.ok(tools.disk("list", "--codes", boot, "TOKENS").decode() == LISTED_PROGRAM,
              "step 5: zeddisk list does not show the program as the Sam's LIST would")
    script = Script()
    script.actions.append(("type", 'LOAD "TOKENS"', 30))
    script.program_sets_border(4)
    script.actions.append(("line", ""))
    script.actions.append(("wait", 2))
    lines, seconds = sam.run("step5", boot, sam.boot_copy("step5-other.mgt"), script)
    if not report_done(checks, "step 5", lines):
        return
    image_sound(checks, boot, "step 5: the disk the Sam saved RAN on")
    image = read_image(boot)
    ran = find(image, "RAN")
    if not checks.ok(ran is not None, "step 5: the program did not run to its SAVE"):
        return
    saved, saved_variables = basic_program(image, ran)
    checks.ok(saved == program, "step 5: the program the Sam saved differs from the one put "
              "(first difference at byte %s)" % first_difference(saved, program))
    # x, y and a$ were made: the Sam kept them beside those it starts with.
    checks.ok(len(saved_variables) > len(variables) and b"A7\x10\x03" in saved_variables,
              "step 5: the variables the program made are not in what the Sam saved")
    folder = os.path.join(work, "step5-listed")
    os.makedirs(folder)
    listed = os.path.join(folder, "ran.bas")
    with open(listed, "wb") as f:
        f.write(tools.disk("list", "--codes", boot, "RAN"))
    again = os.path.join(folder, "again.mgt")
    tools.disk("format", again)
    tools.disk("put", "--basic", "--name", "AGAIN", again, listed)
    back = read_image(again)
    checks.ok(basic_program(back, find(back, "AGAIN"))[0] == saved,
              "step 5: zeddisk list and put --basic do not give back the program the Sam saved")
    checks.say("  a program of each kind of token, from text: loaded and run by the Sam, which "
               "saved it again byte for byte with the variables it made; listed and tokenised "
               "back to the same bytes")
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


# ------------------------------------------------------------------- step 6

def png_pixels(data):
    """(width, height, rows of (r, g, b)), by the suites' own PNG reader."""
    width, height, rgb = read_png(data)
    return width, height, [[tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])
                            for x in range(width)] for y in range(height)]


# The screens the Sam draws, one a MODE: (the SCREEN$'s name, the commands
# that draw it, kept short so that the line being typed never reaches the
# rows compared, and what flashes). MODE 1 and 2 print in every ink and
# paper, bright or not (MODE 1 in 8 x 8 cells, MODE 2 in 8 x 1), with lines
# drawn over them, and a cell of MODE 1 flashes; MODE 3 draws its four pens
# on 512 pixels a row, and a line interrupt changes a colour from the line
# of PLOT's y = 100 down (the file holds the line before it, 72); MODE 4
# draws a stripe of each of its 16 pens, and a colour flashes between two
# (the two CLUTs of the file). Palettes are changed in each.
SCREENS = [
    ("S1", ["MODE 1: CLS",
            'FOR i=0 TO 15: PRINT PAPER i MOD 8; PEN 7-i MOD 8; BRIGHT i>7;"zedcopy "+STR$ i: NEXT i',
            'PRINT AT 4,16; FLASH 1; PAPER 2; PEN 6;"flashing"',
            "FOR i=1 TO 7: PEN i: PLOT i*33,40: DRAW 20,120: NEXT i",
            "PALETTE 3,100"], "attributes"),
    ("S2", ["MODE 2: CLS",
            'FOR i=0 TO 15: PRINT PAPER i MOD 8; PEN 7-i MOD 8; BRIGHT i>7;"zedcopy "+STR$ i: NEXT i',
            "FOR i=1 TO 15: PEN i: PLOT i*15,40: DRAW 30,120: NEXT i",
            "PALETTE 12,50"], None),
    ("S3", ["MODE 3: PALETTE 1,34: PALETTE 2,68: PALETTE 3,127: CLS",
            "FOR i=1 TO 30: PEN i MOD 4: PLOT i*16,20: DRAW 8,150: NEXT i",
            'PEN 2: PRINT AT 0,0;"zedcopy in MODE 3"',
            "PALETTE 1,100 LINE 100"], None),
    # The line interrupt of S3 stays: colour 1 changes here too.
    ("S4", ["MODE 4: PALETTE 1,34: PALETTE 2,68: PALETTE 3,127: CLS",
            "FOR i=1 TO 15: PEN i: PLOT i*16,20: DRAW 0,150: DRAW 8,0: NEXT i",
            "PALETTE 5,120,7"], "palette"),
]
# The rows of the screen compared: the Sam's report takes the bottom ones.
ROWS_COMPARED = 150
# Snapshots taken of each screen, 0.2 s (ten frames) apart: a flashing
# colour shows each of its two phases in one of them (it changes every 16
# frames).
SNAPSHOTS = 4
WAIT_BETWEEN = 0.2


def step6_script():
    script = Script()
    for name, commands, _ in SCREENS:
        for command in commands:
            script.command(command, 20, draws=True)
        script.command('SAVE "%s" SCREEN$' % name, 30, draws=True)
        for k in range(SNAPSHOTS):
            script.actions.append(("snap",))
            if k + 1 < SNAPSHOTS:
                script.actions.append(("wait", WAIT_BETWEEN))
    return script


def scale_and_place(sam_rows, width, height, rows):
    """Where zeddisk's picture lies in the emulator's (the display in the
    middle of the border, each pixel of a 256-wide picture two of the
    emulator's wide): (left, top, scale), or None when it is nowhere."""
    scale = 512 // len(rows[0])
    left = (width - 512) // 2
    for y in range(height - 192 + 1):
        if all(sam_rows[y + r][left + scale * x] == rows[r][x]
               for r in (0, 20, 60) for x in range(len(rows[0]))):
            return left, y, scale
    return None


def differing_pixels(sam_rows, place, rows, interrupt_lines):
    """(pixels that differ, those of them on a line interrupt's own line
    that already show the colour of the line below, the leftmost x of
    those). The Sam raises the interrupt as that line is drawn, and its
    colour lands some way along the line, a little later or earlier from
    one frame to the next: zeddisk draws it from the next line, whole."""
    left, top, scale = place
    wrong, late, first_late = 0, 0, None
    for y in range(ROWS_COMPARED):
        for x in range(len(rows[0])):
            for s in range(scale):
                pixel = sam_rows[top + y][left + scale * x + s]
                if pixel == rows[y][x]:
                    continue
                if y in interrupt_lines and pixel == rows[y + 1][x]:
                    late += 1
                    first_late = x if first_late is None else min(first_late, x)
                else:
                    wrong += 1
    return wrong, late, first_late


def interrupt_lines(data, mode):
    """The lines of a SCREEN$'s line interrupts."""
    at = {1: 6912, 2: 14336, 3: 24576, 4: 24576}[mode] + 40
    lines = set()
    while at + 4 < len(data) and data[at] != 0xFF:
        lines.add(data[at])
        at += 4
    return lines


def step6(checks, tools, sam, work):
    checks.say("step 6: what the Sam draws in each MODE, zeddisk show draws the same")
    boot = sam.boot_copy("step6-boot.mgt")
    lines, seconds = sam.run("step6", boot, sam.boot_copy("step6-other.mgt"), step6_script())
    if not report_done(checks, "step 6", lines):
        return
    shots = os.path.join(work, "snapshots", "step6")
    snapshots = sorted(os.path.join(root, name) for root, _, names in os.walk(shots) for name in names)
    if not checks.ok(len(snapshots) == SNAPSHOTS * len(SCREENS),
                     "step 6: the emulator saved %d pictures of the screen, not %d"
                     % (len(snapshots), SNAPSHOTS * len(SCREENS))):
        return
    for k, (name, _, flashing) in enumerate(SCREENS):
        mine = snapshots[k * SNAPSHOTS:(k + 1) * SNAPSHOTS]
        step6_screen(checks, tools, boot, name, flashing, mine)
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


def step6_screen(checks, tools, boot, name, flashing, snapshots):
    """One screen: each snapshot must be one phase of zeddisk's picture
    pixel for pixel, but for the end of a line interrupt's own line; a
    flashing palette shows both phases. The emulator
    never flashes the attributes of MODE 1 and 2 (it shows phase 1 however
    long it runs), so their phase 2 is not judged here."""
    phases = {}
    for phase in (1, 2):
        width, height, rows = png_pixels(tools.disk("show", "--phase", str(phase), boot, name))
        phases[phase] = rows
    checks.ok((phases[1] != phases[2]) == (flashing is not None),
              "step 6: %s: zeddisk's two phases %s" % (name, "differ" if flashing is None
                                                        else "are the same"))
    mode = int(name[1])
    lines = interrupt_lines(tools.disk("cat", boot, name), mode)
    seen, late = [], []
    for path in snapshots:
        with open(path, "rb") as f:
            sam_width, sam_height, sam_rows = png_pixels(f.read())
        place = scale_and_place(sam_rows, sam_width, sam_height, phases[1]) or \
            scale_and_place(sam_rows, sam_width, sam_height, phases[2])
        if not checks.ok(place is not None, "step 6: %s: the Sam's screen is nowhere in its "
                         "picture %s" % (name, path)):
            return
        counts = {phase: differing_pixels(sam_rows, place, rows, lines)
                  for phase, rows in phases.items()}
        best = min(counts, key=lambda phase: counts[phase][:2])
        wrong, early, first_early = counts[best]
        checks.ok(wrong == 0, "step 6: %s: %d pixels of the Sam's screen (%s) differ from "
                  "zeddisk show --phase %d" % (name, wrong, path, best))
        # On a 512-pixel row, the right half at most.
        checks.ok(first_early is None or first_early * 512 // len(phases[1][0]) >= 256,
                  "step 6: %s: a line interrupt's colour reaches x = %s of its own line"
                  % (name, first_early))
        seen.append(best)
        if early:
            late.append((early, first_early))
    expected = {"palette": {1, 2}, "attributes": {1}, None: {1}}[flashing]
    checks.ok(set(seen) == expected, "step 6: %s: the Sam showed phases %s, not %s"
              % (name, sorted(set(seen)), sorted(expected)))
    if late:
        checks.note("%s: on the line interrupt's own line (%s) the Sam already shows the new "
                    "colour from x = %s (of %d; %s pixels of that colour) in %d of %d snapshots, "
                    "as the interrupt lands a little later or earlier each frame; zeddisk draws "
                    "the colour from the next line"
                    % (name, ", ".join(map(str, sorted(lines))),
                       "/".join(str(x) for _, x in late), len(phases[1][0]),
                       "/".join(str(n) for n, _ in late), len(late), len(snapshots)))
    colours = {c for row in phases[1][:ROWS_COMPARED] for c in row}
    checks.say("  %s (MODE %s, %dx%d, %d colours%s): the Sam's screen is zeddisk show's picture "
               "pixel for pixel, %d rows%s%s"
               % (name, name[1], width, height, len(colours),
                  ", a line interrupt" if lines else "", ROWS_COMPARED,
                  " but for the end of the line interrupt's own line" if late else "",
                  {"palette": "; its flashing palette in both phases, --phase 1 and 2",
                   "attributes": "; a flashing cell, which the emulator never flashes, in "
                                 "phase 1", None: ""}[flashing]))


# ------------------------------------------------------------------- step 7

# Programs typed into the Sam line by line, as a person types them (lower
# case, spaces, lines out of order, a line typed again, a number alone),
# each saved by the Sam; zeddisk put --basic of the same text must give
# the same program, and zeddisk list of the Sam's file text that the Sam's
# LIST shows and that put --basic reads back to the Sam's bytes. (Where a
# line keeps a space before a keyword, lines 70 and 90 of the second and
# 20 and 30 of the last, LIST shows one space fewer than list writes: the
# editor drops one typed there.)
TYPED_PROGRAMS = [
    ("TYPED1", [
        "10 DEF FN f(x)=x*x",
        "20 PRINT FN f(3); FN g(1,\"ab\")",
        "25 DEF FN g(a,b$)=a+LEN b$",
        "30 DEF PROC pp a,b",
        "35 PRINT a+b",
        "40 END PROC",
        "50 pp 5,6: qq",
        "60 LABEL lb: PRINT &FF+BIN 101;.5;1e3; 0.5;1E3;&1c000",
        "70 GO TO lb",
        "80 PRINT MEM$ (1 TO 2);\"bb\" AND 1: LOAD \"x\" CODE : LOAD \"y\"",
        "90 print   a ;  b:print INSTR (\"ab\",\"b\");STRING$ (3,\"x\")",
        "110 if a then print 1: else print 2",
        "120 IF a: PRINT 3: ELSE : PRINT 4: END IF",
    ], [
        "   10 DEF FN f(x)=x*x",
        "   20 PRINT FN f(3); FN g(1,\"ab\")",
        "   25 DEF FN g(a,b$)=a+LEN b$",
        "   30 DEF PROC pp a,b",
        "   35 PRINT a+b",
        "   40 END PROC",
        "   50 pp 5,6: qq",
        "   60 LABEL lb: PRINT &FF+BIN 101;.5;1e3; 0.5;1E3;&1c000",
        "   70 GO TO lb",
        "   80 PRINT MEM$(1 TO 2);\"bb\" AND 1: LOAD \"x\" CODE : LOAD \"y\"",
        "   90 PRINT   a ;  b: PRINT INSTR(\"ab\",\"b\");STRING$(3,\"x\")",
        "  110 IF a THEN PRINT 1: ELSE PRINT 2",
        "  120 IF a: PRINT 3: ELSE : PRINT 4: END IF",
    ]),
    ("TYPED2", [
        "30 DO",
        "10 let n=0",
        "40 LET n=n+1: IF n>=5 THEN PRINT n",
        "20 print \"start\"",
        "50 LOOP",
        "40 LET n=n+1: EXIT IF n>=5",
        "60 IF n=5",
        "70   PRINT \"five\"",
        "80 ELSE",
        "90   PRINT \"other\": GO SUB 200",
        "100 END IF",
        "35 REM gone",
        "35",
        "200 RETURN",
    ], [
        "   10 LET n=0",
        "   20 PRINT \"start\"",
        "   30 DO",
        "   40 LET n=n+1: EXIT IF n>=5",
        "   50 LOOP",
        "   60 IF n=5",
        "   70   PRINT \"five\"",
        "   80 ELSE",
        "   90   PRINT \"other\": GO SUB 200",
        "  100 END IF",
        "  200 RETURN",
    ]),
    ("TYPED3", [
        "10 LABEL start: LET a=&A0+BIN 1010+.5+1e3",
        "20 DEF PROC show x$,y: PRINT x$;y: END PROC",
        "30 show \"a=\",a: show \"b\",&ff",
        "40 IF a>1000 THEN GO TO start: ELSE show \"c\",2.5e-3",
    ], [
        "   10 LABEL start: LET a=&A0+BIN 1010+.5+1e3",
        "   20 DEF PROC show x$,y: PRINT x$;y: END PROC",
        "   30 show \"a=\",a: show \"b\",&ff",
        "   40 IF a>1000 THEN GO TO start: ELSE show \"c\",2.5e-3",
    ]),
    ("TYPED4", [
        "10 def fn m$(a$,n)=a$( TO n)",
        "20 def fn s(x,y)=x*x+y*y",
        "30 if fn s(3,4)=25 then print fn m$(\"hello\",2): else print \"no\"",
        "40 for i=1 to 3: print i,fn s(i,i): next i",
    ], [
        "   10 DEF FN m$(a$,n)=a$( TO n)",
        "   20 DEF FN s(x,y)=x*x+y*y",
        "   30 IF FN s(3,4)=25 THEN PRINT FN m$(\"hello\",2): ELSE PRINT \"no\"",
        "   40 FOR i=1 TO 3: PRINT i,FN s(i,i): NEXT i",
    ]),
    ("TYPED5", [
        "10 DEF PROC count n",
        "20   LOCAL i",
        "30   FOR i=1 TO n: PRINT i;: NEXT i",
        "40 END PROC",
        "50 count 3: count INT (PI*2)",
        "60 ON ERROR STOP: LET x=65535+65536-1.5",
        "70 IF x THEN PRINT SIN x,COS x: ELSE PRINT ABS x",
        "60 ON ERROR STOP: LET x=65535-65536*1.5",
    ], [
        "   10 DEF PROC count n",
        "   20   LOCAL i",
        "   30   FOR i=1 TO n: PRINT i;: NEXT i",
        "   40 END PROC",
        "   50 count 3: count INT (PI*2)",
        "   60 ON ERROR STOP : LET x=65535-65536*1.5",
        "   70 IF x THEN PRINT SIN x,COS x: ELSE PRINT ABS x",
    ]),
]


def step7(checks, tools, sam, work):
    checks.say("step 7: programs typed into the Sam, and the same text put by zeddisk put --basic")
    boot = sam.boot_copy("step7-boot.mgt")
    script = Script()
    for name, typed, _ in TYPED_PROGRAMS:
        script.actions.append(("line", "NEW"))
        script.actions.append(("wait", 2))
        for line in typed:
            script.actions.append(("line", line))
            script.actions.append(("wait", 0.5))
        script.command('SAVE "%s"' % name, 20)
    lines, seconds = sam.run("step7", boot, sam.boot_copy("step7-other.mgt"), script)
    if not report_done(checks, "step 7", lines):
        return
    image = read_image(boot)
    folder = os.path.join(work, "step7-host")
    os.makedirs(folder)
    same = listed_same = round_trips = 0
    for name, typed, shown in TYPED_PROGRAMS:
        e = find(image, name)
        if not checks.ok(e is not None, "step 7: the Sam saved no %s" % name):
            continue
        saved = basic_program(image, e)[0]
        text = os.path.join(folder, name)
        with open(text, "w") as f:
            f.write("\n".join(typed) + "\n")
        made_disk = os.path.join(folder, name + ".mgt")
        tools.disk("format", made_disk)
        tools.disk("put", "--basic", made_disk, text)
        made_image = read_image(made_disk)
        made = basic_program(made_image, find(made_image, name))[0]
        same += checks.ok(made == saved, "step 7: %s: put --basic gives other bytes than the "
                          "Sam's typing (first difference at byte %s)"
                          % (name, first_difference(made, saved)))
        listing = tools.disk("list", "--codes", boot, name)
        listed_same += checks.ok(listing.decode() == "\n".join(shown) + "\n",
                                 "step 7: %s: zeddisk list shows %r" % (name, listing))
        with open(text, "wb") as f:
            f.write(listing)
        again_disk = os.path.join(folder, name + "-again.mgt")
        tools.disk("format", again_disk)
        tools.disk("put", "--basic", again_disk, text)
        again_image = read_image(again_disk)
        round_trips += checks.ok(basic_program(again_image, find(again_image, name))[0] == saved,
                                 "step 7: %s: list and put --basic do not give back the Sam's "
                                 "bytes" % name)
    checks.say("  %d programs typed into the Sam: put --basic gave the Sam's bytes for %d, list "
               "showed the Sam's LIST for %d, list and put --basic gave back the bytes of %d"
               % (len(TYPED_PROGRAMS), same, listed_same, round_trips))
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


# ------------------------------------------------------------------- step 8

# A five-track MasterDOS disk whose first file was erased, written into
# again by each program: the new file takes entry 0, which also holds the
# disk's label, serial and count of added tracks. MasterDOS must still see
# the entries past the 80th: it loads one, and the new file, and saves each
# again.
STEP8_SERIAL = 0x1234
PAST = ("PAST", 3000)
NEW = ("NEW", 2000)


def step8_disk(tools, work, writer):
    disk = os.path.join(work, "step8-%s.mgt" % writer)
    host = os.path.join(work, "step8-%s-host" % writer)
    os.makedirs(host)
    tools.disk("format", disk)
    tools.disk("label", disk, "MASTER")
    image = bytearray(read_image(disk))
    image[252], image[253], image[255] = STEP8_SERIAL & 0xFF, STEP8_SERIAL >> 8, EXTRA_TRACKS
    with open(disk, "wb") as f:
        f.write(image)
    contents = {"F%d" % k: ("filler %d" % k).encode() for k in range(80)}
    for name, size in (PAST, NEW):
        contents[name] = random.Random(name + writer).randbytes(size)
    for name, data in contents.items():
        with open(os.path.join(host, name), "wb") as f:
            f.write(data)
    # F0..F79 fill entries 0..79, PAST goes to entry 80, on track 4.
    tools.disk("put", disk, *[os.path.join(host, "F%d" % k) for k in range(80)])
    tools.disk("put", disk, os.path.join(host, PAST[0]))
    tools.disk("rm", disk, "F0")
    if writer == "zedcopy":
        tools.zedcopy_run(disk, ["/w", NEW[0]], cwd=host)
    else:
        tools.disk("put", disk, os.path.join(host, NEW[0]))
    return disk, contents


def step8(checks, tools, sam, work):
    checks.say("step 8: a file written into entry 0 of a MasterDOS disk by each program keeps "
               "its extended directory, which MasterDOS still reads")
    for writer in ("zedcopy", "zeddisk"):
        disk, contents = step8_disk(tools, work, writer)
        first = read_image(disk)[:256]
        if not checks.ok(entry_name(first) == NEW[0] and first[210:216] == b"MASTER" and
                         first[252] | first[253] << 8 == STEP8_SERIAL and
                         first[255] == EXTRA_TRACKS,
                         "step 8: %s's file in entry 0 lost the disk's label, serial or added "
                         "tracks: %s" % (writer, first[210:256].hex())):
            continue
        k, _ = masterdos_find(read_image(disk), PAST[0])
        checks.ok(k == 80, "step 8: PAST lies in entry %s, not 80" % k)
        script = Script()
        for name, size in (PAST, NEW):
            script.actions.append(("wait", 4))
            script.command('LOAD "d2:%s" CODE %d' % (name, LOAD_AT), transfer_seconds(size))
            script.actions.append(("wait", 4))
            script.command('SAVE "d2:%sB" CODE %d,%d' % (name, LOAD_AT, size),
                           transfer_seconds(size))
        script.actions.append(("wait", 4))
        script.command("DIR 2", 20, draws=True)
        lines, _ = sam.run("step8-" + writer, sam.masterdos_copy("step8-%s-boot.mgt" % writer),
                           disk, script)
        if not report_done(checks, "step 8", lines):
            continue
        image = read_image(disk)
        for name, size in (PAST, NEW):
            k, e = masterdos_find(image, name + "B")
            checks.ok(e is not None and Image(image).chain_data(e)[:size] == contents[name] and
                      entry_length(e) == size,
                      "step 8: MasterDOS did not load %s from %s's disk and save it again as %sB"
                      % (name, writer, name))
        checks.note("%s wrote NEW into entry 0; MasterDOS 2.3 loaded PAST (entry 80) and NEW "
                    "and saved both again" % writer)




# ------------------------------------------------------------------- step 9

# Sizes the DOS loads as write mode stores their lengths (refused_by_sam).
RECOVERED_SIZES = (700, 5000, 40000)


def take_last_sectors(path, erased, model, name):
    """A later file, as a system that allocates from elsewhere would leave
    it: the model file's bytes moved into the erased file's last sectors,
    under a new entry."""
    image = bytearray(read_image(path))
    entries = [(i, bytes(image[entry_offset(i):entry_offset(i) + 256])) for i in range(80)]
    old = next(e for _, e in entries if entry_name(e) == erased and e[0] == 0)
    new = next(e for _, e in entries if entry_name(e) == model and e[0] != 0)
    free = next(i for i, e in entries if e[0] == 0 and entry_name(e) != erased)
    moved = chain_sectors(image, new)
    taken = chain_sectors(image, old)[-len(moved):]
    entry = bytearray(new)
    entry[1:11] = name.ljust(10).encode()
    entry[15:210] = bytes(195)
    entry[13:15] = bytes(taken[0])
    for k, (source, target) in enumerate(zip(moved, taken)):
        data = bytearray(image[offset(*source):offset(*source) + 512])
        data[510:512] = bytes(taken[k + 1]) if k + 1 < len(taken) else b"\0\0"
        image[offset(*target):offset(*target) + 512] = data
        index = map_index(*target)
        entry[15 + index // 8] |= 1 << (index % 8)
    image[entry_offset(free):entry_offset(free) + 256] = entry
    with open(path, "wb") as f:
        f.write(image)


def step9_disks(checks, tools, work):
    """A disk whose files were erased and put back by zeddisk undelete, and
    a damaged disk (a chain that links outside the disk, an erased file)
    rescued into a new image. Returns (disk, copies, files) for each."""
    host = os.path.join(work, "host-step9")
    os.makedirs(host, exist_ok=True)
    files = {}
    for size in RECOVERED_SIZES:
        files["U%d" % size] = random.Random("step9-%d" % size).randbytes(size)
    files["R1"] = random.Random("step9-r1").randbytes(33000)
    files["R2"] = random.Random("step9-r2").randbytes(3000)
    for name, data in files.items():
        with open(os.path.join(host, name), "wb") as f:
            f.write(data)
    undeleted = os.path.join(work, "step9-undeleted.mgt")
    erased = ["U%d" % size for size in RECOVERED_SIZES]
    tools.disk("format", undeleted)
    tools.disk("put", undeleted, *erased, cwd=host)
    tools.disk("rm", undeleted, *erased)
    tools.disk("undelete", undeleted, *erased)
    files["P1"] = random.Random("step9-p1").randbytes(5000)
    files["Q"] = random.Random("step9-q").randbytes(700)
    for name in ("P1", "Q"):
        with open(os.path.join(host, name), "wb") as f:
            f.write(files[name])
    tools.disk("put", undeleted, "P1", "Q", cwd=host)
    tools.disk("rm", undeleted, "P1")
    take_last_sectors(undeleted, "P1", "Q", "LATER")
    files["LATER"] = files["Q"]
    tools.disk("undelete", "--partial", undeleted, "P1")
    files["P1"] = files["P1"][:8 * 510 - 9]  # what its first eight sectors hold
    erased += ["P1", "LATER"]
    damaged = os.path.join(work, "step9-damaged.mgt")
    tools.disk("format", damaged)
    tools.disk("put", damaged, "R1", "R2", cwd=host)
    tools.disk("rm", damaged, "R2")
    image = bytearray(read_image(damaged))
    third = chain_sectors(image, find(bytes(image), "R1"))[2]
    at = offset(*third)
    image[at + 510], image[at + 511] = 90, 1  # no track of the disk
    with open(damaged, "wb") as f:
        f.write(image)
    rescued = os.path.join(work, "step9-rescued.mgt")
    tools.disk("rescue", damaged, rescued)
    disks = []
    for disk, names in ((undeleted, erased), (rescued, ["R1", "R2"])):
        image_sound(checks, disk, "step 9: %s before the Sam" % os.path.basename(disk))
        copies = disk.replace(".mgt", "-copies.mgt")
        tools.disk("format", copies)
        disks.append((disk, copies, {name: files[name] for name in names}))
    return disks


def step9(checks, tools, sam, work):
    checks.say("step 9: files zeddisk undeleted and rescued, the DOS loads")
    disks = step9_disks(checks, tools, work)
    script = Script()
    script.command(FILLER_COMMAND, 15)
    for disk, copies, files in disks:
        script.swap(2, disk)
        script.swap(1, copies)
        for name, data in files.items():
            script.command('POKE %d,p$: LOAD "d2:%s" CODE %d: SAVE "C%s" CODE %d,%d'
                           % (LOAD_AT + len(data), name, LOAD_AT, name, LOAD_AT,
                              len(data) + TAIL), transfer_seconds(2 * len(data)))
    lines, seconds = sam.run("step9", sam.boot_copy("step9-boot.mgt"), disks[0][0], script)
    if not report_done(checks, "step 9", lines):
        return
    for disk, copies_path, files in disks:
        copies = read_image(copies_path)
        for name, data in files.items():
            e = find(copies, "C" + name)
            if not checks.ok(e is not None, "step 9: the Sam did not load %s from %s"
                             % (name, os.path.basename(disk))):
                continue
            checks.ok(file_data(copies, e) == data + FILLER,
                      "step 9: %s: the Sam's copy of %s is not the file and no more"
                      % (os.path.basename(disk), name))
    checks.say("  loaded: CODE files of %s bytes erased and undeleted, one of 5000 bytes whose last "
               "two sectors a later file took, undeleted shorter, and that file; a file of 33000 bytes "
               "whose chain links outside the disk and an erased one of 3000, rescued"
               % ", ".join(map(str, RECOVERED_SIZES)))
    checks.say("  %.0f s of the Sam's time in %.0f s" % (emulated_seconds(lines), seconds))


def first_difference(a, b):
    for k in range(min(len(a), len(b))):
        if a[k] != b[k]:
            return k
    return min(len(a), len(b)) if len(a) != len(b) else None


def emulated_seconds(lines):
    return float(lines[-1].split()[1])


def run_step(step, tools, sam, work):
    checks = Checks()
    started = time.time()
    try:
        step(checks, tools, sam, work)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        checks.ok(False, "%s: %s" % (step.__name__, error))
    checks.say("  (%.0f s)" % (time.time() - started))
    return checks


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tools = Tools(build)
    sam = Sam(work, HERE)
    if len(sys.argv) > 3:  # the steps named, alone: realsam.py BUILD WORK step7 ...
        results = [run_step(globals()[name], tools, sam, work) for name in sys.argv[3:]]
        for checks in results:
            print("\n".join(checks.lines))
        failed = sum(c.failed for c in results)
        print("realsam: %d passed, %d failed" % (sum(c.passed for c in results), failed))
        return 1 if failed else 0
    # Step 3 copies back files the Sam saved in step 2; steps 1 and 5 run
    # beside, step 1 the longest.
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        first = pool.submit(lambda: [run_step(step, tools, sam, work) for step in (step1, step5)])
        rest = pool.submit(lambda: [run_step(step, tools, sam, work)
                                    for step in (step2, step3, step4, step5_listing_round_trip,
                                                 step6, step7, step8, step9,
                                                 step1_masterdos)])
        beside = first.result()
        after = rest.result()
        results = beside[:1] + after[:4] + beside[1:] + after[4:]
    for checks in results:
        print("\n".join(checks.lines))
    passed = sum(c.passed for c in results)
    failed = sum(c.failed for c in results)
    print("realsam: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
