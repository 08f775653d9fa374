/*
 * Writes one element of a slide, layout or master as XML, from the whole part down to a single
 * text run. `read_element_xml` checks the owner first, then dispatches on the selector's type to a
 * writer. The writers share a chain of lookups in which each step narrows the last: path to shape,
 * shape to table or text body, body to paragraph, paragraph to run. The lookups hand back pointers
 * into the document's model, so they hold only while that model stays in place. Namespace
 * declarations are added at the very end.
 */
#include "engine/elements/element_xml.h"

#include <utility>

#include "dml/table/writer.h"
#include "dml/text/paragraph.h"
#include "dml/text/text_body.h"

#include "engine/document/resolve.h"
#include "engine/elements/part_xml.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo::engine {

namespace {

KavloError read_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"read XML", std::move(message)};
}

// Used when the path or the kind of element found is wrong; an absent cell, paragraph or run and a
// failed write go under "read XML" instead.
KavloError element_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"element XML", std::move(message)};
}

std::expected<std::string, KavloError> written(xml::XmlResult<std::string> text) {
  if (!text) return std::unexpected(read_xml_error(text.error().message()));
  return std::move(*text);
}

// Text writers fail with their own error type, which has to be formatted into a message; the
// overload above handles part XML errors.
std::expected<std::string, KavloError> written(dml::text::TextResult<std::string> text) {
  if (!text) return std::unexpected(read_xml_error(dml::text::format_text_error(text.error())));
  return std::move(*text);
}

// The shape at `path` of the owner's tree, or null when the path leads
// nowhere.
std::expected<const pml::ShapeTreeChild*, KavloError> find_child(const Presentation& document, PartOwner owner,
                                                                 const std::vector<std::uint64_t>& path) {
  // An empty path names no element. Null here is a successful result, not an error, so callers
  // test both the expected value and the pointer in it.
  if (path.empty()) return nullptr;
  // `owner` must already have passed `owner_record`, as `read_element_xml` makes sure before any
  // writer runs.
  return pml::find_shape_child(owner_model(document, owner).common_data.shape_tree, path);
}

// Two conditions have to hold: the child is a graphic frame, and the frame's payload is a table. A
// frame with another payload gives null just like a child that is no frame.
const dml::table::TableModel* table_of(const pml::ShapeTreeChild& child) {
  const auto* frame = std::get_if<pml::Boxed<pml::GraphicFrame>>(&child.value);
  if (frame == nullptr) return nullptr;
  const auto* payload = std::get_if<pml::TablePayload>(&(*frame)->graphic.graphic_data.payload);
  return payload ? &payload->table.get() : nullptr;
}

std::expected<std::string, KavloError> write_shape(const Presentation& document, const ShapeSelector& selector) {
  auto child = find_child(document, selector.owner, selector.path);
  if (!child) return std::unexpected(child.error());
  if (*child == nullptr) return std::unexpected(element_xml_error("shape path is absent"));
  return written(pml::serialize_shape(**child));
}

// On success the pointer is never null, so callers dereference it after checking for an error
// alone.
std::expected<const dml::table::TableModel*, KavloError> find_table(const Presentation& document, PartOwner owner,
                                                                    const std::vector<std::uint64_t>& path) {
  auto child = find_child(document, owner, path);
  if (!child) return std::unexpected(child.error());
  if (*child == nullptr) return std::unexpected(element_xml_error("shape path is absent"));
  const dml::table::TableModel* table = table_of(**child);
  if (table == nullptr) return std::unexpected(element_xml_error("shape owner is not a table"));
  return table;
}

// The row is tested first because the column is measured against that row's own cells. Indexes
// count from zero: in a table of two rows, row 2 gives null.
const dml::table::TableCell* cell_at(const dml::table::TableModel& table, std::uint64_t row, std::uint64_t column) {
  if (row >= table.rows.size() || column >= table.rows[row].cells.size()) return nullptr;
  return &table.rows[row].cells[column];
}

std::expected<std::string, KavloError> write_table(const Presentation& document, const TableSelector& selector) {
  auto table = find_table(document, selector.owner, selector.path);
  if (!table) return std::unexpected(table.error());
  return written(dml::table::write_table(**table));
}

std::expected<std::string, KavloError> write_cell(const Presentation& document, const TableCellSelector& selector) {
  auto table = find_table(document, selector.owner, selector.path);
  if (!table) return std::unexpected(table.error());
  const dml::table::TableCell* cell = cell_at(**table, selector.row, selector.column);
  if (cell == nullptr) return std::unexpected(read_xml_error("cell owner is absent"));
  return written(dml::table::table_cell_xml_with_namespace(*cell));
}

// A text body and the root name it is written under.
struct FoundBody {
  // Points into the document's model and owns nothing.
  const dml::text::TextBody* body = nullptr;
  // Set from string literals in `find_body`, so the view does not dangle.
  std::string_view root_name;
};

