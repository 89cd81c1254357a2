"""The disk checker itself, on disks damaged on purpose: it must name each
fault it looks for, and find nothing on the sound fixture, so that its
verdict on the images the other checks leave means something."""
from checker import check_image, check_sectors
from harness import SECTOR, fixture, map_address, offset


def damaged():
    """(what is wrong, image) pairs, each one fault on the fixture."""
    image, _ = fixture()
    cases = []

    def case(name, change):
        broken = image.copy()
        change(broken)
        cases.append((name, broken))

    def poke(at, *values):
        return lambda b: b.bytes.__setitem__(slice(at, at + len(values)), bytes(values))

    game, big = image.entry_offset(0), image.entry_offset(2)
    game_first = offset(*map_address(0))
    case("a sector count that is not the map's", poke(big + 12, 11))
    case("a length that does not fit", poke(game + 239, 1))
    case("a first sector on a directory track", poke(game + 13, 2, 1))
    case("a link off the map", poke(game_first + 510, *map_address(1)))
    case("a chain that goes on past its last sector",
         poke(offset(*map_address(4)) + 510, *map_address(6)))
    case("a sector claimed twice", lambda b: b.add_file(3, "X", b"x", [1]))
    case("a live entry behind the end", poke(image.entry_offset(30), 0x13, ord("Y")))
    case("a live entry with an empty map", lambda b: b.bytes.__setitem__(
        slice(big + 15, big + 210), bytes(195)))
    return image, cases


class CheckerCases:
    def __init__(self, binary, tally, features):
        self.tally = tally

    def run(self):
        image, cases = damaged()
        self.tally.equal("the disk checker: nothing wrong with the fixture", [],
                         check_image(image.bytes))
        sectors = [bytes(image.bytes[k * SECTOR:(k + 1) * SECTOR]) for k in range(1600)]
        self.tally.equal("the disk checker: the same from 1600 sectors", [],
                         check_sectors(sectors))
        for name, broken in cases:
            problems = check_image(broken.bytes)
            self.tally.check("the disk checker: finds %s" % name, problems, problems)
        self.tally.check("the disk checker: a short image",
                         check_image(image.bytes[:409600]))
