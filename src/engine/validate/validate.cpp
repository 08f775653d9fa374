/*
 * Checks a loaded presentation for structural problems and returns them as one flat list of
 * issues, each able to render itself as a line of text. validate() builds an index of the modelled
 * parts and a sorted part list once and hands them to the checks, which append to one list per
 * issue kind. Those lists are joined in kind order at the end, so the result is grouped by kind
 * and not by the check that ran. The relationship check must run before the orphan media check,
 * because it collects the targets the latter tests against. Where a part has a model, checks that
 * read its XML see what the writer would produce now, not the bytes stored in the package.
 */
#include "engine/validate/validate.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <unordered_map>

#include "engine/document/presentation.h"
#include "engine/document/signatures.h"
#include "opc/package_io.h"
#include "base/unicode.h"
#include "dml/names.h"
#include "dml/table/style_reader.h"
#include "dml/theme/error.h"
#include "dml/theme/theme.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "opc/names.h"
#include "pml/names.h"
#include "pml/parts/layout_list.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/parts/slide_part.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/ascii.h"
#include "base/number_text.h"
#include "base/overloaded.h"

namespace kavlo::engine {

namespace {

using xml::NamespaceFrame;

// Compared with part names already lowered by ascii_lower, so this text has to stay in lower case
// with its leading slash.
constexpr std::string_view kMediaFolder = "/ppt/media/";

// ---------------------------------------------------------------------------
// Message text

void append_code_point_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  std::size_t n = 0;
  do {
    digits[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out.append("\\u{");
  while (n > 0) out.push_back(digits[--n]);
  out.push_back('}');
}

// Expects a scalar value; surrogates are not filtered here. U+FFFD takes the three-byte branch and
// gives EF BF BD.
void append_utf8_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The scalar value of the UTF-8 sequence at `pos` and its length; nothing
// for an invalid, overlong, surrogate or truncated sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_scalar(std::string_view text, std::size_t pos) {
  // Needs pos < text.size(). An ASCII lead byte also ends in nullopt, so the caller has to deal
  // with bytes below 0x80 first.
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The lead bytes C0 and C1 are left out because they could only start overlong two-byte forms,
  // and F5 and above because they would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Written as a subtraction from the size so that it cannot overflow; pos is below the size here.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  // The lead and continuation tests alone let some bad sequences through. E0 80 80 decodes to 0,
  // below its minimum of 0x800; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair{value, length};
}

// One line: the variant name, then its fields between " { " and " }".
class MessageLine {
 public:
  // Builds text such as DuplicateShapeId { slide: 0, id: 5 }. Fields appear in the order of the
  // calls, and finish() has to come last.
  explicit MessageLine(std::string_view variant) {
    out_.append(variant);
    out_.append(" { ");
  }
  MessageLine& field(std::string_view name, std::uint64_t value) {
    begin_field(name);
    out_.append(std::to_string(value));
    return *this;
  }
  // Text values go through the quoting function, so quotes, line breaks and malformed bytes in
  // part names or ids cannot break the one-line form.
  MessageLine& field(std::string_view name, std::string_view value) {
    begin_field(name);
    append_quoted_message_text(out_, value);
    return *this;
  }
  // Moves the buffer out, so the object has no usable text afterwards and finish() is called once
  // per line.
  std::string finish() {
    out_.append(" }");
    return std::move(out_);
  }

