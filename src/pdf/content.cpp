/*
 * Turns a page's tree of items into the text of a PDF content stream. page_content_stream sizes
 * the buffer, flips the page so that y runs downward, paints the background and hands the items to
 * write_page_content, which recurses through groups and transform groups and passes the leaves to
 * the writers above it. The writers append to one string and wrap their state changes in q and Q,
 * so colours, alpha states and matrices end with the item that set them. The context is shared by
 * the whole walk: its leaf, marked-content and group counters advance in drawing order, and
 * paints, pictures and group forms are found by those numbers, so the order of the walk must match
 * the order in which these were collected.
 */
#include "pdf/content.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "pdf/syntax.h"

namespace kavlo::pdf::detail {

namespace {

// One operation: a new line (except at the start), its operands, its
// operator.
class Op {
 public:
  // Keeps a reference, so the string must outlive the object. The line break depends on the string
  // being empty now: the first operation of a group form's own buffer starts without one.
  explicit Op(std::string& out) : out_(out) {
    if (!out_.empty()) out_ += '\n';
  }
  Op& num(double v) {
    sep();
    append_real(out_, v);
    return *this;
  }
  Op& integer(long long v) {
    sep();
    out_ += std::to_string(v);
    return *this;
  }
  Op& raw(std::string_view token) {
    sep();
    out_ += token;
    return *this;
  }
  void op(std::string_view name) { raw(name); }

