// disk_request's register packing and disk_op's attempts, messages, probe
// and fatal stop, against a scripted disk service.
#include "disk/disk_op.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Calls disk_request and disk_op against FakeBios, which records each request and answers it with
// a scripted status or from its fake disk. A status can be set for one request by its index from
// 0, or through otherwise for the rest. run_disk_op collects the printed text and the exit code,
// and the tests compare these with the recorded registers. The sequence they pin down is the
// attempts first, then for a failed multi-sector read or write a probe one sector at a time, then
// the fatal stop with exit code 1.
struct Outcome {
  std::string out;
  int exit_code;  // -1 when disk_op returned
};

Outcome run_disk_op(FakeBios& bios, int command, int retries, int track_code,
                    int sector, int count) {
  // Ten sectors is the largest count the tests pass. The buffer is shared by all calls and keeps
  // old data, so tests that look at the data or its address use a buffer of their own.
  static uint8_t buffer[10 * 512];
  Outcome outcome;
  outcome.out = capture_stdout(
      [&] { disk_op(bios.machine, command, buffer, retries, track_code, sector, count); },
      &outcome.exit_code);
  return outcome;
}

TEST(DiskRequest, PacksRegisters) {
  FakeBios bios;
  bios.otherwise = 0;
  uint8_t buffer[512];
  // Track 0x2FF: bits 8 and 9 go to CL bits 6 and 7.
  disk_request(bios.machine, 0x102, 0x100, 0x101, 0x2FF, 5, 0x10A, buffer);
  ASSERT_EQ(bios.requests.size(), 1u);
  const pc::Registers& regs = bios.requests[0].regs;
  EXPECT_EQ(regs.ah, 0x02);
  EXPECT_EQ(regs.al, 0x0A);
  EXPECT_EQ(regs.ch, 0xFF);
  // 0x2FF >> 8 is 2, and 2 << 6 is 0x80; the sector number 5 fills the low bits.
  EXPECT_EQ(regs.cl, 0x80 + 5);
  EXPECT_EQ(regs.dh, 0x01);
  EXPECT_EQ(regs.dl, 0x00);
  EXPECT_EQ(regs.buffer, buffer);
}

TEST(DiskRequest, ReturnsTheStatusLeftInAh) {
  FakeBios bios;
  bios.otherwise = 0xCC;
  // 0xCC must come back as 204; a signed byte would turn it negative and fail the comparison.
  EXPECT_EQ(disk_request(bios.machine, 2, 0, 0, 0, 1, 1, nullptr), 0xCC);
}

TEST(DiskOp, SuccessMakesOneRequestAndPrintsNothing) {
  FakeBios bios;
  bios.disk.sector(130, 3)[0] = 0x5A;
  static uint8_t buffer[512];
  std::string out = capture_stdout([&] { disk_op(bios.machine, 2, buffer, 4, 130, 3, 1); });
  EXPECT_EQ(out, "");
  ASSERT_EQ(bios.requests.size(), 1u);
  EXPECT_EQ(bios.requests[0].regs.dh, 1);  // track code 130: head 1, track 2
  EXPECT_EQ(bios.requests[0].regs.ch, 2);
  EXPECT_EQ(buffer[0], 0x5A);
}

TEST(DiskOp, TrackCodeSplit) {
  // From 128 up the head is 1 and 128 is taken off, so 207 is head 1, track 79. -1 lies below 128,
  // so the head is 0, and its low byte gives track 255.
  struct Case {
    int track_code, head, track;
  } cases[] = {{0, 0, 0}, {127, 0, 127}, {128, 1, 0}, {207, 1, 79}, {-1, 0, 255}};
  for (const Case& c : cases) {
    FakeBios bios;
    // Success whatever the address, so that track 255 also ends after one request.
    bios.otherwise = 0;
    run_disk_op(bios, 2, 4, c.track_code, 1, 1);
    ASSERT_EQ(bios.requests.size(), 1u);
    EXPECT_EQ(bios.requests[0].regs.dh, c.head) << c.track_code;
    EXPECT_EQ(bios.requests[0].regs.ch, c.track) << c.track_code;
  }
}