 private:
  void begin_field(std::string_view name) {
    if (!first_) out_.append(", ");
    first_ = false;
    out_.append(name);
    out_.append(": ");
  }
  std::string out_;
  bool first_ = true;
};

using base::Overloaded;

// ---------------------------------------------------------------------------
// XML helpers

enum class Ns : std::uint8_t { Other, PresentationMl, DrawingMl, MarkupCompatibility };

// A prefix that does not resolve counts as Other, the same as a foreign namespace, so callers
// never match such an element.
Ns element_namespace(const NamespaceFrame& frame, std::string_view qname) {
  const auto uri = xml::resolve_element_namespace(frame, qname);
  if (!uri) return Ns::Other;
  if (*uri == pml::kPresentationMlNamespace) return Ns::PresentationMl;
  if (*uri == dml::kDrawingMlNamespace) return Ns::DrawingMl;
  if (*uri == xml::kMarkupCompatibilityNamespace) return Ns::MarkupCompatibility;
  return Ns::Other;
}

// ---------------------------------------------------------------------------
// Shape tree outline: what the checks read of a slide's shape tree.

enum class ChildKind : std::uint8_t { Shape, Picture, GraphicFrame, Group, Connector, AlternateContent };

// Nodes refer to their children by index into the vector that outline_of returns, so a node has no
// meaning apart from that vector.
struct OutlineNode {
  ChildKind kind = ChildKind::Group;
  std::optional<std::uint32_t> id;
  // A child that should carry an id and has none: the id text as written
  // (empty when there is no id attribute).
  std::optional<std::string> invalid_id;
  bool has_text_body = false;
  // Only meaningful together with has_text_body: zero paragraphs in a shape without a body is not
  // an issue.
  std::size_t paragraphs = 0;
  std::optional<std::uint32_t> placeholder_idx;  // explicit idx of the placeholder
  bool has_fallback = false;                     // alternate content
  bool has_choice_frame = false;                 // alternate content: its id is the frame's
  std::vector<std::size_t> children;             // group children; the fallback's of alternate content
};

// The outline of a typed tree, the root (p:spTree) first: one walk with an
// explicit stack, children in document order.
std::vector<OutlineNode> outline_of(const pml::GroupShape& tree) {
  // Node 0 stands for the tree itself and keeps the default kind Group. Only its id is filled in,
  // so a root without an id never gets an invalid_id.
  std::vector<OutlineNode> nodes(1);
  nodes[0].id = tree.non_visual.id;
  struct Level {
    const std::vector<pml::ShapeTreeChild>* children;
    std::size_t next;
    std::size_t node;
  };
  std::vector<Level> stack{{&tree.children, 0, 0}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.children->size()) {
      stack.pop_back();
      continue;
    }
    // The position moves on before any descent, so when the inner level is popped the walk resumes
    // at the next sibling.
    const pml::ShapeTreeChild& child = (*top.children)[top.next++];
    const std::size_t parent = top.node;
    OutlineNode node;
    // A plain cast between two enums: ChildKind must list its values in the same order as
    // pml::ShapeTreeChildKind. Adding or moving a value in one means doing the same in the other.
    node.kind = static_cast<ChildKind>(child.kind());
    node.id = pml::shape_id(child);
    // Alternate content carries the id of its choice frame, when it has one.
    const bool carries_id = child.kind() != pml::ShapeTreeChildKind::AlternateContent ||
                            child.get<pml::AlternateContent>()->choice_frame.has_value();
    // Three cases are kept apart: a valid id, an id text that gave no number, and no id attribute,
    // which becomes an empty string. Alternate content without a choice frame has no id to miss
    // and gets neither field.
    if (!node.id && carries_id) node.invalid_id = pml::shape_id_text(child).value_or(std::string());
    const pml::NonVisualAppProperties* app = nullptr;
    const std::vector<pml::ShapeTreeChild>* inner = nullptr;
    if (const auto* shape = child.get<pml::ShapeElement>()) {
      app = &shape->non_visual.app_properties;
      if (shape->text_body) {
        node.has_text_body = true;
        node.paragraphs = shape->text_body->get().paragraphs.size();
      }
    } else if (const auto* pic = child.get<pml::Picture>()) {
      app = &pic->non_visual.app_properties;
    } else if (const auto* group = child.get<pml::GroupShape>()) {
      inner = &group->children;
    } else if (const auto* alt = child.get<pml::AlternateContent>()) {
      node.has_fallback = alt->fallback_children.has_value();
      node.has_choice_frame = alt->choice_frame.has_value();
      // Only the fallback's children are descended into. The choice frame adds no node of its own;
      // it is represented by the alternate content node that carries its id.
      if (alt->fallback_children) inner = &*alt->fallback_children;
    }
    if (app && app->placeholder) node.placeholder_idx = app->placeholder->idx;
    // The parent is reached by index after the push, since push_back may move the nodes and would
    // invalidate a reference taken earlier.
    const std::size_t index = nodes.size();
    nodes.push_back(std::move(node));
    nodes[parent].children.push_back(index);
    // This may reallocate the stack and leave `top` dangling, so it has to be the last step of the
    // round.
    if (inner) stack.push_back(Level{inner, 0, index});
  }
  return nodes;
}

// ---------------------------------------------------------------------------
// Relationship references in XML

// Walks `text` with a namespace frame per open element over a root frame.
// Every start or self-closing tag goes to `on_element(tag, frame, depth)`
// (its own frame opened, `depth` the frames open before it, root included),
// which returns false to stop; every end tag goes to `on_end(depth)` before
// its frame closes. False when the XML does not read, an end tag closes
// nothing, the input ends with an element open, or `on_element` said so.
template <class OnElement, class OnEnd>
bool walk_elements(std::string_view text, OnElement&& on_element, OnEnd&& on_end) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return false;
    switch (ev->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        const xml::CursorElement& e = cursor.current();
        // The added one counts the root frame, so the document element is reported with depth 1.
        // Its end tag is reported with depth 2, because its own frame is then open too. An
        // element's end depth is thus its start depth plus one.
        if (!on_element(e.tag, e.scope, e.level + 1)) return false;
        break;
      }
      case xml::EventKind::EndTag:
        // The frames open before this end tag: its element's and those around it.
        on_end(cursor.depth() + 2);
        break;
      case xml::EventKind::Eof:
        // Input that stops inside an open element counts as a failure, even if the events so far
        // read well.
        return cursor.depth() == 0;
      default:
        break;
    }
  }
}

// Hands the decoded value of every attribute of `tag` that `wanted(name)`
// accepts and whose prefix resolves to the relationships namespace to
// `on_value`, in order; false when an attribute does not read.
template <class Wanted, class OnValue>
bool for_each_relationship_attribute(const xml::Event& tag, const NamespaceFrame& frame, Wanted&& wanted,
                                     OnValue&& on_value) {
  auto cursor = tag.attributes(true);
  for (;;) {
    // Two layers of result: an empty outer value is a read error, an empty inner value is the
    // normal end of the attributes.
    auto attribute = cursor.next();
    if (!attribute) return false;
    if (!*attribute) return true;
    if (!wanted((*attribute)->name)) continue;
    const auto uri = xml::resolve_prefix(frame, (*attribute)->name);
    if (!uri || *uri != xml::kRelationshipsNamespace) continue;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                             tag.offset_of((*attribute)->value));
    // One undecodable value fails the whole walk, and the callers then drop the references already
    // gathered instead of judging the part by a partial list.
    if (!value) return false;
    on_value(std::move(*value));
  }
}