 private:
  // Puts a space before each token but the first, so the operator, itself written through raw(),
  // is parted from its operands and an operation without operands gets no leading space.
  void sep() {
    if (started_) out_ += ' ';
    started_ = true;
  }
  std::string& out_;
  bool started_ = false;
};

void simple(std::string& out, std::string_view text) { Op(out).op(text); }

// Fills the digits from the right, lowest four bits first: 0x01AF puts F in place 3, A in 2, 1 in
// 1 and 0 in 0, giving 01AF. The fixed width of four lets codes stand side by side in one string
// and still be told apart.
std::string glyph_hex(std::uint16_t code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 0; i < 4; ++i) s[3 - i] = kHex[(code >> (4 * i)) & 15];
  return s;
}

// Binary search, so cid_widths must be sorted by code. Callers use the result as thousandths of
// the font size; a code with no entry has width 0.
double width_of(const PreparedFont& font, std::uint16_t code) {
  const auto it = std::lower_bound(font.cid_widths.begin(), font.cid_widths.end(), code,
                                   [](const auto& e, std::uint16_t c) { return e.first < c; });
  return it != font.cid_widths.end() && it->first == code ? it->second : 0;
}

// Maps a glyph to the number it has in the written font. A glyph without a mapping becomes code 0.
std::uint16_t code_of(const PreparedFont& font, std::uint16_t glyph) {
  const auto it = font.remapping.new_ids.find(glyph);
  return it == font.remapping.new_ids.end() ? 0 : it->second;
}

// What a scene paint comes to in operators. The colour and alpha count for Solid, the name and
// mask for Pattern; None tells the callers to leave that part of the drawing out.
struct PdfPaint {
  enum class Kind : std::uint8_t { None, Solid, Pattern } kind = Kind::None;
  double red = 0, green = 0, blue = 0, alpha = 1;
  std::string name;
  std::string mask;  // the graphics state of a translucent gradient's soft mask
};

// Solid colours come straight from the paint; any other kind is looked up among the paints
// recorded under page, leaf ordinal and role. The callers use role 0 for the page background, 1
// for a fill and 2 for a stroke, which keeps the two paints of one path apart. A paint with no
// record stays None.
PdfPaint resolve_pdf_paint(const scene::Paint& paint, const PageContentContext& ctx, std::uint64_t ordinal,
                           std::uint8_t role) {
  PdfPaint p;
  if (const auto* s = std::get_if<scene::SolidPaint>(&paint)) {
    p.kind = PdfPaint::Kind::Solid;
    p.red = s->red;
    p.green = s->green;
    p.blue = s->blue;
    p.alpha = s->alpha;
    return p;
  }
  const auto it = ctx.paints->index.find(PaintKey{ctx.page_index, ordinal, role});
  if (it == ctx.paints->index.end()) return p;
  p.kind = PdfPaint::Kind::Pattern;
  p.name = ctx.paints->records[it->second].name;
  p.mask = ctx.paints->records[it->second].mask_name;
  return p;
}

// Leaves its colour, alpha state or soft mask in force, so callers put it between q and Q.
void write_fill_paint(std::string& out, const PdfPaint& paint, const AlphaStateTable& table) {
  if (paint.kind == PdfPaint::Kind::Solid) {
    Op(out).num(paint.red).num(paint.green).num(paint.blue).op("rg");
    write_alpha_state(out, table, paint.alpha);
  } else if (paint.kind == PdfPaint::Kind::Pattern) {
    if (!paint.mask.empty()) Op(out).raw(pdf_name(paint.mask)).op("gs");
    // scn takes a pattern name only while the Pattern colour space is current, so cs has to come
    // first.
    Op(out).raw("/Pattern").op("cs");
    Op(out).raw(pdf_name(paint.name)).op("scn");
  }
}

void write_stroke_style(std::string& out, const scene::Stroke& stroke) {
  // A negative, infinite or NaN width becomes 0, as none of these is a valid line width.
  Op(out).num(std::isfinite(stroke.width) ? std::max(stroke.width, 0.0) : 0).op("w");
  Op(out).integer(stroke.cap).op("J");
  Op(out).integer(stroke.join).op("j");
  Op(out).integer(10).op("M");
  // Without a dash array no d is written and the line stays solid, as it is in the initial
  // graphics state. With one, the lengths are written in order and the phase is 0.
  if (stroke.dash) {
    std::string arr = "[";
    for (std::size_t i = 0; i < stroke.dash->size(); ++i) {
      if (i) arr += ' ';
      append_real(arr, (*stroke.dash)[i]);
    }
    arr += ']';
    Op(out).raw(arr).integer(0).op("d");
  }
}

// The stroking twin of write_fill_paint: RG, CS and SCN set the stroke colour and leave the fill
// colour as it was. The alpha state or mask is again left for the caller's Q to undo.
void write_stroke_paint(std::string& out, const scene::Stroke& stroke, const PdfPaint& paint,
                        const AlphaStateTable& table) {
  write_stroke_style(out, stroke);
  if (paint.kind == PdfPaint::Kind::Solid) {
    Op(out).num(paint.red).num(paint.green).num(paint.blue).op("RG");
    write_alpha_state(out, table, paint.alpha);
  } else if (paint.kind == PdfPaint::Kind::Pattern) {
    if (!paint.mask.empty()) Op(out).raw(pdf_name(paint.mask)).op("gs");
    Op(out).raw("/Pattern").op("CS");
    Op(out).raw(pdf_name(paint.name)).op("SCN");
  }
}

void write_synthetic_style(std::string& out, const PreparedFont& font, const scene::ColorRgba& color, double size,
                           double baseline_y) {
  if (font.synthetic_italic) {
    constexpr double kShear = static_cast<double>(0.21255656f);
    // Gives x' = x + kShear * (baseline_y - y) and leaves y alone. With y running downward, a
    // point 10 above the baseline moves about 2.13 to the right and a point on the baseline stays,
    // so the slant doesn't shift the run. A cm is not allowed inside a text object, hence the call
    // before BT.
    Op(out).num(1).num(0).num(-kShear).num(1).num(baseline_y * kShear).num(0).op("cm");
  }
  // Thickens the glyphs by stroking their edges in the fill colour (mode 2) with round caps and
  // joins. The line grows with the type: size 12 gives a width of 0.5.
  if (font.synthetic_bold) {
    Op(out).num(color.red).num(color.green).num(color.blue).op("RG");
    Op(out).num(size / 24).op("w");
    Op(out).integer(1).op("J");
    Op(out).integer(1).op("j");
    Op(out).integer(2).op("Tr");
  }
}

// A run's glyph outline, stroked over the fill or, for hollow glyphs, alone
// (text rendering modes 2 and 1); hollow glyphs without an outline are not
// painted (mode 3). A width of 0 is the thinnest line the device shows.
void write_outline_style(std::string& out, const std::optional<text::TextOutline>& outline, bool filled) {
  // Returning here keeps the stroke and mode 2 that write_synthetic_style may have set for bold.
  // In the other cases the settings below replace them, so this call has to come after that one.
  if (!outline && filled) return;
  if (outline) {
    const text::TextOutline& o = *outline;
    Op(out).num(o.color.r).num(o.color.g).num(o.color.b).op("RG");
    Op(out).num(std::isfinite(o.width) ? std::max(o.width, 0.0) : 0).op("w");
    Op(out).integer(0).op("J");
    // PDF defines the joins 0, 1 and 2; a larger number falls back to 0, the mitred join.
    Op(out).integer(o.join <= 2 ? o.join : 0).op("j");
  }
  Op(out).integer(outline ? (filled ? 2 : 1) : 3).op("Tr");
}

// Encoding A: one array, consecutive codes sharing one string.
void write_run_glyphs(std::string& out, const scene::GlyphRun& run, const PreparedFont& font) {
  const bool flat = std::all_of(run.y_advances.begin(), run.y_advances.end(), [](double v) { return v == 0; }) &&
                    std::all_of(run.y_offsets.begin(), run.y_offsets.end(), [](double v) { return v == 0; });
  // A TJ array can shift glyphs along the line but not across it, so the single array is used only
  // when no glyph has a vertical offset or advance.
  if (flat) {
    std::string arr = "[";
    bool in_string = false;
    double pen = 0, expected = 0;
    for (std::size_t i = 0; i < run.glyph_ids.size(); ++i) {
      const double actual = pen + run.x_offsets[i];
      // A number in a TJ array is taken off the pen position in thousandths of the font size. At
      // size 10, a glyph of width 500 leaves the pen at 5; if the run's advance was 6, the next
      // glyph gets (5 - 6) / 10 * 1000 = -100, which moves it 1 to the right: [<0001> -100
      // <0002>].
      const double n = run.font_size != 0 ? (expected - actual) / run.font_size * 1000 : 0;
      // A number can't stand inside a string, so the open string is closed first. With n at 0 the
      // string stays open and the next code joins it.
      if (n != 0 && std::isfinite(n)) {
        if (in_string) {
          arr += '>';
          in_string = false;
        }
        // A size above 1 means something already follows the opening bracket, so a space is
        // needed.
        if (arr.size() > 1) arr += ' ';
        append_real(arr, n);
      }
      const std::uint16_t code = code_of(font, run.glyph_ids[i]);
      if (!in_string) {
        if (arr.size() > 1) arr += ' ';
        arr += '<';
        in_string = true;
      }
      arr += glyph_hex(code);
      // Where the reader's pen stands after this glyph, by the font's own width. The run's pen
      // below moves by the advance instead and ignores the offset, which shifts this one glyph
      // alone; the next pass writes the difference.
      expected = actual + width_of(font, code) / 1000 * run.font_size;
      pen += run.x_advances[i];
    }
    if (in_string) arr += '>';
    arr += ']';
    Op(out).raw(arr).op("TJ");
    return;
  }
  // Td counts from the start of the current text line, not from the end of the last glyph, so lx
  // and ly remember that start and the operands are differences from it. The text matrix set by
  // the caller turns y over, so a positive y here goes up the page.
  double pen_x = 0, pen_y = 0, lx = 0, ly = 0;
  for (std::size_t i = 0; i < run.glyph_ids.size(); ++i) {
    const double px = pen_x + run.x_offsets[i], py = pen_y + run.y_offsets[i];
    if (px != lx || py != ly) {
      Op(out).num(px - lx).num(py - ly).op("Td");
      lx = px;
      ly = py;
    }
    Op(out).raw("[<" + glyph_hex(code_of(font, run.glyph_ids[i])) + ">]").op("TJ");
    pen_x += run.x_advances[i];
    pen_y += run.y_advances[i];
  }
}

// Places glyphs by advances alone, with one string per glyph and a number between neighbours. The
// last glyph gets no number, since nothing follows it to be moved.
void write_glyph_array(std::string& out, const scene::PositionedGlyphs& item, const PreparedFont& font) {
  std::string arr = "[";
  for (std::size_t i = 0; i < item.glyph_ids.size(); ++i) {
    const std::uint16_t code = code_of(font, item.glyph_ids[i]);
    if (i) arr += ' ';
    arr += '<' + glyph_hex(code) + '>';
    if (i + 1 < item.glyph_ids.size()) {
      // At size 10, width 500 and advance 6 give 500 - 600 = -100, a shift of 1 to the right. A
      // missing advance counts as 0: the number then takes back the whole width and the next glyph
      // starts where this one did.
      const double advance = i < item.x_advances.size() ? item.x_advances[i] : 0;
      const double adjust = item.font_size != 0 ? width_of(font, code) - advance * 1000 / item.font_size : 0;
      arr += ' ';
      append_real(arr, std::isfinite(adjust) ? adjust : 0);
    }
  }
  arr += ']';
  Op(out).raw(arr).op("TJ");
}

// Null when the font was not prepared; write_page_content then leaves the glyph item out.
const PreparedFont* font_for(const PageContentContext& ctx, std::uint32_t font_id) {
  const auto it = ctx.fonts->find(font_id);
  return it == ctx.fonts->end() ? nullptr : &it->second;
}

std::string font_resource(std::uint32_t font_id) { return "/F" + std::to_string(font_id); }

// t leads from the run's coordinates to the page's, without the page's flip, and text is the
// replacement text, which may differ from the run's own when several runs share one. The font size
// and origin stay in the run's coordinates, as the current matrix already holds t.
void write_glyph_run(std::string& out, const scene::GlyphRun& run, const PreparedFont& font, PageContentContext& ctx,
                     const Matrix& t, const std::string& text) {
  simple(out, "q");
  const double H = ctx.page_height;
  const double a = t[0], b = t[1], c = t[2], d = t[3], e = t[4], f = t[5];
  const double px = c * H + e, py = d * H + f;
  const double det = a * d - b * c;
  bool paired = false;
  if (det != 0 && std::isfinite(det)) {
    const double qx = (c * py - d * px) / det, qy = (a * py - b * px) / det;
    // The inverse of the matrix written after the BDC, so the two cancel and the glyphs land as if
    // neither were there; only the start of the marked content lies between them. With t the
    // identity and a page height of 800, both are 1 0 0 -1 0 800: y = 100 goes to 700 and back to
    // 100.
    const double m[6] = {d / det, b / det, -c / det, -a / det, qx, qy};
    // A singular or overflowing transform has no usable inverse. Both matrices are then left out,
    // since either one alone would move the glyphs.
    if (std::all_of(std::begin(m), std::end(m), [](double v) { return std::isfinite(v); })) {
      Op(out).num(m[0]).num(m[1]).num(m[2]).num(m[3]).num(m[4]).num(m[5]).op("cm");
      paired = true;
    }
  }
  // Right-to-left glyphs are drawn in visual order and read back through
  // their fonts' text maps, which readers put into reading order by the
  // direction of the characters; a replacement text over them would be
  // read in the order it is drawn, reversed.
  const bool replaced = run.bidi_level % 2 == 0;
  if (replaced) Op(out).raw("/Span").raw("<</ActualText " + text_string(text) + ">>").op("BDC");
  if (paired) Op(out).num(a).num(b).num(-c).num(-d).num(px).num(py).op("cm");
  Op(out).num(run.color.red).num(run.color.green).num(run.color.blue).op("rg");
  write_alpha_state(out, *ctx.alpha_states, run.color.alpha);
  // Both styles go before BT, as the slant writes a cm, and the outline comes second so that its
  // stroke and rendering mode win over synthetic bold.
  write_synthetic_style(out, font, run.color, run.font_size, run.origin.y);
  write_outline_style(out, run.outline, run.filled);
  simple(out, "BT");
  Op(out).raw(font_resource(run.font_id)).num(run.font_size).op("Tf");
  // A rejected run still gets its empty text object and its closing operators, so q with Q and BDC
  // with EMC stay paired.
  if (scene::validate_glyph_run(run)) {
    // The -1 turns the glyphs upright again, since the page's flip would otherwise show them
    // upside down.
    Op(out).num(1).num(0).num(0).num(-1).num(run.origin.x).num(run.origin.y).op("Tm");
    write_run_glyphs(out, run, font);
  }
  simple(out, "ET");
  if (replaced) simple(out, "EMC");
  simple(out, "Q");
}

// One replacement text for several runs. first and last are indexes into the item list, both
// included, and are themselves runs; lines and rectangles may lie between them.
struct ActualTextSpan {
  std::string text;
  std::size_t first = 0, last = 0;
};

// Accepts a bare run or a group whose single child is a run, which is how a tagged run appears.
// struct_id is set only when a run is returned: the group's number, or 0 for a bare run.
const scene::GlyphRun* candidate_run(const scene::PageItem& item, std::uint32_t& struct_id) {
  if (const auto* run = item.get<scene::GlyphRun>()) {
    struct_id = 0;
    return run;
  }
  if (const auto* g = item.get<scene::Group>(); g && g->children.size() == 1) {
    if (const auto* run = g->children[0].get<scene::GlyphRun>()) {
      struct_id = g->struct_id;
      return run;
    }
  }
  return nullptr;
}

// Whether a glyph run's text begins or ends with a space: the runs of a
// line are joined into one replacement text only within a word, so that
// every word carries its own text where it is drawn.
bool space_at(std::string_view text, bool at_end) {
  if (text.empty()) return false;
  const char c = at_end ? text.back() : text.front();
  if (c == ' ' || c == '\t') return true;
  // U+00A0, U+3000 (UTF-8 C2 A0, E3 80 80).
  if (at_end) return text.ends_with("\xC2\xA0") || text.ends_with("\xE3\x80\x80");
  return text.starts_with("\xC2\xA0") || text.starts_with("\xE3\x80\x80");
}

bool word_edge(std::string_view text) { return space_at(text, true) || space_at(text, false); }

// Finds neighbouring left-to-right runs of one word that are drawn out of reading order, and joins
// their texts in logical order. Runs with logical indexes 2 and 1 and texts "b" and "a" become one
// span with the text "ab". The spans come out in ascending order without overlap, which the
// forward-moving cursor in write_page_content needs.
std::vector<ActualTextSpan> find_spans(const std::vector<scene::PageItem>& items) {
  std::vector<ActualTextSpan> spans;
  std::size_t i = 0;
  while (i < items.size()) {
    std::uint32_t sid = 0;
    const scene::GlyphRun* first = candidate_run(items[i], sid);
    if (!first || !scene::validate_glyph_run(*first) || first->bidi_level % 2 != 0) {
      ++i;
      continue;
    }
    std::vector<std::pair<const scene::GlyphRun*, std::size_t>> runs{{first, i}};
    std::size_t j = i + 1;
    while (j < items.size()) {
      // Lines and rectangles drawn between runs, such as underlines, don't break a word. They are
      // not recorded, so a span ends at its last run even if some were passed over after it.
      if (items[j].get<scene::Line>() || items[j].get<scene::SolidRect>()) {
        ++j;
        continue;
      }
      std::uint32_t next_sid = 0;
      const scene::GlyphRun* next = candidate_run(items[j], next_sid);
      // A run joins only with the same structure number, source and baseline as the first, with no
      // space at the edges where it meets its neighbour, and with a logical index not yet taken,
      // as a duplicate would leave the order undecided. The baselines are compared bit for bit, so
      // even 0.0 and -0.0 count as different.
      if (!next || !scene::validate_glyph_run(*next) || next->bidi_level % 2 != 0 || next_sid != sid ||
          word_edge(runs.back().first->text) || word_edge(next->text) ||
          next->source_span.id != first->source_span.id ||
          std::bit_cast<std::uint64_t>(next->origin.y) != std::bit_cast<std::uint64_t>(first->origin.y) ||
          std::any_of(runs.begin(), runs.end(),
                      [&](const auto& r) { return r.first->logical_index == next->logical_index; }))
        break;
      runs.emplace_back(next, j);
      ++j;
    }
    if (runs.size() < 2) {
      ++i;
      continue;
    }
    // Sorts a copy, because the drawing order in runs is still needed for the comparison below and
    // for the end of the span.
    auto sorted = runs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& x, const auto& y) { return x.first->logical_index < y.first->logical_index; });
    // Runs drawn in reading order keep each its own text: a reader then
    // gives every run's glyphs their own boxes, where one text for all on
    // the first run would box the whole word in the first run's glyphs.
    if (std::equal(runs.begin(), runs.end(), sorted.begin(),
                   [](const auto& x, const auto& y) { return x.second == y.second; })) {
      i = runs.back().second + 1;
      continue;
    }
    // Joining must not hide a gap in the text. Runs without a source need consecutive logical
    // indexes (4 then 5, not 4 then 6), and the test against the maximum keeps the + 1 from
    // wrapping to 0. Runs with a source need the end of one to be the start of the next.
    bool contiguous = true;
    for (std::size_t k = 1; k < sorted.size() && contiguous; ++k) {
      const auto* p = sorted[k - 1].first;
      const auto* q = sorted[k].first;
      if (p->source_span.id == 0 && q->source_span.id == 0) {
        contiguous = p->logical_index != std::numeric_limits<std::uint64_t>::max() &&
                     q->logical_index == p->logical_index + 1;
      } else if (p->source_span.id != 0 && q->source_span.id != 0) {
        contiguous = p->source_span.end == q->source_span.start;
      } else {
        contiguous = false;
      }
    }
    // Moves on by one item rather than past the whole set, so a shorter set that starts later can
    // still form a span.
    if (!contiguous) {
      ++i;
      continue;
    }
    ActualTextSpan span;
    for (const auto& r : sorted) span.text += r.first->text;
    span.first = i;
    span.last = runs.back().second;
    i = span.last + 1;
    spans.push_back(std::move(span));
  }
  return spans;
}

