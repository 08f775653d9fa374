/*
 * Whether the source text is empty alone decides between copying it and running the table writer.
 */
#include "pml/shape_tree/shape_table.h"

#include "dml/table/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

dml::table::TableModel& ShapeTable::edit() {
  if (table_.use_count() > 1) table_ = std::make_shared<dml::table::TableModel>(*table_);
  // Cleared even if the caller changes nothing, since the returned reference permits later
  // changes.
  source_ = SharedText();
  return *table_;
}

XmlResult<void> write_shape_table(std::string& out, const ShapeTable& table) {
  if (!table.source().empty()) {
    out.append(table.source().view());
    return {};
  }
  return dml::table::append_table(out, table.get());
}

}  // namespace kavlo::pml
