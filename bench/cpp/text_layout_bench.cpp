// Paragraph layout as the renderer will do it, against outside anchors.
//
//   text_layout_bench [DECKS_DIR] [--rounds N]
//   text_layout_bench --profile-corpus DECKS_DIR ROUNDS  (only lays out the
//                          corpus paragraphs, for a profiler)
//   text_layout_bench --profile-body PARAGRAPHS ROUNDS  (only lays out a
//                          generated body, for a profiler)
//   text_layout_bench --profile-anchor DECKS_DIR ROUNDS  (only shapes the
//                          anchor's runs with HarfBuzz, for a profiler)
//   text_layout_bench --dump-corpus DECKS_DIR FILE  (writes every glyph run
//                          and line the corpus paragraphs are laid out into,
//                          to compare two builds)
//
// 1. Corpus: every text body of every slide of the decks in DECKS_DIR, each
//    paragraph laid out in its own fonts: each run's face resolved from its
//    effective typeface (theme fonts through the master's theme; the east
//    Asian or complex-script typeface for runs of those scripts), bold and
//    italic, the paragraph's bidi levels and break opportunities,
//    itemize_text per run and break_lines at the shape's width less its text
//    insets, wrap as the body asks. One font database and one layout
//    workspace per deck, as a render call makes them; the database built before
//    its paragraphs and timed apart. The anchor: HarfBuzz shaping the same
//    run texts with the same faces (made once), script, direction and
//    language set, a fresh buffer per run and no cache. The two sides take
//    turns deck by deck; the figure is the median of the rounds' ratios,
//    bar at most 3. Without a corpus the figure is skipped. The time of the
//    database builds is printed beside it.
// 2. A text body of 10,000 paragraphs against one of 100, per paragraph,
//    through the same path (itemisation and line breaking), each body laid
//    out on a fresh database whose shaping cache other paragraphs filled;
//    bar under 1.3.
// 3. Building a font database with no caller fonts against parsing the
//    headers of the built-in faces once (a fresh face index loading every
//    built-in file); bar under 1.5.
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_words.h"
#include "dml/theme/theme.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/deck/render_fonts.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "scene/paint.h"
#include "scene/sources.h"
#include "scene/text_styles.h"
#include "text/bidi.h"
#include "text/break_opportunities.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/coverage.h"
#include "text/fonts/face_index.h"
#include "text/fonts/font_database.h"
#include "text/itemize.h"
#include "text/layout_workspace.h"
#include "text/line_breaking.h"
#include "text/segmentation.h"

namespace {

namespace fs = std::filesystem;
using namespace kavlo;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "text_layout_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- the paragraphs to lay out ---------------------------------------------

// One run as the renderer sees it after style inheritance: its text and
// effective font request. A line break is a run with `line_break` set.
struct RunJob {
  std::string text;
  std::optional<std::string> family;
  std::optional<std::string> language;
  double size = 18;
  bool bold = false;
  bool italic = false;
  bool all_caps = false;
  bool small_caps = false;
  bool line_break = false;
};

struct ParagraphJob {
  std::vector<RunJob> runs;
  double width = 0;
  bool wrap = true;
  bool right_to_left = false;
};

// What the timed path leaves behind, so that nothing is optimised away.
struct LayoutTally {
  std::size_t lines = 0;
  std::size_t glyph_runs = 0;
};

// ---- the dump of a layout, to compare two builds ----------------------------

void dump_number(std::string& out, double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, " %a", v);
  out += buffer;
}

void dump_doubles(std::string& out, const char* name, std::span<const double> values) {
  out += name;
  for (const double v : values) dump_number(out, v);
  out += '\n';
}

void dump_text_run(std::string& out, const text::TextRun& run) {
  out += "  text \"" + run.text + "\" font " + std::to_string(run.font) + " size";
  dump_number(out, run.font_size);
  out += " width";
  dump_number(out, run.width);
  out += " metrics";
  dump_number(out, run.ascent);
  dump_number(out, run.descent);
  dump_number(out, run.line_gap);
  if (run.char_range)
    out += " chars " + std::to_string(run.char_range->first) + "-" + std::to_string(run.char_range->second);
  out += '\n';
  out += "  glyphs";
  for (const std::uint16_t g : run.glyph_ids) out += " " + std::to_string(g);
  out += '\n';
  dump_doubles(out, "  advances", run.advances);
}

