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

using Face = text::FaceHandle;
using Blob = text::BlobHandle;

// The glyphs one face draws so far. `font` is the entry that page content
// reads while the pages come: its remapping and its widths grow with every
// new glyph, so that content written before the last page keeps its codes.
// Glyphs of TrueType faces get new ids in order of first use (the subset
// program is put in that order); CFF faces keep their own glyph ids (the
// program is subset with the ids retained), as a CFF program's glyph order
// is the subsetter's and is only known once every glyph is.
struct FontUsage {
  PreparedFont* font = nullptr;  // in the set that content writing reads
  std::map<std::uint16_t, GlyphText> texts;
  bool overflowed = false;
  bool unusable = false;  // no face, or coordinates the face has no axis for
  bool retains_ids = false;
  Face face;
  std::unique_ptr<hb_font_t, void (*)(hb_font_t*)> metrics{nullptr, hb_font_destroy};
  double scale = 1;
  unsigned glyph_count = 0;
};

namespace {

std::vector<std::pair<std::array<char, 4>, float>> coordinates_of(const scene::PageFont& font) {
  std::vector<std::pair<std::array<char, 4>, float>> out;
  for (const auto& axis : font.variations) {
    const std::array<char, 4> tag{static_cast<char>(axis.tag >> 24), static_cast<char>(axis.tag >> 16),
                                  static_cast<char>(axis.tag >> 8), static_cast<char>(axis.tag)};
    out.emplace_back(tag, axis.value);
  }
  return out;
}

const scene::PageFont* find_page_font(const std::vector<scene::PageFont>& font_uses, std::uint32_t font_id) {
  const scene::PageFont* found = nullptr;
  for (const auto& f : font_uses)
    if (f.font_id == font_id) found = &f;
  return found;
}

double glyph_width(const FontUsage& usage, std::uint16_t glyph) {
  double advance = 0;
  if (usage.metrics && glyph < usage.glyph_count) {
    const hb_position_t a = hb_font_get_glyph_h_advance(usage.metrics.get(), glyph);
    if (a >= 0 && a <= 65535) advance = a;
  }
  return advance * usage.scale;
}

void record_glyph_use(FontUsage& usage, std::uint16_t glyph, std::optional<GlyphText> text) {
  GlyphRemapping& remapping = usage.font->remapping;
  if (!remapping.new_ids.contains(glyph)) {
    if (!usage.retains_ids && remapping.next_id == 65535) {
      usage.overflowed = true;
      return;
    }
    const std::uint16_t id = usage.retains_ids ? glyph : remapping.next_id;
    remapping.new_ids.emplace(glyph, id);
    remapping.face_glyphs.push_back(glyph);
    if (!usage.retains_ids) ++remapping.next_id;
    auto& widths = usage.font->cid_widths;
    const auto at = std::lower_bound(widths.begin(), widths.end(), id,
                                     [](const auto& e, std::uint16_t c) { return e.first < c; });
    widths.emplace(at, id, glyph_width(usage, glyph));
  }
  if (!text) return;
  auto [it, inserted] = usage.texts.try_emplace(glyph, *text);
  if (!inserted && text->priority > it->second.priority) it->second = std::move(*text);
}

// The face of `pf` opened for a new usage, with what embedding it needs;
// an unusable face is marked so.
void open_usage(FontUsage& usage, const scene::PageFont* pf, std::uint32_t font_id) {
  usage.font->font_id = font_id;
  if (!pf) {
    usage.unusable = true;
    return;
  }
  PreparedFont& font = *usage.font;
  font.name = pf->family_name;
  font.variation_coordinates = coordinates_of(*pf);
  font.font_data = pf->data;
  font.face_index = pf->collection_index;
  font.bold = pf->bold;
  font.italic = pf->italic;
  font.synthetic_bold = pf->synthetic_bold;
  font.synthetic_italic = pf->synthetic_italic;
  usage.face = open_face(pf->data.view(), pf->collection_index);
  if (!usage.face) {
    usage.unusable = true;
    return;
  }
  for (const auto& [tag, value] : font.variation_coordinates) {
    hb_ot_var_axis_info_t info;
    if (!std::isfinite(value) || !hb_ot_var_find_axis_info(usage.face.get(), tag_of(tag), &info)) {
      usage.unusable = true;
      return;
    }
  }
  for (const hb_tag_t tag : {HB_TAG('C', 'F', 'F', ' '), HB_TAG('C', 'F', 'F', '2')}) {
    Blob table(hb_face_reference_table(usage.face.get(), tag));
    if (hb_blob_get_length(table.get()) > 0) usage.retains_ids = true;
  }
  // Widths under the coordinates.
  usage.metrics.reset(hb_font_create(usage.face.get()));
  const int upem = static_cast<int>(hb_face_get_upem(usage.face.get()));
  hb_font_set_scale(usage.metrics.get(), upem, upem);
  if (!font.variation_coordinates.empty()) {
    std::vector<hb_variation_t> vars;
    for (const auto& [tag, value] : font.variation_coordinates) vars.push_back(hb_variation_t{tag_of(tag), value});
    hb_font_set_variations(usage.metrics.get(), vars.data(), static_cast<unsigned>(vars.size()));
  }
  usage.scale = 1000.0 / upem;
  usage.glyph_count = hb_face_get_glyph_count(usage.face.get());
}

// The subset program and the final glyph order: TrueType programs are put in
// the remapping's first-use order; CFF programs keep the subsetter's
// ascending order and the remapping follows it.
std::optional<std::string> subset_face(hb_face_t* face, const std::vector<std::pair<std::array<char, 4>, float>>& coords,
                                       const GlyphRemapping& remapping, bool retains_ids) {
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
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | (retains_ids ? HB_SUBSET_FLAGS_RETAIN_GIDS : 0));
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
    // A CFF program keeps the face's glyph ids, and its charset is made the
    // identity (CID n is glyph n), so that codes select glyphs alike whether
    // a viewer goes through the charset or not.
    if (retains_ids) {
      if (!detail::has_cff_outlines(program)) return std::nullopt;
      return detail::make_cff_charset_identity(program);
    }
    const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan);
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

