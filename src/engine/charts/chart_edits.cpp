/*
 * Adds charts to slides, reads the chart part behind a graphic frame, and changes that chart's
 * data or legend. Adding prepares the relationships, both parts and the frame in local values,
 * then stores them in one run at the end. The typed reads and both edits start from frame_read,
 * which goes from slide index and shape id to the chart part and its read. An edit builds the new
 * chart text beside the old, returns false when nothing differs, and otherwise publishes the
 * result. Errors from the chart library become InvalidChartMutation under the operation's label,
 * while lookup errors keep their own kind.
 */
#include "engine/charts/chart_edits.h"

#include <utility>

#include "chart/names.h"
#include "chart/readers.h"
#include "dml/names.h"
#include "engine/charts/chart_parts.h"
#include "engine/document/owner.h"
#include "engine/document/part_numbering.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "xml/names.h"
#include "xml/writer.h"

namespace kavlo::engine::charts {
namespace {

KavloError chart_edit_refused(std::string_view label, std::string message) {
  return KavloError::InvalidChartMutation{std::string(label), std::move(message)};
}

// The c:chart element declares both of its prefixes itself, so the reference does not depend on
// declarations made by the frame around it. The relationship id must be one in the slide's own
// set, because the frame is stored in the slide.
std::string frame_text(std::uint32_t id, std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                       std::string_view relationship_id) {
  std::string reference = "<c:chart";
  xml::append_attribute(reference, "xmlns:c", chart::kChartMlNamespace);
  xml::append_attribute(reference, "xmlns:r", xml::kRelationshipsNamespace);
  xml::append_attribute(reference, "r:id", relationship_id);
  reference += "/>";
  return pml::new_graphic_frame_xml(id, "Chart " + std::to_string(id), left, top, width, height,
                                    dml::kChartGraphicDataUri, reference);
}

// Two failures are kept apart: a part that is absent is MissingPart, and stored bytes that cannot
// be viewed give the package layer's error. The result is a view, so a caller that keeps the text
// has to copy it.
std::expected<std::string_view, KavloError> edited_part_payload(const Presentation& document, const std::string& part) {
  const base::SharedBytes* bytes = document.package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
  auto view = opc::payload_view(*bytes);
  if (!view) return std::unexpected(KavloError(view.error()));
  return *view;
}

}  // namespace

// Must stay the exact inverse of family_of_chart_type: Doughnut gives -4120 here and -4120 gives
// Doughnut there. A new family needs a case in both switches.
int chart_type_of_family(chart::PlotFamilyKind family) {
  switch (family) {
    case chart::PlotFamilyKind::Bar: return 51;
    case chart::PlotFamilyKind::Line: return 65;
    case chart::PlotFamilyKind::Pie: return 5;
    case chart::PlotFamilyKind::Doughnut: return -4120;
    case chart::PlotFamilyKind::Area: return 1;
    case chart::PlotFamilyKind::Scatter: return 74;
    case chart::PlotFamilyKind::Radar: return 81;
  }
  // Reached just for a value outside the listed enumerators, which then reports the number of Bar.
  return 51;
}

// The value is matched at its full 64 bits, so a number too large for int is not narrowed into a
// match. A number without a case, such as 52, gives an empty optional, not a default family.
std::optional<chart::PlotFamilyKind> family_of_chart_type(std::int64_t value) {
  switch (value) {
    case 51: return chart::PlotFamilyKind::Bar;
    case 65: return chart::PlotFamilyKind::Line;
    case 5: return chart::PlotFamilyKind::Pie;
    case -4120: return chart::PlotFamilyKind::Doughnut;
    case 1: return chart::PlotFamilyKind::Area;
    case 74: return chart::PlotFamilyKind::Scatter;
    case 81: return chart::PlotFamilyKind::Radar;
    default: return std::nullopt;
  }
}

std::expected<std::size_t, KavloError> add_chart(Presentation& document, std::size_t slide_index,
                                                 chart::PlotFamilyKind family, std::int64_t left, std::int64_t top,
                                                 std::int64_t width, std::int64_t height,
                                                 const chart::ChartDataSet& data) {
  // Has to come before slides is indexed below. With three slides, index 2 passes and index 3 is
  // refused.
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  // Left and top are not checked here, so a frame may be asked for at a negative position, while a
  // zero width or height is refused.
  if (width <= 0 || height <= 0) return std::unexpected(chart_edit_refused(kAddChart, "chart width and height must be positive"));
  const PartOwner owner = PartOwner::slide(slide_index);
  // The id is needed before the frame's XML can be written. The inner scope drops the read-only
  // tree and the set of used ids, so that just the number lives on and the tree is fetched again
  // for writing later.
  std::uint32_t id = 0;
  {
    auto tree = shapes::owner_tree(document, owner);
    KAVLO_TRY(tree);
    pml::UsedShapeIds used = pml::collect_used_shape_ids(**tree);
    id = pml::take_free_shape_id(used);
  }
  const std::string chart_part = next_part_name_after_highest(document.package, "/ppt/charts", "chart", "xml");
  const std::string workbook_part = next_part_name_after_highest(document.package, "/ppt/embeddings", "Workbook", "xlsx");
  const std::string slide_part = document.slides[slide_index].part_name;

  // Everything that can fail runs before the package changes.
  const opc::RelationshipSet* existing = document.package.relationship_set(slide_part);
  // Works on a copy, or on an empty set when the slide has no relationships yet. An error return
  // further down then leaves the package's own set as it was, although frame_id is already known.
  opc::RelationshipSet slide_set = existing ? *existing : opc::RelationshipSet{};
  const std::string frame_id =
      opc::add_relationship(slide_set, opc::kChartRelationshipType, relative_target(slide_part, chart_part));
  // The links form a chain: the slide's set points to the chart part, and the chart's own new set
  // points to the workbook. Each target is made relative to the part that owns the set.
  opc::RelationshipSet chart_set;
  const std::string workbook_id =
      opc::add_relationship(chart_set, chart::kPackageRelationshipType, relative_target(chart_part, workbook_part));
  // workbook_id goes into the chart part being built, so the chart relationship set stored below
  // must be the one that issued it.
  auto parts = chart::build_chart_from_data(family, data, workbook_id);
  if (!parts) return std::unexpected(chart_edit_refused(kAddChart, parts.error().message()));
  // The frame's XML is read back into the model type that the shape tree holds, and a reading
  // error ends the call while the document is still unchanged.
  auto frame = pml::read_graphic_frame_element(frame_text(id, left, top, width, height, frame_id), {});
  if (!frame) return std::unexpected(chart_edit_refused(kAddChart, frame.error().message()));
  // The last step that can return an error. The tree is fetched before the package writes and used
  // after them, so nothing placed between may replace or move it.
  auto tree = shapes::owner_tree_mut(document, owner);
  KAVLO_TRY(tree);

  // No early return may be added from here on: the calls below belong together, and stopping
  // halfway would leave a relationship without its part or a chart without its frame.
  opc::Package& package = document.package;
  package.set_relationship_set(slide_part, std::move(slide_set));
  package.set_relationship_set(chart_part, std::move(chart_set));
  package.set_part_bytes(chart_part, std::move(parts->chart));
  package.set_part_bytes(workbook_part, std::move(parts->workbook));
  package.content_types.set_content_type_override(chart_part, chart::kChartContentType);
  package.content_types.set_content_type_override(workbook_part, chart::kWorkbookContentType);
  pml::shift_slots_after_insert(**tree, pml::ShapeTreeChild{pml::Boxed<pml::GraphicFrame>(std::move(*frame))});
  // The new frame's index is taken as that of the last child, which holds as long as the insertion
  // above appends.
  return (*tree)->children.size() - 1;
}

// Needs just the frame's chart part, not its workbook. The payload is copied into a string, so the
// result stays valid when the document later changes.
std::expected<std::string, KavloError> frame_chart_bytes(const Presentation& document, std::size_t slide_index,
                                                         std::uint32_t shape_id, std::string_view label) {
  auto found = find_chart_frame_part(document, slide_index, shape_id, label);
  KAVLO_TRY(found);
  auto payload = edited_part_payload(document, found->chart_part);
  KAVLO_TRY(payload);
  return std::string(*payload);
}

namespace {

// The frame's chart part looked up under `label` (with its workbook unless
// `frame_only`) and read.
struct FrameRead {
  ChartPartLookup lookup;
  ChartPartRead part;
};
std::expected<FrameRead, KavloError> frame_read(const Presentation& document, std::size_t slide_index,
                                                std::uint32_t shape_id, std::string_view label, bool frame_only = false) {
  ChartPartLookup found;
  if (frame_only) {
    auto frame = find_chart_frame_part(document, slide_index, shape_id, label);
    KAVLO_TRY(frame);
    // Fills only the ChartFrameTarget portion of the lookup. The remaining fields keep their
    // default values, so code that passed frame_only must not rely on the workbook fields.
    static_cast<ChartFrameTarget&>(found) = std::move(*frame);
  } else {
    KAVLO_TRY_ASSIGN(found, lookup_chart_part(document, slide_index, shape_id, label));
  }
  KAVLO_TRY_ASSIGN(ChartPartRead part, chart_part_read(document, found.chart_part));
  return FrameRead{std::move(found), std::move(part)};
}

// What a read of the part gave, its chart error refused under `label`.
template <class T>
std::expected<T, KavloError> refused_unless(std::string_view label, const chart::ChartResult<T>& read) {
  // The label tells the user which operation was refused. On success the value is copied out of
  // the read, so it outlives the FrameRead that the callers hold as a local.
  if (!read) return std::unexpected(chart_edit_refused(label, read.error().message()));
  return *read;
}

}  // namespace

std::expected<chart::ChartSeriesView, KavloError> read_chart_series_view(const Presentation& document,
                                                                        std::size_t slide_index,
                                                                        std::uint32_t shape_id) {
  // The caches of the chart part are read: the workbook, which may be
  // missing, linked or an OLE object, is not needed.
  KAVLO_TRY_ASSIGN(const FrameRead read, frame_read(document, slide_index, shape_id, kReadChartData, true));
  return refused_unless(kReadChartData, read.part.view());
}

std::expected<std::optional<int>, KavloError> read_chart_type(const Presentation& document, std::size_t slide_index,
                                                              std::uint32_t shape_id) {
  // An empty optional inside a successful result is an answer, not a failure; a failure arrives as
  // the error.
  KAVLO_TRY_ASSIGN(const FrameRead read, frame_read(document, slide_index, shape_id, kReadChartType, true));
  return refused_unless(kReadChartType, read.part.type());
}

std::expected<chart::LegendState, KavloError> read_frame_legend(const Presentation& document, std::size_t slide_index,
                                                               std::uint32_t shape_id) {
  KAVLO_TRY_ASSIGN(const FrameRead read, frame_read(document, slide_index, shape_id, kReadChartLegend, true));
  return refused_unless(kReadChartLegend, read.part.legend());
}

std::expected<ChartFrameRead, KavloError> read_chart_frame(const Presentation& document, std::size_t slide_index,
                                                           std::uint32_t shape_id) {
  KAVLO_TRY_ASSIGN(FrameRead read, frame_read(document, slide_index, shape_id, kReadChartData, true));
  const auto& view = read.part.view();
  if (!view) return std::unexpected(chart_edit_refused(kReadChartData, view.error().message()));
  // Copied before the return because view refers into read.part. Braced initialisers are evaluated
  // left to right, so reading view->family in third place would come after the part had been moved
  // from.
  const chart::PlotFamilyKind family = view->family;
  return ChartFrameRead{std::move(read.lookup), std::move(read.part), family};
}

std::expected<bool, KavloError> replace_frame_chart_data(Presentation& document, std::size_t slide_index,
                                                         std::uint32_t shape_id, const chart::ChartDataSet& data) {
  // Leaves frame_only at false, as the edit needs the workbook's part name and relationship id as
  // well as the chart.
  KAVLO_TRY_ASSIGN(FrameRead frame, frame_read(document, slide_index, shape_id, kReplaceChartData));
  const ChartPartLookup* found = &frame.lookup;
  const ChartPartRead* read = &frame.part;
  KAVLO_TRY(require_editable_chart_frame(*found, kReplaceChartData));
  const auto& space = read->space();
  if (!space) return std::unexpected(chart_edit_refused(kReplaceChartData, space.error().message()));
  // Points into the package, as the payload view taken from it may too, so both are used up before
  // publishing replaces parts.
  const base::SharedBytes* workbook_stored = document.package.part_bytes(found->workbook_part);
  if (workbook_stored == nullptr) return std::unexpected(KavloError::MissingPart{found->workbook_part});
  auto workbook_bytes = opc::payload_view(*workbook_stored);
  if (!workbook_bytes) return std::unexpected(KavloError(workbook_bytes.error()));
  auto replaced = chart::replace_read_chart_data(read->text(), *space, found->workbook_relationship_id,
                                                 *workbook_stored, data);
  if (!replaced) return std::unexpected(chart_edit_refused(kReplaceChartData, replaced.error().message()));
  // Both texts must match for the edit to count as no change. If the chart text is the same but
  // the workbook differs, the edit is still published.
  if (replaced->chart == read->text() && replaced->workbook == *workbook_bytes) return false;
  std::optional<std::string> workbook;
  // Stays empty when just the chart text changed, so that the workbook is not handed on as a new
  // one. The comparison is with the payload view, not with the stored bytes given to the
  // replacement.
  if (replaced->workbook != *workbook_bytes) workbook = std::move(replaced->workbook);
  // The new model travels with the text it describes; the two must come from the same replacement.
  KAVLO_TRY(publish_looked_up_chart_parts(document, slide_index, *found, std::move(replaced->chart), std::move(workbook),
                                          std::move(replaced->chart_model)));
  return true;
}

std::expected<bool, KavloError> set_frame_legend(Presentation& document, std::size_t slide_index,
                                                 std::uint32_t shape_id, const chart::LegendRequest& request) {
  // The legend is the chart part's alone: its workbook is not looked up.
  KAVLO_TRY_ASSIGN(FrameRead frame, frame_read(document, slide_index, shape_id, kSetChartLegend, true));
  const ChartPartLookup* found = &frame.lookup;
  const ChartPartRead* read = &frame.part;
  KAVLO_TRY(require_editable_chart_frame(*found, kSetChartLegend));
  // The edit splices the part at the spans its kept model holds.
  const auto& space = read->space();
  if (!space) return std::unexpected(chart_edit_refused(kSetChartLegend, space.error().message()));
  auto changed = chart::set_read_chart_legend(read->text(), *space, request);
  if (!changed) return std::unexpected(chart_edit_refused(kSetChartLegend, changed.error().message()));
  // Compares the whole text, so a request that produces the same chart part returns before
  // anything is published.
  if (changed->chart == read->text()) return false;
  // The empty workbook argument matches the lookup made above, which did not fill in the workbook
  // fields.
  KAVLO_TRY(publish_looked_up_chart_parts(document, slide_index, *found, std::move(changed->chart), std::nullopt,
                                          std::move(changed->chart_model)));
  return true;
}

}  // namespace kavlo::engine::charts
