/*
 * Copies the theme formatting that a shape's style references select into the shape itself, then
 * makes those references select nothing. The shape tree is walked in place: each shape's
 * properties are normalised, its style is checked through its written text, the fill, line and
 * effect entries are cut out of the theme's XML and merged beneath the shape's own values, and the
 * font reference is spread over the text. Most steps work on text: elements are found by byte
 * offset, edits are gathered against the unchanged input and applied together, and the model's
 * readers parse the result. Content that the steps cannot carry over becomes an error instead of
 * being dropped silently. The references must be read before they are neutralised, and an error
 * part way through leaves the shapes already visited in their changed state.
 */
#include "engine/import/notes_styles.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "base/number_text.h"
#include "base/propagate.h"
#include "dml/fill.h"
#include "dml/names.h"
#include "dml/shape_properties_merge.h"
#include "dml/text/error.h"
#include "dml/text/merge.h"
#include "engine/document/theme_masters.h"
#include "engine/import/table_style_list.h"
#include "pml/names.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

// DrawingML local names that the placeholder-colour substitution may descend through. An element
// not listed here closes off its whole subtree, so a placeholder beneath it keeps its text. The
// lookup is a linear search, so the order of the names carries no meaning.
constexpr std::string_view kRecognisedDrawing[] = {
    "ahLst", "alpha", "alphaMod", "alphaOff", "arcTo", "avLst", "bevel", "bgClr", "blip", "blipFill", "blue",
    "blueMod", "blueOff", "blur", "bodyPr", "br", "buAutoNum", "buBlip", "buChar", "buClr", "buFont", "buNone",
    "buSzPct", "buSzPts", "chExt", "chOff", "close", "comp", "cs", "cubicBezTo", "custDash", "custGeom", "cxnLst",
    "defPPr", "defRPr", "ds", "ea", "effectLst", "effectRef", "endParaRPr", "ext", "fgClr", "fillOverlay",
    "fillRect", "fillRef", "fillToRect", "fld", "fontRef", "gamma", "gd", "gdLst", "glow", "gradFill", "graphic",
    "graphicData", "gray", "green", "greenMod", "greenOff", "gridCol", "gs", "gsLst", "headEnd", "highlight", "hue",
    "hueMod", "hueOff", "innerShdw", "inv", "invGamma", "latin", "lin", "ln", "lnB", "lnBlToTr", "lnL", "lnR",
    "lnRef", "lnT", "lnTlToBr", "lnTo", "lstStyle", "lum", "lumMod", "lumOff", "lvl1pPr", "lvl2pPr", "lvl3pPr",
    "lvl4pPr", "lvl5pPr", "lvl6pPr", "lvl7pPr", "lvl8pPr", "lvl9pPr", "miter", "moveTo", "noFill", "off",
    "outerShdw", "p", "pPr", "path", "pathLst", "pattFill", "prstClr", "prstDash", "prstGeom", "prstShdw", "pt",
    "quadBezTo", "r", "rPr", "rect", "red", "redMod", "redOff", "reflection", "round", "sat", "satMod", "satOff",
    "schemeClr", "shade", "softEdge", "solidFill", "spPr", "srcRect", "srgbClr", "stretch", "sym", "sysClr", "t",
    "tab", "tabLst", "tailEnd", "tbl", "tblGrid", "tblPr", "tc", "tcPr", "tile", "tileRect", "tint", "tr",
    "txBody", "xfrm"};
// The same kind of list for the PresentationML namespace. Some names, such as spPr and xfrm, stand
// in both lists because the two namespaces are looked up separately.
constexpr std::string_view kRecognisedPresentation[] = {
    "bg", "bgPr", "bgRef", "blipFill", "cNvCxnSpPr", "cNvGraphicFramePr", "cNvGrpSpPr", "cNvPicPr", "cNvPr",
    "cNvSpPr", "cSld", "clrMapOvr", "cxnSp", "graphicFrame", "grpSp", "grpSpPr", "masterClrMapping", "notes",
    "nvCxnSpPr", "nvGraphicFramePr", "nvGrpSpPr", "nvPicPr", "nvPr", "nvSpPr", "overrideClrMapping", "ph", "pic",
    "sp", "spPr", "spTree", "style", "txBody", "xfrm"};

// Names that, directly under a style reference, are held to the strict colour rules of
// rewrite_style_text: DrawingML namespace, and no attributes but val and lastClr.
constexpr std::string_view kColourNames[] = {"srgbClr", "schemeClr", "prstClr", "sysClr"};
// Names that, directly under one of those colours, must be DrawingML elements with no attribute
// but val.
constexpr std::string_view kTransformNames[] = {
    "tint", "shade", "comp", "inv", "gray", "alpha", "alphaOff", "alphaMod", "hue", "hueOff",
    "hueMod", "sat", "satOff", "satMod", "lum", "lumOff", "lumMod", "red", "redOff", "redMod",
    "green", "greenOff", "greenMod", "blue", "blueOff", "blueMod", "gamma", "invGamma"};

// The array is taken by reference so that its length is deduced and a name can be added to a list
// without changing a count.
template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

KavloError style_error(const std::string& label, std::string message) {
  return new_rewrite_error(label, std::move(message));
}
KavloError style_xml_error(const std::string& label, const xml::PartXmlError& error) {
  return malformed_part_error(label, error);
}
KavloError drawing_error(const std::string& label, const dml::DrawingError& error) {
  return new_rewrite_error(label, dml::format_drawing_error(error));
}

// An empty prefix gives xmlns, the prefix a gives xmlns:a.
std::string declaration_of(const std::string& prefix) { return prefix.empty() ? "xmlns" : "xmlns:" + prefix; }

// Copies the bindings in force at the element, inherited ones included. Callers take them before
// cursor.capture(), which reads on past the element.
NamespaceBindingList bindings_at(const xml::CursorElement& e) {
  const auto flat = e.scope.flatten();
  return NamespaceBindingList(flat.begin(), flat.end());
}

// The attributes of `tag`, each checked by `check` (name, unescaped value);
// declarations are passed over.
template <class Check>
xml::XmlResult<void> each_attribute(const xml::Event& tag, Check&& check) {
  xml::AttributeCursor attributes(tag.attribute_area(), tag.base, false);
  for (;;) {
    auto a = attributes.next();
    // A malformed attribute ends the walk with an error, so the attributes before it have already
    // been given to check by then.
    if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
    if (!*a) return {};
    if (xml::is_namespace_declaration((*a)->name)) continue;
    KAVLO_TRY(check(**a));
  }
}

// The attribute texts of the first element of `text` (declarations left out).
xml::XmlResult<std::vector<std::string>> root_attribute_texts(std::string_view text) {
  xml::Reader reader(text);
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(xml::PartXmlError::from_xml(ev.error()));
    // An XML declaration and text may come before the root; anything else that is not an element,
    // the end of the input included, is an error.
    if (ev->kind == xml::EventKind::Declaration || ev->kind == xml::EventKind::Text) continue;
    if (!ev->is_element()) return std::unexpected(xml::PartXmlError::missing_element("source style root"));
    std::vector<std::string> out;
    KAVLO_TRY(each_attribute(*ev, [&](const xml::Attribute& a) -> xml::XmlResult<void> {
      // The raw text is kept, not the decoded value, so a different quote character or escape
      // counts as a difference when two roots are compared.
      out.emplace_back(a.raw);
      return {};
    }));
    return out;
  }
}

