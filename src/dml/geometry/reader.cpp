// Root readers, guide lists and the text rectangle.
#include "dml/geometry/reader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/number_text.h"
#include "dml/geometry/number.h"
#include "dml/geometry/read_support.h"
#include "base/utf8.h"

namespace kavlo::dml::geometry {

// Defined in reader_paths.cpp. The declaration stands outside the unnamed namespace so that it has
// external linkage and binds to that definition; a change of signature has to be made in both
// files.
GeometryResult<PathList> read_path_list_from(xml::Reader& reader, const xml::Event& tag);

namespace {

using detail::for_each_child;
using detail::retained_text;
using detail::scan_tag;
using Err = DrawingGeometryError;

// These five characters separate tokens. Any other one, such as a vertical tab or a non-ASCII
// blank, stays part of a token.
bool is_formula_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The tokens of a formula one by one, split at white space: no list of
// them is made, as a guide keeps only its parsed operands.
class FormulaTokens {
 public:
  // Keeps a view and copies nothing, so the text passed in must outlive this object and every
  // token it gives out.
  explicit FormulaTokens(std::string_view fmla) : fmla_(fmla) {}
  // The next token, or nothing at the end.
  std::optional<std::string_view> next() {
    while (at_ < fmla_.size() && is_formula_space(fmla_[at_])) ++at_;
    // Blanks are skipped before this test, so leading, trailing and repeated ones yield no token,
    // and a token is never empty. For " val  w " the calls give "val", then "w", then nothing.
    if (at_ == fmla_.size()) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < fmla_.size() && !is_formula_space(fmla_[at_])) ++at_;
    return fmla_.substr(start, at_ - start);
  }

 private:
  std::string_view fmla_;
  std::size_t at_ = 0;
};

GeometryResult<GuideList> read_guide_list_from(xml::Reader& reader, const xml::Event& tag) {
  // The name goes along only to word the error for a missing end tag; for_each_child uses it for
  // nothing else.
  std::string_view name = xml::local_name_of(tag.name);
  auto attrs = scan_tag(tag, {});
  if (!attrs) return std::unexpected(attrs.error());
  GuideList list;
  list.attrs = std::move(attrs->extra);
  // An empty-element tag has no end tag of its own. Reading on for children here would take in the
  // siblings that follow it.
  if (tag.kind == xml::EventKind::EmptyTag) return list;
  auto body = read_guide_list(reader, name);
  if (!body) return std::unexpected(body.error());
  // read_guide_list does not see the start tag and returns a list without attributes, so those
  // scanned above are put in afterwards.
  body->attrs = std::move(list.attrs);
  return body;
}

GeometryResult<TextRect> read_text_rect_from(xml::Reader& reader, const xml::Event& tag) {
  auto attrs = scan_tag(tag, {"l", "t", "r", "b"});
  if (!attrs) return std::unexpected(attrs.error());
  TextRect rect;
  // Index i picks an attribute name, its value in the scan and its edge at once, so the scan list,
  // this array and `edges` must keep the same order.
  static constexpr std::string_view kNames[] = {"l", "t", "r", "b"};
  GuideOperand* edges[] = {&rect.l, &rect.t, &rect.r, &rect.b};
  for (std::size_t i = 0; i < 4; ++i) {
    auto text = detail::required(tag, *attrs, i, kNames[i]);
    if (!text) return std::unexpected(text.error());
    auto operand = parse_guide_operand(*text);
    if (!operand) return std::unexpected(operand.error());
    *edges[i] = std::move(*operand);
  }
  rect.attrs = std::move(attrs->extra);
  if (tag.kind == xml::EventKind::StartTag) {
    auto children = detail::read_retained_children(reader, "rect");
    if (!children) return std::unexpected(children.error());
    rect.children = std::move(*children);
  }
  return rect;
}

// The first start or empty-element tag of the input, or UnexpectedElement "EOF".
GeometryResult<xml::Event> first_element(xml::Reader& reader) {
  auto first = first_element_of(reader);
  if (!first) return std::unexpected(detail::xml_failure(first.error()));
  // The outer result fails on an XML error; an empty inner value means that the text ended without
  // any element tag.
  if (!*first) return std::unexpected(Err::unexpected_element(Err::Context::Geometry, "EOF"));
  return std::move(**first);
}

xml::ReaderOptions root_options() {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;  // stray end tags before the root are passed over
  return options;
}

// Reads the content of a custGeom whose start tag has been taken. `slot` tells how far the typed
// children have come: 0 before any of them, 1 after avLst, 2 after gdLst, 5 after rect, 6 after
// pathLst. An untyped child is stored with the slot valid at that moment, and write_custom_body
// puts it back at that place.
GeometryResult<void> read_custom_children(xml::Reader& reader, CustomGeometry& geometry) {
  std::size_t slot = 0;
  // The path list is a plain member and not an optional, so a flag has to tell whether one was
  // read.
  bool have_paths = false;
  auto done = for_each_child(reader, "custGeom", [&](const xml::Event& child) -> GeometryResult<void> {
    std::string_view local = xml::local_name_of(child.name);
    // A second avLst fails this test, matches no other typed branch and ends up in the last one,
    // kept as source text.
    if (local == "avLst" && !geometry.avLst) {
      auto list = read_guide_list_from(reader, child);
      if (!list) return std::unexpected(list.error());
      geometry.avLst = std::move(*list);
      // The maximum keeps the slot from falling when children come out of order. With gdLst before
      // avLst it goes from 0 to 2 and stays 2, so a fragment found after both is also written
      // after both.
      slot = std::max<std::size_t>(slot, 1);
    } else if (local == "gdLst" && !geometry.gdLst) {
      auto list = read_guide_list_from(reader, child);
      if (!list) return std::unexpected(list.error());
      geometry.gdLst = std::move(*list);
      slot = std::max<std::size_t>(slot, 2);
    } else if (local == "rect" && !geometry.rect) {
      auto rect = read_text_rect_from(reader, child);
      if (!rect) return std::unexpected(rect.error());
      geometry.rect = std::move(*rect);
      slot = std::max<std::size_t>(slot, 5);
    } else if (local == "pathLst" && !have_paths) {
      auto paths = read_path_list_from(reader, child);
      if (!paths) return std::unexpected(paths.error());
      geometry.path_list = std::move(*paths);
      have_paths = true;
      // No maximum is needed, as 6 is the highest slot.
      slot = 6;
    } else {
      auto text = retained_text(reader, child);
      if (!text) return std::unexpected(text.error());
      geometry.retained.push_back({std::move(*text), slot});
    }
    return {};
  });
  if (!done) return done;
  // Can only be decided once the end tag is reached, because the pathLst may stand anywhere among
  // the children.
  if (!have_paths) return std::unexpected(Err::make(Err::Kind::MissingPathList));
  return {};
}

}  // namespace

