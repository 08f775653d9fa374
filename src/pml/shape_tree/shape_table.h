// The a:tbl of a graphic frame: the typed DrawingML table, read with the
// bindings it uses from around the frame, with the exact text it was read
// from while it is unchanged.
//
// The table is shared between copies of a shape tree (a staged edit copies
// pointers) and copied only when one holder changes it; the change drops the
// source text, and the table is then written by the table writer. An
// unchanged table writes its source bytes, so that a part rewritten from its
// model keeps its tables byte for byte. Equality compares the models.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "dml/table/model.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_text.h"

namespace kavlo::pml {

class ShapeTable {
 public:
  ShapeTable() : table_(std::make_shared<dml::table::TableModel>()) {}
  ShapeTable(dml::table::TableModel table, SharedText source)
      : table_(std::make_shared<dml::table::TableModel>(std::move(table))), source_(std::move(source)) {}

  const dml::table::TableModel& get() const { return *table_; }
  const dml::table::TableModel* operator->() const { return table_.get(); }
  // The table to change: copied first when another holder shares it; the
  // source text no longer stands for it.
  dml::table::TableModel& edit();
  // A reference that keeps this version of the table alive.
  std::shared_ptr<const dml::table::TableModel> share() const { return table_; }
  // The text the table was read from; empty once it was changed.
  const SharedText& source() const { return source_; }

  bool operator==(const ShapeTable& other) const { return table_ == other.table_ || *table_ == *other.table_; }

 private:
  std::shared_ptr<dml::table::TableModel> table_;
  SharedText source_;
};

// Appends the table: its source bytes while unchanged, else what the table
// writer builds.
XmlResult<void> write_shape_table(std::string& out, const ShapeTable& table);

}  // namespace kavlo::pml
