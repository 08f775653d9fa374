/*
 * Turns the text of a p:bg element into a typed choice plus the byte range an edit may replace,
 * and carries out such edits by splicing. read_background goes over the text twice: the first pass
 * types the properties or the reference, and locate_span then finds the range, because the nested
 * readers work on captured pieces whose offsets start at zero. set_background_fill uses the stored
 * ranges without searching again, so `source`, the spans and `choice` have to change together. A
 * background with neither span, such as one with a group fill or no fill, can be read but not
 * edited.
 */
#include "pml/parts/background.h"

#include <array>
#include <utility>
#include <vector>

#include "pml/parts/slide_reading.h"
#include "base/propagate.h"
#include "pml/names.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// These two strings frame the fill in write_background, which takes the fill's start from the
// length of the opening. The range follows if the opening is changed, but the fill has to stay
// directly behind it.
constexpr std::string_view kBuiltOpening = "<p:bg><p:bgPr>";
constexpr std::string_view kBuiltClosing = "</p:bgPr></p:bg>";

std::optional<ColorKind> classify_color_element(std::string_view local) {
  if (local == "srgbClr") return ColorKind::Srgb;
  if (local == "schemeClr") return ColorKind::Scheme;
  if (local == "prstClr") return ColorKind::Preset;
  if (local == "sysClr") return ColorKind::System;
  return std::nullopt;
}

// Decides which elements reference_is_fully_typed accepts below a colour. A name missing here
// makes a reference count as opaque, and set_background_fill then refuses to replace it.
bool is_color_transform(std::string_view local) {
  static constexpr std::array<std::string_view, 28> kTransforms = {
      "tint",   "shade",    "comp",     "inv",   "gray",     "alpha",    "alphaOff", "alphaMod", "hue",    "hueOff",
      "hueMod", "sat",      "satOff",   "satMod", "lum",     "lumOff",   "lumMod",   "red",      "redOff", "redMod",
      "green",  "greenOff", "greenMod", "blue",  "blueOff", "blueMod",  "gamma",    "invGamma"};
  for (auto t : kTransforms)
    if (t == local) return true;
  return false;
}

// Transforms that take no value.
bool is_valueless_transform(std::string_view local) {
  // Each of these names is also in the table of is_color_transform, which is asked first. The
  // other transforms there may carry @val.
  return local == "inv" || local == "gray" || local == "comp" || local == "gamma" || local == "invGamma";
}

// The DrawingML binding check of a colour tag: a tag that declares xmlns:a
// must bind it to DrawingML.
XmlResult<void> check_drawingml_namespace_binding(const Event& tag) {
  // A tag without its own xmlns:a passes, whatever `a` means further out, since only the
  // attributes of this one tag are looked at.
  auto attrs = xml::collect_attributes(tag);
  KAVLO_TRY(attrs);
  for (const auto& [name, value] : *attrs)
    if (name == "xmlns:a" && value != dml::kDrawingMlNamespace)
      return std::unexpected(
          XmlModelError::invalid_value("xmlns:a conflicts with the fixed DrawingML writer namespace"));
  return {};
}

// Reads the children of the element the cursor has just entered, up to its
// end tag. Each child goes to `on_child(element)`, which may capture it from
// the cursor and returns XmlResult<void>; what it leaves of a child is
// passed over. The end of input comes first: MissingElement `unclosed`.
template <class OnChild>
XmlResult<void> read_drawing_children(xml::ElementCursor& cursor, std::string_view unclosed,
                                           OnChild&& on_child) {
  // The depth is taken once, before the first child, so that each next_child call returns to this
  // element's own children even when the callback has captured one or left it unread.
  const std::size_t depth = cursor.depth();
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    // A null child means either that the end tag was reached or that the input ran out. Only
    // at_end() tells the two apart, and without it a cut-off element would pass as complete.
    if (*child == nullptr) {
      if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element(std::string(unclosed)));
      return {};
    }
    if (auto placed = on_child(**child); !placed) return placed;
  }
}

