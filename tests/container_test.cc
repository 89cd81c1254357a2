// The container codecs, checked against the tests' own writers and readers
// (container_fixture.h): what a container holds, what a write or a format
// changes, and that everything else comes back byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "container_fixture.h"
#include "pc/disk_status.h"
#include "pc/storage/container.h"
#include "pc/storage/formats.h"

using storage::Container;
using storage::ContainerKind;

namespace {

// Every sector different from every other.
DiskImage patterned_disk() {
  DiskImage image;
  // The nth 512-byte sector, counted from 0, starts at 7n modulo 256 and goes up by one per byte,
  // so neighbours differ at every offset: sector 1 starts 7, 8, 9, and sector 2 starts 14, 15, 16.
  // A read that lands one sector or one byte off shows up as a mismatch.
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    image.bytes[i] = static_cast<uint8_t>(i / 512 * 7 + i % 512);
  }
  return image;
}

// Decodes bytes that the test holds to be undamaged and hands the container's ownership to the
// caller. The checks are EXPECTs because gtest's ASSERT macros need a function that returns void.
// A failure therefore doesn't stop the test here, and the caller still gets whatever pointer came
// back, null included.
std::unique_ptr<Container> decode_sound(const Bytes& bytes) {
  storage::Decoded decoded = storage::decode_container(bytes);
  EXPECT_EQ(decoded.damage, "");
  EXPECT_NE(decoded.container, nullptr);
  return std::move(decoded.container);
}

// The 1600 sectors a container answers, zeros for any not read with 00h.
DiskImage read_all(const Container& container, int* not_ok = nullptr) {
  DiskImage image;
  int failed = 0;
  for (int head = 0; head < 2; ++head)
    for (int track = 0; track < 80; ++track)
      for (int sector = 1; sector <= 10; ++sector) {
        // The sector is read into a local buffer and copied over only on success, so bytes left
        // behind by a failed read can't reach the image that is compared.
        uint8_t data[512];
        if (container.read_sector(head, track, sector, data) == pc::kStatusOk) {
          // DiskImage takes side and track as one code with 128 added for side 1: track 40 of side
          // 1 is 168.
          std::memcpy(image.sector(head * 128 + track, sector), data, 512);
        } else {
          ++failed;
        }
      }
  if (not_ok) *not_ok = failed;
  return image;
}

// Address fields of a Sam track, sectors in the order given.
Bytes fields(int head, int track, std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
  // Four bytes describe each sector: track, side, sector number and size code. Code 2 stands for
  // 512 bytes (128 shifted left twice).
  Bytes out;
  for (int r : order) out.insert(out.end(), {uint8_t(track), uint8_t(head), uint8_t(r), 2});
  return out;
}

// The sector count comes from the length of the fields, four bytes to a sector. The head and track
// arguments say where to format, while the fields carry their own track and side bytes, so a test
// can make the two disagree. The size code is likewise passed apart from the one in each field.
int format(Container& c, int head, int track, const Bytes& f, uint8_t fill = 0xE5,
           int size_code = 2, uint8_t gap = 0x4E) {
  return c.format_track(head, track, f.data(), static_cast<int>(f.size() / 4), size_code,
                        gap, fill);
}

// One way of writing the same disk as a file. For a gzip form the kind is that of the container
// inside, since gzip is reported by a flag of its own and is not a kind.
struct Form {
  const char* name;
  ContainerKind kind;
  Bytes (*make)(const DiskImage&);
};

// Plain functions with one shared signature, so that the table below can hold them as function
// pointers beside the fixture's own writers.
Bytes to_raw(const DiskImage& image) { return image.bytes; }
Bytes to_raw_gz(const DiskImage& image) { return gzip(image.bytes); }
Bytes to_dsk_gz(const DiskImage& image) { return gzip(to_extended_dsk(image)); }

const Form kForms[] = {
    {"raw", ContainerKind::kRaw, to_raw},
    {"SAD", ContainerKind::kSad, to_sad},
    {"Extended DSK", ContainerKind::kExtendedDsk, to_extended_dsk},
    {"standard DSK", ContainerKind::kStandardDsk, to_standard_dsk},
    {"raw in gzip", ContainerKind::kRaw, to_raw_gz},
    {"Extended DSK in gzip", ContainerKind::kExtendedDsk, to_dsk_gz},
};

