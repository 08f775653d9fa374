// Master text-style levels: read on the master's model, written by splicing
// the one level element into the master part's text.
#include "engine/slides/master_text_styles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/names.h"
#include "dml/text/equal.h"
#include "dml/text/error.h"
#include "dml/text/properties/paragraph_properties.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/names.h"
#include "pml/parts/retained.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace dt = dml::text;

namespace {

KavloError selector_error(std::string message) {
  return KavloError::InvalidShapeMutation{"master text style", std::move(message)};
}

std::optional<int> style_index(std::string_view style) {
  if (style == "title") return 0;
  if (style == "body") return 1;
  if (style == "other") return 2;
  return std::nullopt;
}

const dt::ListStyle& style_of(const pml::TextStyles& styles, int index) {
  return index == 0 ? styles.title_style : index == 1 ? styles.body_style : styles.other_style;
}

std::expected<int, KavloError> check(const Presentation& document, std::size_t master, std::string_view style,
                                     std::size_t level) {
  if (level < 1 || level > 9) return std::unexpected(selector_error("level must be from 1 through 9"));
  if (master >= document.masters.size() || document.masters[master].model() == nullptr)
    return std::unexpected(selector_error("master owner is absent or malformed"));
  std::optional<int> index = style_index(style);
  if (!index) return std::unexpected(selector_error("style must be title, body or other"));
  return *index;
}


// --- Splicing one level into the master part's text

using Splice = std::expected<std::string, KavloError>;

KavloError malformed(std::string_view part, std::string message) {
  return KavloError::MalformedPart{std::string(part), std::move(message)};
}

constexpr std::string_view kStyleNames[] = {"title", "body", "other"};

// One element of the master text down to the levels of a style: its
// expanded name, where its tags lie and the element around it.
struct Node {
  // The namespace, told apart while the element's scope is open.
  enum class Space : std::uint8_t { Other, Presentation, Drawing } space = Space::Other;
  std::string_view local;
  std::string_view qname;
  std::size_t level = 0;   // 0: the root
  std::size_t parent = 0;  // index in the node list; the root is its own
  std::size_t start = 0;   // the "<" of its start tag
  std::size_t open_end = 0;  // just after its start tag
  std::size_t close = 0;   // the "<" of its end tag (open_end when self-closing)
  std::size_t end = 0;     // just after the element
  bool empty = false;
  bool drawing_prefix = false;  // whether `a` stands for DrawingML inside it

  bool is(Space in, std::string_view name) const { return space == in && local == name; }
};

// Every element of `text` at levels 0 to 3 (root, its children, theirs and
// theirs), in document order. Reader and scope errors fail as the part's.
std::expected<std::vector<Node>, KavloError> outline(std::string_view part, std::string_view text) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  std::vector<Node> nodes;
  std::vector<std::size_t> open;  // indexes of the open nodes, by level
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::EndTag) return;
    const std::size_t level = cursor.depth();
    if (level < open.size() && level <= 3) {
      Node& n = nodes[open[level]];
      n.close = ev.start;
      n.end = ev.end;
      open.resize(level);
    }
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    if (!element) return std::unexpected(malformed_part_error(std::string(part), element.error()));
    if (*element == nullptr) break;
    const xml::CursorElement& e = **element;
    if (e.level > 3) continue;
    if (e.level == 0 && !nodes.empty()) break;
    Node n;
    const std::optional<std::string_view> a = e.scope.lookup("a");
    n.drawing_prefix = a && *a == dml::kDrawingMlNamespace;
    if (e.in(pml::kPresentationMlNamespace)) n.space = Node::Space::Presentation;
    else if (e.in(dml::kDrawingMlNamespace)) n.space = Node::Space::Drawing;
    n.local = e.local;
    n.qname = e.tag.name;
    n.level = e.level;
    n.parent = e.level == 0 ? 0 : open[e.level - 1];
    n.start = e.tag.start;
    n.open_end = e.tag.end;
    n.empty = e.is_empty();
    if (n.empty) n.close = n.end = e.tag.end;
    nodes.push_back(n);
    if (!n.empty) {
      open.resize(e.level);
      open.push_back(nodes.size() - 1);
    }
  }
  if (nodes.empty()) return std::unexpected(malformed(part, "missing required element: p:sldMaster"));
  return nodes;
}

