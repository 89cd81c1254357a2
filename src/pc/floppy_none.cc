// A system without a floppy driver that this program knows: every block
// device is read and written like an image.
#include "pc/disk_status.h"
#include "pc/floppy.h"

namespace pc {

BlockDeviceKind prepare_block_device(host::Handle, const std::string&) {
  return BlockDeviceKind::kLinear;
}

bool floppy_disk_absent(host::Handle) { return false; }

int format_floppy_track(host::Handle, int, int, bool*) { return kStatusBadCommand; }

void end_floppy_format(host::Handle, bool* formatting) { *formatting = false; }

bool set_uncached(host::Handle, bool) { return false; }

}  // namespace pc