// The non-empty values of every attribute in the relationships namespace,
// in document order; nothing when the XML does not read.
std::optional<std::vector<std::string>> collect_relationship_references(std::string_view text) {
  std::vector<std::string> out;
  const bool read = walk_elements(
      text,
      [&](const xml::Event& tag, const NamespaceFrame& frame, std::size_t) {
        return for_each_relationship_attribute(
            tag, frame, [](std::string_view) { return true; },
            [&](std::string value) {
              // An empty value such as r:embed="" names no relationship, so it must not reach the
              // dangling test as an id.
              if (!value.empty()) out.push_back(std::move(value));
            });
      },
      [](std::size_t) {});
  if (!read) return std::nullopt;
  return out;
}

// The r:id values of a p:sld tag, empty ones included.
bool collect_sld_relationship_id(const xml::Event& tag, const NamespaceFrame& frame, std::vector<std::string>& out) {
  // Returning true for other elements only means "carry on"; false is kept for attributes that do
  // not read.
  if (element_namespace(frame, tag.name) != Ns::PresentationMl || xml::local_name_of(tag.name) != "sld") return true;
  return for_each_relationship_attribute(
      tag, frame,
      [](std::string_view name) { return xml::local_name_of(name) == "id" && !xml::prefix_of(name).empty(); },
      [&](std::string value) { out.push_back(std::move(value)); });
}

// The slide references inside p:custShowLst, in document order; nothing when
// the XML does not read or the list is not closed.
std::optional<std::vector<std::string>> custom_show_references(std::string_view text) {
  // Holds the depth at which the list's own end tag will be reported. For a list directly under
  // the document element, the start arrives with depth 2, so this becomes 3. Elements inside it
  // end at 4 or more, and the end tag with depth 3 resets it to 0.
  std::size_t list_depth = 0;  // frames open inside the list; 0 outside it
  std::vector<std::string> out;
  const bool read = walk_elements(
      text,
      [&](const xml::Event& tag, const NamespaceFrame& frame, std::size_t depth) {
        if (list_depth != 0) return collect_sld_relationship_id(tag, frame, out);
        // A self-closing list is not entered: it has no content and no end tag would come to reset
        // list_depth, so later elements would be taken as its members.
        if (tag.kind == xml::EventKind::StartTag && xml::local_name_of(tag.name) == "custShowLst" &&
            element_namespace(frame, tag.name) == Ns::PresentationMl)
          list_depth = depth + 1;
        return true;
      },
      [&](std::size_t depth) {
        if (list_depth == depth) list_depth = 0;
      });
  if (!read) return std::nullopt;
  return out;
}

// The number after "rId" in an unresolved slide reference; 0 when the
// reference has no such form.
std::uint32_t reference_number(std::string_view reference) {
  if (!reference.starts_with("rId")) return 0;
  // "rId12" gives 12. A tail that does not parse as a number gives 0, so 0 in a message means that
  // no number could be read.
  return static_cast<std::uint32_t>(base::parse_unsigned_decimal(reference.substr(3), 32).value_or(0));
}

// ---------------------------------------------------------------------------
// Current XML of parts

// The writer's output for a model, computed once per unchanged model.
template <class T, class Write>
std::optional<base::SharedBytes> written_form(const SharedModel<T>& model, Write&& write) {
  // The stored form is reused by later checks and later validations, so a model is serialized
  // again only when it holds no remembered output. A failed write is not remembered and yields
  // nullopt, which callers treat as a part without XML to examine.
  if (auto cached = model.written()) return *cached;
  auto bytes = write(model.get());
  if (!bytes) return std::nullopt;
  base::SharedBytes shared(std::move(*bytes));
  model.remember_written(shared);
  return shared;
}

// Which modelled part a name is, looked up once per name.
class CurrentPartXml {
 public:
  // Keeps a reference to the document and positions in its vectors, so the document must outlive
  // this object and its slides, masters and layouts must not be added, removed or reordered
  // meanwhile. Slides and notes are indexed unconditionally, but masters and layouts only when
  // changed; unchanged ones fall through to their package bytes.
  explicit CurrentPartXml(const Presentation& document) : document_(document) {
    add(document.main_part_name, Owner::Main, 0);
    for (std::size_t i = 0; i < document.slides.size(); ++i) add(document.slides[i].part_name, Owner::Slide, i);
    for (std::size_t i = 0; i < document.slides.size(); ++i)
      if (document.slides[i].notes) add(document.slides[i].notes->part_name, Owner::Notes, i);
    for (std::size_t i = 0; i < document.masters.size(); ++i)
      if (document.masters[i].changed) add(document.masters[i].part_name, Owner::Master, i);
    for (std::size_t i = 0; i < document.layouts.size(); ++i)
      if (document.layouts[i].changed) add(document.layouts[i].part_name, Owner::Layout, i);
  }

