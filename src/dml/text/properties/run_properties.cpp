/*
 * Reads run-properties elements into a RunProperties model and writes the model back, reusing
 * source text for parts that still match it. On reading, the start tag is parsed first, then each
 * child is captured as text and passed to read_run_property_child, which types it or retains it
 * with a slot telling where it stood. On writing, the tag is built from the typed attributes and
 * the tokens read, and write_typed_children puts typed and retained children back in order. The
 * group numbers of run_property_child_group tie both directions together, so a change to them must
 * reach the reader, the writer and its slot calls.
 */
#include "dml/text/properties/run_properties.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "dml/text/child_readers.h"
#include "dml/text/properties/font.h"
#include "dml/text/properties/highlight.h"
#include "dml/text/hyperlink.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// The position of a token is the numeric value of its UnderlineKind: parse_token casts the index
// to the enum and underline_token indexes with the enum, so the order must follow the enumerators.
// The token sng stands at index 2 and reads as the value 2.
constexpr std::string_view kUnderline[] = {"none", "words", "sng", "dbl", "heavy", "dotted", "dottedHeavy", "dash",
                                           "dashHeavy", "dashLong", "dashLongHeavy", "dotDash", "dotDashHeavy",
                                           "dotDotDash", "dotDotDashHeavy", "wavy", "wavyHeavy", "wavyDbl"};
constexpr std::string_view kStrike[] = {"noStrike", "sngStrike", "dblStrike"};

// An absent attribute gives an empty optional, so that the writer can leave it out again; a value
// outside the table fails the read instead of being retained.
template <class E, std::size_t N>
TextResult<std::optional<E>> parse_token(const TagAttributes& attrs, std::string_view element,
                                         std::string_view attribute, const std::string_view (&tokens)[N]) {
  auto v = attrs.value(attribute);
  KAVLO_TRY(v);
  if (!*v) return std::optional<E>{};
  for (std::size_t i = 0; i < N; ++i)
    if (tokens[i] == **v) return std::optional<E>(static_cast<E>(i));
  return std::unexpected(invalid_text_attribute(element, attribute, **v));
}

// Accepts a decimal percentage or an integer from -100000 to 100000. This only checks: reader and
// writer keep the text, so neither form is turned into the other.
TextResult<void> check_baseline_value(std::string_view value) {
  if (is_decimal_percentage(value)) return {};
  auto v = parse_bounded_integer_attribute("rPr", "baseline", value, -100000, 100000);
  KAVLO_TRY(v);
  return {};
}

