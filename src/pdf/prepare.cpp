// Font preparation: which glyphs of which face the pages draw, the text each
// stands for, and each face made ready for embedding (subset program in
// first-use glyph order, ToUnicode CMap, widths).
#include <hb-ot.h>
#include <hb-subset.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "pdf/fonts.h"
#include "pdf/pdf.h"
#include "pdf/walk.h"
#include "text/fonts/hb_handles.h"

namespace kavlo::pdf {

using detail::FaceEntry;
using detail::GlyphText;
using detail::open_face;
using detail::tag_of;

namespace {

using Face = text::FaceHandle;
using Blob = text::BlobHandle;

std::vector<std::pair<std::array<char, 4>, float>> coordinates_of(const scene::PageFont& font) {
  std::vector<std::pair<std::array<char, 4>, float>> out;
  for (const auto& axis : font.variations) {
    const std::array<char, 4> tag{static_cast<char>(axis.tag >> 24), static_cast<char>(axis.tag >> 16),
                                  static_cast<char>(axis.tag >> 8), static_cast<char>(axis.tag)};
    out.emplace_back(tag, axis.value);
  }
  return out;
}

struct FontUsage {
  GlyphRemapping remapping;
  std::set<std::uint16_t> used;
  std::map<std::uint16_t, GlyphText> texts;
  bool overflowed = false;
};

const scene::PageFont* find_page_font(const scene::RenderedDocument& document, std::uint32_t font_id) {
  const scene::PageFont* found = nullptr;
  for (const auto& f : document.font_uses)
    if (f.font_id == font_id) found = &f;
  return found;
}

void record_glyph_use(FontUsage& usage, std::uint16_t glyph, std::optional<GlyphText> text) {
  if (!usage.remapping.new_ids.contains(glyph)) {
    if (usage.remapping.next_id == 65535) {
      usage.overflowed = true;
      return;
    }
    usage.remapping.new_ids.emplace(glyph, usage.remapping.next_id);
    usage.remapping.face_glyphs.push_back(glyph);
    ++usage.remapping.next_id;
  }
  usage.used.insert(glyph);
  if (!text) return;
  auto [it, inserted] = usage.texts.try_emplace(glyph, *text);
  if (!inserted && text->priority > it->second.priority) it->second = std::move(*text);
}

class GlyphCollector {
 public:
  explicit GlyphCollector(const scene::RenderedDocument& document) : document_(document) {}

  void visit(const scene::PageItem& item) {
    if (const auto* run = item.get<scene::GlyphRun>()) {
      collect_run(*run);
    } else if (const auto* pg = item.get<scene::PositionedGlyphs>()) {
      collect_positioned(*pg);
    }
  }

  std::map<std::uint32_t, FontUsage> take() {
    faces_.clear();
    return std::map<std::uint32_t, FontUsage>(usage_.begin(), usage_.end());
  }

 private:
  const FaceEntry& face(std::uint32_t font_id) {
    auto [it, inserted] = faces_.try_emplace(font_id);
    if (!inserted) return it->second;
    if (const scene::PageFont* pf = find_page_font(document_, font_id)) {
      if (Face f = open_face(pf->data.view(), pf->collection_index)) {
        std::shared_ptr<hb_font_t> font(hb_font_create(f.get()), hb_font_destroy);
        Blob gsub(hb_face_reference_table(f.get(), HB_TAG('G', 'S', 'U', 'B')));
        unsigned length = 0;
        const char* data = hb_blob_get_data(gsub.get(), &length);
        it->second.ligatures = detail::build_ligature_decompositions(std::string_view(data ? data : "", data ? length : 0));
        it->second.font = std::move(font);
      }
    }
    return it->second;
  }

  void collect_run(const scene::GlyphRun& run) {
    if (run.text.empty() && run.glyph_ids.empty()) return;
    if (!scene::validate_glyph_run(run)) return;
    FontUsage& usage = usage_[run.font_id];
    const std::vector<char32_t> chars = detail::decode_chars(run.text);
    const FaceEntry& entry = face(run.font_id);
    for (const auto& cluster : run.clusters) {
      const std::size_t g0 = cluster.glyph_start, g1 = cluster.glyph_end;
      const std::size_t c0 = cluster.char_start, c1 = cluster.char_end;
      if (!(c0 <= c1 && c1 <= chars.size() && g0 <= g1 && g1 <= run.glyph_ids.size())) continue;
      const std::span<const char32_t> cluster_chars(chars.data() + c0, c1 - c0);
      const std::span<const std::uint16_t> glyphs(run.glyph_ids.data() + g0, g1 - g0);
      const detail::CharGlyphs char_glyphs = detail::glyphs_for_chars(entry, cluster_chars);
      auto texts = detail::assign_cluster_text(cluster_chars, glyphs, char_glyphs, entry);
      const std::string whole = detail::chars_to_string(cluster_chars);
      for (std::size_t k = 0; k < glyphs.size(); ++k) {
        record_glyph_use(usage, glyphs[k], texts[k] ? std::move(texts[k]) : std::optional<GlyphText>(GlyphText{0, whole}));
      }
    }
  }

