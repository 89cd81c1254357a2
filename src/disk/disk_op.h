// Sector transfer through the BIOS disk service: one raw request, and the
// retrying transfer every filing operation goes through.
#pragma once

#include <cstdint>

// disk_op's commands are the disk service's own function numbers:
// pc::kFunctionRead, pc::kFunctionWrite, pc::kFunctionFormat.
#include "pc/disk_status.h"
#include "pc/machine.h"

// Attempts every caller allows a transfer.
constexpr int kRetries = 4;

// Texts for the statuses disk_op has no message of its own for, by status.
constexpr int kStatusTextCount = 15;
extern const char* const status_text[kStatusTextCount];

// One request of the disk service: no retry, no reset, no message. Returns
// the status (AH) as 0..255.
int disk_request(pc::Machine& machine, int command, int drive, int head,
                 int track, int sector, int count, uint8_t* buffer);

// Transfers count sectors of one track side with up to `retries` attempts.
// Returns only on success; any failure ends the program with exit code 1.
void disk_op(pc::Machine& machine, int command, uint8_t* buffer, int retries,
             int track_code, int sector, int count);
