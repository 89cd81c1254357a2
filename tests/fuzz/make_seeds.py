#!/usr/bin/env python3
"""Writes the fuzzer's seed images: the directory tracks and the first data
tracks of a few small disks, laid out as write mode lays them out."""
import os
import sys

SECTOR = 512


def offset(track_code, sector):
    head, track = (1, track_code - 128) if track_code >= 128 else (0, track_code)
    return ((track * 2 + head) * 10 + sector - 1) * SECTOR


def address(index):
    track = index // 10 + 4
    return (track + 48 if track > 79 else track), index % 10 + 1


def entry_offset(index):
    return offset(index // 20, index % 20 // 2 + 1) + 256 * (index % 2)


def add_file(image, index, name, data, first_index, file_type=0x13):
    count = max(1, -(-(len(data) + 9) // 510))
    indexes = list(range(first_index, first_index + count))
    e = bytearray(256)
    e[0] = file_type
    e[1:11] = name.ljust(10)[:10].encode()
    e[11:13] = count.to_bytes(2, "big")
    for i in indexes:
        e[15 + i // 8] |= 1 << (i % 8)
    size = len(data)
    e[236], e[237], e[238] = 1, 0x00, 0x80
    e[239] = (size >> 14) & 0xFF
    e[240:242] = (size & 0xFFFF).to_bytes(2, "little")
    e[242:245] = b"\xff\xff\xff"
    e[250:253] = b"\xff\xff\xff"
    header = bytes([e[0], e[240], e[241], e[237], e[238], 0, 0, e[239], e[236]])
    e[211:220] = header
    e[220] = 0x20
    e[13], e[14] = address(indexes[0])
    payload = header + data
    for k, i in enumerate(indexes):
        chunk = payload[k * 510:(k + 1) * 510].ljust(510, b"\0")
        link = address(indexes[k + 1]) if k + 1 < len(indexes) else (0, 0)
        at = offset(*address(i))
        image[at:at + SECTOR] = chunk + bytes(link)
    at = entry_offset(index)
    image[at:at + 256] = e


def main(folder):
    os.makedirs(folder, exist_ok=True)
    size = offset(6, 1)  # directory and data tracks 4, 5 of side 0

    disk = bytearray(size)
    add_file(disk, 0, "GAME", bytes(range(256)) * 3, 0)
    add_file(disk, 1, "GAMEOVER", b"x" * 1011, 2)
    add_file(disk, 3, "PLAIN", b"p" * 100, 4)
    disk[entry_offset(2):entry_offset(2) + 11] = b"\0FREE      "
    disk[entry_offset(0) + 210:entry_offset(0) + 220] = b"SEEDDISK  "
    seeds = {"three_files": disk}

    full = bytearray(size)
    for i in range(80):
        add_file(full, i, "F%02d" % i, b"%d" % i, i % 20)
    seeds["no_end_entry"] = full

    msdos = bytearray(size)
    msdos[510:512] = b"\x55\xaa"
    seeds["msdos"] = msdos
    seeds["empty"] = bytearray(offset(4, 1))

    # Chains that loop, stop short of the length or leave the disk, a name
    # with a slash, and counts that overflow the listing's sum.
    damaged = bytearray(size)
    add_file(damaged, 0, "LOOP", b"l" * 1500, 0)
    at = offset(*address(1))
    damaged[at + 510:at + 512] = bytes(address(0))
    add_file(damaged, 1, "HUGE", b"h" * 600, 5)
    damaged[entry_offset(1) + 239:entry_offset(1) + 242] = b"\xff\xff\xff"
    add_file(damaged, 2, "ODD/NAME", b"o" * 700, 7)
    at = offset(*address(7))
    damaged[at + 510:at + 512] = b"\xd0\x0b"
    for i in (0, 1, 2):
        damaged[entry_offset(i) + 11:entry_offset(i) + 13] = b"\x7f\xff"
    seeds["damaged"] = damaged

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