  void collect_positioned(const scene::PositionedGlyphs& item) {
    if (item.text.empty() && item.glyph_ids.empty()) return;
    FontUsage& usage = usage_[item.font_id];
    const std::vector<char32_t> chars = detail::decode_chars(item.text);
    const FaceEntry& entry = face(item.font_id);
    const detail::CharGlyphs char_glyphs = detail::glyphs_for_chars(entry, chars);
    auto texts = detail::align_positioned_glyphs(chars, item.glyph_ids, char_glyphs, entry);
    for (std::size_t k = 0; k < item.glyph_ids.size(); ++k) record_glyph_use(usage, item.glyph_ids[k], std::move(texts[k]));
  }

  const scene::RenderedDocument& document_;
  std::unordered_map<std::uint32_t, FontUsage> usage_;
  std::unordered_map<std::uint32_t, FaceEntry> faces_;
};

// The subset program and the final glyph order: TrueType programs are put in
// the remapping's first-use order; CFF programs keep the subsetter's
// ascending order and the remapping follows it.
std::optional<std::string> subset_face(hb_face_t* face, const std::vector<std::pair<std::array<char, 4>, float>>& coords,
                                       GlyphRemapping& remapping) {
  const unsigned glyph_count = hb_face_get_glyph_count(face);
  auto run = [&](bool pin) -> std::optional<std::string> {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) throw std::bad_alloc();
    std::unique_ptr<hb_subset_input_t, void (*)(hb_subset_input_t*)> guard(input, hb_subset_input_destroy);
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    for (const std::uint16_t g : remapping.face_glyphs)
      if (g < glyph_count) hb_set_add(glyphs, g);
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG));
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "DSIG", "kern", "morx", "mort", "kerx",
                            "STAT", "MVAR", "HVAR", "VVAR", "hdmx", "LTSH", "VDMX", "vmtx", "vhea", "COLR", "CPAL",
                            "SVG ", "sbix", "CBDT", "CBLC", "EBDT", "EBLC", "EBSC", "meta", "feat", "trak"})
      hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    if (pin) {
      // Every axis is pinned: those the coordinates name at their value, the
      // others at their default, so the program is a static instance.
      for (const auto& [tag, value] : coords)
        if (!hb_subset_input_pin_axis_location(input, face, tag_of(tag), value)) return std::nullopt;
      const unsigned axis_count = hb_ot_var_get_axis_count(face);
      std::vector<hb_ot_var_axis_info_t> axes(axis_count);
      unsigned got = axis_count;
      hb_ot_var_get_axis_infos(face, 0, &got, axes.data());
      for (unsigned a = 0; a < got; ++a) {
        const bool named = std::any_of(coords.begin(), coords.end(),
                                       [&](const auto& c) { return tag_of(c.first) == axes[a].tag; });
        if (!named && !hb_subset_input_pin_axis_to_default(input, face, axes[a].tag)) return std::nullopt;
      }
    } else {
      // Outlines at the default instance: the variation tables go.
      for (const char* tag : {"fvar", "gvar", "avar", "cvar", "CFF2"})
        if (std::string_view(tag) != "CFF2") hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    }
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
    if (!plan) return std::nullopt;
    std::unique_ptr<hb_subset_plan_t, void (*)(hb_subset_plan_t*)> plan_guard(plan, hb_subset_plan_destroy);
    Face result(hb_subset_plan_execute_or_fail(plan));
    if (!result) return std::nullopt;
    Blob blob(hb_face_reference_blob(result.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    if (!data || length == 0) return std::nullopt;
    std::string program(data, length);
    const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan);
    if (detail::has_cff_outlines(program)) {
      // Follow the program's order.
      GlyphRemapping sorted;
      sorted.face_glyphs.assign(1, 0);
      sorted.new_ids.clear();
      const hb_map_t* new_to_old = hb_subset_plan_new_to_old_glyph_mapping(plan);
      const unsigned n = hb_map_get_population(new_to_old);
      sorted.face_glyphs.assign(std::max(1u, n), 0);
      for (unsigned k = 0; k < n; ++k) {
        const hb_codepoint_t old = hb_map_get(new_to_old, k);
        if (old == HB_MAP_VALUE_INVALID) continue;
        sorted.face_glyphs[k] = static_cast<std::uint16_t>(old);
      }
      for (const std::uint16_t g : remapping.face_glyphs) {
        const hb_codepoint_t mapped = hb_map_get(old_to_new, g);
        sorted.new_ids[g] = mapped == HB_MAP_VALUE_INVALID ? 0 : static_cast<std::uint16_t>(mapped);
      }
      sorted.next_id = static_cast<std::uint16_t>(sorted.face_glyphs.size());
      remapping = std::move(sorted);
      return detail::make_cff_charset_identity(program);
    }
    std::vector<std::int32_t> order;
    order.reserve(remapping.face_glyphs.size());
    for (const std::uint16_t g : remapping.face_glyphs) {
      const hb_codepoint_t mapped = hb_map_get(old_to_new, g);
      order.push_back(mapped == HB_MAP_VALUE_INVALID ? -1 : static_cast<std::int32_t>(mapped));
    }
    return detail::reorder_truetype_glyphs(program, order);
  };
  if (!coords.empty()) {
    if (auto pinned = run(true)) return pinned;
  }
  return run(false);
}

}  // namespace