// The children of node `at`, in document order.
std::vector<std::size_t> children_of(const std::vector<Node>& nodes, std::size_t at) {
  std::vector<std::size_t> out;
  for (std::size_t i = at + 1; i < nodes.size() && nodes[i].level > nodes[at].level; ++i)
    if (nodes[i].level == nodes[at].level + 1) out.push_back(i);
  return out;
}

// The level number of a local name "lvl" + decimal digits (an optional
// leading "+") + "pPr"; none for other names.
std::optional<std::uint32_t> level_number(std::string_view local) {
  if (!local.starts_with("lvl") || !local.ends_with("pPr") || local.size() <= 6) return std::nullopt;
  return pml::parse_id_number(local.substr(3, local.size() - 6));
}

// The level element as written by the paragraph-properties writer.
Splice level_text(std::string_view part, const dt::ParagraphProperties& properties, std::size_t level) {
  std::string text;
  const std::string name = "a:lvl" + std::to_string(level) + "pPr";
  if (auto written = dt::write_paragraph_properties(text, properties, name); !written)
    return std::unexpected(malformed(part, dt::format_text_error(written.error())));
  return text;
}

// The level text, checked to be one element that does not bind `a` to
// another namespace; with `declare`, the `a` prefix is declared on its start
// tag unless it declares it already.
Splice checked_level(std::string_view part, std::string text, bool declare) {
  const std::size_t gt = text.find('>');
  if (gt == std::string::npos) return std::unexpected(malformed(part, "level source has no start token"));
  const std::size_t insert_at = gt > 0 && text[gt - 1] == '/' ? gt - 1 : gt;
  xml::Reader reader(text);
  auto first = reader.next();
  if (!first || !first->is_element()) return std::unexpected(malformed(part, "level source is not an element"));
  bool declared = false;
  xml::AttributeCursor attributes = first->attributes();
  for (;;) {
    auto attribute = attributes.next();
    if (!attribute) return std::unexpected(malformed(part, attribute.error().message()));
    if (!*attribute) break;
    if ((*attribute)->name != "xmlns:a") continue;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape);
    if (!value) return std::unexpected(malformed(part, value.error().message()));
    if (*value != dml::kDrawingMlNamespace) return std::unexpected(malformed(part, "level canonical prefix is rebound"));
    declared = true;
  }
  if (declare && !declared) {
    std::string declaration;
    xml::append_attribute(declaration, "xmlns:a", dml::kDrawingMlNamespace);
    text.insert(insert_at, declaration);
  }
  return text;
}

// `text` with `piece` added at the end of the content of node `n`; a
// self-closing element is opened and closed around it.
std::string append_to(std::string_view text, const Node& n, std::string_view piece) {
  std::string out;
  out.reserve(text.size() + piece.size() + n.qname.size() + 3);
  if (n.empty) {
    std::string_view tag = text.substr(n.start, n.end - n.start);
    std::size_t slash = tag.rfind('/');
    out.append(text.substr(0, n.start + slash));
    out.push_back('>');
    out.append(piece);
    xml::append_end_tag(out, n.qname);
    out.append(text.substr(n.end));
  } else {
    out.append(text.substr(0, n.close));
    out.append(piece);
    out.append(text.substr(n.close));
  }
  return out;
}

std::string splice(std::string_view text, std::size_t start, std::size_t end, std::string_view piece) {
  std::string out;
  out.reserve(text.size() - (end - start) + piece.size());
  out.append(text.substr(0, start));
  out.append(piece);
  out.append(text.substr(end));
  return out;
}

}  // namespace

