// Extended and standard DSK: the layouts as literal bytes, the sector
// statuses, weak sectors, formats that re-lay the track blocks, and
// everything a run does not touch kept byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "container_fixture.h"
#include "helpers.h"
#include "pc/disk_status.h"
#include "pc/storage/container.h"

using storage::Container;
using storage::ContainerKind;

namespace {

std::vector<DskTrack> sam_tracks(const DiskImage& image) {
  std::vector<DskTrack> list;
  for (int i = 0; i < 160; ++i) list.push_back(sam_track(image, i % 2, i / 2));
  return list;
}

std::unique_ptr<Container> decode(const Bytes& bytes, const std::string& damage = "") {
  storage::Decoded decoded = storage::decode_container(bytes);
  EXPECT_EQ(decoded.damage, damage);
  return std::move(decoded.container);
}

Bytes fields(int head, int track, std::vector<int> order) {
  Bytes out;
  for (int r : order) out.insert(out.end(), {uint8_t(track), uint8_t(head), uint8_t(r), 2});
  return out;
}

const std::vector<int> kInterleaved = {1, 6, 2, 7, 3, 8, 4, 9, 5, 10};

DskTrack filled_track(int head, int track, const std::vector<int>& order, uint8_t fill,
                      uint8_t gap) {
  DskTrack t;
  t.gap = gap;
  t.filler = fill;
  for (int r : order) {
    t.sectors.push_back({uint8_t(track), uint8_t(head), uint8_t(r), 2, 0, 0, Bytes(512, fill)});
  }
  return t;
}

TEST(DskTest, BlankExtendedDskAndItsFirstFormat) {
  const uint8_t disc_info[0x34] = {
      'E', 'X', 'T', 'E', 'N', 'D', 'E', 'D', ' ', 'C', 'P', 'C', ' ', 'D', 'S', 'K', ' ',
      'F', 'i', 'l', 'e', '\r', '\n', 'D', 'i', 's', 'k', '-', 'I', 'n', 'f', 'o', '\r',
      '\n',                                               // signature
      'z', 'e', 'd', 'c', 'o', 'p', 'y', 0, 0, 0, 0, 0, 0, 0,  // creator
      80,                                                 // tracks
      2,                                                  // sides
      0, 0,                                               // unused
  };  // then one byte per track side, block length / 256: 0, never formatted
  auto dsk = storage::make_blank_container(ContainerKind::kExtendedDsk);
  Bytes expected(disc_info, disc_info + sizeof disc_info);
  expected.resize(256, 0);
  EXPECT_EQ(dsk->encode(), expected);
  uint8_t data[512];
  EXPECT_EQ(dsk->read_sector(0, 0, 1, data), pc::kStatusSectorNotFound);
  EXPECT_EQ(dsk->write_sector(0, 0, 1, data), pc::kStatusSectorNotFound);

  Bytes f = fields(1, 0, kInterleaved);
  ASSERT_EQ(dsk->format_track(1, 0, f.data(), 10, 2, 0x2A, 0xE5), pc::kStatusOk);
  const uint8_t track_info[0x18 + 16] = {
      'T', 'r', 'a', 'c', 'k', '-', 'I', 'n', 'f', 'o', '\r', '\n',  // signature
      0, 0, 0, 0,                                                      // unused
      0,                                                               // track
      1,                                                               // side
      0, 0,                                                            // unused
      2,                                                               // size code
      10,                                                              // sectors
      0x2A,                                                            // gap 3
      0xE5,                                                            // filler
      0, 1, 1, 2, 0, 0, 0x00, 0x02,  // C H R N, status 1 and 2, stored length
      0, 1, 6, 2, 0, 0, 0x00, 0x02,  // ... in the order of the address fields
  };
  expected[0x35] = 0x15;  // track 0 side 1: 256 + 10 x 512
  expected.insert(expected.end(), track_info, track_info + sizeof track_info);
  for (int i = 2; i < 10; ++i) {
    expected.insert(expected.end(), {0, 1, uint8_t(kInterleaved[i]), 2, 0, 0, 0, 2});
  }
  expected.resize(256 + 256, 0);
  expected.resize(256 + 0x1500, 0xE5);
  EXPECT_EQ(dsk->encode(), expected);
  EXPECT_EQ(dsk->read_sector(1, 0, 10, data), pc::kStatusOk);
  EXPECT_EQ(data[511], 0xE5);
}

TEST(DskTest, AFormattedBlankDiskIsTheFixturesDisk) {
  for (ContainerKind kind : {ContainerKind::kExtendedDsk, ContainerKind::kStandardDsk}) {
    auto dsk = storage::make_blank_container(kind);
    for (int track = 0; track < 80; ++track)
      for (int head = 0; head < 2; ++head) {
        Bytes f = fields(head, track, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        ASSERT_EQ(dsk->format_track(head, track, f.data(), 10, 2, 0x4E, 0xE5), pc::kStatusOk);
      }
    DiskImage formatted;
    std::fill(formatted.bytes.begin(), formatted.bytes.end(), 0xE5);
    Bytes expected = kind == ContainerKind::kExtendedDsk ? to_extended_dsk(formatted)
                                                         : to_standard_dsk(formatted);
    std::memcpy(&expected[0x22], "zedcopy\0\0\0\0\0\0\0", 14);  // the creator
    EXPECT_EQ(dsk->encode(), expected);
  }
}

// A blank standard DSK holds a track information block listing no sectors
// for each track never formatted.
TEST(DskTest, BlankStandardDsk) {
  auto dsk = storage::make_blank_container(ContainerKind::kStandardDsk);
  Bytes file = dsk->encode();
  ASSERT_EQ(file.size(), 256u + 160 * 0x1500);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 34),
            "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  EXPECT_EQ(file[0x30], 80);
  EXPECT_EQ(file[0x31], 2);
  EXPECT_EQ(file[0x32] | file[0x33] << 8, 0x1500);
  EXPECT_EQ(std::string(file.begin() + 256, file.begin() + 256 + 12), "Track-Info\r\n");
  EXPECT_EQ(file[256 + 0x15], 0);  // sectors
  auto again = decode(file);
  uint8_t data[512];
  EXPECT_EQ(again->read_sector(1, 79, 10, data), pc::kStatusSectorNotFound);
}

TEST(DskTest, SectorStatuses) {
  struct Case {
    uint8_t status1, status2;
    int read;
    bool data;             // the read copies the data
    uint8_t after1, after2;  // the statuses after a write
  } cases[] = {
      {0x00, 0x00, pc::kStatusOk, true, 0x00, 0x00},
      {0x20, 0x20, pc::kStatusBadCrc, true, 0x00, 0x00},        // data CRC error
      {0x20, 0x00, pc::kStatusOk, true, 0x00, 0x00},            // ID CRC alone
      {0x00, 0x20, pc::kStatusOk, true, 0x00, 0x00},
      {0x01, 0x00, pc::kStatusAddressMarkNotFound, false, 0x00, 0x00},
      {0x00, 0x01, pc::kStatusAddressMarkNotFound, false, 0x00, 0x00},
      {0x21, 0x21, pc::kStatusAddressMarkNotFound, false, 0x00, 0x00},
      {0xA4, 0x40, pc::kStatusOk, true, 0x84, 0x40},  // other bits are kept
  };
  DiskImage disk = numbered_disk();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.status1) << " " << int(c.status2));
    std::vector<DskTrack> list = sam_tracks(disk);
    DskSector& sector = list[2 * 7 + 1].sectors[4];  // track 7 side 1 sector 5
    sector.status1 = c.status1, sector.status2 = c.status2;
    auto dsk = decode(extended_dsk(80, 2, list));
    uint8_t data[512] = {};
    EXPECT_EQ(dsk->read_sector(1, 7, 5, data), c.read);
    EXPECT_EQ(data[0] == sector.data[0] && data[511] == sector.data[511], c.data);
    ASSERT_EQ(dsk->write_sector(1, 7, 5, Bytes(512, 0x5A).data()), pc::kStatusOk);
    EXPECT_EQ(dsk->read_sector(1, 7, 5, data), pc::kStatusOk);
    sector.status1 = c.after1, sector.status2 = c.after2;
    sector.data = Bytes(512, 0x5A);
    EXPECT_EQ(dsk->encode(), extended_dsk(80, 2, list));
  }
}

