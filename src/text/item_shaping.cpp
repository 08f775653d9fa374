#include "text/item_shaping.h"

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/fonts/hb_handles.h"
#include "text/itemize.h"
#include "text/segmentation.h"
#include "base/limits.h"
#include "base/propagate.h"

namespace kavlo::text {
namespace {

struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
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

struct ShapedText::State {
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer;
  // The shaper's output (in font units, so the same at every size) of the
  // texts shaped before with a face's own font, by text and settings; the
  // entry holds the font, so that no other font takes its place.
  struct Kept {
    std::shared_ptr<hb_font_t> font;
    std::vector<hb_glyph_info_t> infos;
    std::vector<hb_glyph_position_t> positions;
    bool forward = true;
  };
  std::unordered_map<std::string, std::vector<Kept>> kept;
  std::size_t kept_entries = 0;
  std::size_t kept_glyphs = 0;
  std::string_view text;
  double scale = 0;
  unsigned count = 0;
  const hb_glyph_info_t* infos = nullptr;
  const hb_glyph_position_t* positions = nullptr;
  bool forward = true;
  // Clusters never go back against the direction: what cutting needs.
  bool monotone = true;
  // The tables of the cluster mapping, kept for the next item.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> first_char;
  std::vector<std::uint32_t> end_char;

  // The lists an item is written into; the x advances a second time into
  // `head_advances` when there is one.
  struct ItemLists {
    GlyphIdList& glyph_ids;
    GlyphLengthList& x_advances;
    GlyphLengthList& y_advances;
    GlyphLengthList& x_offsets;
    GlyphLengthList& y_offsets;
    ClusterList& clusters;
    GlyphLengthList* head_advances = nullptr;
  };
  // Writes the item of bytes [start, end) of the text over `out`; returns
  // the number of characters of its text.
  std::size_t write(std::size_t start, std::size_t end, const ItemLists& out);
  // The steps of `write` for the item's glyphs [first, first + n): their ids
  // and scaled positions; the character each glyph's cluster starts at
  // (`first_char`), returning whether the glyphs follow the direction and
  // counting the item's characters into `total_chars`; the clusters.
  void write_glyphs(unsigned first, unsigned n, const ItemLists& out) const;
  bool number_first_characters(unsigned first, unsigned n, std::size_t start, std::string_view item_text,
                               std::uint32_t& total_chars);
  void write_clusters(unsigned n, bool in_order, std::uint32_t total_chars, ClusterList& clusters);

  // The glyph the last search found.
  unsigned searched_glyph = 0;

  // Takes the `count` glyphs `infos` and `positions` point at as those of
  // `text`, drawn at `scale` points per font unit.
  std::expected<void, LayoutError> finish(std::string_view shaped, unsigned glyphs, double at_scale) {
    count = glyphs;
    text = shaped;
    scale = at_scale;
    monotone = true;
    for (unsigned i = 1; i < count && monotone; ++i)
      monotone = forward ? infos[i - 1].cluster <= infos[i].cluster : infos[i - 1].cluster >= infos[i].cluster;
    searched_glyph = 0;
    return {};
  }

  // The first glyph, in output order, whose cluster lies at or beyond byte
  // `at` in logical order (forward), or before it (backward). Items are cut
  // from the text in order, so with clusters in order a search walks from
  // the glyph the last one found, back or on; the glyphs of a text are
  // walked about once.
  unsigned first_at_or_after(std::size_t at) {
    if (!monotone) {
      const hb_glyph_info_t* end = infos + count;
      const hb_glyph_info_t* found =
          forward ? std::partition_point(infos, end, [&](const hb_glyph_info_t& g) { return g.cluster < at; })
                  : std::partition_point(infos, end, [&](const hb_glyph_info_t& g) { return g.cluster >= at; });
      return unsigned(found - infos);
    }
    unsigned g = searched_glyph;
    if (forward) {
      while (g > 0 && infos[g - 1].cluster >= at) --g;
      while (g < count && infos[g].cluster < at) ++g;
    } else {
      while (g < count && infos[g].cluster >= at) ++g;
      while (g > 0 && infos[g - 1].cluster < at) --g;
    }
    searched_glyph = g;
    return g;
  }
};

ShapedText::ShapedText() : state_(std::make_unique<State>()) {}
ShapedText::~ShapedText() = default;

std::expected<void, LayoutError> ShapedText::shape(const std::vector<FaceRecord>& face_records, std::string_view text,
                                                   const ItemShaping& shaping) {
  State& st = *state_;
  st.text = {};
  st.count = 0;
  st.infos = nullptr;
  st.positions = nullptr;
  st.searched_glyph = 0;
  const auto found = std::find_if(face_records.begin(), face_records.end(),
                                  [&](const FaceRecord& r) { return r.font_id == shaping.font; });
  if (found == face_records.end())
    return std::unexpected(font_not_found(debug_font_id(shaping.font) + " not loaded"));
  const FaceRecord& record = *found;
  auto face = face_of(record);
  KAVLO_TRY(face);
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

  // The key of the output: the text, the script, the direction, small
  // capitals and the language as the shaper is given it.
  const std::string_view tag = script_tag(shaping.script);
  std::string language;
  if (shaping.language && !shaping.language->empty()) {
    language = *shaping.language;
    for (char& c : language) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c == '_') c = '-';
    }
  }
  std::string key(text);
  key += '\0';
  key += tag;
  key += char(shaping.direction == kDirectionRightToLeft);
  key += char(shaping.small_caps);
  key += language;
  const bool keepable = !made;
  if (keepable) {
    if (const auto hit = st.kept.find(key); hit != st.kept.end()) {
      for (const State::Kept& kept : hit->second) {
        if (kept.font.get() != font) continue;
        st.infos = kept.infos.data();
        st.positions = kept.positions.data();
        st.forward = kept.forward;
        return st.finish(text, unsigned(kept.infos.size()), shaping.size / record.units_per_em);
      }
    }
  }

