// Allocation of data sectors from the UsedMap, and the chain write: the
// FileHeader, the payloads, the links and the order of the disk writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/layout.h"
#include "rules/chain.h"
#include "helpers.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> map_of(const std::vector<int>& indexes) {
  std::vector<uint8_t> map(kSectorMapBytes, 0);
  for (int i : indexes) set_map_bit(map.data(), i);
  return map;
}

std::vector<int> set_indexes(const uint8_t* map) {
  std::vector<int> indexes;
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (map_bit(map, i)) indexes.push_back(i);
  }
  return indexes;
}

TEST(AllocSectors, TakesTheLowestFreeIndexes) {
  struct Case {
    const char* what;
    std::vector<int> used;
    int16_t wanted;
    std::vector<int> taken;
    int16_t shortfall;
  } cases[] = {
      {"nothing wanted", {}, 0, {}, 0},
      {"an empty disk", {}, 3, {0, 1, 2}, 0},
      {"around other files", {0, 2, 3, 759}, 4, {1, 4, 5, 6}, 0},
      {"across the sides", range(0, 758), 4, {758, 759, 760, 761}, 0},
      {"the whole disk", {}, 1560, range(0, 1560), 0},
      {"one too many", {}, 1561, range(0, 1560), 1},
      {"fewer free than wanted", range(2, 1559), 10, {0, 1, 1559}, 7},
      {"a full disk", range(0, 1560), 1, {}, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> used = map_of(c.used);
    std::vector<uint8_t> before = used;
    std::vector<uint8_t> file(kSectorMapBytes, 0);
    EXPECT_EQ(rules::alloc_sectors(file.data(), used.data(), c.wanted), c.shortfall) << c.what;
    EXPECT_EQ(set_indexes(file.data()), c.taken) << c.what;
    EXPECT_EQ(used, before) << c.what;  // only read
  }
}

TEST(AllocSectors, SetsBitsAndClearsNone) {
  std::vector<uint8_t> used = map_of({0});
  std::vector<uint8_t> file = map_of({0, 100});
  EXPECT_EQ(rules::alloc_sectors(file.data(), used.data(), 2), 0);
  EXPECT_EQ(set_indexes(file.data()), (std::vector<int>{0, 1, 2, 100}));
}

// An entry as write mode hands it over: type, length and load fields set,
// the map holding the file's sectors.
std::vector<uint8_t> entry_for(uint32_t length, const std::vector<int>& indexes) {
  std::vector<uint8_t> entry(kEntryBytes, 0);
  entry[kEntryType] = 0x13;
  entry[kEntryStartPage] = 0x21;
  entry[kEntryStartOffset] = 0x34;
  entry[kEntryStartOffset + 1] = 0x92;
  entry[kEntryLengthPages] = static_cast<uint8_t>(length >> 14);
  entry[kEntryLengthLow] = static_cast<uint8_t>(length);
  entry[kEntryLengthLow + 1] = static_cast<uint8_t>(length >> 8);
  for (int i : indexes) set_map_bit(entry.data() + kEntrySectorMap, i);
  return entry;
}

std::FILE* file_holding(const std::string& data) {
  std::FILE* file = std::tmpfile();
  std::fwrite(data.data(), 1, data.size(), file);
  std::rewind(file);
  return file;
}

struct Written {
  int track_code, sector;
  bool operator==(const Written& other) const {
    return track_code == other.track_code && sector == other.sector;
  }
};

std::ostream& operator<<(std::ostream& out, const Written& w) {
  return out << "(" << w.track_code << ", " << w.sector << ")";
}

// The requests made, each of which must be a one-sector write.
std::vector<Written> sector_writes(const FakeBios& bios) {
  std::vector<Written> writes;
  for (const FakeBios::Request& request : bios.requests) {
    EXPECT_EQ(request.regs.ah, 3);
    EXPECT_EQ(request.regs.al, 1);
    writes.push_back({request.track_code(), request.sector()});
  }
  return writes;
}

TEST(WriteChain, OneSectorFileWithItsHeader) {
  FakeBios bios;
  std::string data = pattern(300, 1);
  std::vector<uint8_t> entry = entry_for(300, {0});
  std::FILE* file = file_holding(data);
  rules::write_chain(bios.run.io, entry.data(), file);
  std::fclose(file);
  EXPECT_EQ(sector_writes(bios), (std::vector<Written>{{4, 1}}));
  EXPECT_EQ(entry[kEntryFirstTrack], 4);
  EXPECT_EQ(entry[kEntryFirstSector], 1);
  const uint8_t header[9] = {
      0x13,        // type
      0x2C, 0x01,  // length_low 300
      0x34, 0x92,  // start_offset
      0, 0,        //
      0x00,        // length_pages
      0x21,        // start_page
  };
  const uint8_t* sector = bios.disk.sector(4, 1);
  EXPECT_EQ(std::memcmp(sector, header, 9), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector + 9), 300), data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector + 309), 203),
            std::string(203, '\0'));  // zeros behind the data, link (0, 0)
}