void dump_glyph_run(std::string& out, const text::GlyphRun& g) {
  out += "glyph run " + std::to_string(g.run_index) + " script " + std::to_string(int(g.script)) + " level " +
         std::to_string(g.level) + " direction " + std::to_string(g.direction) + " forced " +
         std::to_string(g.ends_at_forced_boundary) + " language " + g.language.value_or("-") + "\n";
  dump_text_run(out, g.run);
  dump_doubles(out, "  x", g.x_advances);
  dump_doubles(out, "  y", g.y_advances);
  dump_doubles(out, "  dx", g.x_offsets);
  dump_doubles(out, "  dy", g.y_offsets);
  out += "  clusters";
  for (const text::GlyphCluster& c : g.clusters)
    out += " " + std::to_string(c.glyph_start) + ":" + std::to_string(c.glyph_end) + "/" +
           std::to_string(c.char_start) + ":" + std::to_string(c.char_end);
  out += '\n';
}

void dump_line(std::string& out, const text::LayoutLine& line) {
  out += "line items " + std::to_string(line.items.size()) + " width";
  dump_number(out, line.content_width);
  dump_number(out, line.ascent);
  dump_number(out, line.descent);
  dump_number(out, line.line_gap);
  dump_number(out, line.height);
  dump_number(out, line.x);
  out += " end " + std::to_string(line.paragraph_end) + " kind " + std::to_string(line.break_kind) + "\n";
  for (const text::LineItem& item : line.items) {
    if (const auto* g = std::get_if<text::GlyphRun>(&item.value)) {
      dump_glyph_run(out, *g);
    } else if (const auto* t = std::get_if<text::TextRun>(&item.value)) {
      out += "text run\n";
      dump_text_run(out, *t);
    } else {
      out += "other item " + std::to_string(item.value.index()) + "\n";
    }
  }
}

// Lays out one paragraph: faces, levels, opportunities, itemisation, lines.
// A failure of any step is returned as its message. With `dump`, the glyph
// runs, diagnostics and lines are written to it.
std::optional<std::string> try_layout_paragraph(text::FontDatabase& db, const ParagraphJob& job, LayoutTally& tally,
                                                text::LayoutWorkspace& workspace, std::string* dump = nullptr) {
  std::string joined;
  for (const RunJob& run : job.runs)
    if (!run.line_break) joined += run.text;
  const std::uint8_t direction = job.right_to_left ? text::kDirectionRightToLeft : text::kDirectionLeftToRight;
  auto paragraph = text::resolve_paragraph_levels(joined, direction, workspace);
  if (!paragraph) return "paragraph levels: " + paragraph.error().message;
  const std::vector<std::size_t> breaks = text::paragraph_break_opportunities(joined, workspace);
  // Items are built in place, as the renderer builds them.
  std::vector<text::InlineItem> items;
  items.reserve(job.runs.size());
  std::vector<std::string> diagnostics;
  std::size_t offset = 0;
  std::uint32_t chars = 0;
  std::uint64_t run_index = 0;
  for (const RunJob& run : job.runs) {
    if (run.line_break) {
      items.emplace_back(text::BreakItem{0});
      continue;
    }
    if (run.text.empty()) continue;
    const auto font = text::resolve_font_for_text(db, run.family, run.bold, run.italic, run.text);
    if (!font) return "font: " + font.error().message;
    text::TextRun style;
    style.text = run.text;
    style.font = *font;
    style.font_size = run.size;
    style.bold = run.bold;
    style.italic = run.italic;
    const std::uint32_t count = std::uint32_t(text::count_characters(run.text));
    style.char_range = std::pair<std::uint32_t, std::uint32_t>{chars, chars + count};
    const std::vector<std::size_t> run_breaks = text::run_break_opportunities(breaks, offset, run.text.size());
    const std::span<const std::uint8_t> levels =
        std::span<const std::uint8_t>(paragraph->levels).subspan(offset, run.text.size());
    auto glyph_runs = text::itemize_text(db, style, run.language, run_breaks, levels, run_index,
                                         {run.small_caps, run.all_caps}, diagnostics, workspace);
    if (!glyph_runs) return "itemisation: " + glyph_runs.error().message;
    run_index += glyph_runs->size();
    tally.glyph_runs += glyph_runs->size();
    if (dump)
      for (const text::GlyphRun& g : *glyph_runs) dump_glyph_run(*dump, g);
    for (text::GlyphRun& g : *glyph_runs) items.emplace_back(std::move(g));
    offset += run.text.size();
    chars += count;
  }
  text::ParagraphLayout layout;
  layout.wrap_width = job.width;
  layout.wrap = job.wrap;
  auto lines = text::break_lines(layout, std::move(items), db, workspace);
  if (!lines) return "line breaking: " + lines.error().message;
  tally.lines += lines->size();
  if (dump) {
    for (const std::string& d : diagnostics) *dump += "diagnostic " + d + "\n";
    for (const text::LayoutLine& line : *lines) dump_line(*dump, line);
  }
  return std::nullopt;
}

