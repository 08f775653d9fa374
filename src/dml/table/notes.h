// What a table reading tells, as it goes, to whoever follows the namespace
// prefixes the table's text uses from outside it (the closure of the graphic
// frame a table stands in): every tag the reading meets is opened, and closed
// at its element's end, or passed over with all of its content. An element
// whose bytes repeat one passed over before in the same reading is read once:
// the uses noted for the first are noted again where the repeat stands.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/inline_vector.h"
#include "dml/bindings.h"
#include "dml/text/read_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml::table {

class TableNotes {
 public:
  // Prefixes bound outside the table that an element uses, undeclared within
  // it (views that live as long as the notes). An element uses a few at
  // most: they are held inline, so that passing over one allocates nothing.
  using Uses = base::InlineVector<std::string_view, 4>;

  virtual ~TableNotes() = default;
  // The start or self-closing tag the reading has just met; its declarations
  // stay open until close().
  virtual xml::XmlResult<void> open(const xml::Event& tag) = 0;
  virtual void close() = 0;
  // The whole element whose start tag `reader` has just returned, followed on
  // a copy of `reader` through its end tag (`reader` does not move): what it
  // uses is noted, and returned for repeat().
  virtual xml::XmlResult<Uses> pass_over(const xml::Reader& reader, const xml::Event& tag) = 0;
  // An element of the same bytes as one passed over before, standing here.
  virtual void repeat(const Uses& uses) = 0;
  // The bindings around the table found used, in their order there.
  virtual NamespaceBindings used() const = 0;
  // What the reading of the part holding the table keeps of its text for
  // reuse (see text::KeptReads), which the cells' bodies share; null when
  // it keeps nothing.
  virtual text::KeptReads* kept_reads() const { return nullptr; }
  // The buffer the table's text lies in, shared by whoever holds the part's
  // bytes: the records of the cells' bodies then view their sources there
  // (holding it alive) instead of copying them. Null when the text lies in
  // no such buffer.
  virtual const std::shared_ptr<const std::string>* input_bytes() const { return nullptr; }
};

}  // namespace kavlo::dml::table
