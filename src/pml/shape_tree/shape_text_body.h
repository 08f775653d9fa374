// The p:txBody of a shape: the typed DrawingML text body, read with the
// bindings in force where it stands and written back by the text writers.
//
// The body is shared between copies of a shape tree (a staged edit copies
// pointers) and copied only when one holder changes it. Equality compares
// the models.
//
// A body read from a part keeps its source text (a slice of the part's
// buffer) until it is first edited. Its first write learns whether the
// writer gives back exactly that text; while it does and the body stays
// unedited, later writes copy the slice instead of rebuilding the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_text.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

class ShapeTextBody {
 public:
  ShapeTextBody() : body_(std::make_shared<dml::text::TextBody>()) {}
  explicit ShapeTextBody(dml::text::TextBody body)
      : body_(std::make_shared<dml::text::TextBody>(std::move(body))) {}
  // A body read from `source`, which it keeps while unedited.
  ShapeTextBody(dml::text::TextBody body, SharedText source)
      : body_(std::make_shared<dml::text::TextBody>(std::move(body))), source_(std::move(source)) {}
  // The same with the body read where it is kept.
  ShapeTextBody(std::shared_ptr<dml::text::TextBody> body, SharedText source)
      : body_(std::move(body)), source_(std::move(source)) {}

  const dml::text::TextBody& get() const { return *body_; }
  const dml::text::TextBody* operator->() const { return body_.get(); }
  // The body to change: copied first when another holder shares it.
  dml::text::TextBody& edit();
  // A reference that keeps this version of the body alive.
  std::shared_ptr<const dml::text::TextBody> share() const { return body_; }

  bool operator==(const ShapeTextBody& other) const { return body_ == other.body_ || *body_ == *other.body_; }

  // The text the body was read from, while it is unedited (else empty).
  const SharedText& source() const { return source_; }

  // Whether writing the body gives back its source exactly: known after the
  // first write of the unedited body, and kept by copies made after it.
  enum class SourceMatch : std::uint8_t { Unknown, Same, Different };
  SourceMatch source_match() const { return match_.load(std::memory_order_relaxed); }
  void note_source_match(SourceMatch match) const { match_.store(match, std::memory_order_relaxed); }

 private:
  // A verdict that copies with its body (an atomic is not copyable).
  struct Verdict : std::atomic<SourceMatch> {
    Verdict() : std::atomic<SourceMatch>(SourceMatch::Unknown) {}
    Verdict(const Verdict& other) : std::atomic<SourceMatch>(other.load(std::memory_order_relaxed)) {}
    Verdict& operator=(const Verdict& other) {
      store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
  };

  std::shared_ptr<dml::text::TextBody> body_;
  SharedText source_;
  mutable Verdict match_;
};

// Reads one p:txBody element (its exact text) standing in `frame`. The body
// is written back inside the same scope, so the declarations it inherits
// are not repeated on its elements.
XmlResult<ShapeTextBody> read_shape_text_body(std::string_view text, const xml::NamespaceFrame& frame);
// The same, keeping `text` as the body's source.
XmlResult<ShapeTextBody> read_shape_text_body(const SharedText& text, const xml::NamespaceFrame& frame);
// The same, with the reading context of the frame already built.
XmlResult<ShapeTextBody> read_shape_text_body(const SharedText& text, const dml::text::ElementScope& context);

// Reads the p:txBody whose start tag `tag` the reader has just returned,
// standing in `frame`, straight from the reader's input (which lies inside
// `*buffer`), without a scan for the body's end beforehand: what
// read_shape_text_body gives for the body's own text, keeping that text (a
// slice of `buffer`) as its source. Nothing where that reading cannot stand
// for it (see dml::text::read_leading_text_body): the caller then reads the
// body's text with read_shape_text_body, which gives the body or the error.
// The reader is not moved; the body's text is the source's view.
// `context` is the reading context of the body's frame (text_context_of).
std::optional<ShapeTextBody> read_leading_shape_text_body(const xml::Reader& reader, const xml::Event& tag,
                                                          const SharedBuffer& buffer,
                                                          const dml::text::ElementScope& context);

// Appends the body as p:txBody: a copy of its source when the body is
// unedited and its writing is known to give that source, else what the text
// writer builds (the first such write of an unedited body records whether
// it matched).
XmlResult<void> write_shape_text_body(std::string& out, const ShapeTextBody& body);

// Per a:p in order, the number of its regular runs (a:r; line breaks and
// fields are not runs).
std::vector<std::uint32_t> paragraph_run_counts(const dml::text::TextBody& body);

}  // namespace kavlo::pml
