// The background of a slide-like part: one p:bg element kept as its source
// text, with a typed view beside it (the DrawingML fill or reference colour)
// and the byte ranges an edit may replace.
//
// The typed view is never written: the part writers emit `source` as it
// stands, and a fill edit splices new text into a recorded range, so every
// attribute, effect, extension and comment of the element survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dml/color.h"
#include "dml/fill.h"
#include "pml/parts/retained.h"

namespace kavlo::pml {

// The five DrawingML fill kinds a background can carry directly.
enum class FillKind : std::uint8_t { NoFill, Solid, Gradient, Picture, Pattern };

// noFill, solidFill, gradFill, blipFill, pattFill; nothing for any other
// local name (grpFill included).
std::optional<FillKind> classify_fill_element(std::string_view local_name);
std::string_view fill_kind_local_name(FillKind kind);

// The four colour kinds a theme reference can carry.
enum class ColorKind : std::uint8_t { Srgb, Scheme, Preset, System };

// p:bgPr: the fill, absent when the element holds none of the five kinds.
struct BackgroundProperties {
  std::optional<dml::FillChoice> fill;
  bool operator==(const BackgroundProperties&) const = default;
};

// p:bgRef: the theme style-matrix index as written (0 no fill, 1-999 the
// fill style list, 1001 and up the background fill style list) and the
// optional colour. Resolving the index is the caller's business.
struct BackgroundReference {
  std::optional<dml::ColorChoice> colour;
  std::uint32_t idx = 0;
  bool operator==(const BackgroundReference&) const = default;
};

// What could not be typed: "group fill" or "reference colour".
struct BackgroundUnsupported {
  std::string what;
  bool operator==(const BackgroundUnsupported&) const = default;
};

using BackgroundChoice = std::variant<BackgroundProperties, BackgroundReference, BackgroundUnsupported>;

// A byte range inside a background's source, end exclusive.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

struct SlideBackground {
  // The typed fill element inside `source`: only for properties with a fill.
  std::optional<ByteRange> fill_span;
  // The p:bgRef element inside `source`: only for a reference.
  std::optional<ByteRange> reference_span;
  // The whole p:bg element as read, built or last edited.
  std::string source;
  BackgroundChoice choice;
  // Whether the p:bgRef at `reference_span` holds nothing beyond what the
  // typed reference models, so that it may be replaced by a fill.
  bool reference_is_typed = false;

  bool operator==(const SlideBackground&) const = default;
};

// Reads the text of exactly one p:bg element standing in `frame`.
XmlResult<SlideBackground> read_background(std::string_view bytes, const xml::NamespaceFrame& frame);
// Reads a p:bg fragment that declares its own prefixes.
XmlResult<SlideBackground> read_background_fragment(std::string_view bytes);

// A new background holding only p:bgPr with `fill`, written by the DrawingML
// fill writer. Its text relies on the p and a prefixes of the part it is
// placed in.
XmlResult<SlideBackground> write_background(dml::FillChoice fill);

// Replaces the background's fill, or turns its theme reference into explicit
// properties holding the fill. On error the background is unchanged.
XmlResult<void> set_background_fill(SlideBackground& background, dml::FillChoice fill);

// Whether the p:bgRef text holds only what a typed reference models (the
// index, one colour of the four kinds and its transforms, blank text and
// namespace declarations). `frame` is the scope of the enclosing p:bg.
bool reference_is_fully_typed(std::string_view bgref, const xml::NamespaceFrame& frame);

}  // namespace kavlo::pml