// Lays out paragraphs as one render call does: with one layout workspace,
// as with one font database. With `dump`, each paragraph's layout (or
// failure) is written to it.
void layout_paragraphs(text::FontDatabase& db, std::span<const ParagraphJob> jobs, LayoutTally& tally,
                       std::string* dump = nullptr) {
  text::LayoutWorkspace workspace;
  for (std::size_t p = 0; p < jobs.size(); ++p) {
    const ParagraphJob& job = jobs[p];
    if (dump) *dump += "paragraph " + std::to_string(p) + "\n";
    if (auto failed = try_layout_paragraph(db, job, tally, workspace, dump)) {
      if (!dump) fail(*failed);
      *dump += "failed " + *failed + "\n";
    }
  }
}

// ---- reading the corpus -----------------------------------------------------

constexpr double kEmuPerPoint = 12700;
constexpr std::int32_t kDefaultSideInset = 91440;  // 0.1 inch

// A theme font reference ("+mn-lt", "+mj-ea", ...) resolved through the
// theme; other typefaces as written; nothing for an empty one.
std::optional<std::string> theme_typeface(std::string_view typeface, const dml::theme::Theme* theme) {
  if (typeface.empty()) return std::nullopt;
  if (typeface.size() == 6 && typeface[0] == '+' && typeface[3] == '-') {
    if (!theme) return std::nullopt;
    const auto& scheme = theme->elements.font_scheme;
    const auto& collection = typeface.substr(1, 2) == "mj" ? scheme.major : scheme.minor;
    const std::string_view slot = typeface.substr(4);
    const std::string& name = slot == "ea" ? collection.ea.typeface
                              : slot == "cs" ? collection.cs.typeface
                                             : collection.latin.typeface;
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::string(typeface);
}

// Which of the three typefaces a run's text asks for: east Asian for Han,
// Hangul and Kana, complex script for Arabic, Hebrew, Devanagari and Thai,
// else Latin; the first classified character decides.
enum class FontSlot { Latin, EastAsian, Complex };

FontSlot font_slot_of(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t b = std::uint8_t(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + n > text.size()) break;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (std::uint8_t(text[i + k]) & 0x3F);
    i += n;
    const auto script = text::script_class_of(c);
    if (!script) continue;
    switch (*script) {
      case text::ScriptClass::Han:
      case text::ScriptClass::Hangul:
      case text::ScriptClass::Kana:
        return FontSlot::EastAsian;
      case text::ScriptClass::Arabic:
      case text::ScriptClass::Hebrew:
      case text::ScriptClass::Devanagari:
      case text::ScriptClass::Thai:
        return FontSlot::Complex;
      default:
        return FontSlot::Latin;
    }
  }
  return FontSlot::Latin;
}