// Tries a tiling, then an embedded picture, then a placeholder, and draws nothing if the key is in
// none of them. The resource names are built from the same page and ordinal as the key. A key
// among the tilings requires image.tiling to be set, as it is read without a check.
void write_image(std::string& out, const scene::Image& image, PageContentContext& ctx, std::uint64_t ordinal) {
  const auto key = std::pair{ctx.page_index, ordinal};
  const auto& r = image.rect;
  if (ctx.images->tilings.contains(key)) {
    // A tiled picture paints its whole area with its pattern.
    const auto& a = image.tiling->area;
    simple(out, "q");
    Op(out).raw("/Pattern").op("cs");
    Op(out).raw("/Tp" + std::to_string(ctx.page_index) + "_" + std::to_string(ordinal)).op("scn");
    Op(out).num(a.x).num(a.y).num(a.width).num(a.height).op("re");
    simple(out, "f");
    simple(out, "Q");
  } else if (ctx.images->index.contains(key)) {
    simple(out, "q");
    // PDF draws an image in the unit square with its top at 1, so the height is negated and the
    // origin put at the lower edge. A rectangle at 10, 20 of 100 by 50 gives 100 0 0 -50 10 70:
    // the top maps to 70 - 50 = 20.
    Op(out).num(r.width).num(0).num(0).num(-r.height).num(r.x).num(r.y + r.height).op("cm");
    Op(out).raw("/Im" + std::to_string(ctx.page_index) + "_" + std::to_string(ordinal)).op("Do");
    simple(out, "Q");
  } else if (ctx.images->placeholders.contains(key)) {
    // A picture that cannot be embedded shows where it stands.
    simple(out, "q");
    Op(out).num(0.85).num(0.85).num(0.85).op("rg");
    Op(out).num(0.5).num(0.5).num(0.5).op("RG");
    Op(out).num(0.5).op("w");
    Op(out).num(r.x).num(r.y).num(r.width).num(r.height).op("re");
    simple(out, "B");
    simple(out, "Q");
  }
}