TextResult<RunProperties> read_run_property_attributes(const xml::Event& tag) {
  KAVLO_TRY(check_text_element_namespace(tag));
  std::string_view local = xml::local_name_of(tag.name);
  RunProperties rp;
  auto table = TagAttributes::of(tag);
  KAVLO_TRY(table);
  const TagAttributes& attrs = *table;
  auto sz = attrs.value("sz");
  KAVLO_TRY(sz);
  if (*sz) {
    auto v = parse_bounded_integer_attribute(local, "sz", **sz, 100, 400000);
    KAVLO_TRY(v);
    rp.size = *v;
  }
  auto spc = attrs.value("spc");
  KAVLO_TRY(spc);
  if (*spc) {
    // The integer form is tried first, and an integer out of range is refused without a try as a
    // measure: -50 becomes points, 500000 fails, and text that is no integer must be a universal
    // measure, which is kept as text.
    if (auto v = parse_i32(**spc)) {
      if (*v < -400000 || *v > 400000) return std::unexpected(invalid_text_attribute("rPr", "spc", **spc));
      rp.rare.edit().spacing = RunSpacingPoints{*v};
    } else if (is_universal_measure(**spc)) {
      rp.rare.edit().spacing = RunSpacingMeasure{**spc};
    } else {
      return std::unexpected(invalid_text_attribute("rPr", "spc", **spc));
    }
  }
  auto baseline = attrs.value("baseline");
  KAVLO_TRY(baseline);
  if (*baseline) {
    KAVLO_TRY(check_baseline_value(**baseline));
    rp.rare.edit().baseline = std::move(**baseline);
  }
  auto cap = attrs.value("cap");
  KAVLO_TRY(cap);
  // The values all and small set just their own flag, while none sets both to false, so an
  // explicit none differs from an absent cap. Any other value sets no flag and stays among the
  // retained attributes.
  bool cap_typed = false;
  if (*cap == "all") rp.all_caps = true, cap_typed = true;
  else if (*cap == "small") rp.small_caps = true, cap_typed = true;
  else if (*cap == "none") rp.all_caps = false, rp.small_caps = false, cap_typed = true;
  auto kept = attrs.untyped({"sz", "b", "i", "u", "strike", "spc", "baseline"});
  KAVLO_TRY(kept);
  rp.retained_attributes = std::move(*kept);
  // A typed cap left in this list would look untyped to the writer, which would then write the old
  // value back once the model's capitals are cleared.
  if (cap_typed) base::erase_if(rp.retained_attributes, [](const AttributePair& p) { return p.first == "cap"; });
    auto b = attrs.boolean(local, "b");
  KAVLO_TRY(b);
  rp.bold = *b;
  auto i = attrs.boolean(local, "i");
  KAVLO_TRY(i);
  rp.italic = *i;
  auto u = parse_token<UnderlineKind>(attrs, local, "u", kUnderline);
  KAVLO_TRY(u);
  rp.underline = *u;
  auto strike = parse_token<StrikeKind>(attrs, local, "strike", kStrike);
  KAVLO_TRY(strike);
  rp.strike = *strike;
  auto tokens = tokenize_start_tag_attributes(tag);
  KAVLO_TRY(tokens);
  rp.start_tag_tokens = std::move(*tokens);
  auto name = element_name_of(tag);
  KAVLO_TRY(name);
  rp.element_name = std::move(*name);
  return rp;
}

bool is_fill_name(std::string_view local) {
  return local == "noFill" || local == "solidFill" || local == "gradFill" || local == "blipFill" || local == "pattFill";
}

// Whether the captured child's prefix resolves to DrawingML main, by the
// child's own declarations and then the scope's source bindings; with
// `a_by_default`, a prefix a neither binds counts as DrawingML main. `what`
// names the child when its text holds no element.
TextResult<bool> prefix_in_drawingml(std::string_view child_text, std::string_view what, const ElementScope& scope,
                                     bool a_by_default) {
  xml::Reader reader(child_text);
  auto tag = first_element(reader, what);
  KAVLO_TRY(tag);
  // Resolved against no outer bindings, so that a hit here is a declaration on the child itself;
  // it wins over the scope's binding of the same prefix.
  auto own = resolve_start_tag_namespaces(*tag, Bindings{});
  KAVLO_TRY(own);
  std::string_view prefix = xml::prefix_of(tag->name);
  auto uri = lookup_binding(*own, prefix);
  if (!uri) uri = lookup_binding(scope.source_bindings, prefix);
  // Reached when neither the child nor the scope binds the prefix: an unbound a then passes for a
  // highlight but not for a fill or a font source.
  if (!uri && a_by_default && prefix == "a") uri = kDrawingMlNamespace;
  return uri && *uri == kDrawingMlNamespace;
}

// Whether the captured child's prefix is bound to DrawingML main in the source.
TextResult<bool> source_bound(std::string_view child_text, const ElementScope& scope) {
  return prefix_in_drawingml(child_text, "child", scope, false);
}

// The prefix of the captured highlight resolves to DrawingML main, the
// prefix a counting as DrawingML main when the scope does not bind it.
TextResult<bool> highlight_in_drawingml(std::string_view child_text, const ElementScope& scope) {
  return prefix_in_drawingml(child_text, "highlight", scope, true);
}

}  // namespace