RunJob run_job(std::string text, const scene::TextLevelStyle& style, const dml::theme::Theme* theme) {
  RunJob job;
  const auto& run = style.run;
  if (run.size) job.size = *run.size / 100.0;
  job.bold = run.bold.value_or(false);
  job.italic = run.italic.value_or(false);
  job.all_caps = run.all_caps.value_or(false);
  job.small_caps = run.small_caps.value_or(false);
  job.language = style.language;
  std::optional<std::string> latin, chosen;
  const auto& rare = *run.rare;
  if (rare.latin) latin = theme_typeface((*rare.latin).typeface, theme);
  const FontSlot slot = font_slot_of(text);
  if (slot == FontSlot::EastAsian && rare.east_asian) chosen = theme_typeface((*rare.east_asian).typeface, theme);
  if (slot == FontSlot::Complex && rare.complex_script) chosen = theme_typeface((*rare.complex_script).typeface, theme);
  job.family = chosen ? chosen : latin;
  job.text = std::move(text);
  return job;
}

double inset_points(const base::Box<dml::text::TextCoordinate>& inset) {
  if (!inset) return kDefaultSideInset / kEmuPerPoint;
  if (const auto* emu = std::get_if<dml::text::InsetEmu>(&*inset)) return emu->value / kEmuPerPoint;
  return kDefaultSideInset / kEmuPerPoint;
}

struct Deck {
  std::string name;
  std::vector<text::DocumentFace> document_faces;  // empty unless the deck's fonts take part
  std::vector<ParagraphJob> paragraphs;
  std::size_t runs = 0;
};

// The paragraphs of every text body of one slide.
void collect_slide(const engine::Presentation& doc, std::size_t slide_index, Deck& deck) {
  const auto& slide = doc.slides[slide_index].slide.get();
  const auto layout_index = engine::layout_index_of_slide(doc, slide_index);
  if (!layout_index) return;
  const auto master_index = engine::layout_master_index(doc, *layout_index);
  if (!master_index) return;
  const auto& layout = doc.layouts[*layout_index].layout.get();
  const auto& master = doc.masters[*master_index].master.get();
  std::optional<dml::theme::Theme> theme;
  if (const auto theme_name = engine::master_theme_part_name(doc, *master_index))
    if (const base::SharedBytes* bytes = doc.package.part_bytes(*theme_name))
      if (auto read = dml::theme::read_theme_part(*bytes)) theme = std::move(*read);

  scene::SceneContext parts;
  parts.slide = scene::source_page(slide);
  parts.layout = scene::source_page(layout);
  parts.master = scene::source_page(master);
  const auto& presentation = doc.presentation.get();
  scene::TextStyleSources sources{presentation.default_text_style ? &*presentation.default_text_style : nullptr,
                                  master.text_styles ? &*master.text_styles : nullptr, parts.layout.tree(),
                                  parts.master.tree(), {}};
  scene::TextLevelCache cache;
  std::vector<scene::ShapeSource> shapes;
  scene::collect_tree_shapes(slide.common_data.shape_tree, true, scene::SourceTree::Slide, shapes);
  for (const scene::ShapeSource& source : shapes) {
    const scene::ShapeEntry* entry = source.shape();
    if (!entry || !entry->child) continue;
    const auto* shape = entry->child->get<pml::ShapeElement>();
    if (!shape || !shape->text_body) continue;
    const dml::Transform2D* transform = scene::effective_shape_transform(parts, *shape);
    if (!transform || !transform->ext) continue;
    const dml::text::TextBody& body = shape->text_body->get();
    const auto& bp = body.body_properties;
    const double width = std::max(0.0, transform->ext->first / kEmuPerPoint * entry->transform.x_scale -
                                           inset_points(bp.left_inset) - inset_points(bp.right_inset));
    const bool wrap = !(bp.wrap && *bp.wrap == dml::text::TextWrap::None);
    const scene::TextStyleShape style_shape = scene::text_style_shape(*shape);
    for (const dml::text::TextParagraph& p : body.paragraphs) {
      const dml::text::ParagraphProperties* pp = p.paragraph_properties ? &*p.paragraph_properties : nullptr;
      ParagraphJob job;
      job.width = width;
      job.wrap = wrap;
      const auto paragraph_style = scene::resolve_inherited_text_style(sources, cache, style_shape, pp, nullptr);
      job.right_to_left = paragraph_style.paragraph.right_to_left.value_or(false);
      for (const dml::text::TextRunItem& item : p.items) {
        if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
          const dml::text::RunProperties* rp = run->run_properties ? &*run->run_properties : nullptr;
          job.runs.push_back(
              run_job(run->text.text, scene::resolve_inherited_text_style(sources, cache, style_shape, pp, rp),
                      theme ? &*theme : nullptr));
        } else if (const auto* field = std::get_if<dml::text::FieldBox>(&item)) {
          const dml::text::RunProperties* rp = (*field)->run_properties ? &*(*field)->run_properties : nullptr;
          std::string shown = (*field)->text ? (*(*field)->text).text : std::string();
          job.runs.push_back(run_job(std::move(shown),
                                     scene::resolve_inherited_text_style(sources, cache, style_shape, pp, rp),
                                     theme ? &*theme : nullptr));
        } else {
          RunJob br;
          br.line_break = true;
          job.runs.push_back(std::move(br));
        }
      }
      if (!job.runs.empty()) deck.paragraphs.push_back(std::move(job));
    }
  }
}