// `text` without the declarations that bind a prefix (or the default
// namespace) as it is bound around them already; `scope` holds the bindings
// in force around the text.
xml::XmlResult<std::string> drop_repeated_declarations(std::string_view text, const NamespaceBindingList& scope,
                                                       bool drawing_only = false) {
  // A frame holds only the declarations that stay in the text. A dropped one need not be recorded,
  // since an outer frame or the scope already gives the same answer.
  std::vector<std::vector<std::pair<std::string, std::string>>> frames;  // own declarations per open element
  // Looks from the innermost open element outwards and then in the surrounding scope. An unbound
  // default prefix counts as bound to the empty namespace, so an outermost xmlns="" is a repeat
  // and goes. An unbound named prefix gives nullopt, which equals no URI, so its declaration
  // stays.
  auto bound = [&](const std::string& prefix) -> std::optional<std::string> {
    for (auto f = frames.rbegin(); f != frames.rend(); ++f)
      for (const auto& [p, uri] : *f)
        if (p == prefix) return uri;
    for (const auto& [p, uri] : scope)
      if (p == prefix) return uri;
    return prefix.empty() ? std::optional<std::string>(std::string()) : std::nullopt;
  };
  std::vector<xml::ByteRangeEdit> edits;
  xml::Reader reader(text);
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(xml::wrap_reader_error(ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      // Pairs with the push made for each start tag below; the two must match or lookups would see
      // declarations of elements that are already closed.
      if (!frames.empty()) frames.pop_back();
      continue;
    }
    if (!ev->is_element()) continue;
    std::vector<std::pair<std::string, std::string>> own;
    bool droppable = true;
    // With drawing_only, an element gives up declarations only if its own prefix is already bound
    // to DrawingML around it. The lookup happens before its own attributes are read, so the first
    // element to introduce the prefix keeps its declaration.
    if (drawing_only) {
      const std::size_t colon = ev->name.find(':');
      const std::string prefix(colon == std::string_view::npos ? std::string_view() : ev->name.substr(0, colon));
      droppable = bound(prefix) == std::string(dml::kDrawingMlNamespace);
    }
    xml::AttributeCursor attributes(ev->attribute_area(), ev->base, false);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
      if (!*a) break;
      if (!xml::is_namespace_declaration((*a)->name)) continue;
      auto uri = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape);
      if (!uri) return std::unexpected(xml::PartXmlError::from_attr(uri.error()));
      // The name is either xmlns, five characters long, or xmlns: followed by a prefix. Cutting
      // six characters from xmlns:a leaves a.
      const std::string prefix((*a)->name.size() > 5 ? (*a)->name.substr(6) : std::string_view());
      // The comparison is with the bindings outside this element, as its own are not in a frame
      // yet. A prefix bound again to another URI therefore stays, and so does a later return to
      // the first URI inside it.
      if (droppable && bound(prefix) == *uri) {
        // The offset is a pointer difference, which works because the reader's views point into
        // text. The white space before the attribute goes with it, so <a:ln xmlns:a="u" w="1">
        // becomes <a:ln w="1"> with a single space.
        std::size_t start = static_cast<std::size_t>((*a)->raw.data() - text.data());
        while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t' || text[start - 1] == '\n' ||
                             text[start - 1] == '\r'))
          --start;
        edits.push_back(xml::ByteRangeEdit{"", start, static_cast<std::size_t>((*a)->raw.data() - text.data()) +
                                                          (*a)->raw.size()});
      } else {
        own.emplace_back(prefix, std::move(*uri));
      }
    }
    // An empty tag has no end tag to pop a frame and no children to need one, so it pushes none.
    if (ev->kind == xml::EventKind::StartTag) frames.push_back(std::move(own));
  }
  // With nothing to drop the text comes back byte for byte.
  if (edits.empty()) return std::string(text);
  return xml::apply_byte_range_edits(text, edits);
}

const dml::StyleReference* reference_of(const pml::ShapeStyle& style, std::string_view local) {
  // Gives the first reference of that name. The pointer leads into style, so it is good only while
  // that style lives and its references are not replaced.
  for (const auto& preserved : style.references)
    if (dml::style_reference_name(preserved.get().kind) == local) return &preserved.get();
  return nullptr;
}

}  // namespace

std::expected<std::string, KavloError> drop_repeated_drawing_declarations(std::string_view part_xml,
                                                                         const std::string& label) {
  // The scope is empty because a part has no surroundings to inherit from. The flag limits the
  // edits to DrawingML elements; the declarations on other elements are left as written.
  auto tidy = drop_repeated_declarations(part_xml, {}, true);
  if (!tidy) return std::unexpected(style_xml_error(label, tidy.error()));
  return std::move(*tidy);
}

// The namespace picks the list, so ln is recognised in DrawingML but not in PresentationML. A name
// in a third namespace is never recognised, whatever its local part.
bool recognised_notes_element(std::string_view namespace_uri, std::string_view local) {
  if (namespace_uri == dml::kDrawingMlNamespace) return listed(kRecognisedDrawing, local);
  if (namespace_uri == pml::kPresentationMlNamespace) return listed(kRecognisedPresentation, local);
  return false;
}

namespace {

// The declarations of `scope` that the style's root lacks, added before the
// end of its start tag so that the style reads on its own.
xml::XmlResult<xml::ByteRangeEdit> declare_scope_on_root(const xml::CursorElement& e,
                                                         const NamespaceBindingList& scope) {
  std::vector<std::string> own;
  xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, false);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
    if (!*a) break;
    // Names alone are gathered, as the test below is by name: a prefix the root already declares
    // is not added again, even if it is bound to another URI there, since a repeated attribute
    // would make the tag malformed.
    own.emplace_back((*a)->name);
  }
  std::string added;
  bool default_bound = false;
  for (const auto& [prefix, uri] : scope) {
    if (prefix.empty()) default_bound = true;
    const std::string name = declaration_of(prefix);
    if (std::find(own.begin(), own.end(), name) != own.end()) continue;
    // The URI is escaped because it is placed inside a quoted attribute value.
    added += " " + name + "=\"" + xml::escape_xml_special(uri) + "\"";
  }
  if (!default_bound) added += " xmlns=\"\"";
  // The end of the tag lies just past its closing bracket, so the insertion goes one byte before
  // it, or two for an empty tag to stay ahead of the slash. <p:style> starting at 0 ends at 9 and
  // takes the text at 8. Equal start and end make the edit a pure insertion.
  const std::size_t at = e.tag.end - (e.is_empty() ? 2 : 1);
  return xml::ByteRangeEdit{std::move(added), at, at};
}