  std::optional<base::SharedBytes> get(std::string_view part_name) const {
    auto it = owners_.find(base::ascii_lower(part_name));
    if (it == owners_.end()) {
      // Reached for parts without an indexed model, including binary ones such as images. The name
      // may also belong to a relationship set whose part is not in the package, which gives
      // nullopt.
      const base::SharedBytes* bytes = document_.package.part_bytes(part_name);
      if (bytes == nullptr) return std::nullopt;
      return *bytes;
    }
    const std::size_t i = it->second.index;
    switch (it->second.owner) {
      case Owner::Main:
        return written_form(document_.presentation, pml::write_presentation_part);
      case Owner::Slide:
        return written_form(document_.slides[i].slide, pml::write_slide_part);
      case Owner::Notes:
        return written_form(document_.slides[i].notes->notes, pml::write_notes_slide_part);
      case Owner::Master: return written_form(document_.masters[i].master, pml::write_slide_master_part);
      case Owner::Layout:
        return written_form(document_.layouts[i].layout, pml::write_slide_layout_part);
    }
    return std::nullopt;
  }

 private:
  enum class Owner : std::uint8_t { Main, Slide, Notes, Master, Layout };
  struct Entry {
    Owner owner;
    // For Notes this is the position of the slide that owns the notes, not a count of notes parts.
    std::size_t index;
  };
  // Names that are equal ignoring ASCII case lower alike; the first owner wins.
  void add(std::string_view name, Owner owner, std::size_t index) {
    owners_.try_emplace(base::ascii_lower(name), Entry{owner, index});
  }

  const Presentation& document_;
  std::unordered_map<std::string, Entry> owners_;
};

// ---------------------------------------------------------------------------
// The checks

using IssueLists = std::array<std::vector<ValidationIssue>, ValidationIssue::kKindCount>;

// Finds the list by building a default Kind inside the variant and asking for its index, so the
// kind of issue and its list cannot drift apart. Kind has to be default constructible and an
// alternative of ValidationIssue::Value.
template <class Kind>
std::vector<ValidationIssue>& list_of(IssueLists& lists) {
  return lists[ValidationIssue::Value(Kind{}).index()];
}

// Duplicate and invalid shape ids, empty text bodies and repeated
// placeholder indices.
void check_shape_trees(const Presentation& document, IssueLists& lists) {
  auto& duplicate_ids = list_of<ValidationIssue::DuplicateShapeId>(lists);
  auto& invalid_ids = list_of<ValidationIssue::InvalidShapeId>(lists);
  auto& empty_bodies = list_of<ValidationIssue::EmptyTextBody>(lists);
  auto& duplicate_idx = list_of<ValidationIssue::DuplicatePlaceholderIdx>(lists);
  for (std::size_t slide = 0; slide < document.slides.size(); ++slide) {
    const std::vector<OutlineNode> nodes = outline_of(document.slides[slide].slide->common_data.shape_tree);
    // Both sets start afresh for each slide, so the same shape id or placeholder index on two
    // slides is no issue.
    std::unordered_set<std::uint32_t> ids;
    std::unordered_set<std::uint32_t> placeholder_indices;
    // The root's id is entered first, so a child that repeats the id of the tree itself is
    // reported as a duplicate.
    if (nodes.front().id) ids.insert(*nodes.front().id);

    // Children are stacked in reverse so that pop_back yields document order. Groups push theirs
    // on top, so they are visited before the group's later siblings.
    std::vector<std::size_t> pending(nodes.front().children.rbegin(), nodes.front().children.rend());
    std::size_t shape = 0;
    auto placeholder_test = [&](const OutlineNode& node) {
      // The index 4294967295 is exempt from the duplicate test, as is a placeholder without an
      // explicit idx.
      if (!node.placeholder_idx || *node.placeholder_idx == 0xFFFFFFFFu) return;
      if (!placeholder_indices.insert(*node.placeholder_idx).second)
        duplicate_idx.push_back(ValidationIssue::DuplicatePlaceholderIdx{slide, *node.placeholder_idx});
    };
    while (!pending.empty()) {
      const OutlineNode& node = nodes[pending.back()];
      pending.pop_back();
      // Numbers shapes in visiting order, counting groups and alternate content but not the root.
      // For a tree of a group holding x and y, followed by z, the group is 0, x is 1, y is 2 and z
      // is 3; an empty body in z is reported as shape 3.
      const std::size_t number = shape++;
      // Reports once per repetition: an id held by three shapes gives two issues.
      if (node.id && !ids.insert(*node.id).second)
        duplicate_ids.push_back(ValidationIssue::DuplicateShapeId{slide, *node.id});
      if (node.invalid_id) invalid_ids.push_back(ValidationIssue::InvalidShapeId{slide, *node.invalid_id});
      switch (node.kind) {
        case ChildKind::Shape:
          if (node.has_text_body && node.paragraphs == 0)
            empty_bodies.push_back(ValidationIssue::EmptyTextBody{slide, number});
          placeholder_test(node);
          break;
        case ChildKind::Picture:
          placeholder_test(node);
          break;
        case ChildKind::Group:
        case ChildKind::AlternateContent:
          pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
          break;
        case ChildKind::GraphicFrame:
        case ChildKind::Connector:
          break;
      }
    }
  }
}