// The children of p:bgPr, the cursor standing after its start tag.
XmlResult<BackgroundChoice> read_background_properties(xml::ElementCursor& cursor) {
  // The fill and the group-fill flag are collected separately and judged after the end tag, so the
  // order of the children doesn't matter. A grpFill beside a typed fill still gives
  // BackgroundUnsupported.
  std::optional<dml::FillChoice> fill;
  bool group_fill = false;
  auto read = read_drawing_children(cursor, "closing p:bgPr", [&](const xml::CursorElement& child) -> XmlResult<void> {
    const bool drawing = child.in(kDrawingMlNamespace);
    if (drawing && classify_fill_element(child.local)) {
      // The second fill is refused before it is captured or parsed, so the duplicate is reported
      // even if that fill is itself malformed.
      if (fill) return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML background fill"));
      auto text = cursor.capture();
      KAVLO_TRY(text);
      auto typed = dml::read_fill_choice(*text);
      // The DrawingML reader has its own error type, so its message is formatted into an
      // XmlModelError here.
      if (!typed) return std::unexpected(XmlModelError::invalid_value(dml::format_fill_error(typed.error())));
      fill = std::move(*typed);
      return {};
    }
    if (drawing && child.local == "grpFill") group_fill = true;
    return {};
  });
  KAVLO_TRY(read);
  if (group_fill) return BackgroundUnsupported{"group fill"};
  return BackgroundProperties{std::move(fill)};
}

// `bytes` is the captured text of the one element and lacks the declarations made further out.
// `parent` supplies them, and the element's own declarations are opened on top before its name is
// resolved.
XmlResult<BackgroundChoice> read_properties_element(std::string_view bytes, const NamespaceFrame& parent) {
  xml::Reader reader(bytes);
  auto tag = find_first_element(reader, true, "p:bgPr");
  KAVLO_TRY(tag);
  if (tag->kind == EventKind::EmptyTag) return BackgroundProperties{};
  auto frame = xml::open_element_scope(parent, *tag);
  KAVLO_TRY(frame);
  if (!is_named(*frame, *tag, kPresentationMlNamespace, "bgPr"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(tag->name)));
  xml::ElementCursor cursor(reader, std::move(*frame));
  return read_background_properties(cursor);
}

// Works in two stages: @idx is read from the start tag and is required in either form of the
// element, then the children are searched for a colour. An empty tag has no children, so it
// returns straight away with the index and no colour.
XmlResult<BackgroundChoice> read_background_reference(std::string_view bytes, const NamespaceFrame& parent) {
  xml::Reader reader(bytes);
  auto found = find_first_element(reader, true, "p:bgRef");
  KAVLO_TRY(found);
  const Event root = *found;
  auto frame = xml::open_element_scope(parent, root);
  KAVLO_TRY(frame);
  if (root.kind == EventKind::StartTag && !is_named(*frame, root, kPresentationMlNamespace, "bgRef"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root.name)));

  auto attrs = xml::collect_attributes(root);
  KAVLO_TRY(attrs);
  // Points into `attrs`, so the attribute list has to stay alive until the number has been parsed.
  const std::string* idx_text = nullptr;
  for (const auto& [name, value] : *attrs)
    if (name == "idx") {
      idx_text = &value;
      break;
    }
  if (idx_text == nullptr)
    return std::unexpected(XmlModelError::missing_element(std::string(root.name) + " requires @idx"));
  auto idx = xml::parse_uint32(*idx_text);
  KAVLO_TRY(idx);
  if (root.kind == EventKind::EmptyTag) return BackgroundReference{std::nullopt, *idx};

  std::optional<dml::ColorChoice> colour;
  bool unsupported_colour = false;
  xml::ElementCursor cursor(reader, std::move(*frame));
  auto read = read_drawing_children(cursor, "closing p:bgRef", [&](const xml::CursorElement& child) -> XmlResult<void> {
    const bool drawing = child.in(kDrawingMlNamespace);
    if (drawing && classify_color_element(child.local)) {
      // The captured text is handed to the colour reader without the surrounding scope, so a tag
      // that binds `a` to something else is turned away first.
      KAVLO_TRY(check_drawingml_namespace_binding(child.tag));
      auto text = cursor.capture();
      KAVLO_TRY(text);
      auto typed = dml::read_color_text(*text);
      if (!typed) return std::unexpected(XmlModelError::invalid_value(dml::format_color_error(typed.error())));
      // Unlike the fill case, the duplicate check comes after parsing, so a malformed second
      // colour is reported as malformed and not as a duplicate.
      if (colour)
        return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML background reference colour"));
      colour = std::move(*typed);
      return {};
    }
    // These two colour forms are not in ColorKind. They are noted, not refused, so that the
    // background still reads and its source is kept. The result is then BackgroundUnsupported,
    // even beside a typed colour.
    if (drawing && (child.local == "hslClr" || child.local == "scrgbClr")) unsupported_colour = true;
    return {};
  });
  KAVLO_TRY(read);
  if (unsupported_colour) return BackgroundUnsupported{"reference colour"};
  return BackgroundReference{std::move(colour), *idx};
}

