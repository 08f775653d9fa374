// The one error of the chart layer: every chart reader, the validators and
// the writer fail with it, and `format_chart_error` gives its display text.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "dml/error.h"
#include "xml/helpers.h"

namespace kavlo::chart {

struct ChartError {
  struct Xml {
    xml::PartXmlError error;
  };
  struct ShapeProperties {
    dml::DrawingError error;
  };
  struct Text {
    dml::DrawingError error;
  };
  struct UnexpectedElement {
    std::string name;
  };
  struct MissingElement {
    std::string name;
  };
  struct DuplicateElement {
    std::string name;
  };
  struct InvalidAttribute {
    std::string element;
    std::string attribute;
    std::string value;
  };
  struct InvalidValue {
    std::string element;
    std::string value;
  };
  using Value = std::variant<Xml, ShapeProperties, Text, UnexpectedElement, MissingElement, DuplicateElement,
                             InvalidAttribute, InvalidValue>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  ChartError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case

  // "unexpected ChartML element: {}", "ChartML requires {}", ...
  std::string message() const;
};

template <class T>
using ChartResult = std::expected<T, ChartError>;

std::string format_chart_error(const ChartError& e);

inline ChartError xml_error(xml::PartXmlError e) { return ChartError::Xml{std::move(e)}; }
inline ChartError unexpected_element(std::string name) { return ChartError::UnexpectedElement{std::move(name)}; }
inline ChartError missing_element(std::string name) { return ChartError::MissingElement{std::move(name)}; }
inline ChartError duplicate_element(std::string name) { return ChartError::DuplicateElement{std::move(name)}; }
inline ChartError invalid_attribute(std::string element, std::string attribute, std::string value) {
  return ChartError::InvalidAttribute{std::move(element), std::move(attribute), std::move(value)};
}
inline ChartError invalid_value(std::string element, std::string value) {
  return ChartError::InvalidValue{std::move(element), std::move(value)};
}
// The XML error "missing required element: closing {name}" of an element
// the input ends inside.
inline ChartError unclosed_element(std::string_view name) {
  return xml_error(xml::PartXmlError::missing_element("closing " + std::string(name)));
}
// A failure that is about no element: "ChartML chart authoring has invalid value: {message}".
inline ChartError chart_authoring_error(std::string message) {
  return invalid_value("chart authoring", std::move(message));
}

}  // namespace kavlo::chart