Splice splice_master_text_style_level(std::string_view part, std::string_view text, std::string_view style_name,
                                      std::size_t level, std::string_view level_source) {
  const std::optional<int> style = style_index(style_name);
  if (!style) return std::unexpected(selector_error("style must be title, body or other"));
  const int index = *style;
  auto nodes = outline(part, text);
  KAVLO_TRY(nodes);
  const Node& root = (*nodes)[0];
  if (!root.is(Node::Space::Presentation, "sldMaster"))
    return std::unexpected(malformed(part, "missing required element: p:sldMaster"));
  std::optional<std::size_t> styles;
  std::optional<std::size_t> extensions;
  for (std::size_t child : children_of(*nodes, 0)) {
    const Node& n = (*nodes)[child];
    if (n.is(Node::Space::Presentation, "txStyles")) {
      if (styles) return std::unexpected(malformed(part, "master has ambiguous text styles"));
      styles = child;
    } else if (!extensions && n.is(Node::Space::Presentation, "extLst")) {
      extensions = child;
    }
  }
  // The new p:txStyles declares `a` itself; inside an existing style the
  // level declares it only where it does not stand for DrawingML already,
  // so the level reads back as the record that was set.
  auto standing = checked_level(part, std::string(level_source), false);
  KAVLO_TRY(standing);
  std::string_view level_xml = *standing;
  if (!styles) {
    std::string block = "<p:txStyles";
    xml::append_attribute(block, "xmlns:p", pml::kPresentationMlNamespace);
    xml::append_attribute(block, "xmlns:a", dml::kDrawingMlNamespace);
    block.push_back('>');
    for (int k = 0; k < 3; ++k) {
      const std::string name = "p:" + std::string(kStyleNames[k]) + "Style";
      block.append("<").append(name).append(">");
      if (k == index) block.append(level_xml);
      xml::append_end_tag(block, name);
    }
    block.append("</p:txStyles>");
    if (extensions) return splice(text, (*nodes)[*extensions].start, (*nodes)[*extensions].start, block);
    return append_to(text, root, block);
  }
  const std::string style_local = std::string(kStyleNames[index]) + "Style";
  std::optional<std::size_t> chosen;
  for (std::size_t child : children_of(*nodes, *styles))
    if ((*nodes)[child].is(Node::Space::Presentation, style_local)) {
      if (chosen) return std::unexpected(malformed(part, "selected master style is absent or ambiguous"));
      chosen = child;
    }
  if (!chosen) return std::unexpected(malformed(part, "selected master style is absent or ambiguous"));
  std::string declared;
  if (!(*nodes)[*chosen].drawing_prefix) {
    auto with = checked_level(part, std::string(level_source), true);
    KAVLO_TRY(with);
    declared = std::move(*with);
    level_xml = declared;
  }
  std::optional<std::size_t> same;
  std::optional<std::size_t> after;
  for (std::size_t child : children_of(*nodes, *chosen)) {
    const Node& n = (*nodes)[child];
    if (n.space != Node::Space::Drawing) continue;
    std::optional<std::uint32_t> number = level_number(n.local);
    if (!number) continue;
    if (*number == level && n.local == "lvl" + std::to_string(level) + "pPr") {
      if (same) return std::unexpected(malformed(part, "selected master level is ambiguous"));
      same = child;
    } else if (*number > level && !after) {
      after = child;
    }
  }
  if (same) return splice(text, (*nodes)[*same].start, (*nodes)[*same].end, level_xml);
  if (after) return splice(text, (*nodes)[*after].start, (*nodes)[*after].start, level_xml);
  return append_to(text, (*nodes)[*chosen], level_xml);
}

std::expected<std::optional<dt::ParagraphProperties>, KavloError> check_master_text_style_selector(
    const Presentation& document, std::size_t master, std::string_view style, std::size_t level) {
  auto index = check(document, master, style, level);
  KAVLO_TRY(index);
  const auto& styles = (*document.masters[master].model())->text_styles;
  if (!styles) return std::optional<dt::ParagraphProperties>{};
  return style_of(*styles, *index).levels[level];
}

std::expected<void, KavloError> edit_master_text_style(Presentation& document, std::size_t master,
                                                       std::string_view style, std::size_t level,
                                                       dt::ParagraphProperties properties) {
  auto current = check_master_text_style_selector(document, master, style, level);
  KAVLO_TRY(current);
  if (dt::paragraph_properties_equal(current->value_or(dt::ParagraphProperties{}), properties)) return {};
  if (document.masters[master].part_name.empty()) return std::unexpected(selector_error("master owner is absent"));
  // The master is edited in the text a save would write now; every other
  // changed model is written into the package on the way.
  auto view = materialize_document_parts(document, true);
  KAVLO_TRY(view);
  document.package = std::move(*view);
  const std::string part = document.masters[master].part_name;
  auto bytes = part_bytes_or_missing(document.package, part);
  KAVLO_TRY(bytes);
  auto level_xml = level_text(part, properties, level);
  KAVLO_TRY(level_xml);
  auto text = splice_master_text_style_level(part, bytes->view(), style, level, *level_xml);
  KAVLO_TRY(text);
  if (auto installed = install_owner_part_text(document, PartOwner::master(master), std::move(*text)); !installed)
    return std::unexpected(malformed(part, installed.error()));
  return {};
}

}  // namespace kavlo::engine
