// Linux floppy drives as drive 0: what the floppy driver's own commands add
// to a block device that is otherwise read and written like an image.
//
// The driver lays a disk out linearly by its geometry, so it must hold the
// Sam geometry (80 x 2 x 10 x 512) for the image offsets to name the right
// sectors. /dev/fd0u800 holds it by its minor number. The drive's own node
// (/dev/fd0) guesses a geometry from the disk, and a Sam disk looks like a
// 720 KB PC disk to it: there the Sam geometry is set for the disk in the
// drive, as the set-media-type request sets it on a PC, and the driver
// forgets it when the disk is changed. A node of another fixed format is
// left alone, since setting its geometry would redefine that format for
// every user of the system until the driver is reloaded.
//
// floppy_linux.cc speaks to Linux's floppy driver; on other systems
// (floppy_none.cc) every block device is used like an image. The build
// chooses one.
#pragma once

#include <string>

#include "host/host.h"

namespace pc {

enum class BlockDeviceKind {
  kLinear,             // not a floppy drive (a loop device, a USB drive)
  kFloppy,             // a floppy drive that holds the Sam geometry
  kFloppyOtherLayout,  // a floppy drive held to a layout that is not Sam
  kFloppyWithoutDisk,  // a floppy drive with no disk in it
};

// Tells what the block device open on file is, and sets the Sam geometry
// where the drive's own node guessed another. path names the same device.
BlockDeviceKind prepare_block_device(host::Handle file, const std::string& path);

// True when the floppy drive open on file has no disk in it. The driver's
// open does not always say so: it looks for the disk only so often, and an
// open soon after one that found no disk succeeds, its reads then failing
// as a bad sector would.
bool floppy_disk_absent(host::Handle file);

// Formats one track side with the driver's format commands, beginning a
// format first when *formatting is false. Returns the disk status. The
// driver numbers the sectors 1..10 itself and fills them with its own byte.
int format_floppy_track(host::Handle file, int head, int track, bool* formatting);

// Ends a format begun by format_floppy_track (the driver then forgets what
// it had read of the disk) and clears *formatting.
void end_floppy_format(host::Handle file, bool* formatting);

// Makes the reads and writes on file bypass the host's cache, or go through it
// again. Returns false where it cannot be done; the buffer of an uncached
// transfer must be aligned to 4096 bytes.
bool set_uncached(host::Handle file, bool uncached);

}  // namespace pc
