"""A disk checker of its own, independent of the program: what must hold of
every disk a run leaves, however it ended.

- every live entry's chain (but a MasterDOS subdirectory's: it has none) starts at its first sector, runs through data
  sectors only (never a directory track), visits exactly the sectors its
  map names, in the order of their map indexes, as many as its sector
  count, ends with the link (0, 0), and holds the file's length;
- no data sector is claimed by two live entries;
- no live entry lies behind the end of the directory, where scans never
  look (a later write would hand its sectors to another file).

check_image takes raw image bytes; check_sectors takes the 1600 sectors of
a disk in raw image order (track 0 side 0 sectors 1..10, track 0 side 1,
track 1 side 0, ...), so that a container decoded by test code can be
checked too. Both return a list of problems as text, empty for a sound disk.
"""

from sam_image import ENTRIES, MAP_INDEXES, SECTOR, SECTORS, map_address, map_index, sector_number


# A MasterDOS subdirectory's entry: no data of its own, no map, no chain.
MASTERDOS_DIR = 21


def entry(sectors, index):
    track_code, sector = index // 20, index % 20 // 2 + 1
    at = 256 * (index % 2)
    return sectors[sector_number(track_code, sector)][at:at + 256]


def entry_name(e):
    return bytes(e[1:11]).decode("latin-1").rstrip(" ")


def sector_map(e):
    return [i for i in range(MAP_INDEXES) if e[15 + i // 8] >> (i % 8) & 1]


def chain_problems(sectors, e):
    """What is wrong with one live entry's chain, as text."""
    label = "entry %r" % entry_name(e)
    problems = []
    indexes = sector_map(e)
    count = e[11] << 8 | e[12]
    length = e[239] << 14 | e[240] | e[241] << 8
    if count != len(indexes):
        problems.append("%s: sector count %d, but its map names %d sectors"
                        % (label, count, len(indexes)))
    if not indexes:
        return problems + ["%s: its map names no sector" % label]
    if length + 9 > 510 * len(indexes):
        problems.append("%s: length %d does not fit in its %d sectors"
                        % (label, length, len(indexes)))
    link = (e[13], e[14])
    for k, expected in enumerate(indexes):
        index = map_index(*link)
        if index is None:
            return problems + ["%s: chain sector %d at %d, %d is not a data sector"
                               % ((label, k + 1) + link)]
        if index != expected:
            return problems + ["%s: chain sector %d at %d, %d, but its map names %d, %d next"
                               % ((label, k + 1) + link + map_address(expected))]
        block = sectors[sector_number(*link)]
        link = (block[510], block[511])
    if link != (0, 0):
        problems.append("%s: the chain goes on past its %d sectors, to %d, %d"
                        % ((label, len(indexes)) + link))
    return problems


def check_sectors(sectors):
    if len(sectors) != SECTORS or any(len(s) != SECTOR for s in sectors):
        return ["not a whole disk: %d sectors" % len(sectors)]
    problems = []
    owner = {}
    end = None
    for index in range(ENTRIES):
        e = entry(sectors, index)
        if end is not None:
            if e[0] != 0:
                problems.append("entry %d %r is live behind the end of the directory "
                                "(entry %d)" % (index, entry_name(e), end))
            continue
        if e[0] == 0 and e[1] == 0:
            end = index
            continue
        if e[0] == 0:
            continue
        if e[0] & 0x1F == MASTERDOS_DIR:
            continue
        problems += chain_problems(sectors, e)
        for i in sector_map(e):
            if i in owner:
                problems.append("sector %d, %d claimed by %r and %r"
                                % (map_address(i) + (owner[i], entry_name(e))))
            else:
                owner[i] = entry_name(e)
    return problems


def check_image(data):
    """A raw image: 819200 bytes (bytes past them are kept and never read)."""
    if len(data) < SECTORS * SECTOR:
        return ["short image: %d bytes" % len(data)]
    return check_sectors([bytes(data[k * SECTOR:(k + 1) * SECTOR]) for k in range(SECTORS)])