// The idx a font reference is written with: none when neutralising, the
// model's own collection, or the value as found.
xml::XmlResult<std::string> font_reference_index(const std::string& value, const dml::StyleReference* model,
                                                 SourceStyleMode mode) {
  // The value is checked before the mode is looked at, so an unknown collection name is refused
  // even when it would be overwritten with none.
  if (value != "major" && value != "minor" && value != "none")
    return std::unexpected(xml::PartXmlError::invalid_value("unsupported source font collection reference"));
  // The idx is a variant. If the model holds a number here instead of a collection, the pointer is
  // null and the value found in the text is used.
  const auto* collection = model ? std::get_if<dml::FontCollectionIndex>(&model->idx) : nullptr;
  return mode == SourceStyleMode::Neutralising ? "none"
         : collection != nullptr               ? std::string(dml::font_collection_index_name(*collection))
                                               : value;
}

// The idx a matrix reference is written with: 0 when neutralising, the
// model's own number, or the value as found, an unsigned 32-bit number.
xml::XmlResult<std::string> matrix_reference_index(std::string_view digits, const dml::StyleReference* model,
                                                   SourceStyleMode mode) {
  // As with fonts, the check comes first, so text that is not an unsigned number within 32 bits
  // fails in both modes.
  const std::optional<std::uint64_t> number = base::parse_unsigned_decimal(digits, 32);
  if (!number) return std::unexpected(xml::PartXmlError::invalid_value("invalid source style matrix reference"));
  const auto* own_number = model ? std::get_if<std::uint32_t>(&model->idx) : nullptr;
  // The value as found is printed again from the parsed number, so what gets written is plain
  // decimal digits in each case.
  return mode == SourceStyleMode::Neutralising ? "0"
         : own_number != nullptr               ? std::to_string(*own_number)
                                               : std::to_string(*number);
}

// A style reference's idx rewritten in place; it may have no other
// attribute.
xml::XmlResult<void> rewrite_reference_index(std::string_view text, const xml::CursorElement& e,
                                             const std::string& local, const pml::ShapeStyle* model_style,
                                             SourceStyleMode mode, std::vector<xml::ByteRangeEdit>& edits) {
  bool has_idx = false;
  KAVLO_TRY(each_attribute(e.tag, [&](const xml::Attribute& a) -> xml::XmlResult<void> {
    // Namespace declarations never get here, because each_attribute skips them. Any other
    // attribute is refused, as the rewrite has no place to carry it.
    if (a.name != "idx")
      return std::unexpected(xml::PartXmlError::invalid_value("unrepresentable opaque style-reference attribute"));
    has_idx = true;
    auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Unescape);
    if (!value) return std::unexpected(xml::PartXmlError::from_attr(value.error()));
    // The model's reference is matched by element name, not by position, so the order of
    // references in the text and in the model may differ.
    const dml::StyleReference* model = model_style ? reference_of(*model_style, local) : nullptr;
    auto written = local == "fontRef" ? font_reference_index(*value, model, mode)
                                      : matrix_reference_index(*value, model, mode);
    KAVLO_TRY(written);
    // Only the bytes between the quotes are replaced, which leaves the quotes and the rest of the
    // tag as they were. The offset requires that a.value points into text.
    const std::size_t start = static_cast<std::size_t>(a.value.data() - text.data());
    edits.push_back(xml::ByteRangeEdit{std::move(*written), start, start + a.value.size()});
    return {};
  }));
  // An element without idx would otherwise slip through unedited, as the edit is only made when
  // the attribute is met.
  if (!has_idx) return std::unexpected(xml::PartXmlError::missing_element("owned source style idx"));
  return {};
}

// Every attribute of the element is one `allowed` names.
xml::XmlResult<void> check_attributes_among(const xml::CursorElement& e, std::initializer_list<std::string_view> allowed,
                                            std::string_view refusal) {
  return each_attribute(e.tag, [&](const xml::Attribute& a) -> xml::XmlResult<void> {
    // The caller's refusal text becomes the error, so each use can say which kind of element was
    // at fault.
    if (std::find(allowed.begin(), allowed.end(), a.name) == allowed.end())
      return std::unexpected(xml::PartXmlError::invalid_value(std::string(refusal)));
    return {};
  });
}

// The declarations added for the standalone reading are not the style's:
// in its shape tree the tree's own bindings serve it.
void drop_added_declarations(pml::ShapeStyle& style, const pml::ShapeStyle* model_style) {
  auto& attributes = style.attributes;
  attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                  [&](const auto& a) {
                                    if (!xml::is_namespace_declaration(a.name)) return false;
                                    // Without a model style every declaration on the root is
                                    // removed, including those the text brought itself. With one,
                                    // the declarations the style already carried stay; they are
                                    // matched by name, not by URI.
                                    if (model_style == nullptr) return true;
                                    const auto& own = model_style->attributes;
                                    return std::find_if(own.begin(), own.end(), [&](const auto& b) {
                                             return b.name == a.name;
                                           }) == own.end();
                                  }),
                   attributes.end());
}

// A neutralised style's references all point nowhere once read back.
xml::XmlResult<void> check_references_point_nowhere(const pml::ShapeStyle& style) {
  for (const auto& preserved : style.references) {
    const dml::StyleReference& ref = preserved.get();
    // A font reference must hold the collection None and any other kind the number 0. An idx
    // holding the wrong alternative of the variant fails as well.
    const bool pointing_nowhere =
        ref.kind == dml::StyleReferenceKind::FontRef
            ? std::get_if<dml::FontCollectionIndex>(&ref.idx) != nullptr &&
                  std::get<dml::FontCollectionIndex>(ref.idx) == dml::FontCollectionIndex::None
            : std::get_if<std::uint32_t>(&ref.idx) != nullptr && std::get<std::uint32_t>(ref.idx) == 0;
    if (!pointing_nowhere)
      return std::unexpected(xml::PartXmlError::invalid_value("source style neutralization failed owning reparse"));
  }
  return {};
}

// The root's own attributes must survive the reading unchanged.
xml::XmlResult<void> check_root_attributes_kept(std::string_view text, const pml::ShapeStyle& style) {
  std::string again;
  // The style just read is written again and its root compared with the input's, attribute by
  // attribute in order. A root attribute that the model loses, moves or requotes therefore turns
  // into an error here. Declarations are left out on both sides, so the added ones do not disturb
  // the comparison.
  KAVLO_TRY(pml::write_shape_style(again, style));
  auto before = root_attribute_texts(text);
  KAVLO_TRY(before);
  auto after = root_attribute_texts(again);
  KAVLO_TRY(after);
  if (*before != *after)
    return std::unexpected(xml::PartXmlError::invalid_value("unrepresentable lexical source style-root metadata"));
  return {};
}

