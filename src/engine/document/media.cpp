/*
 * Finds the media parts a package already holds and adds new ones without storing the same bytes
 * again where an existing part can serve. The inventory walk fills an ImageStore with an entry for
 * each part under the media folder and sets up the allocators for new names there. The three store
 * functions first ask the store for equal bytes; failing that, they take a free name and go
 * through one helper that changes package and store together. Lookups see only the store, so it
 * has to describe the same package that is passed along with it.
 */
#include "engine/document/media.h"
#include "base/ascii.h"
#include "opc/package_io.h"
#include "opc/zip.h"
#include "base/propagate.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace kavlo::engine {

namespace {

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// The text after the last dot of the last path segment, in its own case: "/a/pic.PNG" gives "PNG".
// In "/a.b/pic" the dot lies before the last slash, so the result is empty, as it is for a name
// ending in a dot.
std::string_view extension_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

}  // namespace

// A CRC-32, so equal values do not prove equal bytes; the lookup still compares the contents.
std::uint32_t media_content_hash(std::string_view bytes) { return opc::crc32_of(bytes); }

PartNameAllocator new_part_name_allocator(std::string_view folder, std::string_view stem,
                                          const opc::Package& package) {
  return media::new_part_name_allocator(folder, stem, [&](const std::function<void(std::string_view)>& visit) {
    package.parts.for_each([&](const opc::PartMap::Entry& e) { visit(e.key); });
  });
}

// A null pointer is a successful answer meaning that no entry holds these bytes. The size index is
// built on the first call, and the hash of `bytes` is computed only when some entry has the same
// size.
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
    // A payload of the right size that cannot be read ends the search with its error, so the store
    // functions add nothing in that case.
    if (!held) return std::unexpected(KavloError(held.error()));
    // The hash stays with the entry, so later lookups of this size do not hash the held bytes
    // again.
    if (!e.hash) e.hash = media_content_hash(*held);
    if (*e.hash == hash && *held == bytes) return &e;
  }
  return nullptr;
}

void ImageStore::add(ImageStoreEntry entry) {
  // Before the index exists nothing is noted, since building it covers every entry. Afterwards the
  // position has to be taken before the push: with 3 entries held, the new one gets index 3.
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
        // The digest only rules chunks out; a chunk it lets through can also hold names from other
        // folders, so each name is tested here, ignoring ASCII case.
        if (e.key.size() <= kFolder.size() || !istarts_with(e.key, kMediaPrefix)) return;
        media.push_back(&e);
      });
  auto each_media_name = [&](const std::function<void(std::string_view)>& visit) {
    for (const opc::PartMap::Entry* e : media) visit(e->key);
  };
  store.image_names = media::new_part_name_allocator(kFolder, "image", each_media_name);
  store.media_names = media::new_part_name_allocator(kFolder, "media", each_media_name);
  // Entry order decides which of two equal payloads a lookup returns. Sorting makes that depend on
  // the names alone, compared as text: "image10.png" comes before "image2.png".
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
    // Matters only where the extension or the content type is missing: a part with neither, in a
    // format not recognised, is entered with the PNG defaults.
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

std::string add_stored_part(ImageStore& store, opc::Package& package, std::string part, std::string_view bytes,
                            std::string_view extension, std::string_view content_type) {
  base::SharedBytes payload{std::string(bytes)};
  package.set_part_bytes(part, payload);
  auto current = package.content_types.content_type_of(part);
  // With no type known for the name, a Default for the extension is enough. When one exists but
  // differs, an Override changes this part alone and leaves other parts with that extension as
  // they are.
  if (!current)
    package.content_types.ensure_default_content_type(extension, content_type);
  else if (*current != content_type)
    package.content_types.set_content_type_override(part, content_type);
  ImageStoreEntry entry;
  entry.part_name = part;
  entry.bytes = std::move(payload);
  entry.extension = std::string(extension);
  entry.content_type = std::string(content_type);
  store.add(std::move(entry));
  return part;
}

std::expected<std::string, KavloError> store_image_part(ImageStore& store, opc::Package& package,
                                                        std::string_view bytes, std::string_view name) {
  auto same = store.find(bytes);
  KAVLO_TRY(same);
  // Equal bytes win before the format is looked at, so the part returned may have an extension
  // other than the one in `name`.
  if (*same != nullptr) return (*same)->part_name;
  const auto format = media::identify_image_format(bytes, extension_of(name));
  // Returning here comes before a name is allocated, so a refused picture leaves package and store
  // without a new part.
  if (!format) return std::unexpected(KavloError::UnsupportedPicture{std::string(name)});
  const std::string_view extension = media::image_extension(*format);
  const std::string_view content_type = media::image_content_type(*format);
  std::string part = next_free_part_name(store.image_names, extension);
  return add_stored_part(store, package, std::move(part), bytes, extension, content_type);
}

std::expected<std::string, KavloError> store_media_part(ImageStore& store, opc::Package& package,
                                                        std::string_view bytes, std::string_view extension,
                                                        std::string_view content_type) {
  auto same = store.find(bytes);
  KAVLO_TRY(same);
  // Equal bytes are not enough here: the extension must match exactly, and so must the type the
  // package gives the part now. Otherwise the same bytes are stored again under a "media" name.
  if (*same != nullptr && (*same)->extension == extension) {
    auto current = package.content_types.content_type_of((*same)->part_name);
    if (current && *current == content_type) return (*same)->part_name;
  }
  std::string part = next_free_part_name(store.media_names, extension);
  return add_stored_part(store, package, std::move(part), bytes, extension, content_type);
}

// Unlike store_image_part, this does not refuse an unrecognised format. Such a picture keeps its
// source extension in lower case and the content type passed in, with PNG standing in for
// whichever is missing: an unrecognised "pic.XYZ" with no type is stored as "xyz" with the PNG
// type.
std::expected<std::string, KavloError> store_copied_image_part(ImageStore& store, opc::Package& package,
                                                               std::string_view bytes, std::string_view name,
                                                               std::optional<std::string_view> content_type) {
  auto same = store.find(bytes);
  KAVLO_TRY(same);
  if (*same != nullptr) return (*same)->part_name;
  const std::string_view source_extension = extension_of(name);
  if (const auto format = media::identify_image_format(bytes, source_extension)) {
    const std::string_view extension = media::image_extension(*format);
    std::string part = next_free_part_name(store.image_names, extension);
    return add_stored_part(store, package, std::move(part), bytes, extension, media::image_content_type(*format));
  }
  const std::string extension = source_extension.empty() ? std::string(media::image_extension(ImageFormat::Png))
                                                         : base::ascii_lower(source_extension);
  const std::string_view type = content_type ? *content_type : media::image_content_type(ImageFormat::Png);
  std::string part = next_free_part_name(store.image_names, extension);
  return add_stored_part(store, package, std::move(part), bytes, extension, type);
}

}  // namespace kavlo::engine