std::vector<Deck> read_corpus(const fs::path& dir, std::size_t& refused, std::size_t& failures) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".pptx") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Deck> decks;
  for (const fs::path& file : files) {
    auto doc = engine::open_presentation_file(file);
    if (!doc) {
      ++refused;
      continue;
    }
    auto db = engine::build_font_database(*doc, {});
    if (!db) {
      ++refused;
      continue;
    }
    Deck deck;
    deck.name = file.filename().string();
    if (db->face_index.entries().size() > text::builtin_face_index().entries().size())
      if (auto faces = engine::gather_document_faces(*doc)) deck.document_faces = std::move(*faces);
    for (std::size_t s = 0; s < doc->slides.size(); ++s) collect_slide(*doc, s, deck);
    // Paragraphs the layout refuses are left out of both sides, counted.
    auto trial = text::build_font_database(deck.document_faces, {});
    if (!trial) fail("database: " + trial.error().message);
    std::vector<ParagraphJob> kept;
    text::LayoutWorkspace workspace;
    for (ParagraphJob& job : deck.paragraphs) {
      LayoutTally tally;
      if (auto failed = try_layout_paragraph(*trial, job, tally, workspace)) {
        ++failures;
        if (failures <= 5) std::printf("left out, %s: %s\n", deck.name.c_str(), failed->c_str());
        continue;
      }
      kept.push_back(std::move(job));
    }
    deck.paragraphs = std::move(kept);
    deck.runs = 0;
    for (const ParagraphJob& job : deck.paragraphs)
      for (const RunJob& r : job.runs) deck.runs += r.line_break || r.text.empty() ? 0 : 1;
    if (!deck.paragraphs.empty()) decks.push_back(std::move(deck));
  }
  return decks;
}

// ---- the HarfBuzz anchor ----------------------------------------------------

struct HbFont {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
};

struct AnchorRun {
  hb_font_t* font = nullptr;
  std::string_view text;
  hb_script_t script = HB_SCRIPT_COMMON;
  hb_direction_t direction = HB_DIRECTION_LTR;
  hb_language_t language = HB_LANGUAGE_INVALID;
};

// The faces of the anchor, one HarfBuzz font per face file and index.
class AnchorFaces {
 public:
  AnchorFaces() = default;
  AnchorFaces(const AnchorFaces&) = delete;
  AnchorFaces& operator=(const AnchorFaces&) = delete;
  ~AnchorFaces() {
    for (auto& [key, f] : fonts_) {
      hb_font_destroy(f.font);
      hb_face_destroy(f.face);
      hb_blob_destroy(f.blob);
    }
  }
  hb_font_t* font_of(const text::FaceRecord& record) {
    const auto key = std::make_pair(record.data.view().data(), record.collection_index);
    auto found = fonts_.find(key);
    if (found == fonts_.end()) {
      // The bytes are kept alive by the records the caller holds on to.
      kept_.push_back(record.data);
      const std::string_view bytes = record.data.view();
      HbFont f;
      f.blob = hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      f.face = hb_face_create(f.blob, record.collection_index);
      f.font = hb_font_create(f.face);
      found = fonts_.emplace(key, f).first;
    }
    return found->second.font;
  }

 private:
  std::map<std::pair<const char*, std::uint32_t>, HbFont> fonts_;
  std::vector<base::SharedBytes> kept_;
};

