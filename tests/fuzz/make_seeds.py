#!/usr/bin/env python3
"""Writes the fuzzer's seed images: the directory tracks and the first data
tracks of a few small disks, laid out as write mode lays them out."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from sam_image import Image, entry_offset, map_address, offset, sectors_needed  # noqa: E402


def add_file(image, index, name, data, first_index):
    """A file in consecutive map indexes from first_index on."""
    indexes = list(range(first_index, first_index + sectors_needed(len(data))))
    image.add_file(index, name, data, indexes)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    size = offset(6, 1)  # directory and data tracks 4, 5 of side 0

    disk = Image(bytearray(size))  # the fuzzer fills the rest with zeros
    add_file(disk, 0, "GAME", bytes(range(256)) * 3, 0)
    add_file(disk, 1, "GAMEOVER", b"x" * 1011, 2)
    add_file(disk, 3, "PLAIN", b"p" * 100, 4)
    disk.bytes[entry_offset(2):entry_offset(2) + 11] = b"\0FREE      "
    disk.bytes[entry_offset(0) + 210:entry_offset(0) + 220] = b"SEEDDISK  "
    seeds = {"three_files": disk.bytes}

    full = Image(bytearray(size))
    for i in range(80):
        add_file(full, i, "F%02d" % i, b"%d" % i, i % 20)
    seeds["no_end_entry"] = full.bytes

    msdos = bytearray(size)
    msdos[510:512] = b"\x55\xaa"
    seeds["msdos"] = msdos
    seeds["empty"] = bytearray(offset(4, 1))

    # Chains that loop, stop short of the length or leave the disk, a name
    # with a slash, and counts that overflow the listing's sum.
    damaged = Image(bytearray(size))
    add_file(damaged, 0, "LOOP", b"l" * 1500, 0)
    at = offset(*map_address(1))
    damaged.bytes[at + 510:at + 512] = bytes(map_address(0))
    add_file(damaged, 1, "HUGE", b"h" * 600, 5)
    damaged.bytes[entry_offset(1) + 239:entry_offset(1) + 242] = b"\xff\xff\xff"
    add_file(damaged, 2, "ODD/NAME", b"o" * 700, 7)
    at = offset(*map_address(7))
    damaged.bytes[at + 510:at + 512] = b"\xd0\x0b"
    for i in (0, 1, 2):
        damaged.bytes[entry_offset(i) + 11:entry_offset(i) + 13] = b"\x7f\xff"
    seeds["damaged"] = damaged.bytes

    # Other families: a five-track MasterDOS directory (an added entry on
    # track 4), a subdirectory and a file in it, a ZX file whose data has no
    # header, a CP/M area, a compressed SCREEN$.
    families = bytearray(size)
    add_file(families, 0, "BOOT", b"b" * 400, 0)
    add_file(families, 1, "INSIDE", b"i" * 300, 10, 0x13)
    families[entry_offset(1) + 254] = 3
    add_file(families, 2, "ZXCODE", b"z" * 700, 11, 4)
    at = entry_offset(2)
    families[at + 210:at + 220] = bytes([0, 3, 0xBC, 0x02, 0, 0x80, 0, 0, 0, 0])
    add_file(families, 3, "CPM", b"c" * 900, 13, 8)
    add_file(families, 4, "PACKED", b"s" * 1000, 15, 20)
    families[entry_offset(4) + 220] |= 0x04
    families[entry_offset(4) + 239] = 1
    for erased in range(5, 80):
        families[entry_offset(erased) + 1] = ord("E")
    at = offset(4, 2)  # entry 80: the subdirectory
    families[at:at + 256] = bytes(256)
    families[at] = 21
    families[at + 1:at + 11] = b"GAMES     "
    families[at + 250] = 3
    at = entry_offset(0)
    families[at + 210:at + 220] = b"FAMILIES  "
    families[at + 252:at + 256] = b"\x34\x12\x00\x01"
    seeds["families"] = families

    for name, image in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(image)


main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