// The rewrite of a p:style's text; `model`, when given, is the style the
// text was written from, whose own idx values the canonical form takes.
xml::XmlResult<pml::ShapeStyle> rewrite_style_text(std::string_view text, const pml::ShapeStyle* model_style,
                                                   SourceStyleMode mode) {
  // These three bindings serve twice: the cursor resolves the text's prefixes with them, and the
  // root is given them as declarations so that the edited text can be read with no outside help.
  const NamespaceBindingList scope = {{"a", std::string(dml::kDrawingMlNamespace)},
                                      {"p", std::string(pml::kPresentationMlNamespace)},
                                      {"r", std::string(xml::kRelationshipsNamespace)}};
  xml::NamespaceFrame frame;
  for (const auto& [prefix, uri] : scope) frame.bind(prefix, uri);

  // What an open element is decides how its children are checked: the root may hold references, a
  // reference colours, and a colour transforms. Beneath Other none of these checks applies, as
  // each of them looks at the direct parent.
  enum class State : std::uint8_t { Root, Reference, Colour, Other };
  // One state for each open element that has an end tag; its size is the depth at which the next
  // element lies.
  std::vector<State> stack;
  std::vector<std::string> met;
  std::vector<xml::ByteRangeEdit> edits;
  bool root_seen = false;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, frame);
  for (;;) {
    auto ev = cursor.next_event();
    KAVLO_TRY(ev);
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    State state = State::Other;
    if (!root_seen) {
      // The first element is taken as the root whatever its name; no test of the name is made
      // here.
      root_seen = true;
      state = State::Root;
      auto declared = declare_scope_on_root(e, scope);
      KAVLO_TRY(declared);
      edits.push_back(std::move(*declared));
    } else if (stack.size() == 1 && e.in(dml::kDrawingMlNamespace) &&
               (e.local == "lnRef" || e.local == "fillRef" || e.local == "effectRef" || e.local == "fontRef")) {
      // The depth of one means a direct child of the root. An element with the same name further
      // down is Other and does not count as a reference.
      state = State::Reference;
      const std::string local(e.local);
      // Refusing a repeat here is what lets the final count of four stand for one of each kind.
      if (std::find(met.begin(), met.end(), local) != met.end())
        return std::unexpected(xml::PartXmlError::invalid_value("duplicate owned notes style reference"));
      met.push_back(local);
      KAVLO_TRY(rewrite_reference_index(text, e, local, model_style, mode, edits));
    } else if (!stack.empty() && stack.back() == State::Reference && listed(kColourNames, e.local)) {
      state = State::Colour;
      // The name matched but the namespace did not. Such an element is refused outright so that it
      // is not mistaken for a colour that the reference applies.
      if (!e.in(dml::kDrawingMlNamespace))
        return std::unexpected(xml::PartXmlError::invalid_value("unrepresentable foreign style color lookalike"));
      KAVLO_TRY(check_attributes_among(e, {"val", "lastClr"}, "unrepresentable opaque source style-color attribute"));
    } else if (!stack.empty() && stack.back() == State::Colour && listed(kTransformNames, e.local)) {
      if (!e.in(dml::kDrawingMlNamespace))
        return std::unexpected(
            xml::PartXmlError::invalid_value("unrepresentable foreign style-color transform lookalike"));
      KAVLO_TRY(check_attributes_among(e, {"val"}, "unrepresentable opaque style-color transform attribute"));
    }
    // Empty elements are not pushed, since no end tag will come to pop them.
    if (!e.is_empty()) stack.push_back(state);
  }
  // The names gathered are distinct and come from a set of four, so four of them means that each
  // reference was present exactly once. Three or fewer is an error even if the style would read.
  if (met.size() != 4) return std::unexpected(xml::PartXmlError::missing_element("four owned source style references"));
  std::stable_sort(edits.begin(), edits.end(),
                   [](const xml::ByteRangeEdit& a, const xml::ByteRangeEdit& b) { return a.start < b.start; });
  auto output = xml::apply_byte_range_edits(text, edits);
  KAVLO_TRY(output);
  // No bindings are passed in, which works only because the root now declares its prefixes itself.
  auto result = pml::read_shape_style(*output, {});
  KAVLO_TRY(result);
  drop_added_declarations(*result, model_style);
  // The test is made on the style as read back rather than on the edits, so it also covers what
  // the reader made of them.
  if (mode == SourceStyleMode::Neutralising) KAVLO_TRY(check_references_point_nowhere(*result));
  KAVLO_TRY(check_root_attributes_kept(text, *result));
  return std::move(*result);
}

}  // namespace

// Returns a new style and leaves the given one alone. Canonical mode writes each reference with
// the model's own idx, while Neutralising writes 0, or none for the font.
xml::XmlResult<pml::ShapeStyle> rewrite_source_shape_style(const pml::ShapeStyle& style, SourceStyleMode mode) {
  // The model keeps no text of its own: its written form is the text, in
  // the scope a shape tree writes it in.
  std::string text;
  KAVLO_TRY(pml::write_shape_style(text, style));
  // The style is passed along with its text so that the idx values come from the model instead of
  // from the written digits.
  return rewrite_style_text(text, &style, mode);
}

xml::XmlResult<pml::ShapeStyle> rewrite_source_shape_style_text(std::string_view text, SourceStyleMode mode) {
  // With no model to consult, the idx values come from the text itself.
  return rewrite_style_text(text, nullptr, mode);
}

