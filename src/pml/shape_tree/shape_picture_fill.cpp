/*
 * Turns a picture placeholder shape into a picture by rewriting XML text. fill_picture_placeholder
 * checks the shape, writes it out, splits the text with root_children and rebuilds it child by
 * child, with the convert functions renaming or replacing what differs between the two elements.
 * The new text is then parsed into the Picture that is returned. Pieces are held as views into the
 * written string, so that string must stay unchanged until the result is built. Content a picture
 * has no place for causes a refusal and is not silently dropped.
 */
#include "pml/shape_tree/shape_picture_fill.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "dml/names.h"
#include "pml/names.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// The lock attributes that may stay on the element when a:spLocks becomes a:picLocks.
// check_owned_attributes refuses other unprefixed ones.
constexpr std::array<std::string_view, 6> kPictureLocks = {"noGrp",          "noRot",  "noSelect",
                                                           "noChangeAspect", "noMove", "noResize"};

PartXmlError refuse(std::string text) { return PartXmlError::invalid_value(std::move(text)); }

// One element of a written text: its tag, its scope and its whole text.
struct Located {
  xml::Event tag;
  xml::NamespaceFrame scope;
  std::string_view text;
};

// The child elements of the root of `text`, with everything between them.
struct RootChildren {
  xml::Event root;
  xml::NamespaceFrame scope;
  std::vector<Located> children;
  std::vector<std::string_view> gaps;  // gaps[i] stands before children[i]; one more at the end
};

// Splits the text so that gaps and children, joined in turn, give back the root's whole content.
// There is always one gap more than there are children, possibly empty, so callers may use
// gaps.back() even for a root without children. The views point into text and must not outlive it.
XmlResult<RootChildren> root_children(std::string_view text, const xml::NamespaceFrame& outside) {
  xml::Reader reader(text);
  auto root = find_first_element(reader, false, "shape element");
  KAVLO_TRY(root);
  auto scope = xml::open_element_scope(outside, *root);
  KAVLO_TRY(scope);
  RootChildren out{*root, *scope, {}, {}};
  const std::size_t depth = reader.depth();
  xml::ElementCursor cursor(reader, *scope);
  std::size_t gap_start = root->end;
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    if (*child == nullptr) {
      // The last gap ends where the root's end tag starts, or at the reader's position if the
      // input ran out first.
      const std::size_t end = cursor.at_end() ? reader.position() : cursor.closing().start;
      out.gaps.push_back(text.substr(gap_start, end - gap_start));
      return out;
    }
    // The tag and scope are copied out before capture, because capture moves the cursor past the
    // element they describe.
    const xml::Event tag = (*child)->tag;
    xml::NamespaceFrame child_scope = (*child)->scope;
    auto whole = cursor.capture();
    KAVLO_TRY(whole);
    out.gaps.push_back(text.substr(gap_start, tag.start - gap_start));
    out.children.push_back(Located{tag, std::move(child_scope), *whole});
    gap_start = tag.start + whole->size();
  }
}

