#!/usr/bin/env python3
"""Runs the reliability checks on a zedcopy binary and prints their figures.

    tests/reliability/run.py PATH-TO-ZEDCOPY
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from crash import Crashes  # noqa: E402
from faults import Faults  # noqa: E402
from harness import Tally, need_strace  # noqa: E402


def main():
    binary = os.path.abspath(sys.argv[1])
    need_strace()
    tally = Tally()
    for name, group in (("faults injected", Faults), ("crash consistency", Crashes)):
        started = time.monotonic()
        group(binary, tally).run()
        print("%s: done in %.1f s" % (name, time.monotonic() - started))
    return 0 if tally.report() else 1


if __name__ == "__main__":
    sys.exit(main())