// Several copies of a weak sector: a read gives the first, a write stores
// one, and the blocks after it move up.
TEST(DskTest, WeakSectors) {
  DiskImage disk = numbered_disk();
  std::vector<DskTrack> list = sam_tracks(disk);
  DskSector& weak = list[2 * 3].sectors[2];  // track 3 side 0 sector 3
  Bytes first = weak.data;
  for (uint8_t copy : {1, 2}) {
    for (uint8_t byte : first) weak.data.push_back(byte ^ copy);
  }
  auto dsk = decode(extended_dsk(80, 2, list));
  uint8_t data[512];
  ASSERT_EQ(dsk->read_sector(0, 3, 3, data), pc::kStatusOk);
  EXPECT_EQ(Bytes(data, data + 512), first);
  EXPECT_EQ(dsk->encode(), extended_dsk(80, 2, list));

  ASSERT_EQ(dsk->write_sector(0, 3, 3, Bytes(512, 0x33).data()), pc::kStatusOk);
  weak.data = Bytes(512, 0x33);
  EXPECT_EQ(dsk->encode(), extended_dsk(80, 2, list));
  int missing = -1;
  DiskImage expected = disk;
  std::memset(expected.sector(3, 3), 0x33, 512);
  EXPECT_EQ(from_dsk(dsk->encode(), &missing).bytes, expected.bytes);
  EXPECT_EQ(missing, 0);
}

