// The one error of the SmartArt layer: the readers of the diagram parts and
// the cached drawing fail with it, and `message()` gives its display text,
// which a diagram's diagnostic carries.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "xml/helpers.h"

namespace kavlo::smartart {

struct SmartArtError {
  // The XML of a part is malformed or not what its root says.
  struct Xml {
    xml::PartXmlError error;
  };
  // A bound on hostile input was exceeded: "{what} exceeds {kind} bound {limit}".
  struct Bound {
    std::string what;
    std::string kind;
    std::size_t limit = 0;
  };
  // A text body of the part cannot be read: the text reader's message.
  struct Text {
    std::string message;
  };
  using Value = std::variant<Xml, Bound, Text>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  SmartArtError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case

  std::string message() const;
};

template <class T>
using SmartArtResult = std::expected<T, SmartArtError>;

inline SmartArtError xml_error(xml::PartXmlError e) { return SmartArtError::Xml{std::move(e)}; }

}  // namespace kavlo::smartart