// Replaces each recognised schemeClr whose val is phClr by the reference's colour, followed by the
// placeholder's own transforms. If the colour is accent1 with a lumMod and the placeholder holds a
// tint, the result is accent1 with the lumMod first and the tint after it. The order matters
// because transforms apply one after another.
std::expected<std::string, KavloError> resolve_source_placeholder_colors(std::string_view fragment,
                                                                        const dml::ColorChoice* colour,
                                                                        const std::string& label) {
  std::vector<xml::ByteRangeEdit> edits;
  std::vector<bool> stack;  // whether each open element is recognised
  xml::Reader reader(fragment);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(style_xml_error(label, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    // The outermost element counts as recognised whatever its name. Below it an element needs a
    // recognised parent and a listed name, so one unknown element shuts out everything inside it.
    const bool is_recognised =
        stack.empty() || (stack.back() && e.namespace_uri && recognised_notes_element(*e.namespace_uri, e.local));
    bool placeholder = false;
    if (is_recognised && e.is(dml::kDrawingMlNamespace, "schemeClr")) {
      auto found = each_attribute(e.tag, [&](const xml::Attribute& a) -> xml::XmlResult<void> {
        if (a.name != "val") return {};
        // The value is decoded before it is compared, so a phClr spelt with character references
        // is found too.
        auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Unescape);
        if (!value) return std::unexpected(xml::PartXmlError::from_attr(value.error()));
        placeholder = *value == "phClr";
        return {};
      });
      if (!found) return std::unexpected(style_xml_error(label, found.error()));
    }
    if (!placeholder) {
      if (!e.is_empty()) stack.push_back(is_recognised);
      continue;
    }
    // A missing colour is an error only once a placeholder is met. A fragment with fixed colours
    // passes with a null pointer.
    if (colour == nullptr)
      return std::unexpected(style_error(label, "source style placeholder color has no actual reference"));
    // Putting in a colour that is itself the placeholder would leave the text as unresolved as
    // before.
    if (const auto* scheme = std::get_if<dml::SchemeColor>(&colour->value); scheme && scheme->name == "phClr")
      return std::unexpected(style_error(label, "source style reference has unresolved placeholder color"));
    // The whole element is about to be replaced, and only its transforms are carried over, so
    // another attribute would be lost without notice.
    bool foreign_attribute = false;
    auto checked = each_attribute(e.tag, [&](const xml::Attribute& a) -> xml::XmlResult<void> {
      if (a.name != "val") foreign_attribute = true;
      return {};
    });
    if (!checked) return std::unexpected(style_xml_error(label, checked.error()));
    if (foreign_attribute)
      return std::unexpected(style_error(label, "unrepresentable source placeholder-color attribute"));
    // The bindings and the start offset are saved first because capture moves the cursor past the
    // element, and e describes only the element the cursor is at. Since capture also takes the end
    // tag, nothing is pushed on the stack for a replaced element.
    const NamespaceBindingList bindings = bindings_at(e);
    const std::size_t start = e.tag.start;
    auto whole = cursor.capture();
    if (!whole) return std::unexpected(style_xml_error(label, whole.error()));
    const std::size_t end = static_cast<std::size_t>(whole->data() - fragment.data()) + whole->size();
    // Cut out of the fragment, the element may use prefixes declared further out, so these are
    // declared on it before it is read alone.
    auto standalone = redeclare_inherited_namespaces(*whole, bindings);
    if (!standalone) return std::unexpected(style_xml_error(label, standalone.error()));
    auto read = dml::read_color_text(*standalone);
    if (!read) return std::unexpected(drawing_error(label, read.error()));
    // Content that the colour reader kept only as opaque text has no counterpart in the
    // replacement, so it is refused.
    if (!read->opaque.empty())
      return std::unexpected(style_error(label, "unrepresentable opaque source placeholder-color payload"));
    // The copy keeps the caller's colour unchanged, as it serves again for each further
    // placeholder in the fragment.
    dml::ColorChoice replaced = *colour;
    replaced.transforms.insert(replaced.transforms.end(), read->transforms.begin(), read->transforms.end());
    std::string written;
    if (auto ok = dml::write_color_choice(written, replaced); !ok)
      return std::unexpected(drawing_error(label, ok.error()));
    edits.push_back(xml::ByteRangeEdit{std::move(written), start, end});
  }
  // The edits were added in document order, so it is enough to compare neighbours. An edit ending
  // at 40 may be followed by one starting at 40, but not by one starting at 39.
  for (std::size_t i = 1; i < edits.size(); ++i)
    if (edits[i].start < edits[i - 1].end)
      return std::unexpected(style_error(label, "overlapping source placeholder-color surface"));
  if (edits.empty()) return std::string(fragment);
  auto edited = xml::apply_byte_range_edits(fragment, edits);
  if (!edited) return std::unexpected(style_xml_error(label, edited.error()));
  return std::move(*edited);
}

namespace {

// The children of an effect style entry, which lends them as shape
// properties; the entry itself may hold no attribute and no other content.
std::expected<std::string, KavloError> effect_style_children(std::string_view entry, const std::string& label) {
  std::string content;
  xml::Reader inner(entry);
  auto root = inner.next();
  if (!root) return std::unexpected(style_xml_error(label, xml::wrap_reader_error(root.error())));
  // Only the self-closing form is refused as empty. A start tag followed directly by its end tag
  // passes and yields an empty text.
  if (root->kind == xml::EventKind::EmptyTag) return std::unexpected(style_error(label, "source effect style is empty"));
  bool foreign = false;
  auto checked = each_attribute(*root, [&](const xml::Attribute&) -> xml::XmlResult<void> {
    // The flag is set here and tested after the walk, so a malformed attribute is reported ahead
    // of a foreign one.
    foreign = true;
    return {};
  });
  if (!checked) return std::unexpected(style_xml_error(label, checked.error()));
  if (foreign) return std::unexpected(style_error(label, "unrepresentable source effect-style owner attribute"));
  for (;;) {
    auto ev = inner.next();
    if (!ev) return std::unexpected(style_xml_error(label, xml::wrap_reader_error(ev.error())));
    // The children's end tags are consumed along with their subtrees, so the first end tag seen
    // here is the entry's own.
    if (ev->kind == xml::EventKind::Eof || ev->kind == xml::EventKind::EndTag) break;
    if (ev->kind == xml::EventKind::EmptyTag) {
      content.append(ev->raw);
    } else if (ev->kind == xml::EventKind::StartTag) {
      // Takes the child with everything in it as one piece of the entry's text and leaves the
      // reader behind its end tag.
      auto child = xml::element_subtree_view(inner, *ev);
      if (!child) return std::unexpected(style_xml_error(label, child.error()));
      content.append(*child);
    } else if (ev->kind == xml::EventKind::Text &&
               ev->raw.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      // White space between children is layout and is left out of the content. Text with anything
      // else in it is refused below.
      continue;
    } else {
      return std::unexpected(style_error(label, "unrepresentable source effect-style owner payload"));
    }
  }
  return content;
}

}  // namespace

