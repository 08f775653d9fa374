// The one error of the timing layer: every reader and edit of slide timing
// and transitions fails with it. It carries the XML model error that the
// timing readers raise (unexpected element, missing element, invalid value,
// or the reader's own error), and `message()` gives its display text.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "xml/helpers.h"

namespace kavlo::timing {

struct TimingError {
  xml::PartXmlError error;

  TimingError(xml::PartXmlError e) : error(std::move(e)) {}  // NOLINT: implicit from the XML error

  static TimingError unexpected_element(std::string text) { return xml::PartXmlError::unexpected_element(std::move(text)); }
  static TimingError missing_element(std::string text) { return xml::PartXmlError::missing_element(std::move(text)); }
  static TimingError invalid_value(std::string text) { return xml::PartXmlError::invalid_value(std::move(text)); }

  // "unexpected element: {}", "missing required element: {}", "invalid value: {}", ...
  std::string message() const { return error.message(); }
  bool operator==(const TimingError& other) const { return message() == other.message(); }
};

template <class T>
using TimingResult = std::expected<T, TimingError>;

}  // namespace kavlo::timing
