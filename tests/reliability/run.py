#!/usr/bin/env python3
"""Runs the reliability checks on one or more zedcopy binaries (a plain and
a sanitizer build, say) and prints their figures.

    tests/reliability/run.py ZEDCOPY...
"""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import features  # noqa: E402
from checker_cases import CheckerCases  # noqa: E402
from commits import Commits  # noqa: E402
from concurrency import Concurrency  # noqa: E402
from crash import Crashes  # noqa: E402
from faults import Faults  # noqa: E402
from harness import Tally, need_strace  # noqa: E402
from output import Output  # noqa: E402
from races import Races  # noqa: E402
from stops import Stops  # noqa: E402
from unexpected import Unexpected  # noqa: E402

GROUPS = (("the disk checker", CheckerCases), ("faults injected", Faults),
          ("crash consistency", Crashes), ("stopped by signals", Stops),
          ("standard output that cannot be written", Output),
          ("two runs at once", Concurrency),
          ("commits and one run at a time", Commits),
          ("other programs, the file system and crafted files", Unexpected),
          ("races, paths, the host's file system and endless inputs", Races))


def main():
    need_strace()
    tally = Tally()
    for binary in map(os.path.abspath, sys.argv[1:]):
        print("on %s:" % binary)
        built = features.built(binary)
        for name in features.PROBES:
            print("  %s: %s" % (name, "built" if name in built else "not built"))
        for name, group in GROUPS:
            started = time.monotonic()
            group(binary, tally, built).run()
            print(" %s, in %.1f s:" % (name, time.monotonic() - started))
            tally.list_cases()
    return 0 if tally.report() else 1


if __name__ == "__main__":
    sys.exit(main())