void check_slide_list(const pml::PresentationPart& presentation, IssueLists& lists) {
  auto& out_of_range = list_of<ValidationIssue::SlideIdOutOfRange>(lists);
  auto& duplicates = list_of<ValidationIssue::DuplicateSlideId>(lists);
  std::unordered_set<std::uint32_t> seen;
  const auto& entries = presentation.slides.entries;
  for (std::size_t slide = 0; slide < entries.size(); ++slide) {
    // Entries without an id are passed over, but the reported slide number is still the position
    // in the full list.
    if (!entries[slide].id) continue;
    const std::uint32_t id = *entries[slide].id;
    // Read as a signed 32-bit number, ids from 2147483648 on are negative.
    if (static_cast<std::int32_t>(id) <= 255) out_of_range.push_back(ValidationIssue::SlideIdOutOfRange{slide, id});
    if (!seen.insert(id).second) duplicates.push_back(ValidationIssue::DuplicateSlideId{id});
  }
}

using SortedParts = std::vector<const opc::PartMap::Entry*>;

void check_content_types(const opc::Package& package, const SortedParts& parts, IssueLists& lists) {
  auto& missing = list_of<ValidationIssue::MissingContentTypeOverride>(lists);
  for (const auto* entry : parts) {
    const std::string& name = entry->key;
    if (package.content_types.content_type_of(name)) continue;
    const std::size_t dot = name.rfind('.');
    // Second chance by file extension, lowered before the exact lookup: for a part named
    // /ppt/media/a.PNG the key is "png". A name without a dot has no extension to try and is
    // reported at once.
    if (dot != std::string::npos &&
        package.content_types.defaults.find_exact(base::ascii_lower(std::string_view(name).substr(dot + 1))) != nullptr)
      continue;
    missing.push_back(ValidationIssue::MissingContentTypeOverride{name});
  }
}

// Every source of relationships, checked in byte order of its name; returns
// the reached targets.
std::unordered_set<std::string> check_relationships(const Presentation& document, const CurrentPartXml& current,
                                                    const SortedParts& parts, IssueLists& lists) {
  const opc::Package& package = document.package;
  auto& dangling = list_of<ValidationIssue::DanglingRelationship>(lists);
  auto& unreachable = list_of<ValidationIssue::UnreachableRelationshipTarget>(lists);
  std::unordered_set<std::string> reached;
  // The package's own relationships have no source XML, so nullopt turns off the id comparison.
  // Their targets are still resolved, recorded as reached and looked up.
  check_part_relationships(package.parts, "/", std::nullopt, package.package_relationships.relationships, reached,
                           dangling, unreachable);

  // Joins part names with the names that own relationship sets, since either may lack the other. A
  // part without a set can still name ids in its XML, and a set without a part still has targets
  // to check. Parts A, C and sets A, B merge to A, A, B, C and reduce to A, B, C. Both halves must
  // be sorted for the merge, and the views point into the package's keys.
  std::vector<std::string_view> sources;
  sources.reserve(parts.size() + package.relationship_sets.size());
  for (const auto* entry : parts) sources.push_back(entry->key);
  const std::size_t part_count = sources.size();
  for (const auto* entry : package.relationship_sets.sorted()) sources.push_back(entry->key);
  std::inplace_merge(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(part_count), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());

  for (std::string_view source : sources) {
    const opc::RelationshipSet* set = package.relationship_set(source);
    // One shared empty list, so that the reference below can bind without a copy for sources that
    // have no set. It is never destroyed, which keeps it valid until the process ends.
    static const opc::RelationshipList& none = *new opc::RelationshipList();
    const opc::RelationshipList& relationships = set != nullptr ? set->relationships : none;
    // Held in a local because the check receives only a view of these bytes. For binary parts the
    // XML walk fails, which leaves just the target checks.
    const std::optional<base::SharedBytes> xml = current.get(source);
    check_part_relationships(package.parts, source,
                             xml ? std::optional<std::string_view>(xml->view()) : std::nullopt, relationships,
                             reached, dangling, unreachable);
  }
  return reached;
}

void check_orphan_media(const SortedParts& parts, const std::unordered_set<std::string>& reached, IssueLists& lists) {
  auto& orphans = list_of<ValidationIssue::OrphanMedia>(lists);
  for (const auto* entry : parts) {
    const std::string lowered = base::ascii_lower(entry->key);
    // Reached names were lowered when they were inserted, so the lookup needs the lowered key; the
    // issue keeps the name as stored. A target counts as reached whichever part points to it, even
    // if nothing reaches that part.
    if (lowered.starts_with(kMediaFolder) && !reached.contains(lowered))
      orphans.push_back(ValidationIssue::OrphanMedia{entry->key});
  }
}

void check_custom_shows(const Presentation& document, const CurrentPartXml& current, IssueLists& lists) {
  const std::optional<base::SharedBytes> xml = current.get(document.main_part_name);
  // Without readable XML for the main part there is nothing to compare, so no issue is made here.
  if (!xml) return;
  const auto references = custom_show_references(xml->view());
  if (!references) return;
  // Views into the model's rel_id strings and compared exactly. A custom show may only name
  // relationships that the slide list also uses. Repeated bad references are each reported, with
  // "rId12" shown as slide_id 12.
  std::unordered_set<std::string_view> listed;
  for (const pml::IdListEntry& entry : document.presentation->slides.entries) listed.insert(entry.rel_id);
  auto& out = list_of<ValidationIssue::CustomShowReference>(lists);
  for (const std::string& reference : *references)
    if (!listed.contains(reference)) out.push_back(ValidationIssue::CustomShowReference{reference_number(reference)});
}

bool is_internal(const opc::Relationship& r) { return !opc::is_external_target_mode(r); }

