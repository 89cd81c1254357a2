/*
 * Both functions are empty: calling them changes nothing.
 */
#include "disk/format.h"

void format_disk() {}

void restore_disk_params() {}
