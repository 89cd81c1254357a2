"""A Sam disk in raw image order, as the test scripts build and read it:
where a sector, a directory entry and a map index lie, and an image with a
writer and a reader of files laid out as write mode lays them out. The
reliability checks, their own disk checker and the fuzzer's seeds share it.
"""

IMAGE_BYTES = 819200
SECTOR = 512
TRACK_BYTES = 10 * SECTOR
DIRECTORY_TRACKS = 4
ENTRIES = 80


SECTORS = 1600
MAP_INDEXES = 1560


def raw_offset(head, track, sector):
    return ((track * 2 + head) * 10 + sector - 1) * SECTOR


def sector_number(track_code, sector):
    """Position 0..1599 of a sector in raw image order."""
    head, track = (1, track_code - 128) if track_code >= 128 else (0, track_code)
    return (track * 2 + head) * 10 + sector - 1


def offset(track_code, sector):
    return sector_number(track_code, sector) * SECTOR


def map_address(index):
    track = index // 10 + 4
    return (track + 48 if track > 79 else track), index % 10 + 1


def map_index(track_code, sector):
    """The map index of a data sector, or None for any other address."""
    if not 1 <= sector <= 10:
        return None
    if 4 <= track_code <= 79:
        return (track_code - 4) * 10 + sector - 1
    if 128 <= track_code <= 207:
        return (track_code - 52) * 10 + sector - 1
    return None


def entry_offset(index):
    """Directory entry 0..79 in directory order."""
    return offset(index // 20, index % 20 // 2 + 1) + 256 * (index % 2)


def in_directory(byte_offset, tracks=DIRECTORY_TRACKS):
    """Whether a byte of the image lies on side 0, tracks 0..3 (or as many
    as a MasterDOS directory takes, where track 4 sector 1 is left to a
    file)."""
    track_side = byte_offset // TRACK_BYTES
    if tracks > DIRECTORY_TRACKS and byte_offset // SECTOR == sector_number(4, 1):
        return False
    return track_side % 2 == 0 and track_side // 2 < tracks


def sectors_needed(length):
    return max(1, -(-(length + 9) // 510))


class Image:
    """A whole disk in raw image order, with a writer and a reader of files
    laid out as write mode lays them out."""

    def __init__(self, data=None):
        self.bytes = bytearray(data if data is not None else IMAGE_BYTES)

    def copy(self):
        return Image(self.bytes)

    def entry_offset(self, index):
        return entry_offset(index)

    def entry(self, index):
        at = self.entry_offset(index)
        return self.bytes[at:at + 256]

    def add_file(self, index, name, data, indexes, file_type=0x13):
        assert len(indexes) >= sectors_needed(len(data))
        e = bytearray(256)
        e[0] = file_type
        e[1:11] = name.encode().ljust(10)[:10]
        e[11:13] = len(indexes).to_bytes(2, "big")
        for i in indexes:
            e[15 + i // 8] |= 1 << (i % 8)
        e[236], e[237], e[238] = 1, 0x00, 0x80
        e[239] = (len(data) >> 14) & 0xFF
        e[240:242] = (len(data) & 0xFFFF).to_bytes(2, "little")
        e[242:245] = b"\xff\xff\xff"
        e[250:253] = b"\xff\xff\xff"
        header = bytes([e[0], e[240], e[241], e[237], e[238], 0, 0, e[239], e[236]])
        e[211:220] = header
        e[220] = 0x20
        e[13], e[14] = map_address(indexes[0])
        at = self.entry_offset(index)
        self.bytes[at:at + 256] = e
        rest = data
        for k, i in enumerate(indexes):
            sector = bytearray(SECTOR)
            start = 9 if k == 0 else 0
            if k == 0:
                sector[0:9] = header
            chunk, rest = rest[:510 - start], rest[510 - start:]
            sector[start:start + len(chunk)] = chunk
            if k + 1 < len(indexes):
                sector[510], sector[511] = map_address(indexes[k + 1])
            at = offset(*map_address(i))
            self.bytes[at:at + SECTOR] = sector

    def erase(self, index):
        self.bytes[self.entry_offset(index)] = 0

    def directory(self):
        return b"".join(bytes(self.bytes[offset(t, 1):offset(t, 1) + TRACK_BYTES])
                        for t in range(DIRECTORY_TRACKS))

    def live_entries(self):
        """(index, entry) of every live entry before the end of the directory."""
        found = []
        for index in range(ENTRIES):
            e = self.entry(index)
            if e[0] == 0 and e[1] == 0:
                break
            if e[0] != 0:
                found.append((index, e))
        return found

    def files(self):
        """Name (trailing spaces dropped) -> data of every live file."""
        return {bytes(e[1:11]).decode("latin-1").rstrip(" "): self.chain_data(e)
                for _, e in self.live_entries()}

    def chain_data(self, e):
        length = e[239] << 14 | e[240] | e[241] << 8
        data = bytearray()
        track_code, sector, first = e[13], e[14], True
        for _ in range(1600):
            if len(data) >= length or not 1 <= sector <= 10:
                break
            at = offset(track_code, sector)
            block = self.bytes[at:at + SECTOR]
            start = 9 if first else 0
            data += block[start:start + min(length - len(data), 510 - start)]
            track_code, sector, first = block[510], block[511], False
        return bytes(data)

    def used_indexes(self):
        used = set()
        for _, e in self.live_entries():
            used |= {i for i in range(1560) if e[15 + i // 8] >> (i % 8) & 1}
        return used

    def free_indexes(self, count):
        """The map indexes write mode takes for a new file of `count` sectors."""
        used = self.used_indexes()
        return [i for i in range(1560) if i not in used][:count]