TextResult<void> read_run_property_child(RunProperties& rp, std::string_view local, std::string child_text,
                                         RunPropertyChildState& state, const ElementScope& scope) {
  // A highlight of another namespace loses its name here, which gives it group 0: it is retained,
  // and it neither counts as a duplicate nor moves the slot.
  if (local == "highlight") {
    auto in = highlight_in_drawingml(child_text, scope);
    KAVLO_TRY(in);
    if (!*in) local = {};
  }
  std::size_t group = run_property_child_group(local);
  if (group) {
    // Duplicates are counted by group, not by name: a noFill followed by a solidFill fails, as
    // both are group 2. Children of group 0 may repeat.
    if (state.seen[group]) return std::unexpected(duplicate_text_element_error(local));
    state.seen[group] = true;
  }
  // Stores the child with the group after which it is to be written. A known child gets at least
  // the group before its own: uLn, group 5, read after a fill gets max(2, 4) = 4, while an ln read
  // after latin gets max(7, 0) = 7 and stays behind it. The text is moved away, so nothing may use
  // child_text afterwards.
  auto retain = [&] {
    rp.retained_children.push_back({std::move(child_text), group ? std::max(state.slot, group - 1) : state.slot});
  };
  if (group == 2) {
    auto bound = source_bound(child_text, scope);
    KAVLO_TRY(bound);
    if (!*bound) {
      retain();  // a fill-named element of another namespace is no fill
    } else {
      auto fill = read_fill_choice(child_text);
      if (!fill) return std::unexpected(invalid_value(format_fill_error(fill.error())));
      RarelySetRunProperties& rare = rp.rare.edit();
      rare.fill = std::move(*fill);
      // Kept beside the model so that the writer can read the bytes again and reuse them while
      // they still give the same fill.
      rare.fill_source = SourceText(child_text);
    }
  } else if (group >= 7 && group <= 10) {
    auto font = read_text_font(child_text, local);
    KAVLO_TRY(font);
    auto bound = source_bound(child_text, scope);
    KAVLO_TRY(bound);
    RarelySetRunProperties& rare = rp.rare.edit();
    // Both arrays follow groups 7 to 10, so group - 7 picks the field and its source: cs is group
    // 9 and lands at index 2, the complex script.
    Box<TextFont>* fonts[] = {&rare.latin, &rare.east_asian, &rare.complex_script, &rare.symbol};
    SourceText* sources[] = {&rare.latin_source, &rare.east_asian_source, &rare.complex_script_source,
                             &rare.symbol_source};
    // Without a bound prefix just the model is kept, and the writer builds the element from it.
    if (*bound) *sources[group - 7] = SourceText(child_text);
    *fonts[group - 7] = std::move(*font);
  } else if (group == 4) {
    auto highlight = read_highlight(child_text, scope.source_bindings);
    KAVLO_TRY(highlight);
    if (!*highlight) {
      retain();  // a colour the colour model does not read: kept whole
    } else {
      RarelySetRunProperties& rare = rp.rare.edit();
      // The colour must be taken before the next line moves the whole highlight away.
      rare.highlight = (*highlight)->colour;
      rare.highlight_source = std::move(**highlight);
    }
  } else if (group == 11 || group == 12) {
    auto link = read_hyperlink_element(child_text, local, scope);
    KAVLO_TRY(link);
    RarelySetRunProperties& rare = rp.rare.edit();
    (group == 11 ? rare.click_hyperlink : rare.mouse_over_hyperlink) = std::move(*link);
  } else {
    retain();
  }
  // Comes after retain, which needs the slot as it stood before this child. The maximum keeps the
  // slot from falling when children come out of order.
  if (group) state.slot = std::max(state.slot, group);
  return {};
}