// Leaves out a path whose coordinates are out of range and counts it in the context. A path whose
// paints both come to None writes nothing, not even the q.
void write_path(std::string& out, const scene::Path& path, PageContentContext& ctx, std::uint64_t ordinal) {
  if (!path_within_number_range(path.segments)) {
    ++ctx.unwritable_paths;
    return;
  }
  const PdfPaint fill = path.fill ? resolve_pdf_paint(*path.fill, ctx, ordinal, 1) : PdfPaint{};
  const PdfPaint stroke = path.stroke ? resolve_pdf_paint(path.stroke->paint, ctx, ordinal, 2) : PdfPaint{};
  const bool has_fill = fill.kind != PdfPaint::Kind::None, has_stroke = stroke.kind != PdfPaint::Kind::None;
  if (!has_fill && !has_stroke) return;
  const bool even_odd = path.fill_rule == scene::kFillEvenOdd;
  const AlphaStateTable& table = *ctx.alpha_states;
  simple(out, "q");
  if (has_fill && !has_stroke) {
    write_fill_paint(out, fill, table);
    write_path_segments(out, path.segments);
    simple(out, even_odd ? "f*" : "f");
  } else if (!has_fill) {
    write_stroke_paint(out, *path.stroke, stroke, table);
    write_path_segments(out, path.segments);
    simple(out, "S");
  } else {
    const float fa = clamp_alpha(fill.alpha), sa = clamp_alpha(stroke.alpha);
    // One B operator paints both parts under one alpha state, so the alphas must agree. They are
    // compared as clamped floats, the form in which the state table is keyed, so two doubles that
    // round to one float count as equal.
    const bool same_alpha = (fa >= 1 && sa >= 1) || (fa < 1 && sa < 1 && alpha_bits(fa) == alpha_bits(sa));
    if (fill.kind == PdfPaint::Kind::Solid && stroke.kind == PdfPaint::Kind::Solid && same_alpha) {
      Op(out).num(fill.red).num(fill.green).num(fill.blue).op("rg");
      write_alpha_state(out, table, fill.alpha);
      write_stroke_style(out, *path.stroke);
      Op(out).num(stroke.red).num(stroke.green).num(stroke.blue).op("RG");
      write_path_segments(out, path.segments);
      simple(out, even_odd ? "B*" : "B");
    } else {
      // Each part gets its own q and Q. write_alpha_state writes nothing for an opaque paint, so
      // after a fill of alpha 0.5 an opaque stroke would otherwise be drawn at 0.5 too; a soft
      // mask would carry over in the same way. The segments are written twice because painting
      // uses up the path.
      simple(out, "q");
      write_fill_paint(out, fill, table);
      write_path_segments(out, path.segments);
      simple(out, even_odd ? "f*" : "f");
      simple(out, "Q");
      simple(out, "q");
      write_stroke_paint(out, *path.stroke, stroke, table);
      write_path_segments(out, path.segments);
      simple(out, "S");
      simple(out, "Q");
    }
  }
  simple(out, "Q");
}