TEST(DiskOp, CorrectedDataWarnsOnceAndSucceeds) {
  FakeBios bios;
  bios.status_for_request = {{0, 0x11}};
  Outcome outcome = run_disk_op(bios, 2, 4, 128, 1, 10);
  // The message shows the track code as passed, 128, and not the head and track split from it.
  EXPECT_EQ(outcome.out, "Warning -- CRC/ECC corrected data error at 128, 1.\n");
  EXPECT_EQ(outcome.exit_code, -1);
  EXPECT_EQ(bios.requests.size(), 1u);
}

TEST(DiskOp, RetriedStatusesPrintAfterEveryAttempt) {
  // 0x01 and 0x05 print no text before " at", so their lines begin with a space. Codes without a
  // text of their own are printed in decimal: 0x12 as 18, 0xAA as 170.
  struct Case {
    int status;
    const char* line;
  } cases[] = {
      {0x10, "Bad CRC/ECC on disk read at 4, 1, retrying\n"},
      {0x40, "Seek failed at 4, 1, retrying\n"},
      {0xCC, "Write failed at 4, 1, retrying\n"},
      {0xFF, "Sense operation failed at 4, 1, retrying\n"},
      {0x01, " at 4, 1, retrying\n"},
      {0x05, " at 4, 1, retrying\n"},
      {0x02, "Address mark not found at 4, 1, retrying\n"},
      {0x04, "Sector not found at 4, 1, retrying\n"},
      {0x09, "Attempt to perform DMA across 64k boundary at 4, 1, retrying\n"},
      {0x0C, "Unsupported track at 4, 1, retrying\n"},
      {0x0E, "Status error at 4, 1, retrying\n"},
      {0x0F, "Error 15 at 4, 1, retrying\n"},
      {0x12, "Error 18 at 4, 1, retrying\n"},
      {0xAA, "Error 170 at 4, 1, retrying\n"},
  };
  for (const Case& c : cases) {
    FakeBios bios;
    bios.otherwise = c.status;
    Outcome outcome = run_disk_op(bios, 2, 4, 4, 1, 1);
    // The retry argument counts all attempts, so 4 means four requests, and even the last one
    // prints "retrying". With a count of one sector no probe follows.
    EXPECT_EQ(outcome.out, repeat(c.line, 4) + "Fatal\n") << c.status;
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(bios.requests.size(), 4u);
  }
}

TEST(DiskOp, FailureOnceThenSuccess) {
  FakeBios bios;
  bios.status_for_request = {{0, 0x10}};
  Outcome outcome = run_disk_op(bios, 2, 4, 7, 2, 1);
  EXPECT_EQ(outcome.out, "Bad CRC/ECC on disk read at 7, 2, retrying\n");
  EXPECT_EQ(outcome.exit_code, -1);
  EXPECT_EQ(bios.requests.size(), 2u);
}

TEST(DiskOp, WriteProtectedStopsAtOnce) {
  FakeBios bios;
  // The first status uses up one attempt and the second ends the run with two still left. The exit
  // code is 1, but "Fatal" is not printed.
  bios.status_for_request = {{0, 0x10}, {1, 0x03}};
  Outcome outcome = run_disk_op(bios, 3, 4, 2, 1, 10);
  EXPECT_EQ(outcome.out,
            "Bad CRC/ECC on disk read at 2, 1, retrying\nDisk is write protected!\n");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(bios.requests.size(), 2u);  // no probe
}