  if (st.buffer) {
    hb_buffer_reset(st.buffer.get());
  } else {
    st.buffer.reset(hb_buffer_create());
    if (!hb_buffer_allocation_successful(st.buffer.get())) {
      st.buffer.reset();
      throw std::bad_alloc();
    }
  }
  hb_buffer_t* buffer = st.buffer.get();
  hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
  if (!hb_buffer_allocation_successful(buffer)) throw std::bad_alloc();
  hb_buffer_set_script(buffer, hb_script_from_string(tag.data(), int(tag.size())));
  hb_buffer_set_direction(buffer,
                          shaping.direction == kDirectionRightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (!language.empty()) hb_buffer_set_language(buffer, hb_language_from_string(language.data(), int(language.size())));
  const hb_feature_t smcp{HB_TAG('s', 'm', 'c', 'p'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
  hb_shape(font, buffer, shaping.small_caps ? &smcp : nullptr, shaping.small_caps ? 1 : 0);
  if (!hb_buffer_allocation_successful(buffer)) throw std::bad_alloc();

  unsigned count = 0;
  st.infos = hb_buffer_get_glyph_infos(buffer, &count);
  st.positions = hb_buffer_get_glyph_positions(buffer, &count);
  st.forward = HB_DIRECTION_IS_FORWARD(hb_buffer_get_direction(buffer));
  if (keepable && st.kept_entries < base::kMaxShapedTextEntries && count <= base::kMaxShapedTextGlyphs - st.kept_glyphs) {
    st.kept[std::move(key)].push_back(State::Kept{record.shaping_font, std::vector(st.infos, st.infos + count),
                                                  std::vector(st.positions, st.positions + count), st.forward});
    ++st.kept_entries;
    st.kept_glyphs += count;
  }
  return st.finish(text, count, shaping.size / record.units_per_em);
}

bool ShapedText::can_cut_at(std::size_t at) const {
  State& st = *state_;
  if (at == 0 || at >= st.text.size()) return true;
  if (!st.monotone) return false;
  // The glyphs of the cluster at `at`: forward the first ones from the glyph
  // found on, backward the last ones before it.
  const unsigned found = st.first_at_or_after(at);
  unsigned first = found;
  unsigned last = found;
  if (st.forward) {
    while (last < st.count && st.infos[last].cluster == at) ++last;
  } else {
    while (first > 0 && st.infos[first - 1].cluster == at) --first;
  }
  if (first == last) return false;
  for (unsigned g = first; g < last; ++g)
    if (hb_glyph_info_get_glyph_flags(&st.infos[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) return false;
  return true;
}

ShapedItem ShapedText::item(std::size_t start, std::size_t end) const {
  ShapedItem item;
  state_->write(start, end, {item.glyph_ids, item.x_advances, item.y_advances, item.x_offsets, item.y_offsets,
                             item.clusters});
  return item;
}

std::size_t ShapedText::item_into(std::size_t start, std::size_t end, GlyphRun& run) const {
  const std::size_t chars = state_->write(
      start, end,
      {run.run.glyph_ids, run.x_advances, run.y_advances, run.x_offsets, run.y_offsets, run.clusters, &run.run.advances});
  double width = 0;
  for (const double a : run.x_advances) width += a;
  run.run.width = width;
  return chars;
}

std::size_t ShapedText::State::write(std::size_t start, std::size_t end, const ItemLists& out) {
  const std::string_view item_text = text.substr(start, end - start);
  unsigned first = 0;
  unsigned last = count;
  if (start > 0 || end < text.size()) {
    const unsigned a = first_at_or_after(start);
    const unsigned b = first_at_or_after(end);
    // Backward, the item's glyphs lie before those of its start.
    first = forward ? a : b;
    last = forward ? b : a;
  }
  const unsigned n = last - first;
  write_glyphs(first, n, out);
  out.clusters.clear();
  if (n == 0) return count_characters(item_text);
  std::uint32_t total_chars = 0;
  const bool in_order = number_first_characters(first, n, start, item_text, total_chars);
  write_clusters(n, in_order, total_chars, out.clusters);
  return total_chars;
}

void ShapedText::State::write_glyphs(unsigned first, unsigned n, const ItemLists& out) const {
  out.glyph_ids.resize(n);
  out.x_advances.resize(n);
  out.y_advances.resize(n);
  out.x_offsets.resize(n);
  out.y_offsets.resize(n);
  if (out.head_advances) out.head_advances->resize(n);
  if (n == 0) return;
  const hb_glyph_info_t* item_infos = infos + first;
  const hb_glyph_position_t* item_positions = positions + first;
  std::uint16_t* ids = out.glyph_ids.data();
  double* x_advances = out.x_advances.data();
  double* y_advances = out.y_advances.data();
  double* x_offsets = out.x_offsets.data();
  double* y_offsets = out.y_offsets.data();
  for (unsigned i = 0; i < n; ++i) {
    ids[i] = std::uint16_t(item_infos[i].codepoint);
    x_advances[i] = item_positions[i].x_advance * scale;
    y_advances[i] = item_positions[i].y_advance * scale;
    x_offsets[i] = item_positions[i].x_offset * scale;
    y_offsets[i] = item_positions[i].y_offset * scale;
  }
  if (out.head_advances) std::copy(x_advances, x_advances + n, out.head_advances->data());
}

// The shaper reports each glyph's cluster as a byte offset into the text.
// Clusters are counted in characters: the offset's character, up to the
// next character at which another cluster starts. (Offsets inside one
// character, which only undecodable bytes can give, fall to it.) One walk
// over the text, taking the glyphs in the order of their offsets, gives
// every glyph its character.
bool ShapedText::State::number_first_characters(unsigned first, unsigned n, std::size_t start,
                                                std::string_view item_text, std::uint32_t& total_chars) {
  const hb_glyph_info_t* item_infos = infos + first;
  const auto offset_of = [&](unsigned g) {
    return std::uint32_t(std::min<std::size_t>(item_infos[g].cluster - start, item_text.size()));
  };
  // Glyph numbers by ascending offset: the output order forward, reversed
  // backward (both without a table), sorted when clusters do not follow the
  // direction.
  bool in_order = true;
  for (unsigned i = 1; i < n && in_order; ++i)
    in_order = forward ? offset_of(i - 1) <= offset_of(i) : offset_of(i - 1) >= offset_of(i);
  if (!in_order) {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    if (!forward) std::reverse(order.begin(), order.end());
    const auto by_offset = [&](std::uint32_t a, std::uint32_t b) { return offset_of(a) < offset_of(b); };
    std::sort(order.begin(), order.end(), by_offset);
  }
  first_char.resize(n);
  total_chars = 0;
  std::size_t pos = 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned g = in_order ? (forward ? k : n - 1 - k) : order[k];
    const std::uint32_t offset = offset_of(g);
    while (pos < item_text.size()) {
      std::size_t next = pos;
      next_character(item_text, next);
      if (next > offset) break;
      pos = next;
      ++total_chars;
    }
    first_char[g] = total_chars;
  }
  for (; pos < item_text.size(); ++total_chars) next_character(item_text, pos);
  return in_order;
}

// Runs of glyphs with the same first character are the clusters, each
// ending where the next larger character start is. Glyphs in order have
// the next larger start in the cluster after (forward) or before
// (backward) in output order; otherwise it is found by rank.
void ShapedText::State::write_clusters(unsigned n, bool in_order, std::uint32_t total_chars, ClusterList& clusters) {
  clusters.reserve(n);
  if (in_order) {
    std::uint32_t before = total_chars;
    for (unsigned i = 0; i < n;) {
      const std::uint32_t at = first_char[i];
      unsigned next_glyph = i + 1;
      while (next_glyph < n && first_char[next_glyph] == at) ++next_glyph;
      const std::uint32_t ends = forward ? (next_glyph < n ? first_char[next_glyph] : total_chars) : before;
      clusters.push_back({i, next_glyph, at, ends});
      before = at;
      i = next_glyph;
    }
    return;
  }
  const auto glyph_at_rank = [&](unsigned k) { return order[k]; };
  end_char.resize(n);
  std::uint32_t following = total_chars;
  for (unsigned k = n; k-- > 0;) {
    const unsigned g = glyph_at_rank(k);
    if (k + 1 < n) {
      const std::uint32_t after = first_char[glyph_at_rank(k + 1)];
      if (after != first_char[g]) following = after;
    }
    end_char[g] = following;
  }
  for (unsigned i = 0; i < n;) {
    const std::uint32_t at = first_char[i];
    unsigned next_glyph = i + 1;
    while (next_glyph < n && first_char[next_glyph] == at) ++next_glyph;
    clusters.push_back({i, next_glyph, at, end_char[i]});
    i = next_glyph;
  }
}

std::expected<ShapedItem, LayoutError> shape_text_item(const std::vector<FaceRecord>& face_records, FontId font_id,
                                                       std::string_view text, double size,
                                                       std::optional<std::string_view> language, ScriptClass script,
                                                       std::uint8_t direction, bool small_caps) {
  ShapedText shaped;
  if (auto done = shaped.shape(face_records, text, {font_id, size, language, script, direction, small_caps}); !done)
    return std::unexpected(std::move(done.error()));
  return shaped.item(0, text.size());
}

}  // namespace kavlo::text