// The anchor's runs of one deck: each run text with the face the layout
// resolves for it, the script of its first classified character, the
// direction of its first level and its language.
std::vector<AnchorRun> anchor_runs(const Deck& deck, AnchorFaces& faces) {
  auto built = text::build_font_database(deck.document_faces, {});
  if (!built) fail("database: " + built.error().message);
  text::FontDatabase& db = *built;
  text::LayoutWorkspace workspace;
  std::vector<AnchorRun> out;
  for (const ParagraphJob& job : deck.paragraphs) {
    std::string joined;
    for (const RunJob& run : job.runs)
      if (!run.line_break) joined += run.text;
    const auto paragraph = text::resolve_paragraph_levels(
        joined, job.right_to_left ? text::kDirectionRightToLeft : text::kDirectionLeftToRight, workspace);
    if (!paragraph) fail("paragraph levels");
    std::size_t offset = 0;
    for (const RunJob& run : job.runs) {
      if (run.line_break || run.text.empty()) continue;
      const auto id = text::resolve_font_for_text(db, run.family, run.bold, run.italic, run.text);
      if (!id) fail("font");
      AnchorRun a;
      a.font = faces.font_of(*db.record(*id));
      a.text = run.text;
      text::ScriptClass script = text::ScriptClass::Common;
      for (std::size_t i = 0; i < run.text.size();) {
        const std::uint8_t b = std::uint8_t(run.text[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + n > run.text.size()) break;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (std::uint8_t(run.text[i + k]) & 0x3F);
        i += n;
        if (const auto s = text::script_class_of(c)) {
          script = *s;
          break;
        }
      }
      const std::string_view tag = text::script_tag(script);
      a.script = hb_script_from_string(tag.data(), int(tag.size()));
      a.direction = paragraph->levels[offset] % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
      if (run.language) a.language = hb_language_from_string(run.language->data(), int(run.language->size()));
      out.push_back(a);
      offset += run.text.size();
    }
  }
  return out;
}

std::size_t shape_anchor(std::span<const AnchorRun> runs) {
  std::size_t glyphs = 0;
  for (const AnchorRun& run : runs) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, run.text.data(), int(run.text.size()), 0, int(run.text.size()));
    hb_buffer_set_direction(buffer, run.direction);
    hb_buffer_set_script(buffer, run.script);
    if (run.language != HB_LANGUAGE_INVALID) hb_buffer_set_language(buffer, run.language);
    hb_shape(run.font, buffer, nullptr, 0);
    glyphs += hb_buffer_get_length(buffer);
    hb_buffer_destroy(buffer);
  }
  return glyphs;
}

struct CorpusFigures {
  double ratio = 0;
  double layout_seconds = 0;
  double anchor_seconds = 0;
  double database_seconds = 0;
};

CorpusFigures measure_corpus(const std::vector<Deck>& decks, int rounds) {
  AnchorFaces faces;
  std::vector<std::vector<AnchorRun>> anchors;
  for (const Deck& deck : decks) anchors.push_back(anchor_runs(deck, faces));
  std::vector<double> ratios, layouts, anchored, databases;
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    double layout = 0, anchor = 0, database = 0;
    for (std::size_t d = 0; d < decks.size(); ++d) {
      // The two sides take turns deck by deck; which goes first alternates.
      const auto run_anchor = [&] {
        const auto start = Clock::now();
        sink += shape_anchor(anchors[d]);
        anchor += seconds_since(start);
      };
      if ((r + d) % 2) run_anchor();
      auto start = Clock::now();
      auto db = text::build_font_database(decks[d].document_faces, {});
      if (!db) fail("database: " + db.error().message);
      database += seconds_since(start);
      LayoutTally tally;
      start = Clock::now();
      layout_paragraphs(*db, decks[d].paragraphs, tally);
      layout += seconds_since(start);
      sink += tally.lines;
      if ((r + d) % 2 == 0) run_anchor();
    }
    ratios.push_back(layout / anchor);
    layouts.push_back(layout);
    anchored.push_back(anchor);
    databases.push_back(database);
  }
  if (sink == 0) fail("nothing laid out");
  return {median_of(ratios), median_of(layouts), median_of(anchored), median_of(databases)};
}

