#pragma once

namespace pc {

// Ends the program through the standard exit path: standard output is
// written out and every exit handler runs (the drive is made durable, and
// formatting puts the diskette parameters back). Kept alone in its own
// file so that an in-process harness can link its own version.
[[noreturn]] void end_program(int exit_code);

}  // namespace pc