std::expected<FoundBody, KavloError> find_body(const Presentation& document, PartOwner owner, const TextOwnerRef& ref) {
  // One error serves several cases: a path that leads nowhere, a child that is not a shape, a
  // shape without a text body, and a cell that is out of range or has no body.
  const KavloError absent = element_xml_error("physical text body owner is absent");
  auto child = find_child(document, owner, ref.path);
  if (!child) return std::unexpected(child.error());
  if (*child == nullptr) return std::unexpected(absent);
  // Without a cell the path itself must lead to a shape element; a table's frame named without a
  // cell is reported as absent.
  if (!ref.cell) {
    const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&(*child)->value);
    if (shape == nullptr || !(*shape)->text_body) return std::unexpected(absent);
    return FoundBody{&(*shape)->text_body->get(), "p:txBody"};
  }
  const dml::table::TableModel* table = table_of(**child);
  if (table == nullptr) return std::unexpected(element_xml_error("shape owner is not a table"));
  const dml::table::TableCell* cell = cell_at(*table, ref.cell->first, ref.cell->second);
  if (cell == nullptr || !cell->text_body) return std::unexpected(absent);
  // The body sits inside the cell's optional, so this takes its address there rather than that of
  // a copy.
  return FoundBody{&*cell->text_body, "a:txBody"};
}

// Errors from the body lookup pass through unchanged; only an index at or past the paragraph count
// is reported here.
std::expected<const dml::text::TextParagraph*, KavloError> find_paragraph(const Presentation& document,
                                                                          PartOwner owner, const TextOwnerRef& ref,
                                                                          std::uint64_t index) {
  auto found = find_body(document, owner, ref);
  if (!found) return std::unexpected(found.error());
  if (index >= found->body->paragraphs.size()) return std::unexpected(read_xml_error("paragraph owner is absent"));
  return &found->body->paragraphs[index];
}

// The n-th regular run (a:r) of a paragraph, or null.
const dml::text::TextRun* nth_run(const dml::text::TextParagraph& paragraph, std::uint64_t n) {
  // Counts `n` down over regular runs and skips other items. With items run, break, run and `n` 1,
  // the first run lowers `n` to 0, the break is passed over and the second run is returned.
  for (const dml::text::TextRunItem& item : paragraph.items) {
    const auto* run = std::get_if<dml::text::TextRun>(&item);
    if (run == nullptr) continue;
    if (n == 0) return run;
    --n;
  }
  return nullptr;
}

std::expected<std::string, KavloError> write_body(const Presentation& document, const TextBodySelector& selector) {
  auto found = find_body(document, selector.owner, selector.text_owner);
  if (!found) return std::unexpected(found.error());
  std::string out;
  // The writer appends to `out`; if it fails, the text written so far is dropped with the string.
  // The root name tells a shape's body from a cell's.
  if (auto r = dml::text::write_text_body_fragment(out, *found->body, found->root_name); !r)
    return std::unexpected(read_xml_error(dml::text::format_text_error(r.error())));
  return out;
}

std::expected<std::string, KavloError> write_paragraph(const Presentation& document,
                                                       const ParagraphSelector& selector) {
  auto paragraph = find_paragraph(document, selector.owner, selector.text_owner, selector.paragraph);
  if (!paragraph) return std::unexpected(paragraph.error());
  return written(dml::text::paragraph_to_xml(**paragraph));
}

std::expected<std::string, KavloError> write_run(const Presentation& document, const RunSelector& selector) {
  auto paragraph = find_paragraph(document, selector.owner, selector.text_owner, selector.paragraph);
  if (!paragraph) return std::unexpected(paragraph.error());
  const dml::text::TextRun* run = nth_run(**paragraph, selector.run);
  if (run == nullptr) return std::unexpected(read_xml_error("regular run owner is absent"));
  return written(dml::text::text_run_to_xml(*run));
}

// One overload for each alternative of `ElementSelector`: a selector type added to the variant
// without an overload here stops `std::visit` from compiling. It keeps a reference to the
// document, so it must not outlive it.
struct ElementWriter {
  const Presentation& document;
  // `read_element_xml` returns whole parts before visiting, but the visit still needs this
  // overload to cover the variant.
  std::expected<std::string, KavloError> operator()(const OwnerPartSelector& s) const {
    return read_part_xml(document, s.owner);
  }
  std::expected<std::string, KavloError> operator()(const ShapeSelector& s) const { return write_shape(document, s); }
  std::expected<std::string, KavloError> operator()(const TableSelector& s) const { return write_table(document, s); }
  std::expected<std::string, KavloError> operator()(const TableCellSelector& s) const {
    return write_cell(document, s);
  }
  std::expected<std::string, KavloError> operator()(const TextBodySelector& s) const { return write_body(document, s); }
  std::expected<std::string, KavloError> operator()(const ParagraphSelector& s) const {
    return write_paragraph(document, s);
  }
  std::expected<std::string, KavloError> operator()(const RunSelector& s) const { return write_run(document, s); }
};

}  // namespace

std::expected<std::string, KavloError> read_element_xml(const Presentation& document, const ElementSelector& selector) {
  // The generic lambda works because every selector type has a member called `owner`; a new one
  // needs it too.
  const PartOwner owner = std::visit([](const auto& s) { return s.owner; }, selector);
  // Returns ahead of the owner check below because `read_part_xml` does that check itself.
  if (std::holds_alternative<OwnerPartSelector>(selector)) return read_part_xml(document, owner);
  // Must come before the visit: the lookups use the owner's index without testing it again.
  if (auto record = owner_record(document, owner); !record) return std::unexpected(record.error());
  auto text = std::visit(ElementWriter{document}, selector);
  if (!text) return text;
  // A shape is shown as the shape views show it: the fixed prefixes
  // declared right after the root's name.
  if (std::holds_alternative<ShapeSelector>(selector)) return pml::declare_missing_fixed_prefixes(*text);
  // Tables, cells, text bodies, paragraphs and runs end here, with missing declarations placed
  // after the root's other attributes.
  return complete_root_namespaces(*text);
}

}  // namespace kavlo::engine
