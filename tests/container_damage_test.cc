// Damaged containers and hostile bytes: what is damaged is named, what can
// still be read is there, and nothing reads or writes out of bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "container_fixture.h"
#include "helpers.h"
#include "pc/disk_status.h"
#include "pc/storage/container.h"

using storage::Container;

namespace {

// Takes its bytes by value, so the image passed in stays whole for the next case. A length above
// the size would append zeros instead of cutting.
Bytes cut(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

// Overwrites bytes without changing the length. Nothing checks the range: at plus the bytes put
// must stay within the buffer.
Bytes with(Bytes bytes, size_t at, std::initializer_list<uint8_t> put) {
  std::copy(put.begin(), put.end(), bytes.begin() + at);
  return bytes;
}

constexpr size_t kBlock = 0x1500;  // a Sam track block: 256 + 10 x 512
// Blocks follow the 256-byte disc information block with the two sides of a track next to each
// other: track 12 side 1 is block 25, at 256 + 25 x 5376 = 134656. This holds only while every
// block before it has the full kBlock size.
size_t block_at(int track, int head) { return 256 + (track * 2 + head) * kBlock; }

// Sectors read with 00h holding the disk's own data.
int readable(const Container& container, const DiskImage& disk) {
  int count = 0;
  DiskImage& d = const_cast<DiskImage&>(disk);
  for (int head = 0; head < 2; ++head)
    for (int track = 0; track < 80; ++track)
      for (int r = 1; r <= 10; ++r) {
        // A good status is not enough: the bytes must match as well, so a sector found at a wrong
        // offset does not count. The disk numbers side 1 from 128 up, which makes track 79 side 1
        // track 207.
        uint8_t data[512];
        if (container.read_sector(head, track, r, data) == pc::kStatusOk &&
            std::memcmp(data, d.sector(head * 128 + track, r), 512) == 0) {
          ++count;
        }
      }
  return count;
}

TEST(ContainerDamageTest, EachDamageIsNamedAndTheRestReadable) {
  DiskImage disk = numbered_disk();
  Bytes edsk = to_extended_dsk(disk);
  Bytes standard = to_standard_dsk(disk);
  Bytes sad = to_sad(disk);
  Bytes raw_gz = gzip(disk.bytes);
  Bytes trailing = raw_gz;
  trailing.push_back(0);
  Bytes huge(16 << 20, 0);
  huge.push_back(0);
  // Each header edit just oversteps a limit. 103 tracks of 2 sides need 206 table bytes from 0x34,
  // ending at 258 of 256. Thirty sector entries of 8 bytes from 0x18 end at 264 of 256. A last
  // sector of 0x300 bytes makes 9 x 512 + 768 = 5376 where the block has room for 5120. A table
  // entry of 0x14 gives 5120 bytes, header included, which leaves room for 9 whole sectors.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* damage;
    // Out of 1600. The cut 1000 bytes into track 12 side 1 leaves 25 whole blocks, 250 sectors,
    // and 744 bytes of data, which hold one more: 251. Losing one whole block gives 1590.
    int readable;
  } cases[] = {
      {"Extended DSK cut in track 12 side 1", cut(edsk, block_at(12, 1) + 1000),
       "Extended DSK, track 12 side 1 runs past the end of the file", 251},
      {"Extended DSK cut in its disc information block", cut(edsk, 255),
       "Extended DSK, the disc information block runs past the end of the file", 0},
      {"Extended DSK of 103 tracks of 2 sides", with(edsk, 0x30, {103}),
       "Extended DSK, the track-size table does not fit the disc information block", 1600},
      {"Extended DSK track 5 side 0 not a track block", with(edsk, block_at(5, 0), {'X'}),
       "Extended DSK, track 5 side 0 has no track information block", 1590},
      {"Extended DSK sector data past its block", with(edsk, block_at(2, 1) + 0x18 + 9 * 8 + 6, {0, 3}),
       "Extended DSK, track 2 side 1 holds more sector data than its track block", 1599},
      {"Extended DSK of 30 sectors a track", with(edsk, block_at(0, 0) + 0x15, {30}),
       "Extended DSK, track 0 side 0 lists more sectors than its track information block holds",
       1590},
      // and every block after it is out of place
      {"Extended DSK table naming too little", with(edsk, 0x34, {0x14}),
       "Extended DSK, track 0 side 0 holds more sector data than its track block", 9},
      {"standard DSK cut by a byte", cut(standard, standard.size() - 1),
       "standard DSK, track 79 side 1 runs past the end of the file", 1599},
      {"standard DSK cut in its disc information block", cut(standard, 100),
       "standard DSK, the disc information block runs past the end of the file", 0},
      {"standard DSK of size code 9", with(standard, block_at(0, 0) + 0x14, {9}),
       "standard DSK, track 0 side 0 holds more sector data than its track block", 1590},
      {"standard DSK of 255 tracks of 255 sides in 256 bytes",
       with(cut(standard, 256), 0x30, {255, 255}),
       "standard DSK, track 0 side 0 runs past the end of the file", 0},
      {"SAD cut by a byte", cut(sad, sad.size() - 1),
       "SAD, the header names more data than the file holds", 1599},
      {"SAD cut in its header", cut(sad, 20), "SAD, the header names more data than the file holds",
       0},
      {"gzip whose check value is wrong", with(raw_gz, raw_gz.size() - 8, {0}),
       "gzip, the compressed data does not check", 1600},
      {"gzip cut in half", cut(raw_gz, raw_gz.size() / 2), "gzip, the compressed data does not check",
       799},
      {"gzip and then something else", trailing,
       "gzip, bytes that are not gzip follow the compressed data", 1600},
      {"gzip of more than 16 MiB", storage::gzip_bytes(huge),
       "gzip, the disk image is larger than 16 MiB", 0},
      {"gzip around a cut Extended DSK", gzip(cut(edsk, block_at(79, 1))),
       "Extended DSK, track 79 side 1 runs past the end of the file", 1590},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage::Decoded decoded = storage::decode_container(c.bytes);
    // Even a file with no readable sector must give a container, since readable() dereferences it.
    ASSERT_NE(decoded.container, nullptr);
    EXPECT_EQ(decoded.damage, c.damage);
    EXPECT_EQ(readable(*decoded.container, disk), c.readable);
  }
}

// A format that would grow a disk of many sides past what a table of track
// sides holds (and a tiny file into gigabytes) cannot be held.
TEST(ContainerDamageTest, FormatDoesNotGrowAHostileGeometry) {
  // Only the disc information block is kept from this image; the geometry and the blocks are put
  // in by hand.
  Bytes sides = to_standard_dsk(DiskImage());
  sides.resize(256);
  sides[0x30] = 1, sides[0x31] = 255;  // 1 track of 255 sides
  // The track size, low byte first: 0x1500, the size of each block added below.
  sides[0x32] = 0x00, sides[0x33] = 0x15;
  for (int side = 0; side < 255; ++side) {
    Bytes block(0x1500, 0);
    // The rest of the block is zero, so it lists no sectors.
    std::memcpy(block.data(), "Track-Info\r\n", 12);
    sides.insert(sides.end(), block.begin(), block.end());
  }
  storage::Decoded decoded = storage::decode_container(sides);
  // The geometry is odd but well formed, so the refusal below is not due to damage.
  ASSERT_EQ(decoded.damage, "");
  Bytes fields;
  // Four bytes a sector: track, head, sector number and size code, where 2 means 512 bytes.
  // Reaching track 79 would take 80 x 255 = 20400 track sides.
  for (int r = 1; r <= 10; ++r) fields.insert(fields.end(), {79, 1, uint8_t(r), 2});
  EXPECT_EQ(decoded.container->format_track(1, 79, fields.data(), 10, 2, 0x4E, 0xE5),
            pc::kStatusUnsupportedTrack);
  // A refused format must leave no trace: the container encodes to the very bytes it came from.
  EXPECT_EQ(decoded.container->encode(), sides);
}

// Reads, writes, formats and encodes whatever a hostile file decodes to;
// the sanitizers catch a step out of bounds.
void exercise(const Bytes& bytes) {
  storage::Decoded decoded = storage::decode_container(bytes);
  if (decoded.container == nullptr) return;
  Container& container = *decoded.container;
  uint8_t data[512] = {};
  for (int head = 0; head < 2; ++head)
    for (int track = 0; track < 80; ++track)
      for (int r = 1; r <= 10; ++r) {
        int status = container.read_sector(head, track, r, data);
        // Good, address mark not found, sector not found and bad CRC are the only results a read
        // may give, whatever the headers say.
        EXPECT_TRUE(status == 0 || status == 2 || status == 4 || status == 0x10) << status;
        // Writes back what the buffer holds on every seventh track, so that later reads meet a
        // changed container. The result is ignored because a refusal is as acceptable as a write.
        if (track % 7 == 0) container.write_sector(head, track, r, data);
      }
  Bytes fields;
  for (int r = 1; r <= 10; ++r) fields.insert(fields.end(), {3, 1, uint8_t(r), 2});
  container.format_track(1, 3, fields.data(), 10, 2, 0x4E, 0xE5);
  container.read_sector(1, 3, 1, data);
  // Comes last so that it has to encode the container as the writes and the format left it.
  container.encode();
}

TEST(ContainerDamageTest, CutShortAtEveryBoundary) {
  DiskImage disk = numbered_disk();
  std::vector<DskTrack> list;
  for (int i = 0; i < 160; ++i) list.push_back(sam_track(disk, i % 2, i / 2));
  // Three copies of 512 bytes, which makes this block longer than the others.
  list[1].sectors[0].data.resize(1536);  // a weak sector in track 0 side 1
  list[2].formatted = false;
  Bytes edsk = extended_dsk(80, 2, list);
  Bytes forms[] = {edsk, to_standard_dsk(disk), to_sad(disk), gzip(edsk),
                   storage::gzip_bytes(to_sad(disk))};
  size_t block1 = 256 + kBlock;  // track 0 side 1
  // Lengths on either side of a field's end: 17 and 18 for the SAD signature, 21 and 22 for its
  // header, 33 and 34 for the Extended DSK signature, 0x34 for the start of the track-size table.
  // The last one stops a byte short of the weak sector's third copy.
  std::vector<size_t> lengths = {0, 1, 2, 8, 10, 17, 18, 21, 22, 33, 34, 0x30, 0x31, 0x33,
                                 0x34, 0x35, 255, 256, 257, 256 + 0x15, 256 + 0x18, 511,
                                 512, 534, block1 - 1, block1, block1 + 0x18,
                                 block1 + 256 + 512, block1 + 256 + 1535};
  for (const Bytes& form : forms) {
    storage::Decoded whole = storage::decode_container(form);
    ASSERT_EQ(whole.damage, "");
    for (size_t length : lengths) {
      // The gzip forms may be shorter than some of these lengths, and cut() would then pad instead
      // of cutting.
      if (length >= form.size()) continue;
      SCOPED_TRACE(testing::Message() << "cut to " << length << " of " << form.size());
      Bytes bytes = cut(form, length);
      exercise(bytes);
      // Still recognised as that container, it is damaged.
      storage::Decoded part = storage::decode_container(bytes);
      // A very short piece may be taken for another kind or for none, and then no damage is asked
      // for.
      if (part.gzip || (part.container != nullptr &&
                        part.container->kind() == whole.container->kind())) {
        EXPECT_NE(part.damage, "");
      }
    }
    exercise(cut(form, form.size() - 1));
  }
}

// Random bytes in the headers of small containers.
TEST(ContainerDamageTest, HostileHeaders) {
  DiskImage disk = numbered_disk();
  std::vector<DskTrack> list;
  for (int i = 0; i < 6; ++i) list.push_back(sam_track(disk, i % 2, i / 2));
  list[3].sectors[5].data.resize(1024);
  Bytes standard = to_standard_dsk(disk);
  // Six blocks are 3 tracks of 2 sides, so the track count is lowered to match.
  standard.resize(256 + 6 * kBlock);
  standard[0x30] = 3;
  Bytes sad = bytes_of("Aley's disk backup");
  // 2 sides, 3 tracks, 10 sectors and a sector size in units of 64 bytes: 8 x 64 = 512.
  sad.insert(sad.end(), {2, 3, 10, 8});
  sad.resize(22 + 6 * 5120, 0x42);
  Bytes forms[] = {extended_dsk(3, 2, list), standard, sad};
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  uint32_t random = 12345;
  // The multiplication wraps at 32 bits by design; the shift drops the low bits, which repeat
  // soonest in such a generator.
  auto next = [&random] { return random = random * 1103515245 + 12345, random >> 8; };
  for (const Bytes& form : forms) {
    for (int round = 0; round < 300; ++round) {
      Bytes bytes = form;
      for (int change = next() % 8 + 1; change > 0; --change) {
        size_t at = next() % 4 == 0 ? next() % bytes.size() : next() % 600;
        // Positions from 256 up are folded into the first 256 bytes of the second track block: 300
        // becomes 5632 + 44 = 5676. Changes so land in headers of the DSK forms rather than in
        // sector data.
        bytes[at < 256 ? at : 256 + kBlock + at % 256] = static_cast<uint8_t>(next());
      }
      exercise(bytes);
    }
  }
}

}  // namespace
