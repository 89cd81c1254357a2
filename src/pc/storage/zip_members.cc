// Which member of a zip archive is the disk, whichever reader opened it.
#include "pc/storage/codecs.h"

namespace storage {

namespace {

constexpr size_t kTrackSideBytes = 5120;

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

Decoded decode_archive_members(std::vector<ArchiveMember> members, InnerDecode decode) {
  std::vector<std::string> names;
  std::vector<std::string> images;
  std::vector<uint8_t> image;
  for (ArchiveMember& member : members) {
    names.push_back(member.name);
    if (!member.read || !is_disk_image(member.bytes)) continue;
    images.push_back(member.name);
    image = std::move(member.bytes);
  }
  Decoded decoded;
  if (images.size() != 1) {
    decoded.damage = images.empty()
                         ? "a zip archive holding no disk image (" + listing(names) + ")"
                         : "a zip archive holding several disk images (" + listing(images) +
                               "): unpack the one wanted first";
    return decoded;
  }
  decoded = decode(image);
  decoded.archive_member = images.front();
  return decoded;
}

}  // namespace storage
