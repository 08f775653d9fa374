// What the engine needs of media parts: recognising an image format, naming
// new media parts without collisions, and the inventory of the media parts
// of a deck indexed by content.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "media/image_format.h"
#include "media/part_names.h"
#include "opc/package.h"

namespace kavlo::engine {

// Image formats, their signatures and their names come from the media
// library; the engine keeps its own names for them.
using media::ImageFormat;
using media::image_format_from_extension;
using media::sniff_image_format;
inline std::string_view default_extension(ImageFormat format) { return media::image_extension(format); }
inline std::string_view default_media_type(ImageFormat format) { return media::image_content_type(format); }

// The hash media are compared by: the CRC-32 of the whole buffer, which the
// archive layer computes many bytes at a time. Equal hashes are confirmed
// by comparing the bytes.
std::uint32_t media_content_hash(std::string_view bytes);

// Numbered names for new parts come from the media library's allocator:
// numbering continues after the highest number in use.
using media::next_free_part_name;
using media::part_name_number;
using media::PartNameAllocator;

// The allocator over the names of every part of `package`.
PartNameAllocator new_part_name_allocator(std::string_view folder, std::string_view stem,
                                          const opc::Package& package);

// One media part of the deck.
struct ImageStoreEntry {
  std::string part_name;  // as stored in the package
  base::SharedBytes bytes;  // the part's payload (shared, immutable)
  std::string extension;
  std::string content_type;
  // Added by an edit and not yet in the package: materialisation writes it.
  bool pending = false;
  // `media_content_hash` of the bytes, once a lookup needed it.
  std::optional<std::uint32_t> hash = std::nullopt;
};

// The media parts of a deck, found by content when an edit adds bytes that
// may duplicate one. Nothing is hashed until a lookup meets an entry of the
// same size as the bytes it looks for; each entry is hashed at most once.
class ImageStore {
 public:
  PartNameAllocator image_names;  // "/ppt/media", "image"
  PartNameAllocator media_names;  // "/ppt/media", "media"

  // The first entry, in the order added, that holds exactly these bytes;
  // null when none does. Media left unread at opening that must be read
  // for the comparison and is damaged fails with the package's Io error.
  std::expected<const ImageStoreEntry*, KavloError> find(std::string_view bytes);
  void add(ImageStoreEntry entry);
  // Every entry, in the order added.
  const std::vector<ImageStoreEntry>& entries() const { return entries_; }
  std::size_t entry_count() const { return entries_.size(); }

 private:
  std::vector<ImageStoreEntry> entries_;
  // Positions in `entries_` by payload size; built by the first lookup.
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_size_;
  bool indexed_ = false;
};

// Every part under "/ppt/media/" (any letter case), in part-name order, with
// its format, extension and content type; never fails, and reads no more of
// a part than the few bytes that tell its format.
ImageStore inventory_media_parts(const opc::Package& package);

// Writes `bytes` as the new part `part`, gives it `content_type` (the
// extension's default when none is set, an override where the default
// differs) and records it in the store; returns the part name.
std::string add_stored_part(ImageStore& store, opc::Package& package, std::string part, std::string_view bytes,
                            std::string_view extension, std::string_view content_type);

// The part holding exactly these bytes, or a new /ppt/media/image{n}.{ext}
// part with its content type. Bytes that neither their signature nor the
// extension of `name` identifies are refused (`UnsupportedPicture`), never
// stored under a guessed type.
std::expected<std::string, KavloError> store_image_part(ImageStore& store, opc::Package& package,
                                                        std::string_view bytes, std::string_view name);

// An image copied from another part (a slide copy, a layout copy): the part
// holding exactly these bytes, whatever its name, or a new
// /ppt/media/image{n} part. Bytes no signature identifies keep the
// extension of `name` and `content_type`, the type they had where they
// came from; the copy never refuses what the source package holds.
std::expected<std::string, KavloError> store_copied_image_part(ImageStore& store, opc::Package& package,
                                                               std::string_view bytes, std::string_view name,
                                                               std::optional<std::string_view> content_type);

// The media part holding exactly these bytes under this extension and
// content type, or a new /ppt/media/media{n}.{extension} with its content
// type recorded.
std::expected<std::string, KavloError> store_media_part(ImageStore& store, opc::Package& package,
                                                        std::string_view bytes, std::string_view extension,
                                                        std::string_view content_type);

}  // namespace kavlo::engine