// A number is tried first, so a guide whose name reads as a number cannot be referred to. Whether
// a guide of the given name exists is not checked here.
GeometryResult<GuideOperand> parse_guide_operand(std::string_view text) {
  if (text.empty()) return std::unexpected(Err::make(Err::Kind::EmptyGuideOperand));
  auto number = base::parse_xsd_double(text);
  if (!number) return GuideOperand::reference(std::string(text));
  // A text that parses to infinity or NaN is an error and does not fall back to being a guide
  // name.
  if (!std::isfinite(*number)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, std::string(text)));
  return GuideOperand::literal(*number);
}

GeometryResult<Guide> read_guide(const xml::Event& tag) {
  auto attrs = scan_tag(tag, {"name", "fmla"});
  if (!attrs) return std::unexpected(attrs.error());
  auto name = detail::required(tag, *attrs, 0, "name");
  if (!name) return std::unexpected(name.error());
  auto fmla = detail::required(tag, *attrs, 1, "fmla");
  if (!fmla) return std::unexpected(fmla.error());
  // The tokens, `first` included, are views into this string, so it must stay in place until the
  // errors below have taken their copies.
  FormulaTokens tokens(*fmla);
  const auto first = tokens.next();
  if (!first) return std::unexpected(Err::make(Err::Kind::EmptyGuideFormula));
  auto operation = guide_operation_from_token(*first);
  if (!operation) return std::unexpected(Err::make(Err::Kind::UnknownGuideOperation, std::string(*first)));
  const std::size_t arity = guide_operation_arity(*operation);
  Guide guide;
  guide.name = std::move(*name);
  guide.operation = *operation;
  guide.operands.reserve(arity);
  // Reads on past the arity, so that the error can state the real count: if the arity is 1, "val 1
  // 2" fails with 1 expected and 2 found. A bad operand is reported before a wrong count.
  while (const auto token = tokens.next()) {
    auto operand = parse_guide_operand(*token);
    if (!operand) return std::unexpected(operand.error());
    guide.operands.push_back(std::move(*operand));
  }
  if (guide.operands.size() != arity) {
    return std::unexpected(Err::guide_arity(std::string(*first), arity, guide.operands.size()));
  }
  guide.attrs = std::move(attrs->extra);
  return guide;
}