// Names that share a group exclude each other in the reader, and an unlisted name gets 0 and is
// retained at the current slot. The numbers 7 to 12 must stay consecutive, as reader and writer
// index their font and link fields by them.
std::size_t run_property_child_group(std::string_view local) {
  if (local.empty()) return 0;
  if (local == "ln") return 1;
  if (is_fill_name(local)) return 2;
  if (local == "effectLst" || local == "effectDag") return 3;
  if (local == "highlight") return 4;
  if (local == "uLnTx" || local == "uLn") return 5;
  if (local == "uFillTx" || local == "uFill") return 6;
  if (local == "latin") return 7;
  if (local == "ea") return 8;
  if (local == "cs") return 9;
  if (local == "sym") return 10;
  if (local == "hlinkClick") return 11;
  if (local == "hlinkMouseOver") return 12;
  if (local == "rtl") return 13;
  if (local == "extLst") return 14;
  return 0;
}

TextResult<RunProperties> read_run_properties(xml::Reader& reader, const xml::Event& start_tag,
                                              const ElementScope& inherited) {
  auto scope = read_element_attributes(start_tag, inherited);
  KAVLO_TRY(scope);
  std::string_view local = xml::local_name_of(start_tag.name);
  auto rp = read_run_property_attributes(start_tag);
  if (!rp) return rp;
  rp->namespace_declarations = scope->source_bindings;
  // Looks over the whole element while the reader still stands behind the start tag, so that
  // declarations made inside children are collected too; the children are then read from that same
  // place.
  auto whole = capture_ahead_view(reader, start_tag);
  KAVLO_TRY(whole);
  auto declarations = collect_source_namespace_declarations(*whole, rp->namespace_declarations);
  KAVLO_TRY(declarations);
  rp->source_namespace_declarations = std::move(*declarations);
  RunPropertyChildState state;
  auto on_element = [&](const xml::Event& e) -> TextResult<void> {
    auto child = classify_drawingml_child(e, *scope);
    KAVLO_TRY(child);
    auto bytes = capture_child(reader, e);
    KAVLO_TRY(bytes);
    return read_run_property_child(*rp, *child, std::string(*bytes), state, *scope);
  };
  // Other nodes take the current slot without raising it: one read between a solidFill and a latin
  // gets slot 2 and is written between them again.
  auto on_other = [&](const xml::Event& e) {
    if (is_node_fragment(e)) rp->retained_children.push_back({std::string(e.raw), state.slot});
  };
  KAVLO_TRY(read_text_children(reader, local, on_element, on_other));
  return rp;
}

TextResult<RunProperties> read_empty_run_properties(const xml::Event& start_tag, const ElementScope& inherited) {
  auto rp = read_run_property_attributes(start_tag);
  if (!rp) return rp;
  auto scope = read_element_attributes(start_tag, inherited);
  KAVLO_TRY(scope);
  rp->namespace_declarations = scope->source_bindings;
  auto declarations = collect_source_namespace_declarations(start_tag.raw, rp->namespace_declarations);
  KAVLO_TRY(declarations);
  rp->source_namespace_declarations = std::move(*declarations);
  return rp;
}

TextResult<RunProperties> parse_run_properties_fragment(std::string_view text, const ElementScope& scope) {
  xml::Reader reader(text);
  auto root = first_element(reader, "DrawingML text properties");
  KAVLO_TRY(root);
  KAVLO_TRY(check_text_element_namespace(*root));
  // A self-closing root has no end tag to read up to, so it goes to the reader that looks for no
  // children.
  auto rp = root->kind == xml::EventKind::StartTag ? read_run_properties(reader, *root, scope)
                                                    : read_empty_run_properties(*root, scope);
  if (!rp) return rp;
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return rp;
}

// The kind is used directly as the index, so a new enumerator needs its token at the same position
// in the table.
std::string_view underline_token(UnderlineKind kind) { return kUnderline[static_cast<std::size_t>(kind)]; }
std::string_view strike_token(StrikeKind kind) { return kStrike[static_cast<std::size_t>(kind)]; }