// The children of p:bg, the reader standing after its start tag.
XmlResult<BackgroundChoice> read_background_choice(xml::Reader& reader, const NamespaceFrame& frame) {
  // Stays empty until the first p:bgPr or p:bgRef is read. It catches a second choice of either
  // kind as well as the lack of any.
  std::optional<BackgroundChoice> held;
  auto read = slide_reading::read_child_elements(
      reader, frame, "bg", "closing p:bg",
      [&](const Event& tag, const NamespaceFrame& child, std::string text) -> XmlResult<void> {
        XmlResult<BackgroundChoice> got;
        if (is_named(child, tag, kPresentationMlNamespace, "bgPr")) {
          // An empty p:bgPr is valid and means properties without a fill. No fill range is
          // recorded for it later.
          got = tag.kind == EventKind::EmptyTag ? XmlResult<BackgroundChoice>(BackgroundProperties{})
                                                : read_properties_element(text, frame);
        } else if (is_named(child, tag, kPresentationMlNamespace, "bgRef")) {
          got = read_background_reference(text, frame);
        } else {
          return {};  // anything else is passed over
        }
        // A read error in the second choice is returned before the duplicate is noticed.
        KAVLO_TRY(got);
        if (held) return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML background choice"));
        held = std::move(*got);
        return {};
      });
  KAVLO_TRY(read);
  if (!held) return std::unexpected(XmlModelError::missing_element("p:bgPr or p:bgRef"));
  return std::move(*held);
}

enum class SpanMode { Fill, Reference };

// The range of the fill element of p:bgPr (and, in reference mode, of
// whichever comes first of it and p:bgRef) inside the whole p:bg text.
XmlResult<std::optional<ByteRange>> locate_span(std::string_view source, const NamespaceFrame& frame,
                                                     SpanMode mode) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;
  xml::Reader reader(source, options);
  xml::ElementCursor cursor(reader, frame);
  std::size_t depth = 0;
  bool in_properties = false;
  auto range_of = [&](const Event& tag) -> XmlResult<std::optional<ByteRange>> {
    // Capturing moves the cursor past the whole element, so the length of the captured text gives
    // the exclusive end, for an empty tag as well as for one with content.
    auto text = cursor.capture();
    KAVLO_TRY(text);
    return ByteRange{tag.start, tag.start + text->size()};
  };
  for (;;) {
    KAVLO_TRY_ASSIGN(const Event ev, cursor.next_event());
    if (ev.kind == EventKind::Eof) return std::optional<ByteRange>{};
    if (ev.kind == EventKind::EndTag) {
      // The reader lets unmatched end tags through, so one at depth 0 arrives here. The check also
      // keeps the unsigned depth from wrapping below zero.
      if (depth == 0) return std::unexpected(XmlModelError::invalid_value("background XML has an unmatched closing tag"));
      --depth;
      // After the decrement, a depth of 2 means that a child of p:bgPr has closed and the search
      // goes on. A depth of 1 means p:bgPr itself has closed, so later level 3 elements no longer
      // count.
      if (depth <= 1) in_properties = false;
    }
    if (!ev.is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    const std::size_t level = depth + 1;  // p:bg is level 1
    if (level == 2) {
      if (mode == SpanMode::Reference && e.is(kPresentationMlNamespace, "bgRef")) return range_of(e.tag);
      if (!e.is_empty() && e.is(kPresentationMlNamespace, "bgPr")) in_properties = true;
    } else if (level == 3 && in_properties && e.in(kDrawingMlNamespace) && classify_fill_element(e.local)) {
      return range_of(e.tag);
    }
    // Only start tags add a level, because an empty tag is not followed by an end tag that would
    // take it off again.
    if (!e.is_empty()) ++depth;
  }
}