bool is(const Located& e, std::string_view uri, std::string_view local) {
  const auto ns = xml::resolve_element_namespace(e.scope, e.tag.name);
  return ns && *ns == uri && xml::local_name_of(e.tag.name) == local;
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

// Whether a written text body is exactly an empty one: bodyPr, an optional
// lstStyle and one p, all DrawingML, without attributes (but namespace
// declarations), grandchildren or anything but white space between them.
bool is_empty_text_body(std::string_view text, const xml::NamespaceFrame& outside) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, outside);
  constexpr std::string_view kExpected[] = {"bodyPr", "lstStyle", "p"};
  auto only_declarations = [](const xml::Event& tag) {
    auto attributes = xml::collect_attributes(tag);
    if (!attributes) return false;
    return std::all_of(attributes->begin(), attributes->end(),
                       [](const auto& a) { return xml::is_namespace_declaration(a.first); });
  };
  // White space and end tags only, between the elements.
  bool other = false;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind == xml::EventKind::EndTag) return;
    if (ev.kind != xml::EventKind::Text || !blank(ev.raw)) other = true;
  };
  auto root = cursor.next_element(on_other);
  if (!root || *root == nullptr || other) return false;
  const xml::CursorElement& body = **root;
  if (!only_declarations(body.tag) || !body.namespace_uri || body.local != "txBody" ||
      (*body.namespace_uri != dml::kDrawingMlNamespace && *body.namespace_uri != kPresentationMlNamespace) ||
      body.is_empty())
    return false;
  const std::size_t depth = cursor.depth();
  // Index of the element expected next. For bodyPr then p it goes 0, 1, is raised to 2 by the p,
  // and ends at 3. Only 3 is accepted at the end, so a body without a p fails, and a second p
  // fails because the index has run past the list.
  std::size_t next = 0;
  for (;;) {
    auto child = cursor.next_child(depth, on_other);
    if (!child || other || cursor.at_end()) return false;
    if (*child == nullptr) break;
    const xml::CursorElement& e = **child;
    if (!only_declarations(e.tag) || !e.in(dml::kDrawingMlNamespace)) return false;
    if (next == 1 && e.local == "p") next = 2;  // lstStyle is optional
    if (next >= std::size(kExpected) || e.local != kExpected[next]) return false;
    ++next;
    if (e.is_empty()) continue;
    // No grandchildren.
    auto grandchild = cursor.next_child(depth + 1, on_other);
    // Asking for a child one level deeper must give none. The call also consumes the element's end
    // tag, so the next round starts at its sibling.
    if (!grandchild || *grandchild != nullptr || other || cursor.at_end()) return false;
  }
  // Nothing after the body but white space.
  auto after = cursor.next_element(on_other);
  return after && *after == nullptr && !other && next == 3;
}

// The qualified name `qname` renamed to `local`, keeping its prefix.
std::string renamed(std::string_view qname, std::string_view local) {
  // For example, p:nvSpPr renamed to nvPicPr gives p:nvPicPr, and an unprefixed nvSpPr gives
  // nvPicPr. Keeping the prefix keeps the element in its namespace without touching declarations.
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? std::string(local) : std::string(qname.substr(0, colon + 1)) + std::string(local);
}

struct Rename {
  std::size_t start;  // of the tag name in the text
  std::size_t length;
  std::string name;
};

// Refuses an unprefixed attribute that the renamed element is not known here to accept, such as
// txBox on p:cNvSpPr. Prefixed attributes and namespace declarations pass. Nothing is removed: the
// accepted attributes remain in the text, as only tag names are rewritten.
XmlResult<void> check_owned_attributes(const xml::Event& tag, bool locks) {
  auto cursor = tag.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(PartXmlError::from_attr(std::move(attribute.error())));
    if (!*attribute) return {};
    const std::string_view name = (*attribute)->name;
    if (name.find(':') != std::string_view::npos || name == "xmlns") continue;
    if (locks && std::find(kPictureLocks.begin(), kPictureLocks.end(), name) != kPictureLocks.end()) continue;
    return std::unexpected(refuse("picture placeholder has an unrepresentable owned attribute " + std::string(name)));
  }
}

