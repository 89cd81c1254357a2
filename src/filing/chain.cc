/*
 * Passes the entry and file to the shared chain rules through disk_op_io().
 */
#include "filing/chain.h"

#include "filing/directory.h"

void write_chain(uint8_t* entry, std::FILE* dos_file) {
  rules::write_chain(disk_op_io(), entry, dos_file);
}