TEST(ContainerTest, EachFormHoldsTheDiskAndEncodesItsOwnBytes) {
  DiskImage disk = patterned_disk();
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    Bytes file = form.make(disk);
    storage::Decoded decoded = storage::decode_container(file);
    ASSERT_NE(decoded.container, nullptr);
    EXPECT_EQ(decoded.damage, "");
    EXPECT_EQ(decoded.container->kind(), form.kind);
    // The first byte is enough to tell the gzip forms here: the patterned raw image starts with 0
    // and the other containers with a letter of their signature.
    EXPECT_EQ(decoded.gzip, file[0] == 0x1F);
    // Starting from -1 means that a count left unset can't pass for zero failures.
    int not_ok = -1;
    EXPECT_EQ(read_all(*decoded.container, &not_ok).bytes, disk.bytes);
    EXPECT_EQ(not_ok, 0);
    // encode() gives the container without its gzip wrapper, so the file has to be unpacked before
    // the two are compared.
    Bytes inner = decoded.gzip ? gunzip(file) : file;
    EXPECT_EQ(decoded.container->encode(), inner);
  }
}

TEST(ContainerTest, AWriteChangesOnlyItsSector) {
  DiskImage disk = patterned_disk();
  Bytes data(512, 0xA5);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    auto container = std::move(storage::decode_container(form.make(disk)).container);
    ASSERT_NE(container, nullptr);
    // The last sector of the disk and then the first: an offset that is wrong by a track, a side
    // or a header length would hit other bytes or run off an end.
    EXPECT_EQ(container->write_sector(1, 79, 10, data.data()), pc::kStatusOk);
    EXPECT_EQ(container->write_sector(0, 0, 1, data.data()), pc::kStatusOk);
    DiskImage expected = disk;
    std::memcpy(expected.sector(128 + 79, 10), data.data(), 512);
    std::memcpy(expected.sector(0, 1), data.data(), 512);
    // The changed disk goes through the tests' own writer and the whole files are compared, so a
    // write that disturbed a header or a neighbouring sector fails too.
    Bytes file = form.make(expected);
    EXPECT_EQ(container->encode(), file[0] == 0x1F ? gunzip(file) : file);
  }
}

TEST(ContainerTest, RequestsOutsideTheSamGeometryFindNoSector) {
  uint8_t data[512] = {};
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    auto container = std::move(storage::decode_container(form.make(DiskImage())).container);
    // Each row puts one coordinate just outside heads 0..1, tracks 0..79 or sectors 1..10 and
    // leaves the others valid. The negative rows catch a range check that has only an upper bound.
    for (auto [head, track, sector] : {std::tuple{2, 0, 1}, {0, 80, 1}, {0, 0, 0},
                                       {0, 0, 11}, {-1, 0, 1}, {0, -1, 1}}) {
      EXPECT_EQ(container->read_sector(head, track, sector, data), pc::kStatusSectorNotFound);
      EXPECT_EQ(container->write_sector(head, track, sector, data), pc::kStatusSectorNotFound);
    }
  }
}