// Empty when the determinant is 0 or not finite, or when a result overflows. {2, 0, 0, 2, 10, 20}
// has determinant 4 and gives {0.5, 0, 0, 0.5, -5, -10}: the translation is carried through the
// inverted linear part and negated.
std::optional<Matrix> invert(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  Matrix r{m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, 0, 0};
  r[4] = -(m[4] * r[0] + m[5] * r[2]);
  r[5] = -(m[4] * r[1] + m[5] * r[3]);
  for (double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

void write_matrix(std::string& out, const Matrix& m) {
  Op(out).num(m[0]).num(m[1]).num(m[2]).num(m[3]).num(m[4]).num(m[5]).op("cm");
}

}  // namespace

// Brings an alpha into 0 to 1 as a float, with infinite or NaN values taken as opaque.
float clamp_alpha(double alpha) {
  if (!std::isfinite(alpha)) return 1;
  float f = static_cast<float>(std::clamp(alpha, 0.0, 1.0));
  // Turns -0.0, which the clamp lets through, into +0.0. The two compare equal but differ in their
  // bits, and the bits are the key in the alpha table.
  if (f == 0) f = 0;
  return f;
}

std::uint32_t alpha_bits(float alpha) { return std::bit_cast<std::uint32_t>(alpha); }

// Writes nothing for an opaque alpha or one missing from the table, so whatever state is in force
// goes on; callers rely on q and Q to start from a clean one. The test follows the rounding to
// float, so 0.9999999999 counts as opaque.
void write_alpha_state(std::string& out, const AlphaStateTable& table, double alpha) {
  const float a = clamp_alpha(alpha);
  if (!(a < 1) || table.entries.empty()) return;
  const auto it = table.index.find(alpha_bits(a));
  if (it == table.index.end()) return;
  Op(out).raw(pdf_name(table.entries[it->second].name)).op("gs");
}

bool path_within_number_range(const std::vector<scene::PathSegment>& segments) {
  constexpr double kLargestCoordinate = 2147483520.0;  // the largest f32 below 2^31
  for (const auto& s : segments) {
    // Counts the points that the kind uses, so that leftover values in the others can't reject the
    // path.
    const std::size_t points = s.kind == scene::PathSegmentKind::Cubic       ? 3
                               : s.kind == scene::PathSegmentKind::ClosePath ? 0
                                                                              : 1;
    for (std::size_t i = 0; i < points; ++i) {
      // Written as a negated <= so that NaN, which fails every comparison, is rejected as well.
      if (!(std::fabs(s.points[i].x) <= kLargestCoordinate) || !(std::fabs(s.points[i].y) <= kLargestCoordinate)) return false;
    }
  }
  return true;
}

// Only builds the path; the caller adds the operator that paints it or clips to it. A cubic's
// points are its two control points and then its end.
void write_path_segments(std::string& out, const std::vector<scene::PathSegment>& segments) {
  for (const auto& s : segments) {
    switch (s.kind) {
      case scene::PathSegmentKind::Move: Op(out).num(s.points[0].x).num(s.points[0].y).op("m"); break;
      case scene::PathSegmentKind::Line: Op(out).num(s.points[0].x).num(s.points[0].y).op("l"); break;
      case scene::PathSegmentKind::Cubic:
        Op(out)
            .num(s.points[0].x).num(s.points[0].y)
            .num(s.points[1].x).num(s.points[1].y)
            .num(s.points[2].x).num(s.points[2].y)
            .op("c");
        break;
      case scene::PathSegmentKind::ClosePath: simple(out, "h"); break;
    }
  }
}

// Tells whether an item is worth a marked-content pair. Glyph items count if they have text or
// glyphs, links never do, and groups count if some descendant does, so an empty group is not
// visible.
bool has_visible_content(const scene::PageItem& item) {
  if (const auto* run = item.get<scene::GlyphRun>()) return !run->text.empty() || !run->glyph_ids.empty();
  if (const auto* pg = item.get<scene::PositionedGlyphs>()) return !pg->glyph_ids.empty() || !pg->text.empty();
  if (item.get<scene::Link>()) return false;
  if (const auto* g = item.get<scene::Group>())
    return std::any_of(g->children.begin(), g->children.end(), has_visible_content);
  if (const auto* tg = item.get<scene::TransformGroup>())
    return std::any_of(tg->children.begin(), tg->children.end(), has_visible_content);
  return true;
}

std::string structure_role(scene::StructureKind kind, std::uint8_t level) {
  switch (kind) {
    case scene::StructureKind::Document: return "Document";
    case scene::StructureKind::Paragraph: return "P";
    // PDF's standard heading types end at H6: levels 1 to 5 keep their number, while 0, 6 and
    // anything above become H6.
    case scene::StructureKind::Heading: return level >= 1 && level <= 5 ? "H" + std::to_string(level) : "H6";
    case scene::StructureKind::List: return "L";
    case scene::StructureKind::ListItem: return "LI";
    case scene::StructureKind::Table: return "Table";
    case scene::StructureKind::TableRow: return "TR";
    case scene::StructureKind::TableHeaderCell: return "TH";
    case scene::StructureKind::TableDataCell: return "TD";
    case scene::StructureKind::Figure: return "Figure";
  }
  return "Span";
}

// transform maps the items' coordinates to the page's without its flip; it places nothing itself,
// as the cm operators do that. inherited_text is set when the enclosing group belongs to a span or
// already inherits one: the runs below then use it as their replacement text, and no spans are
// sought among them.
void write_page_content(std::string& out, const std::vector<scene::PageItem>& items, PageContentContext& ctx,
                        const Matrix& transform, const std::optional<std::string>& inherited_text) {
  std::vector<ActualTextSpan> spans;
  if (!inherited_text) spans = find_spans(items);
  std::size_t span_at = 0;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const scene::PageItem& item = items[index];
    std::optional<std::string> text = inherited_text;
    if (!text) {
      while (span_at < spans.size() && spans[span_at].last < index) ++span_at;
      if (span_at < spans.size() && spans[span_at].first <= index) {
        std::uint32_t sid = 0;
        // The first run of a span carries the joined text and the later ones an empty one, so the
        // word is read once. In the "ab" example the run drawn first gets "ab" and the second gets
        // nothing. Lines and rectangles inside the span are not candidates and stay without a
        // text.
        if (candidate_run(item, sid)) text = index == spans[span_at].first ? spans[span_at].text : std::string();
      }
    }
    if (const auto* g = item.get<scene::Group>()) {
      const bool visible = has_visible_content(item);
      // A structure group on a page without a structure tree, or a group with nothing to show,
      // writes its children unmarked and uses up no content number.
      if ((!ctx.structure && g->struct_id != 0) || !visible) {
        write_page_content(out, g->children, ctx, transform, text);
      } else if (g->struct_id == 0) {
        Op(out).raw("/Artifact").op("BMC");
        write_page_content(out, g->children, ctx, transform, text);
        simple(out, "EMC");
      } else {
        std::string role = "Span";
        // Structure numbers start at 1, with 0 meaning none, so node n is at n - 1. A number past
        // the end keeps the role Span.
        if (g->struct_id <= ctx.structure->nodes.size()) {
          const auto& node = ctx.structure->nodes[g->struct_id - 1];
          role = structure_role(node.kind, node.heading_level);
        }
        Op(out).raw(pdf_name(role)).raw("<</MCID " + std::to_string(ctx.next_mcid) + ">>").op("BDC");
        // Raised before the children are written, so a group nested in this one takes the next
        // number rather than the same.
        ++ctx.next_mcid;
        write_page_content(out, g->children, ctx, transform, text);
        simple(out, "EMC");
      }
      continue;
    }
    if (const auto* tg = item.get<scene::TransformGroup>()) {
      const Matrix composed = compose(tg->transform, transform);
      simple(out, "q");
      write_matrix(out, tg->transform);
      if (tg->clip) {
        write_path_segments(out, tg->clip->segments);
        // W only marks the path for clipping; it takes effect at the next painting operator, and n
        // is the one that paints nothing. The clip is written after the cm, so its points are in
        // the group's own coordinates, and the Q at the end lifts it.
        simple(out, tg->clip->fill_rule == scene::kFillEvenOdd ? "W*" : "W");
        simple(out, "n");
      }
      const float opacity = clamp_alpha(tg->opacity);
      GroupForm* form = nullptr;
      if (opacity < 1 && ctx.group_forms && ctx.next_group < ctx.group_forms->size())
        form = &(*ctx.group_forms)[ctx.next_group];
      // Counts translucent groups, with or without a form, and before the children are walked, so
      // nested ones take later entries. Opaque groups take none; the list of forms has to follow
      // the same order.
      if (opacity < 1) ++ctx.next_group;
      const Matrix page_ctm = compose(composed, Matrix{1, 0, 0, -1, 0, ctx.page_height});
      const auto inverse = invert(page_ctm);
      if (form && inverse) {
        // The children as one isolated group, composited with the opacity:
        // the form's space is the page's default space.
        write_alpha_state(out, *ctx.alpha_states, tg->opacity);
        // Cancels the current matrix, so the form is drawn in the page's default space. Its
        // content begins with page_ctm, which puts the children back where they would have been.
        // The clip set above still holds and cuts the finished group.
        write_matrix(out, *inverse);
        Op(out).raw("/Fm" + std::to_string(form->number)).op("Do");
        std::string inner;
        write_matrix(inner, page_ctm);
        write_page_content(inner, tg->children, ctx, composed, text);
        // form points into the context's vector and is used here after the recursion, so that
        // vector must not be resized during the walk.
        form->content = std::move(inner);
      } else {
        // Also the way for opaque groups, for which no alpha state is written. Without a form, the
        // group's alpha is just the state the children start from: they are painted one by one,
        // and a child that sets its own alpha replaces it.
        write_alpha_state(out, *ctx.alpha_states, tg->opacity);
        write_page_content(out, tg->children, ctx, composed, text);
      }
      simple(out, "Q");
      continue;
    }
    // Taken before any check, so links and glyph items without a font use up a number too.
    // Skipping one would shift the keys of all later paints and pictures.
    const std::uint64_t ordinal = ctx.leaf_ordinal++;
    if (const auto* run = item.get<scene::GlyphRun>()) {
      const PreparedFont* font = font_for(ctx, run->font_id);
      if (!font) continue;
      write_glyph_run(out, *run, *font, ctx, transform, text ? *text : run->text);
    } else if (const auto* pg = item.get<scene::PositionedGlyphs>()) {
      const PreparedFont* font = font_for(ctx, pg->font_id);
      if (!font || (pg->glyph_ids.empty() && pg->text.empty())) continue;
      // Glyph 0 stands for every character no face covers, and one glyph
      // has one text in the font's map: the item's own text is given with
      // it, so that each such character reads back as itself.
      const bool uncovered = !pg->text.empty() && std::find(pg->glyph_ids.begin(), pg->glyph_ids.end(),
                                                            std::uint16_t{0}) != pg->glyph_ids.end();
      if (uncovered) Op(out).raw("/Span").raw("<</ActualText " + text_string(pg->text) + ">>").op("BDC");
      simple(out, "q");
      Op(out).num(pg->color.red).num(pg->color.green).num(pg->color.blue).op("rg");
      write_alpha_state(out, *ctx.alpha_states, pg->color.alpha);
      write_synthetic_style(out, *font, pg->color, pg->font_size, pg->origin.y);
      write_outline_style(out, pg->outline, pg->filled);
      simple(out, "BT");
      Op(out).raw(font_resource(pg->font_id)).num(pg->font_size).op("Tf");
      Op(out).num(1).num(0).num(0).num(-1).num(pg->origin.x).num(pg->origin.y).op("Tm");
      write_glyph_array(out, *pg, *font);
      simple(out, "ET");
      simple(out, "Q");
      if (uncovered) simple(out, "EMC");
    } else if (const auto* line = item.get<scene::Line>()) {
      simple(out, "q");
      Op(out).num(line->color.red).num(line->color.green).num(line->color.blue).op("RG");
      write_alpha_state(out, *ctx.alpha_states, line->color.alpha);
      Op(out).num(std::isfinite(line->width) ? std::max(line->width, 0.0) : 0).op("w");
      if (line->dash) {
        std::string arr = "[";
        append_real(arr, line->dash->first);
        arr += ' ';
        append_real(arr, line->dash->second);
        arr += ']';
        Op(out).raw(arr).integer(0).op("d");
      }
      Op(out).num(line->start.x).num(line->start.y).op("m");
      Op(out).num(line->end.x).num(line->end.y).op("l");
      simple(out, "S");
      simple(out, "Q");
    } else if (const auto* rect = item.get<scene::SolidRect>()) {
      simple(out, "q");
      Op(out).num(rect->color.red).num(rect->color.green).num(rect->color.blue).op("rg");
      write_alpha_state(out, *ctx.alpha_states, rect->color.alpha);
      Op(out).num(rect->rect.x).num(rect->rect.y).num(rect->rect.width).num(rect->rect.height).op("re");
      simple(out, "f");
      simple(out, "Q");
    } else if (const auto* image = item.get<scene::Image>()) {
      write_image(out, *image, ctx, ordinal);
    } else if (const auto* path = item.get<scene::Path>()) {
      write_path(out, *path, ctx, ordinal);
    }
  }
}

