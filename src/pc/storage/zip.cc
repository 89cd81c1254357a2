// A zip archive holding one disk image, read through libzip. Its members
// are read whole (each at most 16 MiB, the most a disk image takes), and
// zip_members.cc tells which is the disk. Folders are no members.
#include <zip.h>

#include <memory>
#include <string>

#include "pc/storage/codecs.h"

namespace storage {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

bool read_member(zip_t* archive, zip_uint64_t index, zip_uint64_t size,
                 std::vector<uint8_t>* bytes) {
  zip_file_t* member = zip_fopen_index(archive, index, 0);
  if (member == nullptr) return false;
  bytes->resize(size);
  zip_int64_t got = size == 0 ? 0 : zip_fread(member, bytes->data(), size);
  zip_fclose(member);
  return got == static_cast<zip_int64_t>(size);
}

}  // namespace

Decoded decode_zip(const std::vector<uint8_t>& bytes, InnerDecode decode) {
  Decoded decoded;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* opened = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (opened == nullptr) {
    if (source != nullptr) zip_source_free(source);
    decoded.damage = std::string("a zip archive that cannot be read: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return decoded;
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(opened);
  std::vector<ArchiveMember> members;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_uint64_t index = static_cast<zip_uint64_t>(i);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) continue;
    ArchiveMember member;
    member.name = stat.name != nullptr ? stat.name : "?";
    if (!member.name.empty() && member.name.back() == '/') continue;
    member.read = stat.size <= kMostMemberBytes &&
                  read_member(archive.get(), index, stat.size, &member.bytes);
    members.push_back(std::move(member));
  }
  return decode_archive_members(std::move(members), decode);
}

}  // namespace storage
