/*
 * Reads a bodyPr element into a BodyProperties record and writes it back. Known attributes become
 * typed fields and the others are kept as pairs; an autofit child becomes a typed value, while
 * other children are kept as text with a slot number that fixes their place among the schema's
 * children. The writer emits the typed attributes first, then the retained ones, and places the
 * autofit between the retained children of the lower and the higher slots. Autofit source text,
 * where it was kept, is reused as it stands while it still matches the model and is patched
 * otherwise. write_body_properties appends to its output only after every step has succeeded.
 */
#include "dml/text/properties/body_properties.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// The position of a token in these tables is the value of its enumerator: token_attribute casts
// the index to the enum and the writer indexes the table with the enum. Reordering a table or its
// enum alone would change what is read and written.
constexpr std::string_view kAnchors[] = {"t", "ctr", "b", "just", "dist"};
constexpr std::string_view kWraps[] = {"none", "square"};
constexpr std::string_view kVerticals[] = {"horz", "vert", "vert270", "wordArtVert", "eaVert", "mongolianVert",
                                           "wordArtVertRtl"};
// Runs parallel to the insets arrays in the reader and the writer, so all three must keep the
// order left, top, right, bottom.
constexpr std::string_view kInsets[] = {"lIns", "tIns", "rIns", "bIns"};

// The attributes of a start tag walked once, in source order, up to the
// first one the cursor refuses: a bodyPr carries a dozen or more, and each
// typed attribute is looked up among them rather than by a walk of its own.
// The first ones are held in place; only a tag with more takes room.
class RawAttributes {
 public:
  // The entries are views into the tag, so its text must outlive this object. A refused attribute
  // ends the walk without an error, and the names after it then count as absent.
  explicit RawAttributes(const xml::Event& tag) {
    xml::AttributeCursor cursor = tag.attributes(false);
    for (;;) {
      auto a = cursor.next();
      if (!a || !*a) return;
      const Entry entry{(*a)->name, (*a)->value};
      if (held_ < first_.size()) first_[held_++] = entry;
      else more_.push_back(entry);
    }
  }
  // The raw value of the first attribute with exactly this name; references
  // are not resolved, and a value that is not UTF-8 counts as absent.
  std::optional<std::string_view> find(std::string_view name) const {
    // The array is searched before the vector because it holds the earlier attributes; this keeps
    // the first match in source order.
    for (std::size_t i = 0; i < held_; ++i)
      if (first_[i].first == name) return valid(first_[i].second);
    for (const auto& [n, v] : more_)
      if (n == name) return valid(v);
    return std::nullopt;
  }

 private:
  using Entry = std::pair<std::string_view, std::string_view>;
  static std::optional<std::string_view> valid(std::string_view v) {
    if (!base::is_valid_utf8(v)) return std::nullopt;
    return v;
  }
  std::array<Entry, 24> first_;
  std::size_t held_ = 0;
  std::vector<Entry> more_;
};

// The raw value of an attribute with exactly this name, as RawAttributes
// finds it.
std::optional<std::string_view> raw_attribute(const xml::Event& tag, std::string_view name) {
  return RawAttributes(tag).find(name);
}

// An absent attribute gives an empty optional and an unknown token gives an error. Matching is
// exact on the raw value: anchor="b" is found at index 2 of kAnchors and becomes the enumerator
// with value 2.
template <class E, std::size_t N>
TextResult<std::optional<E>> token_attribute(const RawAttributes& attrs, std::string_view name,
                                             const std::string_view (&tokens)[N]) {
  auto v = attrs.find(name);
  if (!v) return std::optional<E>{};
  for (std::size_t i = 0; i < N; ++i)
    if (tokens[i] == *v) return std::optional<E>(static_cast<E>(i));
  return std::unexpected(invalid_text_attribute("bodyPr", name, *v));
}