// ---- a generated text body --------------------------------------------------

using kavlo::bench::kWordCount;
using kavlo::bench::kWords;

// Paragraph `index`: about 45 words of its own in three runs of Carlito
// (regular 14 pt, bold 14 pt, italic 18 pt) set 400 pt wide.
ParagraphJob generated_paragraph(std::uint64_t index) {
  std::uint64_t state = index * 0x9E3779B97F4A7C15ULL + 12345;
  ParagraphJob job;
  job.width = 400;
  for (int r = 0; r < 3; ++r) {
    RunJob run;
    run.family = "Calibri";
    run.language = "en-US";
    run.size = r < 2 ? 14 : 18;
    run.bold = r == 1;
    run.italic = r == 2;
    for (int i = 0; i < 15; ++i) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      run.text += kWords[(state * 2685821657736338717ULL >> 33) % kWordCount];
      if (r < 2 || i < 14) run.text += ' ';
    }
    job.runs.push_back(std::move(run));
  }
  return job;
}

std::vector<ParagraphJob> generated_body(std::size_t paragraphs, std::uint64_t seed) {
  std::vector<ParagraphJob> body;
  body.reserve(paragraphs);
  for (std::size_t p = 0; p < paragraphs; ++p) body.push_back(generated_paragraph(seed + p));
  return body;
}

// Paragraphs laid out before a measurement, to fill the shaping cache as a
// long render would.
constexpr std::size_t kWarmParagraphs = 1000;

// Seconds per paragraph of a body laid out on a fresh, warmed database.
double per_paragraph(const std::vector<ParagraphJob>& body, const std::vector<ParagraphJob>& warm) {
  auto db = text::build_font_database({}, {});
  if (!db) fail("database");
  LayoutTally tally;
  layout_paragraphs(*db, warm, tally);
  const auto start = Clock::now();
  layout_paragraphs(*db, body, tally);
  const double seconds = seconds_since(start);
  if (tally.lines < body.size()) fail("too few lines");
  return seconds / double(body.size());
}

struct BodyFigures {
  double small = 0;
  double large = 0;
  double ratio = 0;
};

BodyFigures measure_bodies(int rounds) {
  const std::vector<ParagraphJob> warm = generated_body(kWarmParagraphs, 1u << 30);
  const std::vector<ParagraphJob> small = generated_body(100, 7);
  const std::vector<ParagraphJob> large = generated_body(10000, 7);
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> round;
    for (int i = 0; i < 5; ++i) round.push_back(per_paragraph(small, warm));
    b.push_back(per_paragraph(large, warm));
    ratios.push_back(b.back() / median_of(round));
    a.insert(a.end(), round.begin(), round.end());
  }
  return {median_of(a), median_of(b), median_of(ratios)};
}

// ---- building the database --------------------------------------------------

struct DatabaseFigures {
  double build = 0;
  double parse = 0;
  double ratio = 0;
};