namespace {

// About as many bytes as the items' operators take (a run's state, font and
// matrix, some ten bytes a glyph, some forty a path segment), so that a
// long page's stream is allocated once rather than grown by doubling, which
// holds the old and the new copy at once. A low guess only grows the stream
// as before; room reserved past what is written is never touched.
std::size_t estimated_content_bytes(const std::vector<scene::PageItem>& items) {
  constexpr std::size_t kPerItem = 96;
  constexpr std::size_t kPerGlyph = 16;
  constexpr std::size_t kPerSegment = 48;
  std::size_t total = 0;
  for (const scene::PageItem& item : items) {
    // Containers count this as well as their children. A run of 100 glyphs comes to 96 + 16 * 100
    // = 1696 bytes.
    total += kPerItem;
    if (const auto* glyphs = item.get<scene::PositionedGlyphs>()) {
      total += kPerGlyph * glyphs->glyph_ids.size();
    } else if (const auto* run = item.get<scene::GlyphRun>()) {
      total += kPerGlyph * run->glyph_ids.size();
    } else if (const auto* path = item.get<scene::Path>()) {
      total += kPerSegment * path->segments.size();
    } else if (const auto* transform = item.get<scene::TransformGroup>()) {
      total += estimated_content_bytes(transform->children);
      if (transform->clip) total += kPerSegment * transform->clip->segments.size();
    } else if (const auto* group = item.get<scene::Group>()) {
      total += estimated_content_bytes(group->children);
    }
  }
  return total;
}

}  // namespace

