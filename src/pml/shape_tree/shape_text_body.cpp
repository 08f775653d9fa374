#include "pml/shape_tree/shape_text_body.h"

#include <utility>

#include "dml/table/support.h"
#include "dml/text/text_body.h"
#include "dml/text/write_support.h"
#include "pml/shape_tree/text_scope.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace text = dml::text;

text::TextBody& ShapeTextBody::edit() {
  if (body_.use_count() > 1) body_ = std::make_shared<text::TextBody>(*body_);
  // The caller may change the body through the reference: its source and
  // the verdict on it no longer describe it.
  source_ = SharedText();
  match_.store(SourceMatch::Unknown, std::memory_order_relaxed);
  return *body_;
}

namespace {

XmlResult<text::TextBody> read_body(std::string_view source, const text::ElementScope& context) {
  auto body = text::read_text_body(source, "txBody", context);
  if (!body) return std::unexpected(text::text_error_to_string(body.error()));
  auto own = own_attribute_count(source);
  KAVLO_TRY(own);
  drop_inherited_declarations(body->root_attributes, *own);
  return std::move(*body);
}

}  // namespace

std::optional<ShapeTextBody> read_leading_shape_text_body(const xml::Reader& reader, const xml::Event& tag,
                                                          const SharedBuffer& buffer,
                                                          const text::ElementScope& context) {
  if (tag.kind != xml::EventKind::StartTag) return std::nullopt;
  const auto options = dml::table::nested_reader_options(reader);
  if (!options) return std::nullopt;
  // The attributes the root writes itself: those of its own tag, as
  // own_attribute_count finds them on the body's text. The declarations
  // the reading would add after them are dropped: it does not build them.
  std::size_t own = 0;
  if (!xml::is_xml_blank(tag.attribute_area())) {
    xml::AttributeCursor cursor = tag.attributes(false);
    for (;;) {
      auto a = cursor.next();
      if (!a) return std::nullopt;
      if (!*a) break;
      ++own;
    }
  }
  const std::string_view input = reader.input().substr(tag.start);
  // Read where the body is kept: no move of the whole record afterwards.
  auto body = std::make_shared<text::TextBody>();
  const auto length = text::read_leading_text_body(*body, input, "txBody", context, *options, own, &buffer);
  if (!length) return std::nullopt;
  drop_inherited_declarations(body->root_attributes, own);
  return ShapeTextBody(std::move(body), SharedText(buffer, input.substr(0, *length)));
}

XmlResult<ShapeTextBody> read_shape_text_body(std::string_view source, const xml::NamespaceFrame& frame) {
  auto body = read_body(source, text_context_of(frame));
  KAVLO_TRY(body);
  return ShapeTextBody(std::move(*body));
}

XmlResult<ShapeTextBody> read_shape_text_body(const SharedText& source, const xml::NamespaceFrame& frame) {
  return read_shape_text_body(source, text_context_of(frame));
}

XmlResult<ShapeTextBody> read_shape_text_body(const SharedText& source, const text::ElementScope& context) {
  auto body = read_body(source.view(), context);
  KAVLO_TRY(body);
  return ShapeTextBody(std::move(*body), source);
}

XmlResult<void> write_shape_text_body(std::string& out, const ShapeTextBody& body) {
  using Match = ShapeTextBody::SourceMatch;
  const Match match = body.source().empty() ? Match::Different : body.source_match();
  if (match == Match::Same) {
    out.append(body.source().view());
    return {};
  }
  const std::size_t mark = out.size();
  // A body that still has its source is unedited: its model is the one read.
  auto ok = text::write_text_body_fragment(out, body.get(), "p:txBody", {.as_read = !body.source().empty()});
  if (!ok) return std::unexpected(text::text_error_to_string(ok.error()));
  if (match == Match::Unknown)
    body.note_source_match(std::string_view(out).substr(mark) == body.source().view() ? Match::Same : Match::Different);
  return {};
}

std::vector<std::uint32_t> paragraph_run_counts(const text::TextBody& body) {
  std::vector<std::uint32_t> counts;
  counts.reserve(body.paragraphs.size());
  for (const text::TextParagraph& paragraph : body.paragraphs) {
    std::uint32_t runs = 0;
    for (const text::TextRunItem& item : paragraph.items)
      if (std::holds_alternative<text::TextRun>(item)) ++runs;
    counts.push_back(runs);
  }
  return counts;
}

}  // namespace kavlo::pml