// Sectors a Sam disk does not have, gaps, status bytes, the creator and
// whatever follows the last block stay as they are, through writes to every
// sector and a format of another track.
TEST(DskTest, EverythingElseIsKept) {
  DiskImage disk = numbered_disk();
  std::vector<DskTrack> list = sam_tracks(disk);
  DskTrack& odd = list[2 * 1];  // track 1 side 0
  odd.gap = 0x1B, odd.filler = 0x00;
  std::swap(odd.sectors[0], odd.sectors[9]);
  odd.sectors[3].data.resize(256);              // sector 4: too short, missing
  odd.sectors[6].n = 3;                         // sector 7: another size, missing
  odd.sectors[1].c = 9;                         // sector 2: another track's ID
  odd.sectors[2].status2 = 0x40;                // deleted data: read as any
  odd.sectors.push_back({1, 0, 11, 2, 0, 0, Bytes(512, 0x11)});  // beyond 10
  odd.sectors.push_back({1, 0, 0xC1, 1, 0, 0, Bytes(256, 0xC1)});
  list[2 * 50 + 1].formatted = false;           // track 50 side 1
  Bytes file = extended_dsk(80, 2, list);
  std::memcpy(&file[0x22], "Some Tool 1.0 ", 14);
  file.insert(file.end(), {'e', 'n', 'd'});

  auto dsk = decode(file);
  DiskImage written;
  int not_found = 0;
  for (int head = 0; head < 2; ++head)
    for (int track = 0; track < 80; ++track)
      for (int r = 1; r <= 10; ++r) {
        Bytes data(512, static_cast<uint8_t>(head + track + r));
        int status = dsk->write_sector(head, track, r, data.data());
        if (status == pc::kStatusSectorNotFound) ++not_found;
        else std::memcpy(written.sector(head * 128 + track, r), data.data(), 512);
      }
  EXPECT_EQ(not_found, 3 + 10);
  Bytes f = fields(0, 4, kInterleaved);
  ASSERT_EQ(dsk->format_track(0, 4, f.data(), 10, 2, 0x2A, 0xE5), pc::kStatusOk);

  for (int i = 0; i < 160; ++i)
    for (DskSector& s : list[i].sectors)
      if (s.data.size() >= 512 && s.c == i / 2 && s.h == i % 2 && s.n == 2 && s.r <= 10) {
        std::memcpy(s.data.data(), written.sector((i % 2) * 128 + i / 2, s.r), 512);
      }
  list[2 * 4] = filled_track(0, 4, kInterleaved, 0xE5, 0x2A);
  Bytes expected = extended_dsk(80, 2, list);
  std::memcpy(&expected[0x22], "Some Tool 1.0 ", 14);
  expected.insert(expected.end(), {'e', 'n', 'd'});
  EXPECT_EQ(dsk->encode(), expected);
}