// A raw image's bytes past the disk are kept; a short one's missing tracks
// were never formatted, and a format grows it as writing in place would.
TEST(RawContainerTest, ShortAndLongImages) {
  DiskImage disk = patterned_disk();
  Bytes longer = disk.bytes;
  longer.insert(longer.end(), {1, 2, 3});
  auto raw = decode_sound(longer);
  ASSERT_EQ(raw->write_sector(1, 79, 10, Bytes(512, 9).data()), pc::kStatusOk);
  Bytes expected = longer;
  // The last sector of the disk ends three bytes before the end of the file, where the extra bytes
  // begin.
  std::fill(expected.end() - 3 - 512, expected.end() - 3, 9);
  EXPECT_EQ(raw->encode(), expected);

  // Track sides of 5120 bytes alternate between the two sides, so this holds track 0 side 0, track
  // 0 side 1 and the first 100 bytes of track 1 side 0.
  Bytes two_tracks(disk.bytes.begin(), disk.bytes.begin() + 2 * 5120 + 100);
  auto short_raw = decode_sound(two_tracks);
  uint8_t data[512];
  EXPECT_EQ(short_raw->read_sector(1, 0, 10, data), pc::kStatusOk);
  // The 100 bytes that are there don't make a sector, so track 1 side 0 answers as unformatted for
  // reads and writes alike, and the refused write must not lengthen the file.
  EXPECT_EQ(short_raw->read_sector(0, 1, 1, data), pc::kStatusSectorNotFound);
  EXPECT_EQ(short_raw->write_sector(0, 1, 1, data), pc::kStatusSectorNotFound);
  EXPECT_EQ(short_raw->encode(), two_tracks);
  // The sectors are given in interleaved order. A raw image has no place to record the order, so
  // the format is accepted and the result is the same as for 1 to 10.
  ASSERT_EQ(format(*short_raw, 0, 2, fields(0, 2, {2, 4, 6, 8, 10, 1, 3, 5, 7, 9})),
            pc::kStatusOk);
  expected = two_tracks;
  // The index is 2 x 2 + 0 = 4, so the file grows to five track sides, 25600 bytes. The 100 odd
  // bytes stay, the gap after them is zeros, and only the last 5120 bytes get the fill.
  expected.resize(5 * 5120, 0);  // track 2 side 0 is the fifth track side
  std::fill(expected.begin() + 4 * 5120, expected.end(), 0xE5);
  EXPECT_EQ(short_raw->encode(), expected);
  // Track 1 side 1 is the fourth track side. It was not formatted itself, but it now lies wholly
  // inside the longer file and so can be read.
  EXPECT_EQ(short_raw->read_sector(1, 1, 10, data), pc::kStatusOk);  // zeros now
}

// Only ten 512-byte sectors naming sectors 1..10 of the very track fit a
// raw image or a Sam SAD.
TEST(ContainerTest, FormatsAnImageCannotHold) {
  struct Case {
    const char* what;
    Bytes fields;
    int size_code;
  } cases[] = {
      {"nine sectors", fields(0, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 2},
      {"eleven sectors", fields(0, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 2},
      {"sector 11", fields(0, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}), 2},
      {"sector 1 twice", fields(0, 5, {1, 1, 3, 4, 5, 6, 7, 8, 9, 10}), 2},
      {"another track", fields(0, 6), 2},
      {"another head", fields(1, 5), 2},
      {"size code 3", fields(0, 5), 3},
  };
  Bytes size_field = fields(0, 5);
  // Byte 7 is the size code of the second sector (4 x 1 + 3). The size code passed to the format
  // stays 2, so a check of that argument alone would miss the odd sector.
  size_field[7] = 3;
  DiskImage disk = patterned_disk();
  for (Bytes (*make)(const DiskImage&) : {to_raw, to_sad}) {
    auto container = decode_sound(make(disk));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(format(*container, 0, 5, c.fields, 0, c.size_code), pc::kStatusUnsupportedTrack);
    }
    EXPECT_EQ(format(*container, 0, 5, size_field), pc::kStatusUnsupportedTrack);
    // The fields agree with the track asked for, so only the limit of 80 tracks (0..79) can refuse
    // this one.
    EXPECT_EQ(format(*container, 0, 80, fields(0, 80)), pc::kStatusUnsupportedTrack);
    // One container takes every refused format in turn, and at the end it must still encode to the
    // bytes it was made from: a refusal may not leave a track half filled.
    EXPECT_EQ(container->encode(), make(disk));
  }
}

TEST(ContainerTest, FormatFillsTheTrackInEveryForm) {
  DiskImage disk = patterned_disk();
  DiskImage expected = disk;
  // One memset covers the track because its ten sectors lie one after another in the image, 10 x
  // 512 = 5120 bytes from sector 1 on.
  std::memset(expected.sector(128 + 40, 1), 0xE5, 5120);
  for (Bytes (*make)(const DiskImage&) : {to_raw, to_sad, to_standard_dsk}) {
    auto container = decode_sound(make(disk));
    ASSERT_EQ(format(*container, 1, 40, fields(1, 40)), pc::kStatusOk);
    EXPECT_EQ(container->encode(), make(expected));
  }
}