// The fill written by the DrawingML fill writer (prefix a, no declarations).
XmlResult<std::string> fill_text(const dml::FillChoice& fill) {
  auto text = dml::fill_to_xml(fill);
  if (!text) return std::unexpected(XmlModelError::invalid_value(dml::format_fill_error(text.error())));
  return std::move(*text);
}

// Whether `a` is bound, inside the background's own text, to something other
// than DrawingML where the element starting at `offset` stands. Where the
// text leaves `a` unbound, the part's root binds it to DrawingML.
bool prefix_a_rebound_at(std::string_view source, std::size_t offset) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;
  xml::Reader reader(source, options);
  // The cursor opens no scope: the element at `offset` is looked at before
  // its own tag is read, and only start tags open one.
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  // The first frame is an empty base that is never popped, so frames.back() is valid even after
  // stray end tags.
  std::vector<NamespaceFrame> frames(1);
  for (;;) {
    auto ev = walk.next_event();
    if (!ev || ev->kind == EventKind::Eof) return false;
    if (ev->is_element()) {
      if (ev->start == offset) {
        auto bound = frames.back().lookup("a");
        return bound && *bound != dml::kDrawingMlNamespace;
      }
      if (ev->kind == EventKind::StartTag) {
        auto opened = xml::open_element_scope(frames.back(), *ev);
        if (!opened) return false;
        frames.push_back(std::move(*opened));
      }
    } else if (ev->kind == EventKind::EndTag && frames.size() > 1) {
      frames.pop_back();
    }
  }
}

// The fill text with xmlns:a declared on its element.
std::string declare_drawingml_prefix(std::string_view text) {
  std::size_t name_end = text.find_first_of(" \t\r\n/>", 1);
  if (name_end == std::string_view::npos) name_end = text.size();
  std::string out;
  out.reserve(text.size() + 64);
  out.append(text.substr(0, name_end));
  append_attribute(out, "xmlns:a", dml::kDrawingMlNamespace);
  out.append(text.substr(name_end));
  return out;
}

// Replaces the bytes from start up to, but not including, end. With abcdef, the range 2 to 4 and
// XYZ, the result is abXYZef. The caller has to record the new range, as the old end is valid only
// if the length stayed the same.
std::string splice(std::string_view source, ByteRange range, std::string_view replacement) {
  std::string out;
  out.reserve(source.size() - (range.end - range.start) + replacement.size());
  out.append(source.substr(0, range.start));
  out.append(replacement);
  out.append(source.substr(range.end));
  return out;
}

}  // namespace

// Both read_background_properties and locate_span ask this, which keeps the typed fill and the
// recorded range on the same element. Names are compared without prefix, so callers check the
// namespace themselves.
std::optional<FillKind> classify_fill_element(std::string_view local) {
  if (local == "noFill") return FillKind::NoFill;
  if (local == "solidFill") return FillKind::Solid;
  if (local == "gradFill") return FillKind::Gradient;
  if (local == "blipFill") return FillKind::Picture;
  if (local == "pattFill") return FillKind::Pattern;
  return std::nullopt;
}

// The inverse of classify_fill_element. A new kind has to be added to both. The return after the
// switch is reached only by a value outside the enum.
std::string_view fill_kind_local_name(FillKind kind) {
  switch (kind) {
    case FillKind::NoFill: return "noFill";
    case FillKind::Solid: return "solidFill";
    case FillKind::Gradient: return "gradFill";
    case FillKind::Picture: return "blipFill";
    case FillKind::Pattern: return "pattFill";
  }
  return "solidFill";
}