// When several attributes are bad, the order of the checks decides which error is returned:
// element name, namespace binding, insets, anchor, wrap, vert, then spcFirstLastPara.
TextResult<BodyProperties> read_body_property_attributes(const xml::Event& tag) {
  if (xml::local_name_of(tag.name) != "bodyPr") return std::unexpected(unexpected_element(tag.name));
  KAVLO_TRY(check_drawingml_namespace_binding(tag));
  const RawAttributes attrs(tag);
  BodyProperties bp;
  std::optional<TextCoordinate>* insets[] = {&bp.left_inset, &bp.top_inset, &bp.right_inset, &bp.bottom_inset};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = attrs.find(kInsets[i]);
    if (!v) continue;
    // The plain integer is tried first, so "91440" becomes InsetEmu{91440}. A value with a unit
    // keeps its spelling as text, since it is not converted.
    if (auto n = parse_i32(*v)) *insets[i] = InsetEmu{*n};
    else if (is_universal_measure(*v)) *insets[i] = InsetMeasure{std::string(*v)};
    else return std::unexpected(invalid_text_attribute("bodyPr", kInsets[i], *v));
  }
  auto anchor = token_attribute<TextAnchor>(attrs, "anchor", kAnchors);
  KAVLO_TRY(anchor);
  bp.anchor = *anchor;
  auto wrap = token_attribute<TextWrap>(attrs, "wrap", kWraps);
  KAVLO_TRY(wrap);
  bp.wrap = *wrap;
  auto vert = token_attribute<TextVertical>(attrs, "vert", kVerticals);
  KAVLO_TRY(vert);
  bp.vertical = *vert;
  // Both spellings of a boolean are accepted but only the value is kept, so "true" is written back
  // as "1".
  if (auto v = attrs.find("spcFirstLastPara")) {
    if (*v == "true" || *v == "1") bp.space_first_last_paragraph = true;
    else if (*v == "false" || *v == "0") bp.space_first_last_paragraph = false;
    else return std::unexpected(invalid_text_attribute("bodyPr", "spcFirstLastPara", *v));
  }
  // These must be exactly the names read into typed fields above. A typed name missing here would
  // be retained as well and then written twice.
  auto kept = collect_untyped_attributes(
      tag, {"lIns", "tIns", "rIns", "bIns", "anchor", "wrap", "vert", "spcFirstLastPara"});
  KAVLO_TRY(kept);
  bp.retained_attributes = std::move(*kept);
  return bp;
}

bool is_autofit_element_name(std::string_view local) {
  return local == "normAutofit" || local == "noAutofit" || local == "spAutoFit";
}

// Ranks the known children in schema order, with 0 for an unknown name. Alternatives such as the
// three autofit elements or sp3d and flatTx share a rank, so a second one of the same rank counts
// as a duplicate.
std::size_t body_property_child_slot(std::string_view local) {
  if (local == "prstTxWarp") return 1;
  if (is_autofit_element_name(local)) return 2;
  if (local == "scene3d") return 3;
  if (local == "sp3d" || local == "flatTx") return 4;
  if (local == "extLst") return 5;
  return 0;
}

// Keep the autofit text when it has another attribute or a comment.
bool autofit_needs_source(std::string_view text) {
  xml::Reader reader(text);
  xml::ElementCursor walk = text_cursor(reader);
  bool first = true;
  for (;;) {
    auto e = walk.next_event();
    // A reading error simply means no source is kept; the caller has already had this text
    // accepted by read_autofit_source.
    if (!e || e->kind == xml::EventKind::Eof) return false;
    if (e->kind == xml::EventKind::Comment) return true;
    if (first && e->is_element()) {
      first = false;
      xml::AttributeCursor cursor = e->attributes(false);
      for (;;) {
        auto a = cursor.next();
        if (!a || !*a) break;
        if ((*a)->name != "fontScale" && (*a)->name != "lnSpcReduction") return true;
      }
    }
  }
}

// `slot` is the highest rank met so far, and `seen` refuses a second child of a known rank;
// unknown children may repeat. Both belong to one bodyPr and must start at zero.
TextResult<void> read_body_property_child(BodyProperties& bp, std::string_view local, std::string text,
                                          std::size_t& slot, std::array<bool, 6>& seen) {
  std::size_t group = body_property_child_slot(local);
  if (group) {
    if (seen[group]) return std::unexpected(duplicate_text_element_error(local));
    seen[group] = true;
  }
  if (group == 2) {
    auto autofit = read_autofit_source(text);
    KAVLO_TRY(autofit);
    bp.autofit = std::move(*autofit);
    // The typed autofit holds strings of its own, so the text can be moved away here once it has
    // been read and examined.
    if (autofit_needs_source(text)) bp.autofit_source = std::move(text);
    slot = std::max<std::size_t>(slot, 2);
    return {};
  }
  // A known child goes at least into the slot just before its own rank, so a gap stays open for
  // children added later. A scene3d (rank 3) that comes first gets max(0, 2) = 2, which leaves
  // room for an autofit ahead of it. An unknown child takes the current slot, so after prstTxWarp
  // it gets 1.
  bp.retained_children.push_back({std::move(text), group ? std::max(slot, group - 1) : slot});
  slot = std::max(slot, group);
  return {};
}

}  // namespace