// The index counts from 1: with 2 the second DrawingML child of the list is taken, while 0 matches
// no entry and ends in the out-of-range error. A null colour is fine as long as the entry holds no
// placeholder.
std::expected<dml::ShapeProperties, KavloError> overlay_notes_style_references(std::string_view theme_payload,
                                                                              std::string_view list,
                                                                              std::uint32_t index,
                                                                              const dml::ColorChoice* colour,
                                                                              const std::string& label) {
  // 1-3. The entry, counted among the DrawingML children of the list.
  static constexpr std::array<std::string_view, 3> kPath = {"theme", "themeElements", "fmtScheme"};
  // An element of another namespace is stored as nullopt. It still takes up a level, so the depth
  // stays right, but it can never match a step of the path.
  std::vector<std::optional<std::string>> path;  // DrawingML local names of the open elements
  std::uint32_t count = 0;
  std::optional<std::string> entry;
  NamespaceBindingList bindings;
  xml::Reader reader(theme_payload);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(style_xml_error(label, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (!path.empty()) path.pop_back();
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    const bool drawing = e.in(dml::kDrawingMlNamespace);
    // Four open elements are needed, the three of kPath and the list itself, and each must match
    // by name. Inside theme, themeElements, fmtScheme and fillStyleLst, a gradFill is therefore an
    // entry, while a gsLst within it lies one level too deep.
    bool in_list = path.size() == 4 && drawing;
    for (std::size_t i = 0; in_list && i < 4; ++i)
      in_list = path[i] && *path[i] == (i < 3 ? kPath[i] : list);
    // The counter moves only when in_list holds, as the second operand is not evaluated otherwise.
    // Children from other namespaces thus take up no index.
    if (in_list && ++count == index) {
      bindings = bindings_at(e);
      auto whole = cursor.capture();
      if (!whole) return std::unexpected(style_xml_error(label, whole.error()));
      // The entry leaves the theme's text here, so the prefixes it inherits are declared on it.
      auto standalone = redeclare_inherited_namespaces(*whole, bindings);
      if (!standalone) return std::unexpected(style_xml_error(label, standalone.error()));
      entry = std::move(*standalone);
      break;
    }
    if (!e.is_empty()) path.push_back(drawing ? std::optional<std::string>(std::string(e.local)) : std::nullopt);
  }
  if (!entry)
    return std::unexpected(style_error(label, "source " + std::string(list) + " style index " +
                                                   std::to_string(index) + " is out of range"));

  // 5. An effect style lends its children; any other entry is itself the content.
  std::string content;
  if (list == "effectStyleLst") {
    auto children = effect_style_children(*entry, label);
    KAVLO_TRY(children);
    content = std::move(*children);
  } else {
    content = std::move(*entry);
  }

  // 6. Shape properties, written out afresh, their placeholders resolved.
  const dml::NamespaceBindings scope(bindings.begin(), bindings.end());
  // The bindings are passed again because an effect entry's children have lost their parent's tag,
  // and with it the declarations just added to that tag.
  auto read = dml::read_shape_properties("<spPr>" + content + "</spPr>", scope);
  if (!read) return std::unexpected(drawing_error(label, read.error()));
  auto merged = dml::merge_inherited_shape_properties(dml::ShapeProperties{}, *read);
  if (!merged) return std::unexpected(drawing_error(label, merged.error()));
  std::string written;
  if (auto ok = dml::write_shape_properties(written, *merged, "a:spPr"); !ok)
    return std::unexpected(drawing_error(label, ok.error()));
  // The freshly written text uses the prefix a, and the next step opens a cursor without any
  // bindings of its own. Without this declaration it could not tell which schemeClr elements are
  // DrawingML.
  auto declared = redeclare_inherited_namespaces(written, {{"a", std::string(dml::kDrawingMlNamespace)}});
  if (!declared) return std::unexpected(style_xml_error(label, declared.error()));
  auto resolved = resolve_source_placeholder_colors(*declared, colour, label);
  KAVLO_TRY(resolved);
  // Replacement colours may bring declarations of their own. With an empty scope the root keeps
  // its bindings and only the repeats inside it go, so the text can then be read without outside
  // bindings.
  auto tidy = drop_repeated_declarations(*resolved, {});
  if (!tidy) return std::unexpected(style_xml_error(label, tidy.error()));
  auto result = dml::read_shape_properties(*tidy, {});
  if (!result) return std::unexpected(drawing_error(label, result.error()));
  return std::move(*result);
}

// The shape's own line wins field by field and the theme fills the gaps. If the shape sets w to
// 12700 and no dash, and the theme line has w 6350 and a dash, the result is 12700 wide with the
// theme's dash. The attributes cmpd and algn are carried over separately, as attribute text.
std::expected<dml::LineProperties, KavloError> merge_notes_style_line(const dml::LineProperties& own,
                                                                      const dml::LineProperties& theme_line,
                                                                      const std::string& label) {
  // Fragments have no place in the field-by-field merge below, so a theme line that has any is
  // refused instead of being merged in part.
  if (!theme_line.fragments.empty())
    return std::unexpected(style_error(label, "unrepresentable opaque source line-style overlay"));
  auto theme_text = dml::line_to_xml(theme_line);
  if (!theme_text) return std::unexpected(drawing_error(label, theme_text.error()));
  // The theme line's start tag: only what a shape's line can take over.
  std::vector<std::pair<std::string, std::string>> carried;  // cmpd and algn, in tag order
  {
    xml::Reader reader(*theme_text);
    auto tag = reader.next();
    if (!tag) return std::unexpected(style_xml_error(label, xml::wrap_reader_error(tag.error())));
    bool foreign = false;
    xml::AttributeCursor attributes(tag->attribute_area(), tag->base, false);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(style_xml_error(label, xml::PartXmlError::from_attr(a.error())));
      if (!*a) break;
      const std::string_view name = (*a)->name;
      // The width and cap are passed over because they are merged as typed fields further down.
      if (xml::is_namespace_declaration(name) || name == "w" || name == "cap") continue;
      if (name != "cmpd" && name != "algn") {
        // Noted and reported after the loop, so that a malformed attribute later in the tag takes
        // precedence.
        foreign = true;
        continue;
      }
      auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape);
      if (!value) return std::unexpected(style_xml_error(label, xml::PartXmlError::from_attr(value.error())));
      carried.emplace_back(std::string(name), std::move(*value));
    }
    if (foreign) return std::unexpected(style_error(label, "unrepresentable opaque source line-style owner attribute"));
  }
  dml::LineProperties merged = own;
  if (!merged.w) merged.w = theme_line.w;
  if (!merged.cap) merged.cap = theme_line.cap;
  // A fill is taken whole or not at all: a shape with its own line fill gets no part of the
  // theme's, not even a transform.
  if (!merged.fill) merged.fill = theme_line.fill;
  if (!merged.dash) merged.dash = theme_line.dash;
  if (!merged.join) merged.join = theme_line.join;
  if (!merged.head_end) merged.head_end = theme_line.head_end;
  if (!merged.tail_end) merged.tail_end = theme_line.tail_end;
  auto own_text = dml::line_to_xml(merged);
  if (!own_text) return std::unexpected(drawing_error(label, own_text.error()));
  xml::Reader reader(*own_text);
  auto tag = reader.next();
  if (!tag) return std::unexpected(style_xml_error(label, xml::wrap_reader_error(tag.error())));
  // Names that the shape's own line already writes. They are found from the written text, so
  // whatever the writer puts on the tag counts as set.
  std::vector<std::string> present;
  {
    xml::AttributeCursor attributes(tag->attribute_area(), tag->base, false);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(style_xml_error(label, xml::PartXmlError::from_attr(a.error())));
      if (!*a) break;
      present.emplace_back((*a)->name);
    }
  }
  std::string added;
  // An attribute the shape already has keeps its value; only a missing cmpd or algn comes from the
  // theme.
  for (const auto& [name, value] : carried)
    if (std::find(present.begin(), present.end(), name) == present.end())
      added += " " + name + "=\"" + xml::escape_xml_special(value) + "\"";
  // The insertion goes into a copy, because the tag still refers to the text it was read from.
  std::string text = *own_text;
  // The position is just before the closing of the start tag. For <a:ln/>, seven bytes long, that
  // is 5, right after the name; <a:ln> with its six bytes gives 5 as well.
  const std::size_t at = tag->end - (tag->kind == xml::EventKind::EmptyTag ? 2 : 1);
  text.insert(at, added);
  auto line = dml::read_line_properties(text);
  if (!line) return std::unexpected(drawing_error(label, line.error()));
  return std::move(*line);
}

