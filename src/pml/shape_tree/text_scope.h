// The namespace context of DrawingML text read inside a PresentationML
// part. The part writers put the text back where it was read, with every
// binding it uses still in force around it (the fixed prefixes on the part
// root, the others on the shape or kept on the elements that declared
// them), so written text repeats no declaration from outside: the text
// readers see every binding to name elements by, and as the bindings their
// elements would carry standing alone only those of the DrawingML main
// namespace, which the writers need to re-emit unchanged elements and
// leave off elements named with a:.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "pml/parts/retained.h"
#include "xml/namespace.h"

namespace kavlo::pml {

// Every binding in force in `frame` (prefixed ones by prefix, then the
// default namespace).
dml::text::Bindings text_bindings_of(const xml::NamespaceFrame& frame);

// The reading context of text standing in `frame`.
dml::text::ElementScope text_context_of(const xml::NamespaceFrame& frame);
// The same reading with `kept` (when given, else as above): its binding
// lists are those `kept` holds for an equal frame, built and kept there
// when it holds none, so that the parts of one deck build them once.
dml::text::ElementScope text_context_of(const xml::NamespaceFrame& frame, dml::text::KeptReads* kept);

// The reading contexts of the text met in one reading of a tree: the context
// of a frame is built once and handed out again while the text that follows
// stands in a frame holding the same layers, as the bodies of sibling shapes
// mostly do (their frames are their parent's). Every context hands the text
// readers the same kept reads, which the bodies of the tree share: those of
// the part's reading when it gives them, else the tree's own.
class TextContexts {
 public:
  TextContexts() = default;
  explicit TextContexts(dml::text::KeptReads* kept) : given_(kept) {}

  const dml::text::ElementScope& of(const xml::NamespaceFrame& frame);
  // Every binding in force in `frame` as the shape readers hold them (as
  // shared_scope_bindings gives them), shared with the equal lists of other
  // frames read with the same kept reads.
  std::shared_ptr<const NamespaceBindings> scope_bindings(const xml::NamespaceFrame& frame);
  // The kept reads the contexts hand out.
  dml::text::KeptReads* kept();

 private:
  xml::NamespaceFrame frame_;  // held, so that its layers stay unchanged
  dml::text::ElementScope context_;
  bool built_ = false;
  // Where the contexts point, made with the first of them; held apart so
  // that the contexts stay valid when the reading's source moves.
  std::unique_ptr<dml::text::KeptReads> kept_;
  dml::text::KeptReads* given_ = nullptr;
};

// The number of attributes (declarations included) on the start tag of the
// first element of `source`.
XmlResult<std::size_t> own_attribute_count(std::string_view source);

// Keeps the first `own` attribute texts of a root as read: those it carried
// itself. The readers follow them with declarations of the outside
// bindings the element uses, which are in force where it is written back.
void drop_inherited_declarations(std::vector<std::string>& texts, std::size_t own);

}  // namespace kavlo::pml