// The header's geometry is the SAD's own: other sides, tracks, sectors or
// sector sizes hold what they hold.
TEST(SadTest, OtherGeometries) {
  Bytes one_side = bytes_of("Aley's disk backup");
  // The last header byte counts units of 64 bytes, so 8 means 512. With the 18 signature bytes
  // these four make a header of 22, which the offsets below add.
  one_side.insert(one_side.end(), {1, 40, 11, 8});  // 1 side, 40 tracks, 11 x 512
  one_side.resize(22 + 40 * 11 * 512, 0);
  // Sector 11 of track 3 is number 3 x 11 + 10 = 43 counted from 0, and sector 10 is number 42.
  // Code that assumed ten sectors to a track would look for sector 10 at number 39 and read zeros,
  // so the two marks prove that the header's count is used.
  one_side[22 + (3 * 11 + 10) * 512] = 0x77;  // track 3, sector 11
  one_side[22 + (3 * 11 + 9) * 512] = 0x66;   // track 3, sector 10
  auto sad = decode_sound(one_side);
  uint8_t data[512];
  EXPECT_EQ(sad->read_sector(0, 3, 10, data), pc::kStatusOk);
  EXPECT_EQ(data[0], 0x66);
  EXPECT_EQ(sad->read_sector(1, 3, 10, data), pc::kStatusSectorNotFound);
  EXPECT_EQ(sad->read_sector(0, 40, 1, data), pc::kStatusSectorNotFound);
  // The ten sectors that a Sam track has are refused here: a format has to match the eleven that
  // this header gives, and a side the header doesn't have can't be added.
  EXPECT_EQ(format(*sad, 0, 3, fields(0, 3)), pc::kStatusUnsupportedTrack);
  EXPECT_EQ(format(*sad, 0, 3, fields(0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})),
            pc::kStatusOk);
  EXPECT_EQ(format(*sad, 1, 3, fields(1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})),
            pc::kStatusUnsupportedTrack);

  Bytes big_sectors = bytes_of("Aley's disk backup");
  // 16 x 64 = 1024 bytes to a sector. Such a sector is not handed out as a 512-byte one, in part
  // or otherwise, but the file still encodes back unchanged.
  big_sectors.insert(big_sectors.end(), {2, 80, 5, 16});  // 5 x 1024
  big_sectors.resize(22 + 2 * 80 * 5 * 1024, 1);
  auto big = decode_sound(big_sectors);
  EXPECT_EQ(big->read_sector(0, 0, 1, data), pc::kStatusSectorNotFound);
  EXPECT_EQ(big->encode(), big_sectors);
}

// A new SAD cannot mark a track never formatted, so it keeps that in
// memory: missing until formatted, zeros in the file meanwhile.
TEST(SadTest, BlankDisk) {
  auto sad = storage::make_blank_container(ContainerKind::kSad);
  const uint8_t header[22] = {
      'A', 'l', 'e', 'y', '\'', 's', ' ', 'd', 'i', 's', 'k', ' ',
      'b', 'a', 'c', 'k', 'u', 'p',  // signature
      2,                             // sides
      80,                            // tracks per side
      10,                            // sectors per track
      8,                             // sector size / 64
  };
  Bytes file = sad->encode();
  ASSERT_EQ(file.size(), 819222u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 22), Bytes(header, header + 22));
  EXPECT_EQ(Bytes(file.begin() + 22, file.end()), Bytes(819200, 0));
  int not_ok = 0;
  read_all(*sad, &not_ok);
  // 2 sides x 80 tracks x 10 sectors: every read fails, although the encoded file already has
  // zeros in their place.
  EXPECT_EQ(not_ok, 1600);
  // The file has room for this sector, but a write doesn't format its track, so it is refused just
  // as the read is.
  EXPECT_EQ(sad->write_sector(0, 0, 1, Bytes(512).data()), pc::kStatusSectorNotFound);
  ASSERT_EQ(format(*sad, 1, 79, fields(1, 79)), pc::kStatusOk);
  read_all(*sad, &not_ok);
  // Formatting one track side makes its ten sectors readable and no others: 1600 - 10 = 1590.
  EXPECT_EQ(not_ok, 1590);
  file = sad->encode();
  EXPECT_EQ(Bytes(file.end() - 5120, file.end()), Bytes(5120, 0xE5));
}

