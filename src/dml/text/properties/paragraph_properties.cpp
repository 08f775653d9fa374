/*
 * Reads paragraph-properties elements such as a:pPr and a:lvl1pPr into a ParagraphProperties model
 * and writes them back. Reading takes the typed attributes and children into fields and keeps the
 * rest as text with a slot number, so that the writer can put it back between the typed children.
 * The element's source is stored with the bindings it was read under. When writing, that source is
 * read again and compared with the model: an unchanged model goes out from its source bytes, a
 * changed one is built from its fields.
 */
#include "dml/text/properties/paragraph_properties.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "base/limits.h"
#include "dml/text/properties/bullets.h"
#include "dml/text/child_readers.h"
#include "dml/text/properties/font.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/properties/run_properties.h"
#include "dml/text/properties/spacing.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// The position here is the numeric value of TextAlignment: the reader casts the index found to the
// enum and write_fresh indexes the table with the enum, so "r" stands for value 2 both ways.
// Reordering or inserting an entry has to go together with the same change in the enum.
constexpr std::string_view kAlignments[] = {"l", "ctr", "r", "just", "justLow", "dist", "thaiDist"};
constexpr std::int32_t kMaxCoordinate = base::kMaxPageCoordinate;

// An absent attribute gives an empty optional, which is distinct from a written 0, so the writer
// does not add an attribute that was not there. The upper bound is the same for each caller;
// `lower` is 0 for the two margins and the negative maximum for indent, which may point left.
TextResult<std::optional<std::int32_t>> read_coordinate_attribute(const TagAttributes& attrs, std::string_view element,
                                                                 std::string_view name, std::int32_t lower) {
  auto v = attrs.value(name);
  KAVLO_TRY(v);
  if (!*v) return std::optional<std::int32_t>{};
  auto n = parse_bounded_integer_attribute(element, name, **v, lower, kMaxCoordinate);
  KAVLO_TRY(n);
  return std::optional<std::int32_t>(*n);
}

TextResult<ParagraphProperties> read_paragraph_property_attributes(const xml::Event& tag) {
  KAVLO_TRY(check_text_element_namespace(tag));
  std::string_view local = xml::local_name_of(tag.name);
  ParagraphProperties pp;
  auto table = TagAttributes::of(tag);
  KAVLO_TRY(table);
  const TagAttributes& attrs = *table;
  auto lvl = attrs.value("lvl");
  KAVLO_TRY(lvl);
  if (*lvl) {
    auto v = parse_bounded_integer_attribute(local, "lvl", **lvl, 0, 8);
    KAVLO_TRY(v);
    // The range check comes before the cast, so the value is 0 to 8 and fits the narrow type.
    pp.level = static_cast<std::uint8_t>(*v);
  }
  auto marl = read_coordinate_attribute(attrs, local, "marL", 0);
  KAVLO_TRY(marl);
  pp.margin_left = *marl;
  auto marr = read_coordinate_attribute(attrs, local, "marR", 0);
  KAVLO_TRY(marr);
  pp.margin_right = *marr;
  auto indent = read_coordinate_attribute(attrs, local, "indent", -kMaxCoordinate);
  KAVLO_TRY(indent);
  pp.indent = *indent;
  auto algn = attrs.value("algn");
  KAVLO_TRY(algn);
  if (*algn) {
    auto it = std::find(std::begin(kAlignments), std::end(kAlignments), **algn);
    if (it == std::end(kAlignments)) return std::unexpected(invalid_text_attribute(local, "algn", **algn));
    pp.alignment = static_cast<TextAlignment>(it - std::begin(kAlignments));
  }
  auto rtl = attrs.boolean(local, "rtl");
  KAVLO_TRY(rtl);
  pp.right_to_left = *rtl;
  // The tokens cover the whole start tag, typed attributes included. write_fresh takes the untyped
  // ones from here in their source spelling and skips the typed names.
  auto tokens = tokenize_start_tag_attributes(tag);
  KAVLO_TRY(tokens);
  pp.start_tag_tokens = std::move(*tokens);
  auto name = element_name_of(tag);
  KAVLO_TRY(name);
  pp.element_name = std::move(*name);
  // rtl is missing from this list although it has a typed field, so it can also turn up among the
  // retained attributes. write_fresh skips it there, which keeps it from being written twice.
  auto kept = attrs.untyped({"marL", "marR", "lvl", "indent", "algn"});
  KAVLO_TRY(kept);
  pp.retained_attributes = std::move(*kept);
  return pp;
}

