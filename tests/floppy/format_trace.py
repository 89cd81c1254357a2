#!/usr/bin/env python3
"""Checks the floppy controller commands of a format on drive 1.

Reads the emulator's trace of writes to the controller's ports (trace event
fdc_ioport_write) and finds, among the command and parameter bytes written to
the data register, the seeks, the format-track commands and the writes. The
format must lay out every track side once, in the order track 0 side 0,
track 0 side 1, track 1 side 0, ..., each as ten 512-byte sectors, and each
track side must be written after it is formatted and before the next one is.

    format_trace.py TRACE-FILE
"""
import re
import sys

DRIVE = 1
DATA_REGISTER = 5
SEEK = 0x0F
FORMAT = 0x4D  # format track, MFM
WRITE_COMMANDS = {0x45, 0xC5}  # write data, MFM, with or without multitrack
SIZE_CODE_512 = 2
SECTORS = 10


def data_bytes(path):
    pattern = re.compile(r"fdc_ioport_write write reg 0x([0-9a-f]+) val 0x([0-9a-f]+)")
    out = []
    with open(path) as trace:
        for line in trace:
            match = pattern.search(line)
            if match and int(match.group(1), 16) == DATA_REGISTER:
                out.append(int(match.group(2), 16))
    return out


def events(data):
    cylinder = None
    found = []
    for i, byte in enumerate(data):
        rest = data[i + 1:i + 9]
        if byte == SEEK and len(rest) >= 2 and rest[0] & 3 == DRIVE:
            cylinder = rest[1]
        elif (byte == FORMAT and len(rest) >= 3 and rest[0] & 3 == DRIVE and
              rest[1] == SIZE_CODE_512 and rest[2] == SECTORS):
            found.append(("format", cylinder, rest[0] >> 2 & 1))
        elif (byte in WRITE_COMMANDS and len(rest) == 8 and rest[0] & 3 == DRIVE and
              rest[4] == SIZE_CODE_512 and rest[5] == SECTORS):
            found.append(("write", rest[1], rest[2]))
    return found


def main():
    found = events(data_bytes(sys.argv[1]))
    formats = [(c, h) for kind, c, h in found if kind == "format"]
    wanted = [(track, head) for track in range(80) for head in range(2)]
    problems = []
    if formats != wanted:
        problems.append(f"{len(formats)} track sides formatted, not in the order "
                        f"track 0 side 0 .. track 79 side 1: {formats[:6]} ...")
    for index, (kind, cylinder, head) in enumerate(found):
        if kind != "format":
            continue
        following = []
        for later in found[index + 1:]:
            if later[0] == "format":
                break
            following.append(later)
        if ("write", cylinder, head) not in following:
            problems.append(f"track {cylinder} side {head} not written after its format")
    for problem in problems[:5]:
        print(problem)
    print(f"{len(formats)} format-track commands on drive {DRIVE}, "
          f"{sum(1 for e in found if e[0] == 'write')} writes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