std::expected<PreparedFontSet, PdfError> prepare_pdf_fonts(const scene::RenderedDocument& document) {
  GlyphCollector collector(document);
  for (const auto& page : document.pages) {
    if (!page) continue;
    detail::walk_page_items(page->items, detail::kIdentity,
                            [&](const scene::PageItem& item, const detail::Matrix&) { collector.visit(item); });
  }
  std::map<std::uint32_t, FontUsage> usage = collector.take();
  PreparedFontSet set;
  for (auto& [font_id, use] : usage) {
    const scene::PageFont* pf = find_page_font(document, font_id);
    if (!pf || use.overflowed) return std::unexpected(MissingEmbeddedFont{font_id});
    Face face = open_face(pf->data.view(), pf->collection_index);
    if (!face) return std::unexpected(MissingEmbeddedFont{font_id});
    const auto coords = coordinates_of(*pf);
    for (const auto& [tag, value] : coords) {
      hb_ot_var_axis_info_t info;
      if (!std::isfinite(value) || !hb_ot_var_find_axis_info(face.get(), tag_of(tag), &info))
        return std::unexpected(MissingEmbeddedFont{font_id});
    }
    PreparedFont font;
    font.name = pf->family_name;
    font.variation_coordinates = coords;
    font.font_data = pf->data;
    font.font_id = font_id;
    font.face_index = pf->collection_index;
    font.bold = pf->bold;
    font.italic = pf->italic;
    font.synthetic_bold = pf->synthetic_bold;
    font.synthetic_italic = pf->synthetic_italic;
    font.remapping = std::move(use.remapping);
    auto program = subset_face(face.get(), coords, font.remapping);
    if (!program) return std::unexpected(MissingEmbeddedFont{font_id});
    font.subset_font = std::move(*program);
    std::vector<std::pair<std::uint16_t, std::string>> mappings;
    for (const auto& [glyph, text] : use.texts) mappings.emplace_back(font.remapping.new_ids[glyph], text.text);
    font.to_unicode_cmap = detail::build_to_unicode_cmap(mappings);
    // Widths under the coordinates.
    std::unique_ptr<hb_font_t, void (*)(hb_font_t*)> hbfont(hb_font_create(face.get()), hb_font_destroy);
    const int upem = static_cast<int>(hb_face_get_upem(face.get()));
    hb_font_set_scale(hbfont.get(), upem, upem);
    if (!coords.empty()) {
      std::vector<hb_variation_t> vars;
      for (const auto& [tag, value] : coords) vars.push_back(hb_variation_t{tag_of(tag), value});
      hb_font_set_variations(hbfont.get(), vars.data(), static_cast<unsigned>(vars.size()));
    }
    const double scale = 1000.0 / upem;
    const unsigned glyph_count = hb_face_get_glyph_count(face.get());
    for (const std::uint16_t glyph : use.used) {
      double advance = 0;
      if (glyph < glyph_count) {
        const hb_position_t a = hb_font_get_glyph_h_advance(hbfont.get(), glyph);
        if (a >= 0 && a <= 65535) advance = a;
      }
      font.cid_widths.emplace_back(font.remapping.new_ids[glyph], advance * scale);
    }
    std::sort(font.cid_widths.begin(), font.cid_widths.end());
    set.emplace(font_id, std::move(font));
  }
  return set;
}

}  // namespace kavlo::pdf