// Under the list-style check, every tag inside a spacing child must leave a bound to DrawingML main.
TextResult<void> check_spacing_bindings(std::string_view text) {
  xml::Reader reader(text);
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof) return {};
    if (e->is_element())
      if (auto ok = check_drawingml_namespace_binding(*e); !ok) return ok;
  }
}

}  // namespace

// Takes one captured child into the model. `state` must be the same object for all children of one
// element: `seen` refuses a second child of the same group, even when the two have different
// names, as buClrTx followed by buClr, and `slot` holds the highest group met so far. On an error
// `pp` may already hold earlier children, so callers drop it.
TextResult<void> read_paragraph_property_child(ParagraphProperties& pp, std::string_view local, std::string_view text,
                                               ParagraphPropertyChildState& state, const ElementScope& scope) {
  // The flag is set by the list-style reader on the scope it gives its levels. A paragraph's own
  // properties read in a scope without it skip this extra walk over the spacing element.
  if (scope.fixed_prefix_check && (local == "lnSpc" || local == "spcBef" || local == "spcAft"))
    if (auto ok = check_spacing_bindings(text); !ok) return ok;
  std::size_t group = paragraph_property_child_group(local);
  if (group) {
    if (state.seen[group]) return std::unexpected(duplicate_text_element_error(local));
    state.seen[group] = true;
  }
  // A kept child of a known group is placed just before its own group, but not before anything
  // already read. tabLst (group 8) after lnSpc (group 1) gets max(1, 7) = 7; after defRPr (group
  // 9) it gets 9 and so stays behind it. A child of group 0 takes the current slot unchanged.
  auto retain = [&] {
    pp.retained_children.push_back({std::string(text), group ? std::max(state.slot, group - 1) : state.slot});
  };
  // Created on first use, so that an element whose bullet children were all retained leaves
  // pp.bullets empty. write_fresh takes a present Bullets, even one with no field set, as content
  // and would then write a start and an end tag.
  auto bullets = [&]() -> Bullets& {
    if (!pp.bullets) pp.bullets.emplace();
    return *pp.bullets;
  };
  if (group >= 1 && group <= 3) {
    auto spacing = read_text_spacing(text, local);
    KAVLO_TRY(spacing);
    (group == 1 ? pp.line_spacing : group == 2 ? pp.space_before : pp.space_after) = std::move(*spacing);
  } else if (local == "defRPr") {
    auto rp = parse_run_properties_fragment(text, scope);
    KAVLO_TRY(rp);
    pp.default_run_properties = std::move(*rp);
  } else if (local == "buClr") {
    auto colour = read_bullet_colour(text);
    KAVLO_TRY(colour);
    if (!*colour) {
      retain();  // a colour the colour model does not read: kept whole
    } else {
      if (pp.bullets && pp.bullets->bullet_colour) return std::unexpected(duplicate_text_element_error("bullet colour choice"));
      bullets().bullet_colour = std::move(**colour);
    }
  } else if (local == "buSzPct" || local == "buSzPts") {
    auto size = read_bullet_size(text);
    KAVLO_TRY(size);
    if (pp.bullets && pp.bullets->bullet_size) return std::unexpected(duplicate_text_element_error("bullet size choice"));
    bullets().bullet_size = std::move(*size);
  } else if (local == "buFont") {
    auto font = read_text_font(text, "buFont");
    KAVLO_TRY(font);
    if (pp.bullets && pp.bullets->bullet_font) return std::unexpected(duplicate_text_element_error("buFont"));
    bullets().bullet_font = std::move(*font);
  } else if (local == "buNone" || local == "buAutoNum" || local == "buChar") {
    auto kind = read_bullet_kind(text, local);
    KAVLO_TRY(kind);
    if (pp.bullets && pp.bullets->bullet_kind) return std::unexpected(duplicate_text_element_error("bullet choice"));
    bullets().bullet_kind = std::move(*kind);
  } else {
    // Besides unknown names, buClrTx, buSzTx, buFontTx, buBlip, tabLst and extLst end up here.
    // They have a group, so the duplicate check above still applies to them.
    retain();
  }
  // Raised only after the child is stored, since retain() needs the slot from before this child.
  // The maximum keeps it from falling when children come out of order.
  if (group) state.slot = std::max(state.slot, group);
  return {};
}