// A format lays its track block down anew: the blocks after it move, and
// the disk grows to hold a track or side it did not have.
TEST(DskTest, FormatReLaysTheBlocks) {
  DiskImage disk = numbered_disk();
  std::vector<DskTrack> list;
  for (int track = 0; track < 40; ++track) list.push_back(sam_track(disk, 0, track));
  list[0].sectors.pop_back();  // track 0 holds nine sectors
  auto dsk = decode(extended_dsk(40, 1, list));
  Bytes f = fields(0, 0, kInterleaved);
  ASSERT_EQ(dsk->format_track(0, 0, f.data(), 10, 2, 0x4E, 0xE5), pc::kStatusOk);
  list[0] = filled_track(0, 0, kInterleaved, 0xE5, 0x4E);
  EXPECT_EQ(dsk->encode(), extended_dsk(40, 1, list));

  f = fields(1, 45, kInterleaved);
  ASSERT_EQ(dsk->format_track(1, 45, f.data(), 10, 2, 0x4E, 0xE5), pc::kStatusOk);
  std::vector<DskTrack> grown(46 * 2);
  for (DskTrack& t : grown) t.formatted = false;
  for (int track = 0; track < 40; ++track) grown[2 * track] = list[track];
  grown[2 * 45 + 1] = filled_track(1, 45, kInterleaved, 0xE5, 0x4E);
  EXPECT_EQ(dsk->encode(), extended_dsk(46, 2, grown));
}

// A DSK holds any layout it is given; a sector whose ID is not the Sam one
// is then missing.
TEST(DskTest, OtherLayouts) {
  auto dsk = decode(to_extended_dsk(numbered_disk()));
  Bytes other_track = fields(0, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_EQ(dsk->format_track(0, 6, other_track.data(), 10, 2, 0x4E, 0), pc::kStatusOk);
  uint8_t data[512];
  EXPECT_EQ(dsk->read_sector(0, 6, 1, data), pc::kStatusSectorNotFound);
  Bytes big = fields(0, 8, {1, 2, 3, 4, 5});
  for (size_t i = 3; i < big.size(); i += 4) big[i] = 3;
  ASSERT_EQ(dsk->format_track(0, 8, big.data(), 5, 3, 0x4E, 0), pc::kStatusOk);
  EXPECT_EQ(dsk->read_sector(0, 8, 1, data), pc::kStatusSectorNotFound);
  EXPECT_EQ(dsk->read_sector(0, 9, 1, data), pc::kStatusOk);
  Bytes too_long = fields(0, 8, std::vector<int>(30, 1));
  EXPECT_EQ(dsk->format_track(0, 8, too_long.data(), 30, 2, 0x4E, 0),
            pc::kStatusUnsupportedTrack);

  // A standard DSK's tracks are all one length: a layout must fit it.
  Bytes nine = to_standard_dsk(numbered_disk());
  auto standard = decode(nine);
  Bytes eleven = fields(0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  EXPECT_EQ(standard->format_track(0, 3, eleven.data(), 11, 2, 0x4E, 0),
            pc::kStatusUnsupportedTrack);
  EXPECT_EQ(standard->encode(), nine);
}

}  // namespace