DatabaseFigures measure_database(int rounds) {
  constexpr int kRepeats = 200;
  std::vector<double> builds, parses, ratios;
  std::size_t sink = 0;
  (void)text::builtin_face_index();
  for (int r = 0; r < rounds * 3; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < kRepeats; ++i) {
      text::FaceIndex index;
      for (const std::string_view bytes : text::kBuiltinFontBytes)
        if (!bytes.empty()) sink += index.load(base::SharedBytes::external(nullptr, bytes));
    }
    const double parse = seconds_since(start) / kRepeats;
    start = Clock::now();
    for (int i = 0; i < kRepeats; ++i) {
      auto db = text::build_font_database({}, {});
      if (!db) fail("database");
      sink += db->face_index.entries().size();
    }
    const double build = seconds_since(start) / kRepeats;
    parses.push_back(parse);
    builds.push_back(build);
    ratios.push_back(build / parse);
  }
  if (sink == 0) fail("no built-in faces");
  return {median_of(builds), median_of(parses), median_of(ratios)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--profile-body") {
    const std::vector<ParagraphJob> body = generated_body(std::size_t(std::max(1, std::atoi(argv[2]))), 7);
    auto db = text::build_font_database({}, {});
    if (!db) fail("database");
    LayoutTally tally;
    for (int r = 0; r < std::atoi(argv[3]); ++r)
      layout_paragraphs(*db, body, tally);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--profile-corpus") {
    std::size_t refused = 0, failures = 0;
    const std::vector<Deck> decks = read_corpus(argv[2], refused, failures);
    for (int r = 0; r < std::atoi(argv[3]); ++r)
      for (const Deck& deck : decks) {
        auto db = text::build_font_database(deck.document_faces, {});
        if (!db) fail("database");
        LayoutTally tally;
        layout_paragraphs(*db, deck.paragraphs, tally);
      }
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--profile-anchor") {
    std::size_t refused = 0, failures = 0;
    const std::vector<Deck> decks = read_corpus(argv[2], refused, failures);
    AnchorFaces faces;
    std::vector<std::vector<AnchorRun>> anchors;
    for (const Deck& deck : decks) anchors.push_back(anchor_runs(deck, faces));
    std::size_t sink = 0;
    for (int r = 0; r < std::atoi(argv[3]); ++r)
      for (const std::vector<AnchorRun>& runs : anchors) sink += shape_anchor(runs);
    return sink == 0 ? 1 : 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--dump-corpus") {
    std::size_t refused = 0, failures = 0;
    const std::vector<Deck> decks = read_corpus(argv[2], refused, failures);
    std::FILE* file = std::fopen(argv[3], "wb");
    if (!file) fail(std::string("cannot write ") + argv[3]);
    for (const Deck& deck : decks) {
      auto db = text::build_font_database(deck.document_faces, {});
      if (!db) fail("database");
      std::string out = "deck " + deck.name + "\n";
      LayoutTally tally;
      layout_paragraphs(*db, deck.paragraphs, tally, &out);
      std::fwrite(out.data(), 1, out.size(), file);
    }
    std::fclose(file);
    return 0;
  }
  std::optional<fs::path> decks_dir;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else decks_dir = arg;
  }

  if (decks_dir && fs::is_directory(*decks_dir)) {
    std::size_t refused = 0, failures = 0;
    const std::vector<Deck> decks = read_corpus(*decks_dir, refused, failures);
    std::size_t paragraphs = 0, runs = 0;
    for (const Deck& d : decks) {
      paragraphs += d.paragraphs.size();
      runs += d.runs;
    }
    if (decks.empty()) {
      std::printf("skipped\ttext layout of the corpus: no deck with text in %s, skipped\n", decks_dir->c_str());
    } else {
      const CorpusFigures c = measure_corpus(decks, rounds);
      std::printf("corpus: %zu decks with text (%zu not opened), %zu paragraphs, %zu runs (%zu paragraphs left out)\n",
                  decks.size(), refused, paragraphs, runs, failures);
      std::printf("  layout %.1f ms   HarfBuzz %.1f ms   ratio %.2f (bar <= 3)   database builds %.1f ms\n",
                  c.layout_seconds * 1e3, c.anchor_seconds * 1e3, c.ratio, c.database_seconds * 1e3);
      std::printf("figure\ttext layout of the corpus paragraphs / HarfBuzz shaping their runs uncached\t%.2f\t<= 3\n",
                  c.ratio);
    }
  } else {
    std::printf("skipped\ttext layout of the corpus: no deck corpus%s%s, skipped\n", decks_dir ? " at " : "",
                decks_dir ? decks_dir->c_str() : "");
  }

  const BodyFigures body = measure_bodies(rounds);
  std::printf("layout a paragraph: 100 paragraphs %8.2f us   10000 paragraphs %8.2f us   ratio %.2f (bar < 1.3)\n",
              body.small * 1e6, body.large * 1e6, body.ratio);
  std::printf("figure\ttext layout (itemise and break) per paragraph, 10000 / 100 paragraphs\t%.2f\t< 1.3\n",
              body.ratio);

  const DatabaseFigures database = measure_database(rounds);
  std::printf("font database: build %.1f us   parsing the built-in face headers %.1f us   ratio %.3f (bar < 1.5)\n",
              database.build * 1e6, database.parse * 1e6, database.ratio);
  std::printf("figure\tfont database build, no caller fonts / parsing the built-in face headers once\t%.3f\t< 1.5\n",
              database.ratio);
  return 0;
}