GeometryResult<GuideList> read_guide_list(xml::Reader& reader, std::string_view list_name) {
  GuideList list;
  auto done = for_each_child(reader, list_name, [&](const xml::Event& child) -> GeometryResult<void> {
    if (xml::local_name_of(child.name) == "gd") {
      // Tested before the guide is read: a list may hold exactly kMaxGuidesPerList guides, and the
      // next gd fails. Retained elements do not count.
      if (list.guides.size() >= kMaxGuidesPerList) return std::unexpected(Err::limit("guide count", kMaxGuidesPerList));
      auto guide = read_guide(child);
      if (!guide) return std::unexpected(guide.error());
      Fragments children;
      if (child.kind == xml::EventKind::StartTag) {
        auto read = detail::read_retained_children(reader, "gd");
        if (!read) return std::unexpected(read.error());
        children = std::move(*read);
      }
      list.guides.push_back(std::move(*guide));
      // Pushed even when empty, because guide_children[i] belongs to guides[i] and
      // write_guide_list refuses lists of different length.
      list.guide_children.push_back(std::move(children));
      return {};
    }
    auto text = retained_text(reader, child);
    if (!text) return std::unexpected(text.error());
    // The slot is the number of guides read so far. A fragment between the second and third guide
    // gets 2 and is written just before guides[2].
    list.retained.push_back({std::move(*text), list.guides.size()});
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return list;
}

GeometryResult<CustomGeometry> read_custom_geometry(std::string_view text) {
  xml::Reader reader(text, root_options());
  auto root = first_element(reader);
  if (!root) return std::unexpected(root.error());
  if (xml::local_name_of(root->name) != "custGeom") {
    return std::unexpected(Err::unexpected_element(Err::Context::Geometry, base::utf8_lossy(root->name)));
  }
  // Without content there can be no pathLst, so this gives the same error as a custGeom that was
  // read to its end without one.
  if (root->kind == xml::EventKind::EmptyTag) return std::unexpected(Err::make(Err::Kind::MissingPathList));
  auto attrs = scan_tag(*root, {});
  if (!attrs) return std::unexpected(attrs.error());
  CustomGeometry geometry;
  geometry.attrs = std::move(attrs->extra);
  if (auto done = read_custom_children(reader, geometry); !done) return std::unexpected(done.error());
  return geometry;
}

GeometryResult<PresetGeometry> read_preset_geometry(std::string_view text) {
  xml::Reader reader(text, root_options());
  auto root = first_element(reader);
  if (!root) return std::unexpected(root.error());
  if (xml::local_name_of(root->name) != "prstGeom") {
    return std::unexpected(Err::unexpected_element(Err::Context::Geometry, detail::element_local_name(*root)));
  }
  auto attrs = scan_tag(*root, {"prst"});
  if (!attrs) return std::unexpected(attrs.error());
  auto prst = detail::required(*root, *attrs, 0, "prst");
  if (!prst) return std::unexpected(prst.error());
  PresetGeometry geometry;
  geometry.prst = std::move(*prst);
  geometry.attrs = std::move(attrs->extra);
  // Unlike custGeom, a prstGeom has no required child, so an empty tag is a complete result.
  if (root->kind == xml::EventKind::EmptyTag) return geometry;
  // There are just two positions here, 0 before the avLst and 1 after it. Every other child, a
  // second avLst included, is retained.
  std::size_t slot = 0;
  auto done = for_each_child(reader, "prstGeom", [&](const xml::Event& child) -> GeometryResult<void> {
    if (xml::local_name_of(child.name) == "avLst" && !geometry.avLst) {
      auto list = read_guide_list_from(reader, child);
      if (!list) return std::unexpected(list.error());
      geometry.avLst = std::move(*list);
      slot = 1;
      return {};
    }
    auto text = retained_text(reader, child);
    if (!text) return std::unexpected(text.error());
    geometry.retained.push_back({std::move(*text), slot});
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return geometry;
}

}  // namespace kavlo::dml::geometry