namespace {

// The canonical writing of the model, ignoring its source.
TextResult<void> write_fresh(std::string& out, const ParagraphProperties& pp, std::string_view element_name,
                             WriteContext context) {
  std::string out_name = select_namespace_prefix(element_name, pp.element_name, pp.namespace_declarations);
  std::string tag = "<" + out_name;
  // Puts the model's value through the same bounded parser the reader uses, so a value set in code
  // obeys the same range: margin_left = -5 fails the write instead of producing an attribute that
  // could not be read back.
  auto coordinate = [&](std::string_view name, const std::optional<std::int32_t>& v, std::int32_t lo) -> TextResult<void> {
    if (!v) return {};
    auto ok = parse_bounded_integer_attribute(out_name, name, format_i32_decimal(*v), lo, kMaxCoordinate);
    KAVLO_TRY(ok);
    add_attribute(tag, name, format_i32_decimal(*v));
    return {};
  };
  if (auto ok = coordinate("marL", pp.margin_left, 0); !ok) return ok;
  if (auto ok = coordinate("marR", pp.margin_right, 0); !ok) return ok;
  if (pp.level) {
    if (*pp.level > 8) return std::unexpected(invalid_text_attribute(out_name, "lvl", format_i32_decimal(*pp.level)));
    add_attribute(tag, "lvl", format_i32_decimal(*pp.level));
  }
  if (auto ok = coordinate("indent", pp.indent, -kMaxCoordinate); !ok) return ok;
  if (pp.alignment) add_attribute(tag, "algn", kAlignments[static_cast<std::size_t>(*pp.alignment)]);
  if (pp.right_to_left) add_attribute(tag, "rtl", *pp.right_to_left ? "1" : "0");
  static constexpr std::string_view kTyped[] = {"marL", "marR", "lvl", "indent", "algn", "rtl"};
  // Token text is appended without a separator, so it has to bring its own leading space. Typed
  // names are skipped because the fields have already been written: an edited value replaces the
  // source's, and a cleared one stays out.
  if (!pp.start_tag_tokens.empty()) {
    for (const AttributeToken& t : pp.start_tag_tokens)
      if (std::find(std::begin(kTyped), std::end(kTyped), t.name) == std::end(kTyped)) tag.append(t.text);
  } else {
    for (const AttributePair& a : pp.retained_attributes)
      if (a.first != "rtl") add_attribute(tag, a.first, a.second);
  }
  // Without a source, the tag built so far is closed with "/>" to make a complete element that can
  // be searched for prefixes. That temporary string lives until the call has returned.
  auto needed = collect_source_namespace_declarations(pp.source ? std::string_view(*pp.source) : std::string_view(tag + "/>"),
                                                      pp.namespace_declarations);
  KAVLO_TRY(needed);
  std::string content = tag.substr(1);
  if (auto ok = append_needed_declarations(content, out_name.size(), *needed); !ok) return ok;
  bool empty = !pp.default_run_properties && !pp.line_spacing && !pp.space_before && !pp.space_after && !pp.bullets &&
               pp.retained_children.empty();
  if (empty) {
    out.push_back('<');
    out.append(content);
    out.append("/>");
    return {};
  }
  const Bindings& b = pp.namespace_declarations;
  SlotWriter slots(pp.retained_children, out_name, 10);
  if (auto ok = slots.check(); !ok) return ok;
  // Children are collected here first, because `out` must not receive a start tag before the last
  // child has been written without error.
  std::string body;
  auto child = [&](auto&& write) -> TextResult<void> { return write_rebound(body, b, write); };
  const Box<TextSpacing>* spacing[] = {&pp.line_spacing, &pp.space_before, &pp.space_after};
  constexpr std::string_view kSpacingNames[] = {"a:lnSpc", "a:spcBef", "a:spcAft"};
  slots.write(body, 0);
  for (std::size_t i = 0; i < 3; ++i) {
    if (*spacing[i])
      if (auto ok = child([&](std::string& s) { return write_text_spacing(s, **spacing[i], kSpacingNames[i]); }); !ok)
        return ok;
    slots.write(body, i + 1);
  }
  if (pp.bullets) {
    const Bullets& bu = *pp.bullets;
    if (bu.bullet_colour)
      if (auto ok = child([&](std::string& s) { return write_bullet_colour(s, *bu.bullet_colour); }); !ok) return ok;
    slots.write(body, 4);
    if (bu.bullet_size)
      if (auto ok = child([&](std::string& s) { return write_bullet_size(s, *bu.bullet_size); }); !ok) return ok;
    slots.write(body, 5);
    if (bu.bullet_font)
      if (auto ok = child([&](std::string& s) { return write_typeface_attributes(s, *bu.bullet_font, "a:buFont"); }); !ok)
        return ok;
    slots.write(body, 6);
    if (bu.bullet_kind)
      if (auto ok = child([&](std::string& s) { return write_bullet_kind(s, *bu.bullet_kind); }); !ok) return ok;
  }
  // No call is made for slot 7, where tabLst usually lands, and none for 4 to 6 when there are no
  // bullets. This is the last call before a:defRPr; extLst, with slot 9 or more, is left to
  // finish().
  slots.write(body, 8);
  if (pp.default_run_properties)
    if (auto ok = child([&](std::string& s) { return write_text_run_properties(s, *pp.default_run_properties, "a:defRPr", context); });
        !ok)
      return ok;
  if (auto ok = slots.finish(body); !ok) return ok;
  out.push_back('<');
  out.append(content);
  out.push_back('>');
  out.append(body);
  xml::append_end_tag(out, out_name);
  return {};
}

}  // namespace

