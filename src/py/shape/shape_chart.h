// The Chart class, the Shape.chart getter and the conversion of a caller's
// chart-data object (its `_data()` protocol) into a chart data set.
#pragma once

#include "chart/data.h"
#include "py/binding/binding.h"
#include "py/shape/shape.h"

namespace kavlo::py {

struct ChartDataInput {
  chart::PlotFamilyKind family = chart::PlotFamilyKind::Bar;
  chart::ChartDataSet data;
};

// The chart type (an XL_CHART_TYPE integer) and the object's `_data()`
// result, converted and checked for characters XML 1.0 cannot carry.
Result<ChartDataInput> extract_chart_data(PyObject* chart_type, PyObject* chart_data);

PyResult shape_chart(ShapePayload& self);

}  // namespace kavlo::py