TEST(GzipTest, RoundTripsAndConcatenatedMembers) {
  Bytes text = bytes_of(repeat("zedcopy ", 100000));
  Bytes packed = storage::gzip_bytes(text);
  EXPECT_LT(packed.size(), text.size() / 10);
  EXPECT_EQ(gunzip(packed), text);
  Bytes out;
  EXPECT_TRUE(storage::gunzip_bytes(gzip(text), 16 << 20, &out));
  EXPECT_EQ(out, text);
  // A gzip file may hold several members one after another, and they unpack to their contents
  // joined. The first here is made of stored blocks by the tests' writer and the second comes from
  // the program's, so both kinds pass through one call.
  Bytes two = gzip(bytes_of("first "));
  Bytes second = storage::gzip_bytes(bytes_of("second"));
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_TRUE(storage::gunzip_bytes(two, 100, &out));
  EXPECT_EQ(out, bytes_of("first second"));
  // The output still holds "first second" from the call before, so an empty result also shows that
  // old contents are dropped and not added to.
  EXPECT_TRUE(storage::gunzip_bytes(gzip(Bytes()), 100, &out));
  EXPECT_EQ(out, Bytes());
}

// A disk of random bytes is stored, not deflated for nothing; one that
// compresses anywhere among its pieces is deflated.
TEST(GzipTest, StoredWhenDeflateDoesNotPay) {
  Bytes noise(819200);
  // A fixed seed gives the same noise on every run. The top byte of the state is used because the
  // low bits of a generator like this one repeat after a few steps.
  uint32_t state = 1;
  for (uint8_t& byte : noise) {
    state = state * 1103515245 + 12345;
    byte = static_cast<uint8_t>(state >> 24);
  }
  Bytes stored = storage::gzip_bytes(noise);
  // Not smaller than the input means that nothing was gained by packing, and less than one percent
  // more (8192 bytes) leaves room for block headers and the gzip wrapper only.
  EXPECT_GE(stored.size(), noise.size());
  EXPECT_LT(stored.size(), noise.size() + noise.size() / 100);
  EXPECT_EQ(gunzip(stored), noise);
  Bytes half = noise;
  // Half of the disk is zeros and half is noise. The noise alone takes 409600 bytes and the limit
  // is 491520, so the zeros must really be deflated. They come first, so a choice made from the
  // last piece alone would see only noise.
  std::fill(half.begin(), half.begin() + half.size() / 2, 0);
  EXPECT_LT(storage::gzip_bytes(half).size(), noise.size() * 6 / 10);
}

TEST(GzipTest, StreamsThatDoNotCheck) {
  Bytes text = bytes_of(repeat("0123456789", 1000));
  Bytes sound = gzip(text);
  Bytes bad_crc = sound;
  // A gzip member ends in eight bytes: the CRC, then the length of the unpacked data, each four
  // bytes with the lowest first. This changes the lowest byte of the CRC, and the next case the
  // highest byte of the length.
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes bad_length = sound;
  bad_length[bad_length.size() - 1] ^= 1;
  Bytes bad_data = sound;
  bad_data[100] ^= 1;
  Bytes trailing = sound;
  trailing.push_back(0);
  Bytes not_deflate = sound;
  // Byte 2 of the header names the compression method, and gzip defines only 8, deflate.
  not_deflate[2] = 7;
  // The last three streams are cut: one byte short of the end, after the fixed ten-byte header,
  // and after the two bytes that mark gzip.
  for (const Bytes& stream : {bad_crc, bad_length, bad_data, trailing, not_deflate,
                              Bytes(sound.begin(), sound.end() - 1),
                              Bytes(sound.begin(), sound.begin() + 10), Bytes{0x1F, 0x8B}}) {
    Bytes out;
    EXPECT_FALSE(storage::gunzip_bytes(stream, 16 << 20, &out));
  }
  Bytes out;
  // The limit is inclusive: 10000 bytes fit a limit of 10000 and fail at 9999. On failure the
  // output keeps the bytes unpacked up to the limit, which is what lets a damaged image still be
  // read in part.
  EXPECT_FALSE(storage::gunzip_bytes(sound, text.size() - 1, &out));
  EXPECT_EQ(out.size(), text.size() - 1);
  EXPECT_TRUE(storage::gunzip_bytes(sound, text.size(), &out));
}