void check_layout_relationships(const Presentation& document, IssueLists& lists) {
  auto& missing = list_of<ValidationIssue::MissingLayoutRel>(lists);
  for (std::size_t slide = 0; slide < document.slides.size(); ++slide) {
    const opc::RelationshipSet* set = document.package.relationship_set(document.slides[slide].part_name);
    std::size_t layouts = 0;
    if (set != nullptr)
      for (const opc::Relationship& r : set->relationships)
        if (r.type == pml::rel::kSlideLayout && is_internal(r)) ++layouts;
    // Exactly one is required, so none and two or more are both reported, as is a slide without a
    // relationship set. Whether the layout's part exists is not tested here but in
    // check_part_relationships.
    if (layouts != 1) missing.push_back(ValidationIssue::MissingLayoutRel{slide});
  }
}

// The signature structure as the inventory sees it: a refusal is listed.
void check_signature_structure(const opc::Package& package, IssueLists& lists) {
  auto inventory = inventory_embedded_content(package);
  if (!inventory)
    list_of<ValidationIssue::SignatureStructure>(lists).push_back(
        ValidationIssue::SignatureStructure{inventory.error().message()});
}

void check_theme_relationships(const Presentation& document, IssueLists& lists) {
  auto& missing = list_of<ValidationIssue::MissingThemeRel>(lists);
  const opc::Package& package = document.package;
  const opc::RelationshipSet* main_set = package.relationship_set(document.main_part_name);
  std::unordered_map<std::string_view, const opc::Relationship*> by_id;
  // try_emplace keeps the first relationship when an id occurs twice.
  if (main_set != nullptr)
    for (const opc::Relationship& r : main_set->relationships) by_id.try_emplace(r.id, &r);

  const auto& entries = document.presentation->slide_masters.entries;
  for (std::size_t master = 0; master < entries.size(); ++master) {
    // Stays false if any link of the chain breaks: the master's entry must match a relationship of
    // the main part, the resolved master part must have a relationship set, and that set must hold
    // an internal theme relationship.
    bool themed = false;
    if (auto it = by_id.find(entries[master].rel_id); it != by_id.end()) {
      const std::string master_part = opc::resolve_relationship_target(document.main_part_name, it->second->target);
      if (const opc::RelationshipSet* set = package.relationship_set(master_part))
        themed = std::any_of(set->relationships.begin(), set->relationships.end(),
                             [](const opc::Relationship& r) { return r.type == pml::rel::kTheme && is_internal(r); });
    }
    if (!themed) missing.push_back(ValidationIssue::MissingThemeRel{master});
  }
}

// Themes and table styles whose readers refuse them, and the targets of
// picture relationships that are empty, in part-name order. (A picture
// whose bytes do not decode is the output's to report: it draws it as its
// rectangle with a diagnostic.)
// A master's layout list entry that the list cannot hold (no id, say): the
// master's layouts are listed without it, and the master is reported here.
void check_master_layout_lists(const Presentation& document, IssueLists& lists) {
  auto& damaged = list_of<ValidationIssue::DamagedPart>(lists);
  for (const MasterEntry& master : document.masters) {
    // A list that cannot be read at all gives one issue for the master; otherwise each entry left
    // out gives its own.
    auto readable = pml::read_readable_layout_id_list(master.master.get());
    if (!readable) {
      damaged.push_back(ValidationIssue::DamagedPart{master.part_name, readable.error().message()});
      continue;
    }
    for (std::string& refusal : readable->left_out)
      damaged.push_back(ValidationIssue::DamagedPart{master.part_name, std::move(refusal)});
  }
}

// Chooses parts by content type for themes and table styles, and by being the target of an
// internal image relationship for pictures. The picture set is gathered over all sources first,
// since a picture's relationship is stored with the part that uses it. Both sides are lowered to
// match names that differ only in ASCII case.
void check_damaged_parts(const opc::Package& package, const SortedParts& parts, IssueLists& lists) {
  std::unordered_set<std::string> pictures;
  for (const auto* entry : package.relationship_sets.sorted())
    for (const opc::Relationship& r : entry->value.relationships)
      if (r.type == opc::kImageRelationshipType && is_internal(r))
        pictures.insert(base::ascii_lower(opc::resolve_relationship_target(entry->key, r.target)));
  auto& damaged = list_of<ValidationIssue::DamagedPart>(lists);
  for (const auto* entry : parts) {
    const std::optional<std::string_view> type = package.content_types.content_type_of(entry->key);
    const bool theme = type && *type == dml::kThemeContentType;
    const bool table_styles = type && *type == dml::kTableStylesContentType;
    const bool picture = pictures.contains(base::ascii_lower(entry->key));
    if (!theme && !table_styles && !picture) continue;
    auto bytes = package.part_bytes(entry->key);
    if (!bytes) continue;
    std::optional<std::string> fault;
    // The first matching role decides: a part typed as a theme is judged by the theme reader even
    // if an image relationship also points to it. For pictures only emptiness is tested.
    if (theme) {
      if (auto read = dml::theme::read_theme_part(*bytes); !read) fault = dml::theme::format_theme_error(read.error());
    } else if (table_styles) {
      if (auto read = dml::table::read_table_style_list(bytes->view()); !read) fault = read.error().message();
    } else if (bytes->empty()) {
      fault = "the picture part is empty";
    }
    if (fault) damaged.push_back(ValidationIssue::DamagedPart{entry->key, std::move(*fault)});
  }
}

