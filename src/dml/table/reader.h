// The table reader: the source text of one a:tbl into a TableModel, and of
// one a:tc into a TableCell. Each modelled child with children of its own is
// captured as text and read again by a parser of its own, with the scope of
// its parent passed along. The first problem met is returned.
#pragma once

#include <string_view>

#include "dml/bindings.h"
#include "dml/table/model.h"
#include "dml/table/notes.h"
#include "dml/table/support.h"

namespace kavlo::dml::table {

// `inherited`: the (prefix, URI) declarations in scope where the table
// stands (the empty prefix for the default namespace); those other than a
// and xml become retained attributes of a:tbl unless it declares them itself.
XmlResult<TableModel> read_table(std::string_view text, const NamespaceBindings& inherited = {});

// The a:tbl that starts `input`, which may run on past its end tag (the rest
// of the document the table stands in): read through that end tag by a
// reader with `options` (see nested_reader_options), in the scope of
// `outside`, the bindings in force around it, while `notes` is told of every
// tag. What read_table gives for the table's own text with the bindings
// `notes` found used as `inherited` (a name the table reads resolves alike
// in both scopes, since its prefix is used), and the length of that text.
struct LeadingTable {
  TableModel table;
  std::size_t length = 0;
};
XmlResult<LeadingTable> read_leading_table(std::string_view input, const NamespaceBindings& outside,
                                           TableNotes& notes, const xml::ReaderOptions& options);

// One a:tc with the declarations in scope; its source key is 0.
XmlResult<TableCell> read_table_cell(std::string_view text, const NamespaceBindings& declarations = {});
// The same in a scope already built.
XmlResult<TableCell> read_table_cell_in_scope(std::string_view text, const Scope& scope);

}  // namespace kavlo::dml::table