// Numbers the children in the order write_fresh puts them out. Alternatives of one choice share a
// number, which is what makes them exclude each other in the reader. 0 means no known child: no
// duplicate check and no effect on the slot. The numbers are tied to the slots.write calls, so
// they change together.
std::size_t paragraph_property_child_group(std::string_view local) {
  if (local.empty()) return 0;
  if (local == "lnSpc") return 1;
  if (local == "spcBef") return 2;
  if (local == "spcAft") return 3;
  if (local == "buClrTx" || local == "buClr") return 4;
  if (local == "buSzTx" || local == "buSzPct" || local == "buSzPts") return 5;
  if (local == "buFontTx" || local == "buFont") return 6;
  if (local == "buNone" || local == "buAutoNum" || local == "buChar" || local == "buBlip") return 7;
  if (local == "tabLst") return 8;
  if (local == "defRPr") return 9;
  if (local == "extLst") return 10;
  return 0;
}

// The length test comes before local[3] is read and also rules out two-digit names: lvl10pPr has 8
// characters. lvl0pPr fails on the digit.
bool is_paragraph_properties_name(std::string_view local) {
  if (local == "pPr" || local == "defPPr") return true;
  return local.size() == 7 && local.starts_with("lvl") && local.ends_with("pPr") && local[3] >= '1' && local[3] <= '9';
}

// Leaves `source` and `read_context` unset; read_paragraph_properties fills them in for its own
// callers. A model used straight from here is written from its fields.
TextResult<ParagraphProperties> read_empty_paragraph_properties(const xml::Event& tag, const ElementScope& parent) {
  auto pp = read_paragraph_property_attributes(tag);
  if (!pp) return pp;
  auto scope = read_element_attributes(tag, parent);
  KAVLO_TRY(scope);
  pp->namespace_declarations = scope->source_bindings;
  return pp;
}

TextResult<ParagraphProperties> read_paragraph_properties(std::string_view text, const ElementScope& parent) {
  xml::Reader reader(text);
  auto root = first_element(reader, "DrawingML text properties");
  KAVLO_TRY(root);
  KAVLO_TRY(check_text_element_namespace(*root));
  TextResult<ParagraphProperties> pp;
  if (root->kind == xml::EventKind::EmptyTag) {
    pp = read_empty_paragraph_properties(*root, parent);
    if (!pp) return pp;
  } else {
    auto scope = read_element_attributes(*root, parent);
    KAVLO_TRY(scope);
    pp = read_paragraph_property_attributes(*root);
    if (!pp) return pp;
    pp->namespace_declarations = scope->source_bindings;
    std::string_view local = xml::local_name_of(root->name);
    ParagraphPropertyChildState state;
    auto on_element = [&](const xml::Event& e) -> TextResult<void> {
      auto child = classify_drawingml_child(e, *scope);
      KAVLO_TRY(child);
      auto bytes = capture_child(reader, e);
      KAVLO_TRY(bytes);
      return read_paragraph_property_child(*pp, *child, *bytes, state, *scope);
    };
    auto on_other = [&](const xml::Event& e) {
      if (is_node_fragment(e)) pp->retained_children.push_back({std::string(e.raw), state.slot});
    };
    KAVLO_TRY(read_text_children(reader, local, on_element, on_other));
  }
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  // The canonical writing of the model as read is left to the writer, which
  // reads the source again in this context when it needs it.
  pp->read_context = ReadContext{parent.source_bindings, parent.writer_bindings, parent.fixed_prefix_check};
  // Belongs with read_context just above: reread() parses these bytes under those bindings. They
  // are the parent's, not the element's own, because the second reading applies the declarations
  // in the start tag again.
  pp->source = SourceText(text);
  return pp;
}

