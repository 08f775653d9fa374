#include "engine/document/media.h"
#include "base/ascii.h"
#include "opc/package_io.h"
#include "opc/zip.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace kavlo::engine {

namespace {

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::uint32_t media_content_hash(std::string_view bytes) { return opc::crc32_of(bytes); }

PartNameAllocator new_part_name_allocator(std::string_view folder, std::string_view stem,
                                          const opc::Package& package) {
  return media::new_part_name_allocator(folder, stem, [&](const std::function<void(std::string_view)>& visit) {
    package.parts.for_each([&](const opc::PartMap::Entry& e) { visit(e.key); });
  });
}

std::expected<const ImageStoreEntry*, KavloError> ImageStore::find(std::string_view bytes) {
  if (!indexed_) {
    // Media left unread at opening is indexed by the size it declares, and
    // read only when a picture of that size is looked for.
    for (std::size_t i = 0; i < entries_.size(); ++i) by_size_[entries_[i].bytes.size_bound()].push_back(i);
    indexed_ = true;
  }
  auto same_size = by_size_.find(bytes.size());
  if (same_size == by_size_.end()) return nullptr;
  const std::uint32_t hash = media_content_hash(bytes);
  for (std::size_t i : same_size->second) {
    ImageStoreEntry& e = entries_[i];
    auto held = opc::payload_view(e.bytes);
    if (!held) return std::unexpected(KavloError(held.error()));
    if (!e.hash) e.hash = media_content_hash(*held);
    if (*e.hash == hash && *held == bytes) return &e;
  }
  return nullptr;
}

void ImageStore::add(ImageStoreEntry entry) {
  if (indexed_) by_size_[entry.bytes.size_bound()].push_back(entries_.size());
  entries_.push_back(std::move(entry));
}

ImageStore inventory_media_parts(const opc::Package& package) {
  ImageStore store;
  // One walk over the parts finds the media and the numbers their names
  // use: every name either allocator counts lies in the media folder. The
  // walk reads only the chunks of the part map that hold a name there.
  constexpr std::string_view kFolder = "/ppt/media";
  constexpr std::string_view kMediaPrefix = "/ppt/media/";
  std::vector<const opc::PartMap::Entry*> media;
  const std::uint64_t media_bit = opc::PartNameDigest::folder_bit(kMediaPrefix);
  package.parts.for_each_in_digested_chunks(
      [&](const opc::PartNameDigest::Value& digest) { return digest.may_hold_under(media_bit); },
      [&](const opc::PartMap::Entry& e) {
        if (e.key.size() <= kFolder.size() || !istarts_with(e.key, kMediaPrefix)) return;
        media.push_back(&e);
      });
  auto each_media_name = [&](const std::function<void(std::string_view)>& visit) {
    for (const opc::PartMap::Entry* e : media) visit(e->key);
  };
  store.image_names = media::new_part_name_allocator(kFolder, "image", each_media_name);
  store.media_names = media::new_part_name_allocator(kFolder, "media", each_media_name);
  std::sort(media.begin(), media.end(), [](const auto* a, const auto* b) { return a->key < b->key; });

  for (const opc::PartMap::Entry* e : media) {
    const std::string_view name = e->key;
    const std::size_t dot = name.rfind('.');
    std::optional<std::string_view> extension;
    if (dot != std::string_view::npos) extension = name.substr(dot + 1);
    auto content_type = package.content_types.content_type_of(name);
    // The format fills in a missing extension or content type only: media
    // left unread at opening is not read for it when neither is missing.
    std::optional<ImageFormat> format;
    if (!e->value.is_deferred() || !extension || !content_type)
      format = media::identify_image_format(e->value.view(), extension.value_or(""));
    else
      format = image_format_from_extension(*extension);
    const ImageFormat f = format.value_or(ImageFormat::Png);

    ImageStoreEntry entry;
    entry.part_name = e->key;
    entry.bytes = e->value;
    entry.extension = std::string(extension.value_or(default_extension(f)));
    entry.content_type = std::string(content_type.value_or(default_media_type(f)));
    store.add(std::move(entry));
  }
  return store;
}

}  // namespace kavlo::engine