struct FontPreparation::State {
  std::map<std::uint32_t, FontUsage> usage;
  std::unordered_map<std::uint32_t, FaceEntry> faces;
  PreparedFontSet so_far;  // the entries page content reads, by FontId
  const std::vector<scene::PageFont>* font_uses = nullptr;

  FontUsage& usage_of(std::uint32_t font_id) {
    auto [it, inserted] = usage.try_emplace(font_id);
    if (inserted) {
      it->second.font = &so_far[font_id];
      open_usage(it->second, find_page_font(*font_uses, font_id), font_id);
    }
    return it->second;
  }

  const FaceEntry& face(std::uint32_t font_id) {
    auto [it, inserted] = faces.try_emplace(font_id);
    if (!inserted) return it->second;
    if (const scene::PageFont* pf = find_page_font(*font_uses, font_id)) {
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

  void visit(const scene::PageItem& item) {
    if (const auto* run = item.get<scene::GlyphRun>()) {
      collect_run(*run);
    } else if (const auto* pg = item.get<scene::PositionedGlyphs>()) {
      collect_positioned(*pg);
    }
  }

  void collect_run(const scene::GlyphRun& run) {
    if (run.text.empty() && run.glyph_ids.empty()) return;
    if (!scene::validate_glyph_run(run)) return;
    FontUsage& use = usage_of(run.font_id);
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
        record_glyph_use(use, glyphs[k], texts[k] ? std::move(texts[k]) : std::optional<GlyphText>(GlyphText{0, whole}));
      }
    }
  }

  void collect_positioned(const scene::PositionedGlyphs& item) {
    if (item.text.empty() && item.glyph_ids.empty()) return;
    FontUsage& use = usage_of(item.font_id);
    const std::vector<char32_t> chars = detail::decode_chars(item.text);
    const FaceEntry& entry = face(item.font_id);
    const detail::CharGlyphs char_glyphs = detail::glyphs_for_chars(entry, chars);
    auto texts = detail::align_positioned_glyphs(chars, item.glyph_ids, char_glyphs, entry);
    for (std::size_t k = 0; k < item.glyph_ids.size(); ++k) record_glyph_use(use, item.glyph_ids[k], std::move(texts[k]));
  }

};

FontPreparation::FontPreparation() : state_(std::make_unique<State>()) {}
FontPreparation::~FontPreparation() = default;
FontPreparation::FontPreparation(FontPreparation&&) noexcept = default;
FontPreparation& FontPreparation::operator=(FontPreparation&&) noexcept = default;

void FontPreparation::add_page(const scene::PageModel& page, const std::vector<scene::PageFont>& font_uses) {
  state_->font_uses = &font_uses;
  detail::walk_page_items(page.items, detail::kIdentity,
                          [&](const scene::PageItem& item, const detail::Matrix&) { state_->visit(item); });
  state_->font_uses = nullptr;
}

const PreparedFontSet& FontPreparation::fonts_so_far() const { return state_->so_far; }

std::expected<PreparedFontSet, PdfError> FontPreparation::finish() && {
  PreparedFontSet set;
  for (auto& [font_id, use] : state_->usage) {
    if (use.unusable || use.overflowed) return std::unexpected(MissingEmbeddedFont{font_id});
    PreparedFont font = std::move(*use.font);
    auto program = subset_face(use.face.get(), font.variation_coordinates, font.remapping, use.retains_ids);
    if (!program) return std::unexpected(MissingEmbeddedFont{font_id});
    font.subset_font = std::move(*program);
    std::vector<std::pair<std::uint16_t, std::string>> mappings;
    for (const auto& [glyph, text] : use.texts) mappings.emplace_back(font.remapping.new_ids[glyph], text.text);
    font.to_unicode_cmap = detail::build_to_unicode_cmap(mappings);
    set.emplace(font_id, std::move(font));
  }
  state_->usage.clear();
  state_->so_far.clear();
  return set;
}

std::expected<PreparedFontSet, PdfError> prepare_pdf_fonts(const scene::RenderedDocument& document) {
  FontPreparation preparation;
  for (const auto& page : document.pages)
    if (page) preparation.add_page(*page, document.font_uses);
  return std::move(preparation).finish();
}

}  // namespace kavlo::pdf