namespace {

// Run properties made in memory, their prefix a bound as the merges read it.
dml::text::RunProperties drawing_run_properties() {
  dml::text::RunProperties out;
  out.namespace_declarations = dml::text::Bindings({{"a", std::string(dml::kDrawingMlNamespace)}});
  return out;
}

// A merged value as properties of their own, written from the model: the
// merge's read-back keeps the text it was read from, whose element name is
// not the one a shape writes.
dml::ShapeProperties own_properties(const dml::ShapeProperties& merged) {
  dml::ShapeProperties out;
  out.edit() = merged.content();
  return out;
}

// The shape's properties written as its p:spPr, declarations that repeat
// the shape tree's bindings dropped, and read back.
std::expected<dml::ShapeProperties, KavloError> tidy_shape_properties(const dml::ShapeProperties& properties,
                                                                      const std::string& label) {
  const NamespaceBindingList scope = {{"a", std::string(dml::kDrawingMlNamespace)},
                                      {"p", std::string(pml::kPresentationMlNamespace)},
                                      {"r", std::string(xml::kRelationshipsNamespace)}};
  std::string written;
  if (auto ok = dml::write_shape_properties(written, properties, "p:spPr"); !ok)
    return std::unexpected(drawing_error(label, ok.error()));
  auto tidy = drop_repeated_declarations(written, scope);
  if (!tidy) return std::unexpected(style_xml_error(label, tidy.error()));
  // The reading needs the same bindings as the tidying, since the declarations that repeated them
  // are no longer in the text.
  auto read = dml::read_shape_properties(*tidy, dml::NamespaceBindings(scope.begin(), scope.end()));
  if (!read) return std::unexpected(drawing_error(label, read.error()));
  return std::move(*read);
}

// The run properties a fontRef lends: the collection's typefaces and the
// reference's colour as a solid fill.
std::expected<dml::text::RunProperties, KavloError> font_reference_run_properties(const dml::StyleReference& ref,
                                                                                const dml::theme::Theme& theme,
                                                                                const std::string& label) {
  dml::text::RunProperties f = drawing_run_properties();
  const auto* which = std::get_if<dml::FontCollectionIndex>(&ref.idx);
  // A reference to None, or one whose idx holds a number, lends no typeface. Its colour is still
  // taken below.
  if (which != nullptr && *which != dml::FontCollectionIndex::None) {
    const auto& fonts = theme.elements.font_scheme;
    const dml::theme::FontCollection& collection =
        *which == dml::FontCollectionIndex::Major ? fonts.major : fonts.minor;
    // All three names are checked before one is stored, so an invalid character in the ea or cs
    // name fails the call as well.
    for (const std::string* typeface : {&collection.latin.typeface, &collection.ea.typeface, &collection.cs.typeface})
      if (auto checked = xml::check_xml_chars("font typeface", *typeface); !checked)
        return std::unexpected(style_xml_error(label, checked.error()));
    // The latin typeface is required once a collection is chosen. An empty ea or cs name only
    // means that this script gets no typeface from here.
    if (collection.latin.typeface.empty())
      return std::unexpected(drawing_error(label, dml::text::invalid_text_attribute("font", "typeface", "")));
    auto& rare = f.rare.edit();
    rare.latin = dml::text::TextFont{collection.latin.typeface, {}};
    if (!collection.ea.typeface.empty()) rare.east_asian = dml::text::TextFont{collection.ea.typeface, {}};
    if (!collection.cs.typeface.empty()) rare.complex_script = dml::text::TextFont{collection.cs.typeface, {}};
  }
  // Without a colour the fill stays unset, so the text keeps what it inherits from elsewhere.
  if (ref.color) {
    std::string colour;
    if (auto ok = dml::write_color_choice(colour, *ref.color); !ok)
      return std::unexpected(drawing_error(label, ok.error()));
    // Declared here, as the colour is read standalone.
    const std::string open =
        "<a:solidFill xmlns:a=\"" + xml::escape_xml_special(dml::kDrawingMlNamespace) + "\">";
    // The fill is built by parsing instead of by filling in fields, which gives it the same form
    // as a fill read from a document.
    auto fill = dml::read_fill_choice(open + colour + "</a:solidFill>");
    if (!fill) return std::unexpected(drawing_error(label, fill.error()));
    f.rare.edit().fill = std::move(*fill);
  }
  return f;
}

// Spreads the reference's run properties under each paragraph's text. From weakest to strongest
// the layers are the reference, level slot 0 of the body's list style, the slot for the
// paragraph's level, and the properties set locally. If the reference gives red and the level
// gives blue, a run without a fill turns blue and a run with green stays green.
std::expected<void, KavloError> apply_font_reference(dml::text::TextBody& body, const dml::text::RunProperties& f,
                                                     const std::string& label) {
  // Stands in for an absent list style. It must be declared in this scope, as styles is a
  // reference that may point to it until the function ends.
  const dml::text::ListStyle empty_list;
  const dml::text::ListStyle& styles = body.list_style ? **body.list_style : empty_list;
  auto merge = [&](const dml::text::RunProperties& local,
                   const dml::text::RunProperties& inherited) -> std::expected<dml::text::RunProperties, KavloError> {
    auto merged = dml::text::merge_inherited_run_properties(local, inherited);
    if (!merged) return std::unexpected(drawing_error(label, merged.error()));
    return std::move(*merged);
  };
  // An empty set with the prefix a bound, used as the local side of a merge wherever the text has
  // no run properties, so that the merge finds the binding it needs.
  const dml::text::RunProperties none = drawing_run_properties();
  for (dml::text::TextParagraph& paragraph : body.paragraphs) {
    // Each paragraph starts again from the reference, so one paragraph's level has no effect on
    // the next.
    dml::text::RunProperties e = f;
    if (const auto& defaults = styles.levels[0]; defaults && defaults->default_run_properties) {
      auto merged = merge(*defaults->default_run_properties, e);
      KAVLO_TRY(merged);
      e = std::move(*merged);
    }
    // Slot 0 holds the defaults already merged above, so the levels are shifted by one: no level
    // or level 0 uses slot 1, and level 8 uses slot 9. A level above 8 gives 0, which skips the
    // level's slot altogether.
    std::size_t level = 1;
    if (paragraph.paragraph_properties && paragraph.paragraph_properties->level)
      level = *paragraph.paragraph_properties->level <= 8 ? *paragraph.paragraph_properties->level + 1u : 0u;
    if (level != 0)
      if (const auto& entry = styles.levels[level]; entry && entry->default_run_properties) {
        auto merged = merge(*entry->default_run_properties, e);
        KAVLO_TRY(merged);
        e = std::move(*merged);
      }
    // New paragraph properties are made where there are none, because the merged defaults need a
    // place to be stored. They take the same prefix binding.
    if (!paragraph.paragraph_properties) {
      dml::text::ParagraphProperties fresh;
      fresh.namespace_declarations = none.namespace_declarations;
      paragraph.paragraph_properties = std::move(fresh);
    }
    dml::text::ParagraphProperties& own = *paragraph.paragraph_properties;
    {
      // The paragraph's own defaults are completed from e but do not become part of it. The runs
      // below are merged with e directly, so they take nothing from these defaults.
      auto merged = merge(own.default_run_properties ? *std::as_const(own.default_run_properties) : none, e);
      KAVLO_TRY(merged);
      own.default_run_properties = std::move(*merged);
    }
    for (dml::text::TextRunItem& item : paragraph.items) {
      // A field is held in a box and reached through a pointer, the other kinds of item directly.
      // The visit gives one pointer for all of them, and the merge is written once.
      dml::text::RunPropertiesBox* box = std::visit(
          [](auto& v) -> dml::text::RunPropertiesBox* {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, dml::text::FieldBox>) return &v->run_properties;
            else return &v.run_properties;
          },
          item);
      // Each item receives the full merged set as its own, so the result no longer depends on the
      // style reference.
      auto merged = merge(*box ? *std::as_const(*box) : none, e);
      KAVLO_TRY(merged);
      *box = std::move(*merged);
    }
    // The end mark of the paragraph is treated like a run, so an empty paragraph also takes on the
    // referenced formatting.
    auto merged = merge(paragraph.end_paragraph_run_properties
                            ? *std::as_const(paragraph.end_paragraph_run_properties)
                            : none,
                        e);
    KAVLO_TRY(merged);
    paragraph.end_paragraph_run_properties = std::move(*merged);
  }
  return {};
}

