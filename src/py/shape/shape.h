// The shape classes of the module: PlaceholderFormat, Shape, Chart,
// ChartSeries, ShapeClickAction, ShapeHyperlink, ShapeCollection,
// PlaceholderCollection, Image and AdjustmentCollection, and the shape iterator.
#pragma once

#include "py/binding/binding.h"
#include "owners/handles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavlo::engine {
struct Presentation;
}
namespace kavlo::pml {
struct ShapeTreeChild;
}

namespace kavlo::py {

// --- Payloads of the live classes (filled in with their members).

// The placeholder view of one shape: a handle on the shape's own path.
struct PlaceholderFormatPayload {
  PyRef presentation;
  ElementHandle handle;
};
// One shape: a handle on the part segment followed by one shape segment per
// group level, bound to the shape's owner.
struct ShapePayload {
  PyRef presentation;
  ElementHandle handle;
};
// The chart behind a chart frame: a handle on the frame's own path.
struct ChartPayload {
  PyRef presentation;
  ElementHandle handle;
};
// The click action of one shape, and its hyperlink view: handles on the
// shape's own path.
struct ShapeClickActionPayload {
  PyRef presentation;
  ElementHandle handle;
};
struct ShapeHyperlinkPayload {
  PyRef presentation;
  ElementHandle handle;
};
// The children of a part's shape tree (path ending at the part segment) or
// of one group (path ending at the group's shape segment).
struct ShapeCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};
// The placeholder lookup of one shape collection: a copy of its handle.
struct PlaceholderCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};
// The adjustments of one shape: a handle on the shape's own path.
struct AdjustmentCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};
// A live iterator: a copy of the collection's handle and the next position;
// the child count is read again at every step.
struct ShapeIteratorPayload {
  PyRef presentation;
  ElementHandle collection;
  std::uint64_t position = 0;
};

// One series of a chart.
struct ChartSeriesRecord {
  std::string name;
  std::vector<double> values;
};

// The image one picture shows.
struct ImageRecord {
  OwnedBytes blob;
  std::string content_type;
  std::string ext;
};

const ClassDef& placeholder_format_class();
const ClassDef& shape_class();
const ClassDef& chart_class();
const ClassDef& chart_series_class();
const ClassDef& shape_click_action_class();
const ClassDef& shape_hyperlink_class();
const ClassDef& shape_collection_class();
const ClassDef& placeholder_collection_class();
const ClassDef& image_class();
const ClassDef& adjustment_collection_class();
// Not added to the module; created on first use.
const ClassDef& shape_iterator_class();

PyRef make_chart_series(ChartSeriesRecord record);

// A `ShapeCollection` over `handle` (a collection handle captured by the
// caller) of the `Presentation` object `presentation` (borrowed).
PyResult make_shape_collection(PyObject* presentation, ElementHandle handle);

// The XML of the shape-tree child at `path` (part segment, then shape
// segments) as the live model writes it on its own, with `xmlns:a`, `xmlns:p`
// and `xmlns:r` declared on its root when missing: the text of an `Element`
// of the shape kind. IndexError "shape index out of range" when the path
// leads to no child; a writer error is the core error of "serialize shape".
Result<std::string> shape_element_xml(const engine::Presentation& document, const OwnerPath& path);
PyRef make_image(ImageRecord record);

// The typed child the path (part segment, then shape segments through groups
// and alternate-content fallbacks) leads to; null when it leads nowhere.
const pml::ShapeTreeChild* find_shape_child(const engine::Presentation& document, const OwnerPath& path);

// The children the collection at `path` lists (a part's tree, a group's
// children, an alternate-content fallback's); null for any other child.
const std::vector<pml::ShapeTreeChild>* shape_collection_children(const engine::Presentation& document,
                                                                  const OwnerPath& path);

// The number of children the collection at `path` lists (0 for a child that
// lists none).
std::uint64_t shape_child_count(const engine::Presentation& document, const OwnerPath& path);

// A new `Shape` for the child at `index` of the collection `collection`;
// the caller has checked the index.
PyResult make_shape_handle(PyObject* presentation, const ElementHandle& collection, std::uint64_t index);

// A handle captured on `path` now, under a claim given back before return.
Result<ElementHandle> capture_shape_path(PyObject* presentation, const OwnerPath& path);

// Adds the classes above to the module, in the order they are listed.
Status register_shape_classes(PyObject* module);

}  // namespace kavlo::py
