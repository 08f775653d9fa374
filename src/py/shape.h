// The shape classes of the module: PlaceholderFormat, Shape, Chart,
// ChartSeries, ShapeClickAction, ShapeHyperlink, ShapeCollection,
// PlaceholderCollection, Image and AdjustmentCollection, and the shape iterator.
#pragma once

#include "py/binding.h"

#include <string>
#include <vector>

namespace kavlo::py {

// --- Payloads of the live classes (filled in with their members).

struct PlaceholderFormatPayload {};
struct ShapePayload {};
struct ChartPayload {};
struct ShapeClickActionPayload {};
struct ShapeHyperlinkPayload {};
struct ShapeCollectionPayload {};
struct PlaceholderCollectionPayload {};
struct AdjustmentCollectionPayload {};
struct ShapeIteratorPayload {};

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
PyRef make_image(ImageRecord record);

// Adds the classes above to the module, in the order they are listed.
Status register_shape_classes(PyObject* module);

}  // namespace kavlo::py