XmlResult<SlideBackground> read_background(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;  // stray end tags before the element are passed over
  xml::Reader reader(bytes, options);
  auto found = find_first_element(reader, true, "p:bg");
  KAVLO_TRY(found);
  const Event root = *found;
  if (root.kind == EventKind::EmptyTag)
    return std::unexpected(XmlModelError::missing_element(std::string(root.name) + " requires p:bgPr or p:bgRef"));
  // The scope including p:bg's own declarations is used for the children and for the typed check.
  // locate_span gets the outer frame instead, since it reads the p:bg tag again itself.
  auto bg_frame = xml::open_element_scope(frame, root);
  KAVLO_TRY(bg_frame);
  if (!is_named(*bg_frame, root, kPresentationMlNamespace, "bg"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root.name)));

  auto choice = read_background_choice(reader, *bg_frame);
  KAVLO_TRY(choice);

  SlideBackground background;
  // At most one of the two spans is set. Properties without a fill and unsupported choices get
  // neither, which is how set_background_fill recognises them.
  if (auto* props = std::get_if<BackgroundProperties>(&*choice); props && props->fill) {
    auto span = locate_span(bytes, frame, SpanMode::Fill);
    KAVLO_TRY(span);
    background.fill_span = *span;
  } else if (std::holds_alternative<BackgroundReference>(*choice)) {
    auto span = locate_span(bytes, frame, SpanMode::Reference);
    KAVLO_TRY(span);
    if (*span) {
      background.reference_span = *span;
      // Decided now, while the enclosing scope is at hand. SlideBackground doesn't keep the frame,
      // so an edit could no longer resolve prefixes declared outside the text.
      background.reference_is_typed =
          reference_is_fully_typed(bytes.substr((*span)->start, (*span)->end - (*span)->start), *bg_frame);
    }
  }
  background.source = std::string(bytes);
  background.choice = std::move(*choice);
  return background;
}

XmlResult<SlideBackground> read_background_fragment(std::string_view bytes) {
  return read_background(bytes, xml::NamespaceFrame{});
}

bool reference_is_fully_typed(std::string_view bgref, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bgref);
  xml::ElementCursor cursor(reader, frame);
  // Blank text and end tags only between the elements: comments, CDATA,
  // instructions, declarations and references are refused.
  bool other = false;
  // Called for events between elements. It can only set the flag, which the loop checks after each
  // next_element call.
  auto on_other = [&](const Event& ev) {
    if (ev.kind == EventKind::EndTag) return;
    if (ev.kind != EventKind::Text) {
      other = true;
      return;
    }
    for (char c : ev.raw)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') other = true;
  };
  bool colour_seen = false;
  for (;;) {
    auto element = cursor.next_element(on_other);
    if (!element || other) return false;
    // No more elements and nothing objectionable on the way. A reference without a colour is
    // therefore fully typed too.
    if (*element == nullptr) return true;
    const xml::CursorElement& e = **element;
    auto attrs = xml::collect_attributes(e.tag);
    if (!attrs) return false;
    // Checks only for unexpected attributes, not for missing ones. Namespace declarations pass
    // under any prefix, and an empty list means that no other attribute is permitted.
    auto allowed = [&](std::initializer_list<std::string_view> names) {
      for (const auto& attr : *attrs) {
        if (xml::is_namespace_declaration(attr.first)) continue;
        bool known = false;
        for (auto n : names) known = known || attr.first == n;
        if (!known) return false;
      }
      return true;
    };
    // Level 0: the reference, 1: its colour, 2: a transform; nothing lies
    // below a transform.
    if (e.level == 0) {
      if (!e.in(kPresentationMlNamespace) || !allowed({"idx"})) return false;
    } else if (e.level == 1) {
      // A second colour makes the reference opaque, because BackgroundReference has room for one.
      if (colour_seen || !e.in(kDrawingMlNamespace)) return false;
      auto kind = classify_color_element(e.local);
      if (!kind) return false;
      colour_seen = true;
      // System colours may carry lastClr beside val. On the other kinds it counts as content the
      // typed view doesn't model.
      if (!(*kind == ColorKind::System ? allowed({"val", "lastClr"}) : allowed({"val"}))) return false;
    } else if (e.level == 2) {
      if (!e.in(kDrawingMlNamespace) || !is_color_transform(e.local)) return false;
      if (!(is_valueless_transform(e.local) ? allowed({}) : allowed({"val"}))) return false;
    } else {
      return false;
    }
  }
}