// Only checks the value; callers keep the text itself so that its spelling survives. A decimal
// percentage passes at once, and anything else must be an integer in the attribute's range: for
// fontScale "62500" passes and "500" is refused, being below 1000.
TextResult<void> parse_autofit_percentage(std::string_view attribute, std::string_view text) {
  if (is_decimal_percentage(text)) return {};
  bool font = attribute == "fontScale";
  auto v = parse_bounded_integer_attribute("normAutofit", attribute, text, font ? 1000 : 0, font ? 100000 : 13200000);
  KAVLO_TRY(v);
  return {};
}

TextResult<TextAutofit> read_autofit_source(std::string_view text) {
  xml::Reader reader(text);
  auto root = first_element(reader, "EOF");
  if (!root) {
    // A text without any element is reported as an unexpected EOF element rather than a missing
    // one; other errors pass through unchanged.
    if (root.error().kind == TextError::Kind::Xml && std::holds_alternative<xml::PartXmlError::MissingElement>(root.error().xml.value))
      return std::unexpected(unexpected_element("EOF"));
    return std::unexpected(std::move(root.error()));
  }
  std::string_view local = xml::local_name_of(root->name);
  TextAutofit autofit;
  if (local == "noAutofit") {
    autofit = NoAutofit{};
  } else if (local == "spAutoFit") {
    autofit = SpAutoFit{};
  } else if (local == "normAutofit") {
    NormAutofit norm;
    if (auto v = raw_attribute(*root, "fontScale")) {
      KAVLO_TRY(parse_autofit_percentage("fontScale", *v));
      // Copied because the value is a view into the text being read, which the result may outlive.
      norm.font_scale = std::string(*v);
    }
    if (auto v = raw_attribute(*root, "lnSpcReduction")) {
      KAVLO_TRY(parse_autofit_percentage("lnSpcReduction", *v));
      norm.line_spacing_reduction = std::string(*v);
    }
    autofit = std::move(norm);
  } else {
    return std::unexpected(unexpected_element(root->name));
  }
  // An autofit written with separate start and end tags may hold only comments and white space.
  // Elements, other text and any other kind of event are refused.
  if (root->kind == xml::EventKind::StartTag) {
    xml::ElementCursor walk = text_cursor(reader);
    for (;;) {
      auto e = next_event(walk);
      KAVLO_TRY(e);
      if (e->kind == xml::EventKind::Comment) continue;
      if (e->kind == xml::EventKind::Text &&
          std::all_of(e->raw.begin(), e->raw.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        continue;
      if (e->is_element()) return std::unexpected(unexpected_element(e->name));
      // Child elements have been refused by now, so the first end tag met is that of the autofit
      // itself.
      if (e->kind == xml::EventKind::EndTag && xml::local_name_of(e->name) == local) break;
      if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML " + std::string(local)));
      return std::unexpected(unexpected_element(local));
    }
  }
  return autofit;
}

TextResult<BodyProperties> read_body_properties(std::string_view text) {
  xml::Reader reader(text);
  auto root = first_element(reader, "DrawingML body properties");
  KAVLO_TRY(root);
  auto bp = read_body_property_attributes(*root);
  // An attribute error and an empty tag both end here: bp already holds the error or the complete
  // record.
  if (!bp || root->kind == xml::EventKind::EmptyTag) return bp;
  std::size_t slot = 0;
  std::array<bool, 6> seen{};
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML bodyPr"));
    if (e->kind == xml::EventKind::EndTag) {
      // Children are taken whole by capture_child, which works on the same reader as the walk, so
      // an end tag seen here is not one of theirs.
      if (xml::local_name_of(e->name) == "bodyPr") break;
      continue;
    }
    // Text and comments lying directly between the children are passed over and do not reach the
    // record.
    if (!e->is_element()) continue;
    std::string_view local = xml::local_name_of(e->name);
    auto bytes = capture_child(reader, *e);
    KAVLO_TRY(bytes);
    KAVLO_TRY(read_body_property_child(*bp, local, std::string(*bytes), slot, seen));
  }
  return bp;
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// The measure is checked again on writing because the record may have been edited since it was
// read.
TextResult<std::string> format_inset_value(const TextCoordinate& inset) {
  if (const auto* emu = std::get_if<InsetEmu>(&inset)) return format_i32_decimal(emu->value);
  const std::string& text = std::get<InsetMeasure>(inset).value;
  if (!is_universal_measure(text)) return std::unexpected(invalid_text_attribute("bodyPr", "inset", text));
  return text;
}

std::string_view autofit_local(const TextAutofit& a) {
  if (std::holds_alternative<NormAutofit>(a)) return "normAutofit";
  if (std::holds_alternative<NoAutofit>(a)) return "noAutofit";
  return "spAutoFit";
}

bool autofit_equal(const TextAutofit& a, const TextAutofit& b) { return a == b; }

// Replaces the bytes from start up to but not including end with text. Equal offsets make an
// insertion and an empty text makes a removal.
struct Patch {
  std::size_t start, end;
  std::string text;
};

// Changes the autofit's name and its two typed attributes inside the source text, leaving
// comments, other attributes and the namespace prefix as they were. Edits are collected first as
// offsets into the unchanged source and applied together at the end.
TextResult<void> patch_autofit(std::string& out, const std::string& source, const TextAutofit& autofit) {
  // Written only to have write_autofit check the percentages; the text itself is dropped.
  std::string scratch;
  if (auto ok = write_autofit(scratch, autofit); !ok) return ok;
  xml::Reader reader(source);
  xml::ElementCursor walk = text_cursor(reader);
  auto e = next_event(walk);
  KAVLO_TRY(e);
  if (!e->is_element()) return std::unexpected(unexpected_element("autofit source"));
  std::string_view qname = e->name;
  std::size_t colon = qname.rfind(':');
  // The source's prefix is carried over, so x:normAutofit changed to NoAutofit becomes
  // x:noAutofit.
  std::string new_name = (colon == std::string_view::npos ? std::string() : std::string(qname.substr(0, colon + 1))) +
                         std::string(autofit_local(autofit));
  const auto* norm = std::get_if<NormAutofit>(&autofit);
  std::vector<Patch> patches;
  // Skips the "<" so that the patch covers just the qualified name.
  std::size_t content_start = e->start + 1;
  patches.push_back({content_start, content_start + qname.size(), new_name});
  bool saw_font = false, saw_line = false;
  xml::AttributeCursor cursor = e->attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) break;
    bool font = (*a)->name == "fontScale";
    bool line = (*a)->name == "lnSpcReduction";
    if (!font && !line) continue;
    (font ? saw_font : saw_line) = true;
    // Stays null when the new autofit is not a NormAutofit; both attributes are then removed
    // below.
    const std::optional<std::string>* model = norm ? (font ? &norm->font_scale : &norm->line_spacing_reduction) : nullptr;
    std::size_t value_start = e->offset_of((*a)->value);
    if (model && *model) {
      // Only the bytes between the quotes change, so the source's quote character and spacing
      // stay.
      patches.push_back({value_start, value_start + (*a)->value.size(), **model});
    } else {
      std::size_t name_start = e->offset_of((*a)->name);
      // The added 1 takes in the closing quote. For fontScale="90000" the value starts 11 bytes
      // after the name, so the removal covers 11 + 5 + 1 = 17 bytes; the white space before the
      // name stays.
      patches.push_back({name_start, value_start + (*a)->value.size() + 1, ""});
    }
  }
  // Attributes set in the model but not met in the source are added at the end of the tag. When
  // there are none, the patch is empty and changes nothing.
  std::string insertion;
  if (norm && !saw_font && norm->font_scale) insertion += " fontScale=\"" + *norm->font_scale + "\"";
  if (norm && !saw_line && norm->line_spacing_reduction)
    insertion += " lnSpcReduction=\"" + *norm->line_spacing_reduction + "\"";
  // e->end is the offset just past the tag, so this stands before "/>" or before ">".
  std::size_t at = e->kind == xml::EventKind::EmptyTag ? e->end - 2 : e->end - 1;
  patches.push_back({at, at, insertion});
  if (e->kind == xml::EventKind::StartTag) {
    // The last "</" opens the autofit's own end tag, whose name must change together with the
    // start tag's. It has the same length as qname because the two names match in well-formed XML.
    std::size_t close = source.rfind("</");
    if (close == std::string::npos) return std::unexpected(missing_element("closing DrawingML autofit"));
    patches.push_back({close + 2, close + 2 + qname.size(), new_name});
  }
  // Patches are applied from the back so that the offsets of those still to come stay valid.
  // Replacing "90000" by "100000" moves every later byte by one, which no longer matters for
  // patches that start earlier.
  std::stable_sort(patches.begin(), patches.end(), [](const Patch& x, const Patch& y) { return x.start > y.start; });
  std::string text = source;
  for (const Patch& p : patches) text.replace(p.start, p.end - p.start, p.text);
  out.append(text);
  return {};
}

}  // namespace

