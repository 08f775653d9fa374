/*
 * Reads the text body of a shape into a model and writes it back, copying the source text when it
 * is known to equal what the writer produces. The first write of an unedited body generates the
 * text, compares it with the source and notes the verdict on the body; later writes rely on that
 * verdict. Calling edit drops both source and verdict, so a changed body goes through the writer.
 */
#include "pml/shape_text_body.h"

#include <utility>

#include "dml/text/text_body.h"
#include "dml/text/write_support.h"
#include "pml/text_scope.h"

namespace kavlo::pml {

namespace text = dml::text;

text::TextBody& ShapeTextBody::edit() {
  // Pointers handed out by share() count as holders too, so they keep seeing the body as it was
  // before the edit.
  if (body_.use_count() > 1) body_ = std::make_shared<text::TextBody>(*body_);
  // The caller may change the body through the reference: its source and
  // the verdict on it no longer describe it.
  source_ = SharedText();
  match_.store(SourceMatch::Unknown, std::memory_order_relaxed);
  return *body_;
}

namespace {

XmlResult<text::TextBody> read_body(std::string_view source, const xml::NamespaceFrame& frame) {
  const text::ElementScope context = text_context_of(frame);
  auto body = text::read_text_body(source, "txBody", context);
  if (!body) return std::unexpected(text::text_error_to_string(body.error()));
  // The count of attributes on the source's own tag tells which root attributes were inherited
  // from the frame; those are dropped, as they would otherwise be written again inside the same
  // scope.
  auto own = own_attribute_count(source);
  if (!own) return std::unexpected(std::move(own.error()));
  drop_inherited_declarations(body->root_attributes, *own);
  return std::move(*body);
}

}  // namespace

// Here `input` may run on past the body. Any failure gives nullopt without a message.
std::optional<ShapeTextBody> read_leading_shape_text_body(const SharedBuffer& buffer, std::string_view input,
                                                          const xml::ReaderOptions& options,
                                                          const xml::NamespaceFrame& frame) {
  const text::ElementScope context = text_context_of(frame);
  text::TextBody body;
  const auto length = text::read_leading_text_body(body, input, "txBody", context, options);
  if (!length) return std::nullopt;
  // Only the bytes of the body itself become its source, not what follows them.
  const std::string_view source = input.substr(0, *length);
  auto own = own_attribute_count(source);
  if (!own) return std::nullopt;
  drop_inherited_declarations(body.root_attributes, *own);
  return ShapeTextBody(std::move(body), SharedText(buffer, source));
}

// This overload keeps no source, so writing its result generates the text.
XmlResult<ShapeTextBody> read_shape_text_body(std::string_view source, const xml::NamespaceFrame& frame) {
  auto body = read_body(source, frame);
  if (!body) return std::unexpected(std::move(body.error()));
  return ShapeTextBody(std::move(*body));
}

XmlResult<ShapeTextBody> read_shape_text_body(const SharedText& source, const xml::NamespaceFrame& frame) {
  auto body = read_body(source.view(), frame);
  if (!body) return std::unexpected(std::move(body.error()));
  return ShapeTextBody(std::move(*body), source);
}

XmlResult<void> write_shape_text_body(std::string& out, const ShapeTextBody& body) {
  using Match = ShapeTextBody::SourceMatch;
  // Without a source there is nothing to compare, so the body counts as different and no verdict
  // is noted.
  const Match match = body.source().empty() ? Match::Different : body.source_match();
  if (match == Match::Same) {
    out.append(body.source().view());
    return {};
  }
  // `out` may already hold text. If it is 100 bytes long, the comparison below starts at byte 100
  // and sees only this body.
  const std::size_t mark = out.size();
  // A body that still has its source is unedited: its model is the one read.
  text::AsReadScope as_read(!body.source().empty());
  auto ok = text::write_text_body_fragment(out, body.get(), "p:txBody");
  if (!ok) return std::unexpected(text::text_error_to_string(ok.error()));
  // The comparison runs only while the verdict is unknown; a body known to differ is generated
  // again without it.
  if (match == Match::Unknown)
    body.note_source_match(std::string_view(out).substr(mark) == body.source().view() ? Match::Same : Match::Different);
  return {};
}

std::vector<std::uint32_t> paragraph_run_counts(const text::TextBody& body) {
  std::vector<std::uint32_t> counts;
  counts.reserve(body.paragraphs.size());
  for (const text::TextParagraph& paragraph : body.paragraphs) {
    // A paragraph without runs still adds a 0, so the counts line up with the paragraphs by index.
    // Two runs, a line break and a field give 2.
    std::uint32_t runs = 0;
    for (const text::TextRunItem& item : paragraph.items)
      if (std::holds_alternative<text::TextRun>(item)) ++runs;
    counts.push_back(runs);
  }
  return counts;
}

}  // namespace kavlo::pml