namespace {

// Whether `font` is what its source bytes read as: always so while the
// model is the one read; otherwise the bytes are read again and compared.
// Bytes that no longer read as a font count as a change.
bool font_as_read(const TextFont& font, std::string_view source, std::string_view local, WriteContext context) {
  if (context.as_read) return true;
  auto read = read_text_font(source, local);
  // A change to either the typeface or a retained attribute makes the writer build the font anew
  // instead of reusing its bytes.
  return read && read->typeface == font.typeface && read->retained_attributes == font.retained_attributes;
}

// Whether `fill` is what its source bytes read as, as font_as_read tells
// for a font.
bool fill_as_read(const FillChoice& fill, std::string_view source, WriteContext context) {
  if (context.as_read) return true;
  auto read = read_fill_choice(source);
  return read && *read == fill;
}

// The typed attributes of a start tag as they are written now, by name, in
// the order they are added: a fixed list, as there are at most eight (sz,
// b, i, cap, u, strike, spc and baseline), so that writing a tag allocates
// no list.
class TypedAttributes {
 public:
  // Also the length of the written flags in write_text_run_properties. emplace_back does not
  // compare against it, so a ninth typed attribute needs a larger value here.
  static constexpr std::size_t kMost = 8;
  using Entry = std::pair<std::string_view, std::string>;

  template <class Value>
  void emplace_back(std::string_view name, Value&& value) {
    Entry& e = entries_[size_++];
    e.first = name;
    e.second = std::forward<Value>(value);
  }
  std::size_t size() const { return size_; }
  const Entry& operator[](std::size_t k) const { return entries_[k]; }
  const Entry* begin() const { return entries_.data(); }
  const Entry* end() const { return entries_.data() + size_; }

 private:
  std::array<Entry, kMost> entries_;
  std::size_t size_ = 0;
};

// Writes the children in group order with the retained ones in the gaps, each slots.write call
// giving out what is due up to its number. An ln retained at slot 0 comes before the fill, an
// effectLst at 2 between fill and highlight, a uLn at 4 between highlight and latin. Moving one of
// these calls changes the order of the children.
TextResult<void> write_typed_children(std::string& out, const RunProperties& rp, WriteContext context) {
  const Bindings& b = rp.namespace_declarations;
  SlotWriter slots(rp.retained_children, rp.element_name.empty() ? "run properties" : rp.element_name, 14);
  if (auto ok = slots.check(); !ok) return ok;
  slots.write(out, 1);
  const RarelySetRunProperties& rare = *rp.rare;
  if (rare.fill) {
    // An edited fill, or one set without a source, fails this test and is written from the model.
    if (rare.fill_source && fill_as_read(*rare.fill, rare.fill_source.view(), context)) {
      if (auto ok = append_rebound(out, rare.fill_source, b); !ok) return ok;
    } else {
      auto fill = [&](std::string& s) -> TextResult<void> {
        if (auto ok = write_fill(s, *rare.fill); !ok) return std::unexpected(invalid_value(format_fill_error(ok.error())));
        return {};
      };
      if (auto ok = write_rebound(out, b, fill); !ok) return ok;
    }
  }
  slots.write(out, 3);
  {
    // Called whether or not a highlight is set: write_highlight gets the whole model and so can
    // see both the colour and its source.
    if (auto ok = write_rebound(out, b, [&](std::string& s) { return write_highlight(s, rp); }); !ok) return ok;
  }
  slots.write(out, 6);
  const Box<TextFont>* fonts[] = {&rare.latin, &rare.east_asian, &rare.complex_script, &rare.symbol};
  const SourceText* sources[] = {&rare.latin_source, &rare.east_asian_source, &rare.complex_script_source,
                                 &rare.symbol_source};
  constexpr std::string_view kFontNames[] = {"a:latin", "a:ea", "a:cs", "a:sym"};
  constexpr std::string_view kFontLocals[] = {"latin", "ea", "cs", "sym"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (*fonts[i]) {
      if (*sources[i] && font_as_read(**fonts[i], sources[i]->view(), kFontLocals[i], context)) {
        if (auto ok = append_rebound(out, *sources[i], b); !ok) return ok;
      } else if (auto ok = write_rebound(out, b,
                                         [&](std::string& s) {
                                           return write_typeface_attributes(s, **fonts[i], kFontNames[i]);
                                         });
                 !ok) {
        return ok;
      }
    }
    // Done for an absent font too, so that a child retained at slot 8 still comes before cs when
    // ea is not set.
    slots.write(out, 7 + i);
  }
  const Box<TextHyperlink>* links[] = {&rare.click_hyperlink, &rare.mouse_over_hyperlink};
  constexpr std::string_view kLinkNames[] = {"a:hlinkClick", "a:hlinkMouseOver"};
  for (std::size_t i = 0; i < 2; ++i) {
    if (*links[i]) {
      if (auto ok = write_rebound(out, b, [&](std::string& s) { return write_text_hyperlink(s, **links[i], kLinkNames[i]); });
          !ok)
        return ok;
    }
    slots.write(out, 11 + i);
  }
  // Gives out what is left, such as an extLst, whose slot is at least 13.
  return slots.finish(out);
}

}  // namespace