// Masters and layouts share one id space: each id of the master list and of
// every master's layout list is held once. A master whose layout list does
// not read is passed over.
void check_master_and_layout_ids(const Presentation& document, IssueLists& lists) {
  auto& duplicates = list_of<ValidationIssue::DuplicateMasterOrLayoutId>(lists);
  // One set for both loops, so a layout id equal to a master id is reported just like two equal
  // layout ids. Ids absent from a master's entry are skipped.
  std::unordered_set<std::uint32_t> seen;
  auto note = [&](std::uint32_t id) {
    if (!seen.insert(id).second) duplicates.push_back(ValidationIssue::DuplicateMasterOrLayoutId{id});
  };
  for (const pml::IdListEntry& e : document.presentation->slide_masters.entries)
    if (e.id) note(*e.id);
  for (const MasterEntry& m : document.masters) {
    auto ids = pml::layout_ids_as_written(*m.master);
    if (!ids) continue;
    for (std::uint32_t id : *ids) note(id);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view ValidationIssue::kind() const { return kValidationIssueKinds[value.index()]; }

// One handler per kind and no catch-all, so a new alternative in the variant does not compile
// until it gets its text here.
std::string ValidationIssue::message() const {
  return std::visit(
      Overloaded{
          [](const DuplicateShapeId& v) {
            return MessageLine("DuplicateShapeId").field("slide", v.slide).field("id", v.id).finish();
          },
          [](const InvalidShapeId& v) {
            return MessageLine("InvalidShapeId").field("slide", v.slide).field("id", v.id).finish();
          },
          [](const SlideIdOutOfRange& v) {
            return MessageLine("SlideIdOutOfRange").field("slide", v.slide).field("id", v.id).finish();
          },
          [](const DuplicateSlideId& v) { return MessageLine("DuplicateSlideId").field("id", v.id).finish(); },
          [](const MissingContentTypeOverride& v) {
            return MessageLine("MissingContentTypeOverride").field("part", v.part).finish();
          },
          [](const DanglingRelationship& v) {
            return MessageLine("DanglingRelationship")
                .field("part", v.part)
                .field("r_id", v.r_id)
                .field("target", v.target)
                .finish();
          },
          [](const UnreachableRelationshipTarget& v) {
            return MessageLine("UnreachableRelationshipTarget")
                .field("part", v.part)
                .field("target", v.target)
                .finish();
          },
          [](const EmptyTextBody& v) {
            return MessageLine("EmptyTextBody").field("slide", v.slide).field("shape", v.shape).finish();
          },
          [](const DuplicatePlaceholderIdx& v) {
            return MessageLine("DuplicatePlaceholderIdx").field("slide", v.slide).field("idx", v.idx).finish();
          },
          [](const OrphanMedia& v) { return MessageLine("OrphanMedia").field("part", v.part).finish(); },
          [](const CustomShowReference& v) {
            return MessageLine("CustomShowReference").field("slide_id", v.slide_id).finish();
          },
          [](const MissingLayoutRel& v) { return MessageLine("MissingLayoutRel").field("slide", v.slide).finish(); },
          [](const MissingThemeRel& v) { return MessageLine("MissingThemeRel").field("master", v.master).finish(); },
          [](const SignatureStructure& v) {
            return MessageLine("SignatureStructure").field("message", v.message).finish();
          },
          [](const DamagedPart& v) {
            return MessageLine("DamagedPart").field("part", v.part).field("message", v.message).finish();
          },
          [](const DuplicateMasterOrLayoutId& v) {
            return MessageLine("DuplicateMasterOrLayoutId").field("id", v.id).finish();
          },
      },
      value);
}

// Differs from message() for four kinds: slide ids are labelled slide_id, a dangling relationship
// drops its target, and an unreachable one adds r_id and shows the target as written, not as
// resolved. The generic handler passes the rest to message(), so a new kind compiles without an
// entry here. The specific handlers win because overload resolution prefers a non-template.
std::string ValidationIssue::finding_message() const {
  return std::visit(
      Overloaded{
          [](const SlideIdOutOfRange& v) {
            return MessageLine("SlideIdOutOfRange").field("slide", v.slide).field("slide_id", v.id).finish();
          },
          [](const DuplicateSlideId& v) { return MessageLine("DuplicateSlideId").field("slide_id", v.id).finish(); },
          [](const DanglingRelationship& v) {
            return MessageLine("DanglingRelationship").field("part", v.part).field("r_id", v.r_id).finish();
          },
          [](const UnreachableRelationshipTarget& v) {
            return MessageLine("UnreachableRelationshipTarget")
                .field("part", v.part)
                .field("r_id", v.r_id)
                .field("target", v.written_target)
                .finish();
          },
          [this](const auto&) { return message(); },
      },
      value);
}

// Escapes by whole code points: ASCII is handled byte by byte, longer sequences are decoded first.
// The text a"b is written as "a\"b", quotes included. Malformed input is replaced, never copied
// through, and the result is appended to whatever `out` already holds.
void append_quoted_message_text(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      switch (byte) {
        case '\t': out.append("\\t"); break;
        case '\r': out.append("\\r"); break;
        case '\n': out.append("\\n"); break;
        case '\0': out.append("\\0"); break;
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        default:
          if (base::escaped_in_messages(byte)) append_code_point_escape(out, byte);
          else out.push_back(static_cast<char>(byte));
      }
      ++pos;
      continue;
    }
    const auto scalar = decode_scalar(text, pos);
    if (!scalar) {
      // Replaces one byte and retries at the next, so a valid character after a bad byte is kept.
      // The cut-off sequence E2 82 gives two replacement characters, one for the lead and one for
      // the stray continuation byte.
      append_utf8_code_point(out, 0xFFFD);
      ++pos;
      continue;
    }
    if (base::escaped_in_messages(scalar->first)) append_code_point_escape(out, scalar->first);
    else out.append(text.substr(pos, scalar->second));
    pos += scalar->second;
  }
  out.push_back('"');
}