// p:cNvSpPr as p:cNvPicPr, its a:spLocks as a:picLocks.
XmlResult<std::string> convert_shape_locks(std::string_view text, const xml::NamespaceFrame& outside) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, outside);
  // An end tag does not show which start tag it closes, so the stack pairs them. Elements that
  // keep their name push an empty string, which keeps the stack in step with the nesting.
  std::vector<std::string> open_new_names;  // per open element: the new name, or empty
  std::vector<Rename> renames;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::EndTag || open_new_names.empty()) return;
    if (!open_new_names.back().empty())
      renames.push_back(Rename{ev.offset_of(ev.name), ev.name.size(), open_new_names.back()});
    open_new_names.pop_back();
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    KAVLO_TRY(element);
    if (*element == nullptr) break;
    const xml::CursorElement& e = **element;
    std::string new_name;
    // The level tests limit the renaming to the root and its direct children; an a:spLocks deeper
    // inside, for instance within an extension, keeps its name.
    if (e.level == 0 && e.is(kPresentationMlNamespace, "cNvSpPr")) {
      new_name = renamed(e.tag.name, "cNvPicPr");
    } else if (e.level == 1 && e.is(dml::kDrawingMlNamespace, "spLocks")) {
      new_name = renamed(e.tag.name, "picLocks");
    }
    if (!new_name.empty()) {
      if (auto ok = check_owned_attributes(e.tag, e.local == "spLocks"); !ok) return std::unexpected(ok.error());
      renames.push_back(Rename{e.tag.offset_of(e.tag.name), e.tag.name.size(), new_name});
    }
    // An empty tag has no end tag to pop the entry again, so it must not be pushed.
    if (!e.is_empty()) open_new_names.push_back(std::move(new_name));
  }
  std::string out(text);
  // The offsets refer to the original text, so the replacements run from last to first. With
  // p:cNvSpPr at offsets 1 and 13, replacing the first would lengthen the text by one and move the
  // second to 14.
  for (auto it = renames.rbegin(); it != renames.rend(); ++it) out.replace(it->start, it->length, it->name);
  return out;
}

// p:nvSpPr as p:nvPicPr with its p:cNvSpPr converted.
XmlResult<std::string> convert_non_visual(const Located& nv, const xml::NamespaceFrame& outside) {
  auto inner = root_children(nv.text, outside);
  KAVLO_TRY(inner);
  const std::string new_name = renamed(nv.tag.name, "nvPicPr");
  std::string out = "<" + new_name;
  out.append(nv.tag.attribute_area());
  out.push_back('>');
  for (std::size_t i = 0; i < inner->children.size(); ++i) {
    out.append(inner->gaps[i]);
    const Located& child = inner->children[i];
    if (is(child, kPresentationMlNamespace, "cNvSpPr")) {
      auto converted = convert_shape_locks(child.text, inner->scope);
      KAVLO_TRY(converted);
      out += *converted;
    } else {
      out.append(child.text);
    }
  }
  out.append(inner->gaps.back());
  out += "</" + new_name + ">";
  return out;
}

// p:spPr with `xfrm` in place of its transform (or first), and the preset
// rect after it when the properties hold no geometry.
XmlResult<std::string> convert_shape_properties(const Located& properties, const xml::NamespaceFrame& outside,
                                                std::string_view xfrm) {
  std::string out = "<";
  out.append(properties.tag.name);
  out.append(properties.tag.attribute_area());
  out.push_back('>');
  std::vector<Located> children;
  std::vector<std::string_view> gaps;
  if (properties.tag.kind == xml::EventKind::StartTag) {
    auto inner = root_children(properties.text, outside);
    KAVLO_TRY(inner);
    children = std::move(inner->children);
    gaps = std::move(inner->gaps);
  } else {
    // An empty p:spPr has no content to split. One empty gap keeps the later gaps.back() valid,
    // and the result is written with a start and an end tag around the transform and the rect.
    gaps.push_back({});
  }
  const bool has_geometry = std::any_of(children.begin(), children.end(), [](const Located& c) {
    return is(c, dml::kDrawingMlNamespace, "prstGeom") || is(c, dml::kDrawingMlNamespace, "custGeom");
  });
  // Joined directly after the transform wherever that is placed, because the schema wants geometry
  // second. A transform and a solid fill become the new transform, the rect and the fill. If
  // geometry exists this string is empty and the shape's own geometry is copied in its turn.
  const std::string geometry = has_geometry ? std::string() : "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
  bool placed = false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    out.append(gaps[i]);
    if (!placed && is(children[i], dml::kDrawingMlNamespace, "xfrm")) {
      out.append(xfrm);
      out += geometry;
      placed = true;
      continue;
    }
    // The first child is not a transform, so the new one goes in front of it and the child is
    // copied afterwards.
    if (!placed) {
      out.append(xfrm);
      out += geometry;
      placed = true;
    }
    out.append(children[i].text);
  }
  if (!placed) {
    out.append(xfrm);
    out += geometry;
  }
  out.append(gaps.back());
  out += "</";
  out.append(properties.tag.name);
  out += ">";
  return out;
}

