"""The checks' own writers and reader of disk image containers, kept apart
from the program's: a raw Sam disk (819200 bytes, the order of sam_image.py)
turned into a SAD, an Extended or standard DSK, or gzip around any of them,
and any of those read back into a raw disk.

SAD: a 22-byte header (signature, sides, tracks, sectors per track, sector
size / 64), then every sector of side 0 (tracks in order, sectors 1..S of
each), then side 1.

DSK: a 256-byte disc information block, then one track block per track
side in the order track 0 side 0, track 0 side 1, track 1 side 0 ... Each
block is a 256-byte track information block (sector list from 18h, eight
bytes a sector: C, H, R, N, status 1, status 2, stored length) and then the
sectors' data in the list's order. An Extended DSK gives each block's
length / 256 in a table from 34h, a standard one a single length at 32h.
"""
import gzip

from sam_image import IMAGE_BYTES, SECTOR, raw_offset

TRACKS, HEADS, SECTORS = 80, 2, 10
SAD_SIGNATURE = b"Aley's disk backup"
EXTENDED_SIGNATURE = b"EXTENDED CPC DSK File\r\nDisk-Info\r\n"
STANDARD_SIGNATURE = b"MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
TRACK_SIGNATURE = b"Track-Info\r\n"
# The order the sectors lie in each track of the DSKs written here: not
# 1..10, so that a reader that ignores the IDs gets the data wrong.
INTERLEAVE = [1, 6, 2, 7, 3, 8, 4, 9, 5, 10]


def raw_sector(raw, head, track, sector):
    at = raw_offset(head, track, sector)
    return bytes(raw[at:at + SECTOR])


def to_sad(raw):
    out = bytearray(SAD_SIGNATURE + bytes([HEADS, TRACKS, SECTORS, SECTOR // 64]))
    for head in range(HEADS):
        for track in range(TRACKS):
            for sector in range(1, SECTORS + 1):
                out += raw_sector(raw, head, track, sector)
    return bytes(out)


def dsk_track_block(raw, head, track):
    info = bytearray(256)
    info[0:12] = TRACK_SIGNATURE
    info[0x10], info[0x11] = track, head
    info[0x14], info[0x15], info[0x16], info[0x17] = 2, SECTORS, 0x4E, 0xE5
    data = bytearray()
    for k, sector in enumerate(INTERLEAVE):
        at = 0x18 + 8 * k
        info[at:at + 4] = bytes([track, head, sector, 2])
        info[at + 6:at + 8] = SECTOR.to_bytes(2, "little")
        data += raw_sector(raw, head, track, sector)
    return bytes(info + data)


def to_dsk(raw, extended=True):
    block_length = 256 + SECTORS * SECTOR
    info = bytearray(256)
    info[0:34] = EXTENDED_SIGNATURE if extended else STANDARD_SIGNATURE
    info[0x22:0x30] = b"checks' own   "
    info[0x30], info[0x31] = TRACKS, HEADS
    if extended:
        for k in range(TRACKS * HEADS):
            info[0x34 + k] = block_length // 256
    else:
        info[0x32:0x34] = block_length.to_bytes(2, "little")
    blocks = [dsk_track_block(raw, head, track)
              for track in range(TRACKS) for head in range(HEADS)]
    return bytes(info) + b"".join(blocks)


def to_gzip(data):
    return gzip.compress(data, mtime=0)


class NotADisk(Exception):
    pass


def decode(data):
    """(kind, raw disk bytes, sectors missing) of a container's bytes; a
    sector that is missing reads as zeros. Raises NotADisk on bytes that do
    not hold what they say."""
    data = bytes(data)
    if data[:2] == b"\x1f\x8b":
        try:
            inner = gzip.decompress(data)
        except (OSError, EOFError) as error:
            raise NotADisk("gzip: %s" % error)
        kind, raw, missing = decode(inner)
        return "gzip " + kind, raw, missing
    if data.startswith(EXTENDED_SIGNATURE):
        return ("Extended DSK",) + decode_dsk(data, extended=True)
    if data.startswith(STANDARD_SIGNATURE[:8]):
        return ("standard DSK",) + decode_dsk(data, extended=False)
    if data.startswith(SAD_SIGNATURE):
        return ("SAD",) + decode_sad(data)
    if len(data) < IMAGE_BYTES:
        raise NotADisk("raw image of %d bytes" % len(data))
    return "raw", bytearray(data[:IMAGE_BYTES]), 0


def decode_sad(data):
    if len(data) < 22:
        raise NotADisk("SAD header cut short")
    sides, tracks, sectors, size = data[18], data[19], data[20], data[21] * 64
    if 22 + sides * tracks * sectors * size > len(data):
        raise NotADisk("SAD shorter than its header says")
    raw, missing = bytearray(IMAGE_BYTES), 0
    for head in range(HEADS):
        for track in range(TRACKS):
            for sector in range(1, SECTORS + 1):
                if head >= sides or track >= tracks or sector > sectors or size != SECTOR:
                    missing += 1
                    continue
                at = 22 + ((head * tracks + track) * sectors + sector - 1) * size
                to = raw_offset(head, track, sector)
                raw[to:to + SECTOR] = data[at:at + SECTOR]
    return raw, missing


def decode_dsk(data, extended):
    if len(data) < 256:
        raise NotADisk("DSK disc information block cut short")
    tracks, sides = data[0x30], data[0x31]
    raw, found = bytearray(IMAGE_BYTES), set()
    at = 256
    for index in range(tracks * sides):
        track, head = index // sides, index % sides
        length = data[0x34 + index] * 256 if extended else int.from_bytes(data[0x32:0x34], "little")
        if length == 0:
            continue
        block = data[at:at + length]
        at += length
        if len(block) < length or not block.startswith(TRACK_SIGNATURE):
            raise NotADisk("DSK track %d side %d damaged" % (track, head))
        place = 256
        for k in range(block[0x15]):
            c, h, r, n, _, _, low, high = block[0x18 + 8 * k:0x20 + 8 * k]
            stored = low | high << 8 if extended else 128 << block[0x14]
            sam = (c, h, n) == (track, head, 2) and 1 <= r <= SECTORS and \
                track < TRACKS and head < HEADS and stored >= SECTOR
            if sam and place + SECTOR <= len(block):
                to = raw_offset(head, track, r)
                raw[to:to + SECTOR] = block[place:place + SECTOR]
                found.add((head, track, r))
            place += stored
    return raw, TRACKS * HEADS * SECTORS - len(found)


def encode(kind, raw):
    """A raw disk in one of the containers: "sad", "edsk", "dsk", "raw",
    each with an optional "+gz"."""
    base, _, packed = kind.partition("+")
    data = {"sad": to_sad, "edsk": to_dsk, "raw": bytes,
            "dsk": lambda r: to_dsk(r, extended=False)}[base](raw)
    return to_gzip(data) if packed == "gz" else data