// Writes the stream for one page and advances the counters in ctx. With tagged set, the background
// is marked as an artifact, so that it is kept out of the document's logical content.
std::string page_content_stream(const scene::PageModel& page, PageContentContext& ctx, bool tagged) {
  std::string out;
  out.reserve(1204 + estimated_content_bytes(page.items));
  simple(out, "q");
  // Puts the origin at the top left with y downward: on a page 800 high, y = 0 lands at 800 and y
  // = 800 at 0. Glyph runs and group forms reckon with this flip through ctx.page_height, which
  // therefore has to equal page.height.
  Op(out).num(1).num(0).num(0).num(-1).num(0).num(page.height).op("cm");
  if (page.background) {
    const PdfPaint paint = resolve_pdf_paint(*page.background, ctx, 0, 0);
    if (paint.kind != PdfPaint::Kind::None) {
      if (tagged) Op(out).raw("/Artifact").op("BMC");
      simple(out, "q");
      write_fill_paint(out, paint, *ctx.alpha_states);
      Op(out).num(0).num(0).num(page.width).num(page.height).op("re");
      simple(out, "f");
      simple(out, "Q");
      if (tagged) simple(out, "EMC");
    }
  }
  // Starts from the identity, as the flip is not part of the transform handed down; the code that
  // needs it adds it itself.
  write_page_content(out, page.items, ctx, kIdentity, std::nullopt);
  simple(out, "Q");
  return out;
}

}  // namespace kavlo::pdf::detail