TEST(DiskOp, ControllerFailureAndNoDiskStopAttemptsThenProbe) {
  struct Case {
    int status;
    const char* line;
  } cases[] = {{0x20, "Controller failed\n"}, {0x80, "Is there a disk in drive 0?\n"}};
  for (const Case& c : cases) {
    FakeBios bios;
    // The same status answers the probe as well, so its first request fails and names sector 1.
    bios.otherwise = c.status;
    Outcome outcome = run_disk_op(bios, 2, 4, 0, 1, 10);
    EXPECT_EQ(outcome.out,
              std::string(c.line) + "Disk error accurately at 0, 1.\nFatal\n");
    EXPECT_EQ(outcome.exit_code, 1);
    ASSERT_EQ(bios.requests.size(), 2u);  // one attempt, one probe request
    EXPECT_EQ(bios.requests[1].regs.al, 1);
    EXPECT_EQ(bios.requests[1].regs.cl, 1);
  }
}

TEST(DiskOp, ProbeStepsSectorBySectorAndNamesTheFirstFailure) {
  FakeBios bios;
  for (int i = 0; i < 4; ++i) bios.status_for_request[i] = 0x10;
  // Requests 0 to 3 are the attempts, so the probe of sector n is request 3 + n, and index 7 is
  // sector 4.
  bios.status_for_request[4 + 3] = 0x04;  // the fourth probe request fails
  static uint8_t buffer[10 * 512];
  int exit_code;
  std::string out =
      capture_stdout([&] { disk_op(bios.machine, 2, buffer, 4, 131, 1, 10); }, &exit_code);
  EXPECT_EQ(out, repeat("Bad CRC/ECC on disk read at 131, 1, retrying\n", 4) +
                     "Disk error accurately at 131, 4.\nFatal\n");
  EXPECT_EQ(exit_code, 1);
  ASSERT_EQ(bios.requests.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    const pc::Registers& regs = bios.requests[4 + i].regs;
    EXPECT_EQ(regs.cl, 1 + i);
    EXPECT_EQ(regs.al, 1);
    EXPECT_EQ(regs.dh, 1);
    EXPECT_EQ(regs.ch, 3);
    // Each probe request reads into the sector's own place in the caller's buffer; sector 4 goes
    // to offset 1536.
    EXPECT_EQ(regs.buffer, buffer + 512 * i);
  }
}

TEST(DiskOp, ProbeThatFindsNoFailureNamesOnePastTheLastSector) {
  FakeBios bios;
  for (int i = 0; i < 4; ++i) bios.status_for_request[i] = 0x40;
  Outcome outcome = run_disk_op(bios, 3, 4, 1, 1, 10);
  EXPECT_EQ(outcome.out, repeat("Seek failed at 1, 1, retrying\n", 4) +
                             "Disk error accurately at 1, 11.\nFatal\n");
  // Four failed attempts and ten probe requests that succeed. The sector number has then moved on
  // to 1 + 10 = 11, which is what the message names.
  EXPECT_EQ(bios.requests.size(), 14u);
}

TEST(DiskOp, ZeroRetriesMakesNoAttempt) {
  FakeBios bios;
  // A count of 1 leaves nothing to probe, so no request is made at all; the count of 10 below
  // still runs the probe and ends on 11.
  Outcome single = run_disk_op(bios, 2, 0, 4, 1, 1);
  EXPECT_EQ(single.out, "Fatal\n");
  EXPECT_EQ(single.exit_code, 1);
  EXPECT_TRUE(bios.requests.empty());
  Outcome track = run_disk_op(bios, 2, 0, 4, 1, 10);
  EXPECT_EQ(track.out, "Disk error accurately at 4, 11.\nFatal\n");
  EXPECT_EQ(bios.requests.size(), 10u);  // the probe alone
}

TEST(DiskOp, FailedFormatHasNoProbe) {
  FakeBios bios;
  bios.otherwise = 0x80;
  // The same status and count with command 2 lead to a probe; command 5 goes straight to the fatal
  // stop.
  Outcome outcome = run_disk_op(bios, 5, 4, 200, 0, 10);
  EXPECT_EQ(outcome.out, "Is there a disk in drive 0?\nFatal\n");
  EXPECT_EQ(bios.requests.size(), 1u);
}

}  // namespace