// The kind comes from the extension of the last path component, whatever its case, once a final
// .gz has been taken off. An extension on a directory doesn't count, nor does .gz in the middle of
// a name, nor a bare "sad" without a dot. Other names mean a raw image.
TEST(RecogniseTest, KindsForNames) {
  struct Case {
    const char* name;
    ContainerKind kind;
    bool gzip;
  } cases[] = {
      {"game.sad", ContainerKind::kSad, false},
      {"game.dsk", ContainerKind::kExtendedDsk, false},
      {"GAME.DSK", ContainerKind::kExtendedDsk, false},
      {"game.mgt", ContainerKind::kRaw, false},
      {"game.mgt.gz", ContainerKind::kRaw, true},
      {"dir.sad/game.dsk.gz", ContainerKind::kExtendedDsk, true},
      {"game.sad.gz", ContainerKind::kSad, true},
      {"game.gz.sad", ContainerKind::kSad, false},
      {"sad", ContainerKind::kRaw, false},
      {".gz", ContainerKind::kRaw, true},
      {"", ContainerKind::kRaw, false},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected answer, so a call that leaves it unset fails
    // whichever way the case goes.
    bool gzip = !c.gzip;
    EXPECT_EQ(storage::container_kind_for_name(c.name, &gzip), c.kind) << c.name;
    EXPECT_EQ(gzip, c.gzip) << c.name;
  }
  EXPECT_STREQ(storage::container_kind_name(ContainerKind::kStandardDsk), "standard DSK");
}

// A whole header is needed, not a signature alone: a raw image's first
// directory entry (type, then name) may begin with any of them.
Bytes raw_image_starting(const Bytes& start) {
  // The image is of full raw size, so what follows the opening bytes is zeros. A check of the
  // signature alone would take it for the other container.
  Bytes image(819200, 0);
  std::copy(start.begin(), start.end(), image.begin());
  return image;
}

// The fixed part of a zip local file header, 30 bytes, with the name length at bytes 26 and 27,
// low byte first. The name itself is not added, so a length of 0 makes a complete header, while
// 200 promises 230 bytes where there are 30, and the bytes then count as a raw image.
Bytes zip_header(uint16_t name_length) {
  Bytes header = bytes_of("PK\x03\x04");
  header.resize(30, 0);
  header[4] = 20;  // the version needed: 2.0
  header[26] = static_cast<uint8_t>(name_length);
  header[27] = static_cast<uint8_t>(name_length >> 8);
  return header;
}

TEST(RecogniseTest, ContentAlone) {
  // The disk flag says whether a container comes back at all, which is apart from damage: a cut
  // SAD gives both a container and a message, while a zip archive gives a message and a null
  // container.
  struct Case {
    const char* what;
    Bytes bytes;
    bool disk;
    ContainerKind kind;
    const char* damage;
  } cases[] = {
      {"empty", Bytes(), true, ContainerKind::kRaw, ""},
      {"one byte 1F", Bytes{0x1F}, true, ContainerKind::kRaw, ""},
      {"EXTENDED but not the whole signature", bytes_of("EXTENDED CPC DSK File\r\n"), true,
       ContainerKind::kRaw, ""},
      {"MV - CPC alone", bytes_of("MV - CPC"), true, ContainerKind::kRaw, ""},
      {"MV - CPC with its second line",
       bytes_of("MV - CPC, other tool!\r\nDisk-Info\r\n"), true, ContainerKind::kStandardDsk,
       "standard DSK, the disc information block runs past the end of the file"},
      {"SAD signature", bytes_of("Aley's disk backup"), true, ContainerKind::kSad,
       "SAD, the header names more data than the file holds"},
      {"zip", zip_header(0), false, ContainerKind::kRaw, "a zip archive: unpack the disk image first"},
      {"zip whose name runs past the end", zip_header(200), true, ContainerKind::kRaw, ""},
      {"zip in gzip", gzip(zip_header(0)), false, ContainerKind::kRaw,
       "a zip archive: unpack the disk image first"},
      {"gzip in gzip", gzip(gzip(Bytes(10))), true, ContainerKind::kRaw,
       "gzip, holding another gzip (compressed twice): unpack it once first"},
      {"PK but not a zip", bytes_of("PK\x05\x06"), true, ContainerKind::kRaw, ""},
      // Entries a file's own type and name bytes make.
      {"entry of type 50h named K,03h,04h", raw_image_starting(bytes_of("PK\x03\x04GAME  ")),
       true, ContainerKind::kRaw, ""},
      {"entry of type 1Fh named 8Bh,08h", raw_image_starting(Bytes{0x1F, 0x8B, 8, 0, 'A', 'B'}),
       true, ContainerKind::kRaw, ""},
      {"entry of type 4Dh named V - CPC", raw_image_starting(bytes_of("MV - CPCEMU")), true,
       ContainerKind::kRaw, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage::Decoded decoded = storage::decode_container(c.bytes);
    // This has to be an ASSERT, because the next check dereferences the container whenever the
    // case expects one.
    ASSERT_EQ(decoded.container != nullptr, c.disk);
    if (c.disk) {
      EXPECT_EQ(decoded.container->kind(), c.kind);
    }
    // A zip archive's words depend on whether the build reads zip archives.
    if (std::string(c.damage).rfind("a zip archive", 0) == 0) {
      // rfind with position 0 can match only at the start, so this compares the opening words and
      // leaves the rest of the message free.
      EXPECT_EQ(decoded.damage.rfind("a zip archive", 0), 0u) << decoded.damage;
    } else {
      EXPECT_EQ(decoded.damage, c.damage);
    }
  }
}

}  // namespace