TEST(WriteChain, LinksNameTheNextSetBit) {
  FakeBios bios;
  // Gaps for other files' sectors, the step from side 0 to side 1, the last
  // index of the disk.
  std::vector<int> indexes = {0, 2, 15, 759, 760, 1000, 1559};
  std::vector<Written> addresses = {{4, 1},    {4, 3},    {5, 6},   {79, 10},
                                    {128, 1},  {152, 1},  {207, 10}};
  size_t length = 501 + 510 * 6;
  std::string data = pattern(length, 2);
  std::vector<uint8_t> entry = entry_for(static_cast<uint32_t>(length), indexes);
  std::FILE* file = file_holding(data);
  rules::write_chain(bios.run.io, entry.data(), file);
  std::fclose(file);
  EXPECT_EQ(sector_writes(bios), addresses);
  for (size_t k = 0; k < addresses.size(); ++k) {
    const uint8_t* sector = bios.disk.sector(addresses[k].track_code, addresses[k].sector);
    Written link = {sector[510], sector[511]};
    Written expected = k + 1 < addresses.size() ? addresses[k + 1] : Written{0, 0};
    EXPECT_EQ(link, expected) << "sector " << k;
  }
  uint8_t* disk_entry = bios.disk.entry(0);
  std::memcpy(disk_entry, entry.data(), kEntryBytes);
  EXPECT_EQ(bios.disk.chain_data(0), data);
}

TEST(WriteChain, PayloadsEndInZerosWhereTheFileRunsShort) {
  struct Case {
    size_t length;
    std::vector<int> map;
  } cases[] = {
      {0, {0}},          // the header and 501 zeros
      {501, {0}},        // the first payload exactly, no zero byte
      {501, {0, 1}},     // a second sector of 510 zeros
      {700, {0, 1, 2}},  // the map outlasts the file: every sector written
  };
  for (const Case& c : cases) {
    FakeBios bios;
    std::string data = pattern(c.length, 3);
    std::vector<uint8_t> entry = entry_for(static_cast<uint32_t>(c.length), c.map);
    std::FILE* file = file_holding(data);
    rules::write_chain(bios.run.io, entry.data(), file);
    std::fclose(file);
    EXPECT_EQ(sector_writes(bios).size(), c.map.size());
    // The payload bytes of the chain, in order.
    std::string payload;
    for (size_t k = 0; k < c.map.size(); ++k) {
      const uint8_t* sector = bios.disk.sector(4, c.map[k] + 1);
      size_t start = k == 0 ? 9 : 0;
      payload.append(reinterpret_cast<const char*>(sector + start), 510 - start);
    }
    std::string expected = data + std::string(510 * c.map.size() - 9 - c.length, '\0');
    EXPECT_EQ(payload, expected) << "length " << c.length;
  }
}

#ifndef _WIN32  // a folder opened as a stream
TEST(WriteChain, ReadErrorCountsAsTheEnd) {
  FakeBios bios;
  Workspace ws;
  // Reading a folder fails at once: every payload is zeros.
  std::FILE* folder = std::fopen(ws.path().c_str(), "rb");
  ASSERT_NE(folder, nullptr);
  std::vector<uint8_t> entry = entry_for(1000, {0, 1});
  rules::write_chain(bios.run.io, entry.data(), folder);
  EXPECT_TRUE(std::ferror(folder));
  std::fclose(folder);
  EXPECT_EQ(sector_writes(bios).size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bios.disk.sector(4, 1) + 9), 501),
            std::string(501, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bios.disk.sector(4, 2)), 512),
            std::string(512, '\0'));
}
#endif

TEST(WriteChain, EachSectorIsWrittenOnceItsSuccessorIsKnown) {
  FakeBios bios;
  size_t length = 501 + 510 * 3;
  std::FILE* file = file_holding(pattern(length, 4));
  std::vector<long> positions;  // of the DOS file at each disk write
  bios.on_request = [&](const pc::Registers&) { positions.push_back(std::ftell(file)); };
  std::vector<uint8_t> entry = entry_for(static_cast<uint32_t>(length), {0, 1, 2, 3});
  rules::write_chain(bios.run.io, entry.data(), file);
  std::fclose(file);
  // Sector k goes out when the data of sector k + 1 has not been read yet.
  EXPECT_EQ(positions, (std::vector<long>{501, 1011, 1521, 2031}));
}

TEST(WriteChain, EmptyMapWritesNothing) {
  FakeBios bios;
  std::FILE* file = file_holding("data");
  std::vector<uint8_t> entry = entry_for(4, {});
  rules::write_chain(bios.run.io, entry.data(), file);
  std::fclose(file);
  EXPECT_TRUE(bios.requests.empty());
}

}  // namespace
