#include "text/item_shaping.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "text/hb_handles.h"
#include "text/itemize.h"
#include "text/segmentation.h"

namespace kavlo::text {
namespace {

struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// What shaping one item needs besides its result: the shaper's buffer and
// the tables of the cluster mapping.
struct ShapingScratch {
  std::unique_ptr<hb_buffer_t, BufferDeleter> held;
  std::vector<std::uint32_t> char_of_byte;
  std::vector<std::uint32_t> starts;

  // An empty buffer: the one held, emptied, or a new one.
  hb_buffer_t* buffer() {
    if (held) {
      hb_buffer_clear_contents(held.get());
    } else {
      held.reset(hb_buffer_create());
      if (!hb_buffer_allocation_successful(held.get())) {
        held.reset();
        throw std::bad_alloc();
      }
    }
    return held.get();
  }
};

// The face of a record: the one parsed at loading, else parsed now from the
// record's bytes.
std::expected<std::shared_ptr<hb_face_t>, LayoutError> face_of(const FaceRecord& record) {
  if (record.parsed_face && hb_face_get_table_tags(record.parsed_face.get(), 0, nullptr, nullptr) != 0)
    return record.parsed_face;
  const BlobHandle blob = blob_of(record.data);
  if (!blob) return std::unexpected(shaping_error("failed to read font face: the font bytes could not be mapped"));
  auto face = share_face(hb_face_create(blob.get(), record.collection_index));
  if (hb_face_get_table_tags(face.get(), 0, nullptr, nullptr) == 0)
    return std::unexpected(
        shaping_error("failed to read font face: no face at index " + std::to_string(record.collection_index)));
  return face;
}

// Whether a font sits at the given normalised coordinates (none and an
// empty list both meaning the default instance).
bool same_coordinates(hb_font_t* font, const std::optional<std::vector<int>>& coords) {
  unsigned length = 0;
  const int* at = hb_font_get_var_coords_normalized(font, &length);
  const std::size_t wanted = coords ? coords->size() : 0;
  if (length != wanted) return false;
  return wanted == 0 || std::equal(coords->begin(), coords->end(), at);
}

}  // namespace

std::expected<ShapedItem, LayoutError> shape_text_item(const std::vector<FaceRecord>& face_records, FontId font_id,
                                                       std::string_view text, double size,
                                                       std::optional<std::string_view> language, ScriptClass script,
                                                       std::uint8_t direction, bool small_caps) {
  const auto found = std::find_if(face_records.begin(), face_records.end(),
                                  [&](const FaceRecord& r) { return r.font_id == font_id; });
  if (found == face_records.end()) return std::unexpected(font_not_found(debug_font_id(font_id) + " not loaded"));
  const FaceRecord& record = *found;
  auto face = face_of(record);
  if (!face) return std::unexpected(std::move(face.error()));
  if (text.size() > std::size_t(INT32_MAX))
    return std::unexpected(shaping_error("text of " + std::to_string(text.size()) + " bytes is too long to shape"));

  // The font made at loading (immutable) when it is of this face and at the
  // record's coordinates: a font made per item would build the shaper's
  // per-font data again for every word.
  std::shared_ptr<hb_font_t> made;
  hb_font_t* font = nullptr;
  if (record.shaping_font && face->get() == record.parsed_face.get() &&
      same_coordinates(record.shaping_font.get(), record.variation_coords)) {
    font = record.shaping_font.get();
  } else {
    made.reset(hb_font_create(face->get()), hb_font_destroy);
    if (record.variation_coords && !record.variation_coords->empty())
      hb_font_set_var_coords_normalized(made.get(), record.variation_coords->data(),
                                        unsigned(record.variation_coords->size()));
    font = made.get();
  }

  ShapingScratch scratch;
  hb_buffer_t* buffer = scratch.buffer();
  hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
  if (!hb_buffer_allocation_successful(buffer)) throw std::bad_alloc();
  const std::string_view tag = script_tag(script);
  hb_buffer_set_script(buffer, hb_script_from_string(tag.data(), int(tag.size())));
  hb_buffer_set_direction(buffer, direction == kDirectionRightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (language && !language->empty()) {
    std::string tag_text(*language);
    for (char& c : tag_text) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c == '_') c = '-';
    }
    hb_buffer_set_language(buffer, hb_language_from_string(tag_text.data(), int(tag_text.size())));
  }
  const hb_feature_t smcp{HB_TAG('s', 'm', 'c', 'p'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
  hb_shape(font, buffer, small_caps ? &smcp : nullptr, small_caps ? 1 : 0);
  if (!hb_buffer_allocation_successful(buffer)) throw std::bad_alloc();

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  ShapedItem item;
  if (count == 0) return item;
  const double scale = size / record.units_per_em;
  item.glyph_ids.resize(count);
  item.x_advances.resize(count);
  item.y_advances.resize(count);
  item.x_offsets.resize(count);
  item.y_offsets.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    item.glyph_ids[i] = std::uint16_t(infos[i].codepoint);
    item.x_advances[i] = positions[i].x_advance * scale;
    item.y_advances[i] = positions[i].y_advance * scale;
    item.x_offsets[i] = positions[i].x_offset * scale;
    item.y_offsets[i] = positions[i].y_offset * scale;
  }

  // The shaper reports each glyph's cluster as a byte offset into the text.
  // Clusters are counted in characters: the offset's character, up to the
  // next character at which another cluster starts. (Offsets inside one
  // character, which only undecodable bytes can give, fall to it.)
  std::vector<std::uint32_t>& char_of_byte = scratch.char_of_byte;
  char_of_byte.assign(text.size() + 1, 0);
  std::uint32_t total_chars = 0;
  for (std::size_t pos = 0; pos < text.size(); ++total_chars) {
    const std::size_t start = pos;
    next_character(text, pos);
    std::fill(char_of_byte.begin() + std::ptrdiff_t(start), char_of_byte.begin() + std::ptrdiff_t(pos), total_chars);
  }
  char_of_byte[text.size()] = total_chars;
  const auto char_of_glyph = [&](unsigned i) {
    return char_of_byte[std::min<std::size_t>(infos[i].cluster, text.size())];
  };
  std::vector<std::uint32_t>& starts = scratch.starts;
  starts.clear();
  for (unsigned i = 0; i < count; ++i) starts.push_back(char_of_glyph(i));
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  item.clusters.reserve(starts.size());
  for (unsigned i = 0; i < count;) {
    const std::uint32_t start = char_of_glyph(i);
    unsigned end = i + 1;
    while (end < count && char_of_glyph(end) == start) ++end;
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    item.clusters.push_back({i, end, start, next == starts.end() ? total_chars : *next});
    i = end;
  }
  return item;
}

}  // namespace kavlo::text