namespace {

// A container this build does not have, added as a new container is: its
// own code (here a raw image behind an 8-byte signature) and one row in the
// list of formats, which recognition, decoding and the gzip wrapper all read.
TEST(RecogniseTest, ANewContainerIsOneRow) {
  // Static storage lets the two lambdas below name the array without capturing it.
  static const char kToySignature[] = "TOYDISK!";
  // This is a copy, so the added row is seen only by calls that are passed this list. The last
  // decode in the test uses the default list and doesn't know the toy format.
  storage::ContainerFormats formats = storage::container_formats();
  storage::ContainerFormat toy = formats.back();  // raw's, then its own fields
  toy.name = "toy";
  toy.described = "a toy image";
  toy.signature = kToySignature;
  toy.signature_bytes = 8;
  toy.claims = [](const std::vector<uint8_t>& bytes) {
    // The length is tested first because the bytes offered may be fewer than eight, and memcmp
    // would then read past their end.
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kToySignature, 8) == 0;
  };
  toy.decode = [](const std::vector<uint8_t>& bytes, std::string*) {
    // The signature is cut off before the raw decoder sees the bytes, so sector offsets count from
    // the start of the disk and not of the file.
    return storage::decode_raw(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()));
  };
  // The row goes in just ahead of raw's, which stays last. Raw accepts these bytes as well, as the
  // end of the test shows, so the more particular format has to come before it.
  formats.insert(formats.end() - 1, toy);

  std::vector<uint8_t> disk(819200);
  for (size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<uint8_t>(i * 7 + i / 512);
  std::vector<uint8_t> file(kToySignature, kToySignature + 8);
  file.insert(file.end(), disk.begin(), disk.end());
  // The second pass wraps the same file in gzip: the new row must also be consulted for what the
  // gzip holds, with no code of its own for that.
  for (bool gzip : {false, true}) {
    storage::Decoded decoded =
        storage::decode_container(gzip ? storage::gzip_bytes(file) : file, formats);
    ASSERT_NE(decoded.container, nullptr);
    EXPECT_EQ(decoded.damage, "");
    EXPECT_EQ(decoded.gzip, gzip);
    uint8_t sector[512];
    ASSERT_EQ(decoded.container->read_sector(1, 5, 3, sector), 0);
    // Track 5 side 1 sector 3 of a raw image: ((5 x 2 + 1) x 10 + 2) x 512.
    EXPECT_EQ(std::memcmp(sector, disk.data() + 112 * 512, 512), 0);
  }
  // Without its row the same bytes are a raw image of their own.
  storage::Decoded plain = storage::decode_container(file);
  ASSERT_NE(plain.container, nullptr);
  uint8_t sector[512];
  plain.container->read_sector(0, 0, 1, sector);
  // The first sector now begins with the signature itself: read as raw, the file has nothing
  // stripped, and the disk's own bytes sit eight further on.
  EXPECT_EQ(std::memcmp(sector, kToySignature, 8), 0);
}

}  // namespace