XmlResult<SlideBackground> write_background(dml::FillChoice fill) {
  auto text = fill_text(fill);
  KAVLO_TRY(text);
  SlideBackground background;
  background.source.reserve(kBuiltOpening.size() + text->size() + kBuiltClosing.size());
  background.source.append(kBuiltOpening);
  background.source.append(*text);
  background.source.append(kBuiltClosing);
  // The opening is 14 bytes long, so a fill text of 11 bytes gets the range 14 to 25. With it
  // recorded, the new background can go straight to set_background_fill.
  background.fill_span = ByteRange{kBuiltOpening.size(), kBuiltOpening.size() + text->size()};
  background.choice = BackgroundProperties{std::move(fill)};
  return background;
}

// Handles two cases: a reference is replaced as a whole by a new p:bgPr, while an existing fill is
// swapped in place. In both, everything that can return an error comes before the first change to
// `background`, and that order keeps it intact on failure.
XmlResult<void> set_background_fill(SlideBackground& background, dml::FillChoice fill) {
  if (background.reference_span) {
    const ByteRange range = *background.reference_span;
    // The whole p:bgRef is about to be dropped, so anything the typed view doesn't hold would be
    // lost without notice.
    if (!background.reference_is_typed)
      return std::unexpected(
          XmlModelError::invalid_value("background reference has opaque source that cannot move to a fill"));
    xml::Reader reader(std::string_view(background.source).substr(range.start, range.end - range.start));
    xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
    auto first = read_part_event(walk);
    KAVLO_TRY(first);
    if (!first->is_element())
      return std::unexpected(XmlModelError::invalid_value("background reference source is absent"));
    KAVLO_TRY(xml::collect_attributes(*first));
    auto text = fill_text(fill);
    KAVLO_TRY(text);
    std::string opening = "<p:bgPr";
    // The new element declares both prefixes itself, so it doesn't depend on what p and a mean at
    // this place. That is why this branch doesn't need prefix_a_rebound_at.
    append_attribute(opening, "xmlns:p", kPresentationMlNamespace);
    append_attribute(opening, "xmlns:a", dml::kDrawingMlNamespace);
    opening.push_back('>');
    const std::string replacement = opening + *text + "</p:bgPr>";
    background.source = splice(background.source, range, replacement);
    // The range covers the fill alone, without the new p:bgPr around it. If the reference started
    // at 6 and the opening is 150 bytes long, the fill starts at 156.
    background.fill_span = ByteRange{range.start + opening.size(), range.start + opening.size() + text->size()};
    // Clearing the reference span sends the next edit to the fill branch. Left in place, it would
    // cut at offsets that belong to the old text.
    background.reference_span.reset();
    background.reference_is_typed = false;
    background.choice = BackgroundProperties{std::move(fill)};
    return {};
  }
  if (background.fill_span) {
    const ByteRange range = *background.fill_span;
    auto text = fill_text(fill);
    KAVLO_TRY(text);
    if (prefix_a_rebound_at(background.source, range.start)) {
      // The declaration becomes part of the fill, as reading the new text shows it.
      *text = declare_drawingml_prefix(*text);
      auto declared = dml::read_fill_choice(*text);
      if (!declared) return std::unexpected(XmlModelError::invalid_value(dml::format_fill_error(declared.error())));
      // The typed value is replaced by the one read back, so that `choice` matches what a fresh
      // read of `source` would give.
      fill = std::move(*declared);
    }
    background.source = splice(background.source, range, *text);
    // The start stays and only the end moves: replacing 14 to 25 with 40 bytes gives 14 to 54.
    background.fill_span = ByteRange{range.start, range.start + text->size()};
    background.choice = BackgroundProperties{std::move(fill)};
    return {};
  }
  return std::unexpected(
      XmlModelError::invalid_value("cannot replace a background that has no safe direct fill range"));
}

}  // namespace kavlo::pml
