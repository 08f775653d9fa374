// New tables for the add-table operation: checks in order, the extent
// divided among rows and columns, and a model that reads like a read one.
#include <gtest/gtest.h>

#include <string>

#include "dml/table/builder.h"
#include "dml/table/edits.h"
#include "dml/table/reader.h"
#include "dml/table/writer.h"

namespace kavlo::dml::table {
namespace table_builder_test {
namespace {

// The cases are ordered so that several break later checks too, and the message tells which check
// came first. With 2^32 rows and 0 columns the span range answers before the demand for at least
// one column, and a width of 0 for two columns is refused as not positive before it is refused as
// too small.
TEST(TableBuilder, RefusalsInOrder) {
  struct Case {
    std::uint64_t rows, cols;
    std::int64_t width, height;
    std::string message;
  };
  // The cell limit applies to the product: 1024 by 1025 is 1049600, which is 1024 cells over
  // 1048576.
  const Case cases[] = {
      {std::uint64_t{1} << 32, 0, 0, 0, "table row count exceeds the DrawingML span range"},
      {1, std::uint64_t{1} << 32, 0, 0, "table column count exceeds the DrawingML span range"},
      {0, 1, 0, 0, "table requires at least one row and one column"},
      {100000, 100000, 1, 1, "table of 100000 by 100000 cells exceeds the limit of 1048576 cells"},
      {1024, 1025, 1 << 20, 1 << 20, "table of 1024 by 1025 cells exceeds the limit of 1048576 cells"},
      // Exactly the limit passes it and meets the next check.
      {1024, 1024, 1000, 1000, "table extent is too small for its row or column count"},
      {2, 2, 0, 5, "table width and height must be positive"},
      {2, 3, 2, 5, "table extent is too small for its row or column count"},
  };
  for (const auto& c : cases) {
    auto t = build_new_table(c.rows, c.cols, c.width, c.height);
    ASSERT_FALSE(t) << c.message;
    EXPECT_EQ(t.error(), c.message);
  }
}

TEST(TableBuilder, DividesTheExtentAndWritesCanonically) {
  // Division rounds down and the last part takes the remainder: 10 over three columns gives 3, 3
  // and 4, and 7 over two rows gives 3 and 4.
  auto t = build_new_table(2, 3, 10, 7);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->grid.column_widths, (std::vector<std::int64_t>{3, 3, 4}));
  EXPECT_EQ(t->rows[0].height, 3);
  EXPECT_EQ(t->rows[1].height, 4);
  auto written = write_table(*t);
  ASSERT_TRUE(written);
  const std::string cell = "<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/></a:tc>";
  EXPECT_EQ(*written, "<a:tbl xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:tblPr firstRow=\"1\" bandRow=\"1\"/>"
                      "<a:tblGrid><a:gridCol w=\"3\"/><a:gridCol w=\"3\"/><a:gridCol w=\"4\"/></a:tblGrid>"
                      "<a:tr h=\"3\">" + cell + cell + cell + "</a:tr><a:tr h=\"4\">" + cell + cell + cell + "</a:tr></a:tbl>");
  auto read = read_table(*written);
  ASSERT_TRUE(read);
  EXPECT_EQ(*write_table(*read), *written);
  // The built model must already carry the row records that the reader would make from its written
  // text.
  EXPECT_EQ(read->recorded_rows, t->recorded_rows);
  // A built table must accept the ordinary edits: this makes it 2 by 4, then merges the top left 2
  // by 2 block.
  ASSERT_TRUE(insert_table_column(*t, 1));
  ASSERT_TRUE(merge_table_cells(*t, 0, 0, 1, 1));
  EXPECT_TRUE(check_table_merges(*t));
}

}  // namespace
}  // namespace table_builder_test
}  // namespace kavlo::dml::table
