// The p:txBody of a shape: the typed DrawingML text body, read with the
// bindings in force where it stands and written back by the text writers.
//
// The body is shared between copies of a shape tree (a staged edit copies
// pointers) and copied only when one holder changes it. Equality compares
// the models.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/text/model.h"
#include "pml/retained.h"
#include "xml/namespace.h"

namespace kavlo::pml {

class ShapeTextBody {
 public:
  ShapeTextBody() : body_(std::make_shared<dml::text::TextBody>()) {}
  explicit ShapeTextBody(dml::text::TextBody body)
      : body_(std::make_shared<dml::text::TextBody>(std::move(body))) {}

  const dml::text::TextBody& get() const { return *body_; }
  const dml::text::TextBody* operator->() const { return body_.get(); }
  // The body to change: copied first when another holder shares it.
  dml::text::TextBody& edit();
  // A reference that keeps this version of the body alive.
  std::shared_ptr<const dml::text::TextBody> share() const { return body_; }

  bool operator==(const ShapeTextBody& other) const { return body_ == other.body_ || *body_ == *other.body_; }

 private:
  std::shared_ptr<dml::text::TextBody> body_;
};

// Reads one p:txBody element (its exact text) standing in `frame`. The body
// is written back inside the same scope, so the declarations it inherits
// are not repeated on its elements.
XmlResult<ShapeTextBody> read_shape_text_body(std::string_view text, const xml::NamespaceFrame& frame);

// Appends the body as p:txBody.
XmlResult<void> write_shape_text_body(std::string& out, const ShapeTextBody& body);

// Per a:p in order, the number of its regular runs (a:r; line breaks and
// fields are not runs).
std::vector<std::uint32_t> paragraph_run_counts(const dml::text::TextBody& body);

}  // namespace kavlo::pml