std::optional<base::SharedBytes> current_part_xml(const Presentation& document, std::string_view part_name) {
  // Builds the whole name index for a single lookup. Code that needs many parts should keep one
  // CurrentPartXml, as validate() does.
  return CurrentPartXml(document).get(part_name);
}

void check_part_relationships(const opc::PartMap& parts, std::string_view source, std::optional<std::string_view> xml,
                              const opc::RelationshipList& relationships,
                              std::unordered_set<std::string>& reached_targets,
                              std::vector<ValidationIssue>& dangling, std::vector<ValidationIssue>& unreachable) {
  // nullopt means the references are unknown, because there is no XML or it does not read; an
  // empty vector means the XML was read and has none. Only the latter allows a relationship to be
  // called unused.
  std::optional<std::vector<std::string>> references;
  bool names_namespace = false;
  if (xml) {
    references = collect_relationship_references(*xml);
    if (references) {
      const std::string_view needle = xml::kRelationshipsNamespace;
      // Looks for the namespace text anywhere in the bytes. XML that never mentions it is not held
      // to using its relationships, so the unused test below is skipped for it.
      names_namespace = std::search(xml->begin(), xml->end(),
                                    std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) != xml->end();
    }
  }

  std::unordered_set<std::string_view> used;
  if (references) {
    std::unordered_set<std::string_view> ids;
    for (const opc::Relationship& r : relationships) ids.insert(r.id);
    // Limits the report to one issue per missing id and source: rId9 named by three attributes
    // with no such relationship gives one issue. There is no target to show, so the id fills both
    // fields.
    std::unordered_set<std::string_view> reported;
    for (const std::string& reference : *references) {
      used.insert(reference);
      if (!ids.contains(reference) && reported.insert(reference).second)
        dangling.push_back(ValidationIssue::DanglingRelationship{std::string(source), reference, reference});
    }
  }

  for (const opc::Relationship& r : relationships) {
    // The opposite direction: a relationship of a type that XML is expected to name, but whose id
    // no attribute holds. It is reported under the same kind, this time with its real target.
    // External relationships are included, since this comes before the internal test.
    if (references && names_namespace && opc::is_xml_referenced_relationship_type(r.type) && !used.contains(r.id))
      dangling.push_back(ValidationIssue::DanglingRelationship{std::string(source), r.id, r.target});
    if (!is_internal(r)) continue;
    std::string resolved = opc::resolve_relationship_target(source, r.target);
    // Recorded before the lookup, so reached_targets can hold names of parts that do not exist. It
    // must also precede the move of `resolved` below.
    reached_targets.insert(base::ascii_lower(resolved));
    if (parts.find(resolved) == nullptr)
      unreachable.push_back(
          ValidationIssue::UnreachableRelationshipTarget{std::string(source), std::move(resolved), r.id, r.target});
  }
}

std::expected<void, KavloError> check_unread_parts(const Presentation& document) {
  // Looks only at parts whose payload is still deferred and stops at the first failure in sorted
  // order. validate() does not call this, so it is a separate step for callers.
  for (const opc::PartMap::Entry* part : document.package.parts.sorted())
    if (part->value.is_deferred())
      if (auto checked = opc::check_payload(part->value); !checked) return std::unexpected(KavloError(checked.error()));
  return {};
}

std::vector<ValidationIssue> validate(const Presentation& document) {
  IssueLists lists;
  // Shared by the relationship and custom show checks, so the main part's model is looked up in
  // one index and its written form can be reused.
  const CurrentPartXml current(document);
  const SortedParts parts = document.package.parts.sorted();

  check_shape_trees(document, lists);
  check_slide_list(document.presentation.get(), lists);
  check_content_types(document.package, parts, lists);
  // Has to come before check_orphan_media, which needs the complete set of reached targets.
  const std::unordered_set<std::string> reached = check_relationships(document, current, parts, lists);
  check_orphan_media(parts, reached, lists);
  check_custom_shows(document, current, lists);
  check_layout_relationships(document, lists);
  check_theme_relationships(document, lists);
  check_signature_structure(document.package, lists);
  // This check and the next both fill the DamagedPart list, so their order decides the order of
  // those issues in the result.
  check_damaged_parts(document.package, parts, lists);
  check_master_layout_lists(document, lists);
  check_master_and_layout_ids(document, lists);

  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  std::vector<ValidationIssue> out;
  out.reserve(total);
  // The array is indexed by the variant's alternatives, so issues come out in that order, and
  // within a kind in the order they were found. Reordering the alternatives reorders the result.
  for (auto& list : lists) std::move(list.begin(), list.end(), std::back_inserter(out));
  return out;
}

}  // namespace kavlo::engine