namespace {

// The model as read from the element's source, or nothing for an element
// without one. With `needed`, a reading in one pass also gives the
// declarations the source uses among its source bindings.
TextResult<std::optional<ParagraphProperties>> reread(const ParagraphProperties& pp,
                                                      std::optional<Bindings>* needed = nullptr) {
  if (!pp.source) return std::optional<ParagraphProperties>{};
  const ReadContext& c = pp.read_context;
  ElementScope scope{c.source_bindings, c.writer_bindings, c.fixed_prefix_check};
  Bindings used;
  // Falls through to the general reader when the pass gives nothing, and `needed` then stays
  // empty, which tells the writer to collect the declarations itself.
  if (auto quick = read_paragraph_properties_text_in_pass(*pp.source, scope, needed ? &used : nullptr)) {
    if (needed) *needed = std::move(used);
    return std::optional<ParagraphProperties>(std::move(*quick));
  }
  auto again = read_paragraph_properties(*pp.source, scope);
  KAVLO_TRY(again);
  return std::optional<ParagraphProperties>(std::move(*again));
}

}  // namespace

// Describes the model as it was read, not its present values, so edits to the fields do not show.
// Without a source the result is an empty string.
TextResult<std::string> paragraph_properties_read_snapshot(const ParagraphProperties& properties) {
  auto as_read = reread(properties);
  KAVLO_TRY(as_read);
  std::string snapshot;
  if (*as_read)
    KAVLO_TRY(write_fresh(snapshot, **as_read, "a:pPr", {}));
  return snapshot;
}

TextResult<void> write_paragraph_properties(std::string& out, const ParagraphProperties& pp,
                                            std::string_view element_name, WriteContext context) {
  if (pp.source) {
    auto prefix_uri = lookup_binding(pp.namespace_declarations, xml::prefix_of(pp.element_name));
    const bool drawing_prefix = prefix_uri && *prefix_uri == kDrawingMlNamespace;
    // A model known to be the one read from `source` needs no second read
    // to show that it is unchanged.
    if (drawing_prefix && context.as_read) {
      return append_element_from_source(out, *pp.source, element_name, pp.namespace_declarations, context);
    }
    std::optional<Bindings> needed;
    // A prefix not bound to DrawingML main gives an empty result here, and a failed second reading
    // is not reported either: both lead to the fresh writing at the end.
    auto as_read = drawing_prefix ? reread(pp, &needed) : TextResult<std::optional<ParagraphProperties>>{};
    if (as_read && *as_read) {
      // A model equal to the one read writes the same; only a changed one is
      // written out to compare with the writing of the model as read.
      bool same = pp == **as_read;
      if (!same) {
        std::string canonical;
        // Both texts use the same name and context, so only the models can make them differ. A
        // value out of range, such as level 9, already fails here, with `out` untouched.
        if (auto ok = write_fresh(canonical, pp, "a:pPr", context); !ok) return ok;
        std::string snapshot;
        if (auto ok = write_fresh(snapshot, **as_read, "a:pPr", context); !ok) return ok;
        same = canonical == snapshot;
      }
      // The declarations the source needs came with its reading in one pass
      // (the bindings it was read under are the ones it is written under:
      // they are part of the model compared); otherwise they are collected.
      if (same && needed && pp.read_context.source_bindings == pp.namespace_declarations)
        return append_element_from_source_with(out, *pp.source, element_name, pp.namespace_declarations, *needed,
                                               context);
      if (same) return append_element_from_source(out, *pp.source, element_name, pp.namespace_declarations, context);
    }
  }
  OutputGuard guard(out);
  if (auto ok = write_fresh(out, pp, element_name, context); !ok) return ok;
  guard.commit();
  return {};
}

}  // namespace kavlo::dml::text
