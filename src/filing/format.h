#pragma once

// Lays out all 160 track sides in the Sam geometry.
void format_disk();

// Puts the diskette parameter table of the platform back and resets drive 0.
void restore_disk_params();
// The same, at the end of a run, once a format has changed the table.
void restore_disk_params_at_exit();
