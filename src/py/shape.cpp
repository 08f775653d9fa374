// The shape classes and the shape iterator.
#include "py/shape.h"

namespace kavlo::py {

// Passes a doc string along with the name; shape_class and chart_class below pass a name only.
const ClassDef& placeholder_format_class() {
  return plain_class<PlaceholderFormatPayload>(
      "PlaceholderFormat", "Read-only placeholder metadata bound to its current causal shape owner.");
}

const ClassDef& shape_class() { return plain_class<ShapePayload>("Shape"); }

const ClassDef& chart_class() { return plain_class<ChartPayload>("Chart"); }

const ClassDef& chart_series_class() {
  // A static local is built on the first call and shared by later ones. make_chart_series and
  // register_shape_classes therefore work with the same definition, and the returned reference
  // stays valid after the call.
  static const ClassDef def = Class<ChartSeriesRecord>("ChartSeries")
                                  .field<&ChartSeriesRecord::name>("name")
                                  .field<&ChartSeriesRecord::values>("values")
                                  .build();
  return def;
}

const ClassDef& shape_click_action_class() { return plain_class<ShapeClickActionPayload>("ShapeClickAction"); }

const ClassDef& shape_hyperlink_class() { return plain_class<ShapeHyperlinkPayload>("ShapeHyperlink"); }

const ClassDef& shape_collection_class() {
  using P = ShapeCollectionPayload;
  static const ClassDef def = Class<P>("ShapeCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& placeholder_collection_class() {
  using P = PlaceholderCollectionPayload;
  static const ClassDef def = Class<P>("PlaceholderCollection").getitem<&NotYet<P>::getitem>().build();
  return def;
}

const ClassDef& image_class() {
  // The fields name members of the record itself, so reading one needs nothing but the Image
  // object.
  static const ClassDef def = Class<ImageRecord>("Image", "A snapshot of the image one picture shows.")
                                  .field<&ImageRecord::blob>("blob")
                                  .field<&ImageRecord::content_type>("content_type")
                                  .field<&ImageRecord::ext>("ext")
                                  .build();
  return def;
}

const ClassDef& adjustment_collection_class() {
  using P = AdjustmentCollectionPayload;
  static const ClassDef def = Class<P>("AdjustmentCollection",
                                       "The preset adjustments of one shape.\n"
                                       "\n"
                                       "Values are normalized so that 1.0 is the raw guide value 100000.")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .setitem<&NotYet<P>::setitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& shape_iterator_class() {
  using P = ShapeIteratorPayload;
  // iter_self makes iter() on an iterator give back that iterator, as Python's iterator protocol
  // asks.
  static const ClassDef def = Class<P>("PyShapeIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

// The record is taken by value and moved into the object, so a caller that moves its record in
// does not copy the list of values.
PyRef make_chart_series(ChartSeriesRecord record) {
  return new_object<ChartSeriesRecord>(chart_series_class(), std::move(record));
}
// Moving matters here because the record carries the whole image file in its blob.
PyRef make_image(ImageRecord record) { return new_object<ImageRecord>(image_class(), std::move(record)); }

Status register_shape_classes(PyObject* module) {
  // The list holds addresses, which works because each function returns a reference to a
  // definition that outlives this loop. The order of the list is the order of registration.
  for (const ClassDef* cls :
       {&placeholder_format_class(), &shape_class(), &chart_class(), &chart_series_class(),
        &shape_click_action_class(), &shape_hyperlink_class(), &shape_collection_class(),
        &placeholder_collection_class(), &image_class(), &adjustment_collection_class()}) {
    // Stops at the first failure without undoing earlier steps: if the fourth class fails, three
    // are already registered and the last six are not tried.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