TextResult<void> write_text_run_properties(std::string& out, const RunProperties& rp, std::string_view element_name,
                                           WriteContext context) {
  std::string out_name = select_namespace_prefix(element_name, rp.element_name, rp.namespace_declarations);
  // The two flags share one cap attribute, which cannot say both.
  if (rp.all_caps == true && rp.small_caps == true)
    return std::unexpected(invalid_text_attribute(out_name, "cap", "conflicting all and small"));
  // The typed attributes as they are written now, by name.
  TypedAttributes typed;
  // Checked with the reader's range again, as the model may hold a size set after reading.
  if (rp.size) {
    auto v = parse_bounded_integer_attribute(out_name, "sz", format_i32_decimal(*rp.size), 100, 400000);
    KAVLO_TRY(v);
    typed.emplace_back("sz", format_i32_decimal(*rp.size));
  }
  // A flag set to false is written as 0; an unset one is left out.
  if (rp.bold) typed.emplace_back("b", *rp.bold ? "1" : "0");
  if (rp.italic) typed.emplace_back("i", *rp.italic ? "1" : "0");
  bool caps_set = rp.all_caps || rp.small_caps;
  if (caps_set) typed.emplace_back("cap", rp.all_caps == true ? "all" : rp.small_caps == true ? "small" : "none");
  if (rp.underline) typed.emplace_back("u", std::string(underline_token(*rp.underline)));
  if (rp.strike) typed.emplace_back("strike", std::string(strike_token(*rp.strike)));
  const RarelySetRunProperties& rare = *rp.rare;
  if (rare.spacing) {
    if (const auto* points = std::get_if<RunSpacingPoints>(&*rare.spacing)) {
      if (points->value < -400000 || points->value > 400000)
        return std::unexpected(invalid_text_attribute("rPr", "spc", format_i32_decimal(points->value)));
      typed.emplace_back("spc", format_i32_decimal(points->value));
    } else {
      const std::string& measure = std::get<RunSpacingMeasure>(*rare.spacing).value;
      if (!is_universal_measure(measure)) return std::unexpected(invalid_text_attribute("rPr", "spc", measure));
      typed.emplace_back("spc", measure);
    }
  }
  if (rare.baseline) {
    if (auto ok = check_baseline_value(*rare.baseline); !ok) return ok;
    typed.emplace_back("baseline", *rare.baseline);
  }
  // A cap the model did not type stays among the retained attributes; it
  // survives only while the model sets no capitals.
  bool cap_untyped = std::any_of(rp.retained_attributes.begin(), rp.retained_attributes.end(),
                                 [](const AttributePair& p) { return p.first == "cap"; });
  // The tag is written straight into the output, which is restored on error.
  OutputGuard guard(out);
  // An offset rather than a pointer, since out can reallocate as it grows. Adding 1 steps over the
  // opening bracket to the place given for the needed declarations.
  const std::size_t tag_start = out.size();
  std::string& tag = out;
  tag.push_back('<');
  tag.append(out_name);
  if (!rp.start_tag_tokens.empty()) {
    // Attributes read from the file keep their places and, while their value
    // is unchanged, their bytes; typed attributes the file did not have
    // follow them.
    static constexpr std::string_view kTyped[] = {"sz", "b", "i", "u", "strike", "spc", "baseline"};
    std::array<bool, TypedAttributes::kMost> written{};
    // A cap token counts as typed when the model sets capitals or when the read typed it: with the
    // capitals cleared, a typed cap is dropped and an untyped one stays.
    for (const AttributeToken& t : rp.start_tag_tokens) {
      const bool is_typed = std::find(std::begin(kTyped), std::end(kTyped), t.name) != std::end(kTyped) ||
                            (t.name == "cap" && (caps_set || !cap_untyped));
      if (!is_typed) {
        tag.append(t.text);
        continue;
      }
      // A typed token with no entry in typed finds no match and is dropped: this is how clearing
      // bold in the model removes b from the tag.
      for (std::size_t k = 0; k < typed.size(); ++k) {
        if (written[k] || typed[k].first != t.name) continue;
        written[k] = true;
        // The value as read: between the quotes after "=".
        const std::string_view text = t.text;
        // A missing equals sign or quote gives npos, which is carried on to close and makes the
        // attribute count as changed. The closing quote must be of the same kind as the opening
        // one.
        const std::size_t eq = text.find('=');
        const std::size_t open = eq == std::string_view::npos ? eq : text.find_first_of("\"'", eq);
        const std::size_t close = open == std::string_view::npos ? open : text.find(text[open], open + 1);
        // The raw text is compared: an sz of "1800" keeps its bytes while the size is 1800, and a
        // size of 2000 is written anew in the same place.
        const bool same = close != std::string_view::npos && text.substr(open + 1, close - open - 1) == typed[k].second;
        if (same) {
          tag.append(t.text);
        } else {
          add_attribute(tag, typed[k].first, typed[k].second);
        }
      }
    }
    for (std::size_t k = 0; k < typed.size(); ++k)
      if (!written[k]) add_attribute(tag, typed[k].first, typed[k].second);
  } else {
    for (const auto& [name, value] : typed) add_attribute(tag, name, value);
    for (const AttributePair& a : rp.retained_attributes) {
      // Avoids a second cap when a retained value stands beside capitals set in the model.
      if (a.first == "cap" && caps_set) continue;
      add_attribute(tag, a.first, a.second);
    }
  }
  // A tag rebuilt from the model as read repeats no attribute: with nothing
  // to declare it need not be read back.
  if (!rp.source_namespace_declarations.empty() || !context.as_read) {
    if (auto ok = append_needed_declarations_at(out, tag_start + 1, rp.source_namespace_declarations); !ok) return ok;
  }
  const std::size_t open_end = out.size();
  out.push_back('>');
  if (auto ok = write_typed_children(out, rp, context); !ok) return ok;
  // With no child written, the bracket just pushed becomes the slash of a self-closing tag. A
  // model holding a highlight source keeps separate start and end tags even when no child came
  // out.
  if (out.size() == open_end + 1 && !rare.highlight_source) {
    out.back() = '/';
    out.push_back('>');
  } else {
    xml::append_end_tag(out, out_name);
  }
  // Comes last, so that an error in the children also takes back the tag already written.
  guard.commit();
  return {};
}

}  // namespace kavlo::dml::text
