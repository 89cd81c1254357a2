// A zip archive holding one disk image, read through libzip. Its members
// are read whole (each at most 16 MiB, the most a disk image takes); a
// member is a disk image when it opens as a container does or, raw, is a
// whole number of track sides long. Folders are no members.
#include <zip.h>

#include <memory>
#include <string>

#include "pc/storage/codecs.h"

namespace storage {

namespace {

constexpr zip_uint64_t kMostMemberBytes = 16 << 20;
constexpr size_t kTrackSideBytes = 5120;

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

bool is_disk_image(const std::vector<uint8_t>& bytes) {
  if (starts_as_container(bytes.data(), bytes.size())) return true;
  return !bytes.empty() && bytes.size() % kTrackSideBytes == 0;
}

std::string listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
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
  std::vector<std::string> members;
  std::vector<std::string> images;
  std::vector<uint8_t> image;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_uint64_t index = static_cast<zip_uint64_t>(i);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) continue;
    std::string name = stat.name != nullptr ? stat.name : "?";
    if (!name.empty() && name.back() == '/') continue;
    members.push_back(name);
    std::vector<uint8_t> member;
    if (stat.size > kMostMemberBytes || !read_member(archive.get(), index, stat.size, &member)) {
      continue;
    }
    if (!is_disk_image(member)) continue;
    images.push_back(name);
    image = std::move(member);
  }
  if (images.size() != 1) {
    decoded.damage = images.empty()
                         ? "a zip archive holding no disk image (" + listing(members) + ")"
                         : "a zip archive holding several disk images (" + listing(images) +
                               "): unpack the one wanted first";
    return decoded;
  }
  decoded = decode(image);
  decoded.archive_member = images.front();
  return decoded;
}

}  // namespace storage
