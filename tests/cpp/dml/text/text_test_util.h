// Helpers shared by the DrawingML text tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dml/text/error.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text::testing {

inline const std::string kA(kDrawingMlNamespace);
inline const std::string kP(kPresentationMlNamespace);
inline const std::string kR(kRelationshipsNs);

// The scope a slide's shapes are read in.
inline Bindings slide() { return Bindings({{"a", kA}, {"r", kR}, {"p", kP}}); }

// The first start or empty tag of the reader's input.
inline xml::Event first_tag(xml::Reader& reader) {
  for (;;) {
    auto e = reader.next();
    EXPECT_TRUE(e.has_value());
    if (!e || e->is_element() || e->kind == xml::EventKind::Eof) return e ? *e : xml::Event{};
  }
}

// The display of a failed result, or "ok".
template <class R>
std::string outcome(const R& result) {
  return result ? std::string("ok") : format_text_error(result.error());
}

}  // namespace kavlo::dml::text::testing