// Entry `idx` of a style list as properties; fill indexes above 1000 name
// the background fills.
std::expected<dml::ShapeProperties, KavloError> style_entry(std::string_view payload, std::string_view list,
                                                            std::uint32_t idx, const dml::StyleReference& ref,
                                                            const std::string& label) {
  // Only fills have this second range: 1001 becomes entry 1 of the background list and 1003 entry
  // 3. Line and effect indexes are used as they are.
  if (list == "fillStyleLst" && idx > 1000) {
    list = "bgFillStyleLst";
    idx -= 1000;
  }
  return overlay_notes_style_references(payload, list, idx, ref.color ? &*ref.color : nullptr, label);
}

}  // namespace

// Fill, line and effect entries come from theme_payload while typefaces come from theme, so both
// must describe the same theme. The shapes are changed in place.
std::expected<void, KavloError> overlay_notes_theme_styles(std::vector<pml::ShapeTreeChild>& children,
                                                           std::string_view theme_payload,
                                                           const dml::theme::Theme& theme, const std::string& label) {
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      // A group has no step of its own here; its members are handled as if they stood in the outer
      // list, to any depth.
      KAVLO_TRY(overlay_notes_theme_styles(group->children, theme_payload, theme, label));
      continue;
    }
    auto* shape = child.get<pml::ShapeElement>();
    // A child that is neither a group nor a shape is left exactly as it is.
    if (shape == nullptr) continue;
    // 1. The shape's own properties, written out and read back.
    auto normalised = dml::merge_inherited_shape_properties(shape->shape_properties, dml::ShapeProperties{});
    if (!normalised) return std::unexpected(drawing_error(label, normalised.error()));
    auto tidy = tidy_shape_properties(own_properties(*normalised), label);
    KAVLO_TRY(tidy);
    shape->shape_properties = std::move(*tidy);
    // A shape without a style has nothing to look up, but its properties have been normalised by
    // now like those of the others.
    if (!shape->style) continue;
    // 2. The references as the model holds them, checked through their text.
    auto canonical = rewrite_source_shape_style(*shape->style, SourceStyleMode::Canonical);
    if (!canonical) return std::unexpected(style_xml_error(label, canonical.error()));
    const dml::StyleReference* font_ref = nullptr;
    // 3. Fill, line and effect, in that order, under the shape's own.
    for (const std::string_view row : {"fillRef", "lnRef", "effectRef"}) {
      // The reference is taken from the canonical style, not from the shape, so only a style that
      // passed the checks is followed.
      const dml::StyleReference* ref = reference_of(*canonical, row);
      if (ref == nullptr) continue;
      const auto* number = std::get_if<std::uint32_t>(&ref->idx);
      // Index 0 selects no entry. For fills 1000 does not either: it is not above 1000, so
      // style_entry would search fillStyleLst for a thousandth entry and fail with an out-of-range
      // error.
      if (number == nullptr || *number == 0 || (row == "fillRef" && *number == 1000)) continue;
      const std::string_view list = row == "fillRef" ? "fillStyleLst" : row == "lnRef" ? "lnStyleLst" : "effectStyleLst";
      auto entry = style_entry(theme_payload, list, *number, *ref, label);
      KAVLO_TRY(entry);
      // Only where both sides have a line is the finer merge needed. If one of them has none, the
      // general merge below settles it.
      if (row == "lnRef" && shape->shape_properties.content().line && entry->content().line) {
        // 4. A line of the shape's own takes what it lacks from the theme's.
        auto line = merge_notes_style_line(*shape->shape_properties.content().line, *entry->content().line, label);
        KAVLO_TRY(line);
        shape->shape_properties.edit().line = std::move(*line);
        // The properties are written and read again after the line was replaced, so the general
        // merge starts from values that have been through the reader.
        std::string written;
        if (auto ok = dml::write_shape_properties(written, shape->shape_properties, "p:spPr"); !ok)
          return std::unexpected(drawing_error(label, ok.error()));
        const dml::NamespaceBindings scope = {{"a", std::string(dml::kDrawingMlNamespace)},
                                              {"p", std::string(pml::kPresentationMlNamespace)},
                                              {"r", std::string(xml::kRelationshipsNamespace)}};
        auto reread = dml::read_shape_properties(written, scope);
        if (!reread) return std::unexpected(drawing_error(label, reread.error()));
        shape->shape_properties = std::move(*reread);
      }
      // The shape's side comes first and wins. Since the result is stored back on each turn, the
      // next reference is merged beneath what the earlier ones added.
      auto merged = dml::merge_inherited_shape_properties(shape->shape_properties, *entry);
      if (!merged) return std::unexpected(drawing_error(label, merged.error()));
      // Stored as properties of their own, because the merge result would still carry the text and
      // element name it was read from.
      shape->shape_properties = own_properties(*merged);
    }
    // Done once after all three references, when no further merge can bring in repeated
    // declarations.
    auto tidy_merged = tidy_shape_properties(shape->shape_properties, label);
    KAVLO_TRY(tidy_merged);
    shape->shape_properties = std::move(*tidy_merged);
    // Points into canonical, which lives until the end of this turn, so the later replacement of
    // the shape's style does not affect it.
    font_ref = reference_of(*canonical, "fontRef");
    // 5. The font collection and colour of the text.
    if (shape->text_body && font_ref != nullptr) {
      // A shape without a text body skips this step, so its font reference is neutralised without
      // having been applied.
      auto f = font_reference_run_properties(*font_ref, theme, label);
      KAVLO_TRY(f);
      KAVLO_TRY(apply_font_reference(shape->text_body->edit(), *f, label));
    }
    // 6. The references then point at no entry.
    auto neutral = rewrite_source_shape_style(*shape->style, SourceStyleMode::Neutralising);
    if (!neutral) return std::unexpected(style_xml_error(label, neutral.error()));
    // With idx at 0 and none, a second pass over the same tree takes no further entry or typeface
    // from the theme. The colours of the references are not touched by this step.
    shape->style = std::move(*neutral);
  }
  return {};
}

}  // namespace kavlo::engine