TextResult<void> write_autofit(std::string& out, const TextAutofit& autofit) {
  if (std::holds_alternative<NoAutofit>(autofit)) {
    out.append("<a:noAutofit/>");
    return {};
  }
  if (std::holds_alternative<SpAutoFit>(autofit)) {
    out.append("<a:spAutoFit/>");
    return {};
  }
  const auto& norm = std::get<NormAutofit>(autofit);
  // Built apart from out, so a refused percentage leaves the output untouched.
  std::string tag = "<a:normAutofit";
  if (norm.font_scale) {
    if (auto ok = parse_autofit_percentage("fontScale", *norm.font_scale); !ok) return ok;
    add_attribute(tag, "fontScale", *norm.font_scale);
  }
  if (norm.line_spacing_reduction) {
    if (auto ok = parse_autofit_percentage("lnSpcReduction", *norm.line_spacing_reduction); !ok) return ok;
    add_attribute(tag, "lnSpcReduction", *norm.line_spacing_reduction);
  }
  out.append(tag);
  out.append("/>");
  return {};
}

TextResult<void> write_body_properties(std::string& out, const BodyProperties& bp) {
  const std::optional<TextCoordinate>* insets[] = {&bp.left_inset, &bp.top_inset, &bp.right_inset, &bp.bottom_inset};
  std::string tag = "<a:bodyPr";
  for (std::size_t i = 0; i < 4; ++i) {
    if (!*insets[i]) continue;
    auto text = format_inset_value(**insets[i]);
    KAVLO_TRY(text);
    add_attribute(tag, kInsets[i], *text);
  }
  // The enumerator indexes the token table directly, so it must be one of the values the table
  // covers.
  if (bp.anchor) add_attribute(tag, "anchor", kAnchors[static_cast<std::size_t>(*bp.anchor)]);
  if (bp.wrap) add_attribute(tag, "wrap", kWraps[static_cast<std::size_t>(*bp.wrap)]);
  if (bp.vertical) add_attribute(tag, "vert", kVerticals[static_cast<std::size_t>(*bp.vertical)]);
  if (bp.space_first_last_paragraph) add_attribute(tag, "spcFirstLastPara", *bp.space_first_last_paragraph ? "1" : "0");
  for (const AttributePair& a : bp.retained_attributes) add_attribute(tag, a.first, a.second);
  // With neither autofit nor retained children the element is written as an empty tag, even if it
  // was read as a start and end tag pair.
  if (!bp.autofit && bp.retained_children.empty()) {
    out.append(tag);
    out.append("/>");
    return {};
  }
  // The 5 is the highest rank body_property_child_slot gives and must grow with it if a rank is
  // added.
  SlotWriter slots(bp.retained_children, "a:bodyPr", 5);
  if (auto ok = slots.check(); !ok) return ok;
  std::string body;
  // Slots 0 and 1 hold what precedes the autofit (rank 2); the remaining children follow through
  // finish.
  slots.write(body, 1);
  if (bp.autofit) {
    if (!bp.autofit_source) {
      if (auto ok = write_autofit(body, *bp.autofit); !ok) return ok;
    } else {
      // The kept source is read again to learn whether the model has changed since. If both are
      // equal the source goes out byte for byte; otherwise it is patched, so that an edit to the
      // typed value does not lose the comments and extra attributes it was kept for.
      auto read = read_autofit_source(*bp.autofit_source);
      KAVLO_TRY(read);
      if (autofit_equal(*read, *bp.autofit)) body.append(*bp.autofit_source);
      else if (auto ok = patch_autofit(body, *bp.autofit_source, *bp.autofit); !ok) return ok;
    }
  }
  if (auto ok = slots.finish(body); !ok) return ok;
  out.append(tag);
  out.push_back('>');
  out.append(body);
  xml::append_end_tag(out, "a:bodyPr");
  return {};
}

}  // namespace kavlo::dml::text