XmlResult<void> check_placeholder(const ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  if (!ph || placeholder_type_of(*ph) != PlaceholderTypeValue(PlaceholderType::Picture))
    return std::unexpected(refuse("fill picture requires a picture placeholder"));
  // The picture is given an attribute written literally as r:embed, so a root that binds r to
  // another namespace would turn it into something other than a relationship reference.
  for (const RetainedAttribute& a : shape.root_attributes)
    if (a.name == "xmlns:r" && a.value != xml::kRelationshipsNamespace)
      return std::unexpected(refuse("fill picture cannot preserve a foreign root relationship binding"));
  if (!parse_shape_id(shape.non_visual.c_nv_pr_source.view()))
    return std::unexpected(refuse("placeholder has no shape id"));
  return {};
}

}  // namespace

XmlResult<Picture> fill_picture_placeholder(const ShapeElement& shape, std::string_view relationship_id,
                                            const dml::Transform2D& transform) {
  KAVLO_TRY(check_placeholder(shape));
  // The id is checked before any text is built, as it comes from the caller and goes into an
  // attribute value.
  KAVLO_TRY(xml::check_xml_chars("relationship id", relationship_id));
  auto xfrm = dml::transform_to_xml(transform);
  if (!xfrm) return std::unexpected(refuse(dml::format_transform_error(xfrm.error())));
  std::string written;
  KAVLO_TRY(write_shape(written, shape, true));
  // The outer scope is empty, so prefixes in the written text resolve only through declarations
  // within that text.
  auto sp = root_children(written, xml::NamespaceFrame{});
  KAVLO_TRY(sp);

  std::string out = "<p:pic";
  out.append(sp->root.attribute_area());
  // resolve_prefix takes a qualified name, so the x is a dummy local part and only mc matters. The
  // declaration is added only when missing, since a repeated attribute would make the root
  // malformed.
  if (!xml::resolve_prefix(sp->scope, "mc:x")) xml::append_attribute(out, "xmlns:mc", xml::kMarkupCompatibilityNamespace);
  out.push_back('>');
  for (std::size_t i = 0; i < sp->children.size(); ++i) {
    out.append(sp->gaps[i]);
    const Located& child = sp->children[i];
    if (is(child, kPresentationMlNamespace, "nvSpPr")) {
      auto nv = convert_non_visual(child, sp->scope);
      KAVLO_TRY(nv);
      out += *nv;
    } else if (is(child, kPresentationMlNamespace, "spPr")) {
      // The fill is written just before the properties because the schema orders a picture as
      // p:nvPicPr, p:blipFill, p:spPr. The stretch with an empty a:fillRect makes the image cover
      // the whole shape.
      out += "<p:blipFill><a:blip";
      xml::append_attribute(out, "r:embed", relationship_id);
      out += "/><a:stretch><a:fillRect/></a:stretch></p:blipFill>";
      auto properties = convert_shape_properties(child, sp->scope, *xfrm);
      KAVLO_TRY(properties);
      out += *properties;
    } else if (is(child, kPresentationMlNamespace, "txBody")) {
      // A picture has no text body, so an empty one is left out of the result and one with any
      // content stops the conversion.
      if (!is_empty_text_body(child.text, sp->scope))
        return std::unexpected(refuse("picture placeholder text body contains source that a picture cannot retain"));
    } else {
      out.append(child.text);
    }
  }
  out.append(sp->gaps.back());
  out += "</p:pic>";
  // Reading the text back builds the Picture by the same path as a parsed one, and a text that the
  // reader rejects is returned as an error.
  return read_picture_element(out, {});
}

}  // namespace kavlo::pml
