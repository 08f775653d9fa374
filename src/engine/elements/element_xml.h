// The XML of one element of the document as a self-contained fragment whose
// root declares the a, p and r prefixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/elements/part_xml.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::engine {

// The whole slide, layout or master part, written from its model.
struct OwnerPartSelector {
  PartOwner owner;
};
// A shape-tree element: `path` holds child indices from the part's shape
// tree down through groups; the last names the element.
struct ShapeSelector {
  PartOwner owner;
  std::vector<std::uint64_t> path;
};
// The a:tbl of the graphic frame at `path`.
struct TableSelector {
  PartOwner owner;
  std::vector<std::uint64_t> path;
};
// One cell of a table (grid positions, counting covered cells).
struct TableCellSelector {
  PartOwner owner;
  std::vector<std::uint64_t> path;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
};
// Whose text body: a shape at `path`, or the cell at `cell` (row, column)
// of the table of the graphic frame at `path`.
struct TextOwnerRef {
  std::vector<std::uint64_t> path;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cell;
};
// The text body (written as p:txBody for a shape, a:txBody for a cell).
struct TextBodySelector {
  PartOwner owner;
  TextOwnerRef text_owner;
};
struct ParagraphSelector {
  PartOwner owner;
  TextOwnerRef text_owner;
  std::uint64_t paragraph = 0;
};
// `run` counts regular runs (a:r) only; line breaks and fields are skipped.
struct RunSelector {
  PartOwner owner;
  TextOwnerRef text_owner;
  std::uint64_t paragraph = 0;
  std::uint64_t run = 0;
};
using ElementSelector = std::variant<OwnerPartSelector, ShapeSelector, TableSelector, TableCellSelector,
                                     TextBodySelector, ParagraphSelector, RunSelector>;

// The selected element written out, its root completed with the missing
// xmlns:a, xmlns:p and xmlns:r declarations (in that order, after its other
// attributes; `complete_root_namespaces`); a shape's root declares the
// missing ones right after its name instead, as shape views show it
// (`declare_missing_fixed_prefixes`). Owner parts are `read_part_xml`. Owner errors pass through; a
// writer or reader error, and "owner XML is absent" are
// `InvalidShapeMutation` "read XML"; a path that leads nowhere is
// `InvalidShapeMutation` "element XML" "shape path is absent". Tables and
// cells need a graphic frame holding a table ("element XML" "shape owner is
// not a table"; a cell out of range is "read XML" "cell owner is absent").
// A text owner that is no shape with a text body, or no cell of a table, is
// "element XML" "physical text body owner is absent" (for a cell owner, a
// shape that holds no table is "shape owner is not a table"); a paragraph or run index out of
// range is "read XML" "paragraph owner is absent" / "regular run owner is
// absent".
std::expected<std::string, KavloError> read_element_xml(const Presentation& document, const ElementSelector& selector);

}  // namespace kavlo::engine
