/*
 * Follows a shape id on a slide through relationships to its chart part and workbook, parses the
 * chart on demand and writes edits back. find_chart_frame_part yields the chart part,
 * chart_part_read gives its parsed form, and complete_chart_lookup adds the workbook to make the
 * ChartPartLookup that publication works from. Parsed results sit in a mutex-guarded Kept block
 * shared by the reads of one buffer. Publication decides what is shared, names the copies and
 * computes new relationship sets before it stores any part, then drops unreferenced parts and
 * republishes. A lookup describes the document as it stood, so it must be made afresh after each
 * publication.
 */
#include "engine/charts/chart_parts.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "chart/look.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "chart/external_data.h"
#include "engine/document/part_numbering.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/document/owner.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace kavlo::engine::charts {
namespace {

// Builds the one error kind used for refusals of this module's own; `label` names the operation
// that was asked for, so the same check can be reported under different operations.
KavloError refused(std::string_view label, std::string message) {
  return KavloError::InvalidChartMutation{std::string(label), std::move(message)};
}

// Shapes with the id at every depth, through groups and the parsed
// fallback children of alternate content.
std::size_t count_ids(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id) {
  std::size_t n = 0;
  for (const pml::ShapeTreeChild& child : children) {
    // A match does not end the walk: the children of a matching group are counted too, so a group
    // with id 5 holding a shape with id 5 gives 2 and the id counts as ambiguous.
    if (pml::shape_id(child) == id) ++n;
    if (const auto* group = child.get<pml::GroupShape>()) n += count_ids(group->children, id);
    else if (const auto* alternate = child.get<pml::AlternateContent>(); alternate && alternate->fallback_children)
      n += count_ids(*alternate->fallback_children, id);
  }
  return n;
}

// The path of the first shape with the id, through groups only.
bool locate(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id, std::vector<std::uint64_t>& path) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The index is pushed before the test so that `path` is complete at the moment of a match. For
    // the third child of a group that is the second top-level shape, the path on return is {1, 2}.
    path.push_back(i);
    if (pml::shape_id(children[i]) == id) return true;
    if (const auto* group = children[i].get<pml::GroupShape>())
      if (locate(group->children, id, path)) return true;
    // Undoes this level's push before the next sibling is tried; without it the indexes of failed
    // branches would stay in the path. After a search that finds nothing, `path` is as the caller
    // passed it.
    path.pop_back();
  }
  return false;
}

}  // namespace

// --- reads of chart parts

namespace {

// Fills `slot` on first use and returns a reference into it. Failures are stored like values, so a
// part that does not parse is tried once and gives the same error afterwards. The slot is not
// replaced once filled, which keeps earlier references valid while the Kept block lives.
template <class T, class Read>
const chart::ChartResult<T>& kept(std::mutex& mutex, std::optional<chart::ChartResult<T>>& slot, Read&& read) {
  // The lock is held while `read` runs, so a second thread waits for the result instead of parsing
  // again. std::mutex is not recursive: `read` must not call another accessor of the same
  // ChartPartRead, or the thread would deadlock on itself.
  std::lock_guard lock(mutex);
  if (!slot) slot.emplace(read());
  return *slot;
}

// The kind the chart reads keep their entries under in a document's reads.
constexpr char kChartReadKind = 0;

// What a chart part's parsed reads hold, estimated from its bytes: the model
// of a chart's XML (its strings, points and retained fragments) takes a few
// times the text it was read from; the other reads are smaller than it.
constexpr std::size_t kKeptBytesPerPartByte = 6;

}  // namespace

const chart::ChartResult<chart::ChartSpace>& ChartPartRead::space() const {
  // The model is the root of the other reads: view, type, legend and workbook_id all start from
  // it, so the text is parsed once however many of them are asked for. The reference belongs to
  // the Kept block, not to this object.
  return kept(kept_->mutex, kept_->space, [&] { return chart::read_chart_space(text_); });
}

const chart::ChartResult<chart::ChartSeriesView>& ChartPartRead::view() const {
  // The model is fetched before kept() is entered because space() takes the same mutex. Moved into
  // the lambda, this call would lock it twice.
  const auto& model = space();
  return kept(kept_->mutex, kept_->view, [&]() -> chart::ChartResult<chart::ChartSeriesView> {
    // A parse failure becomes this read's own kept result, so callers need to check only the
    // result they asked for.
    if (!model) return std::unexpected(model.error());
    // A 3-D family's data reads as its flat family's, as it is drawn.
    std::string family;
    // The flat form, when there is one, is projected in place of the model, which itself stays as
    // read; space() goes on returning the 3-D original. `family` only receives the call's output
    // and is not used further.
    if (const auto flat = chart::flat_chart_view(*model, family)) return chart::project_chart_space(*flat);
    return chart::project_chart_space(*model);
  });
}

// Has two levels of absence: an error means the model could not be read or classified, while a
// successful result may still hold an empty optional. Callers have to test both before using the
// number.
const chart::ChartResult<std::optional<int>>& ChartPartRead::type() const {
  const auto& model = space();
  return kept(kept_->mutex, kept_->type, [&]() -> chart::ChartResult<std::optional<int>> {
    if (!model) return std::unexpected(model.error());
    return chart::classify_chart_type(*model);
  });
}

const chart::ChartResult<chart::LegendState>& ChartPartRead::legend() const {
  const auto& model = space();
  return kept(kept_->mutex, kept_->legend, [&]() -> chart::ChartResult<chart::LegendState> {
    if (!model) return std::unexpected(model.error());
    return chart::legend_state_of(*model);
  });
}

void ChartPartRead::keep_space(chart::ChartSpace space) const {
  // Takes the same mutex as kept(), since another thread may be filling the slot. A model already
  // there wins and the argument is dropped, because references to the kept one may have been
  // handed out.
  std::lock_guard lock(kept_->mutex);
  if (!kept_->space) kept_->space.emplace(std::move(space));
}

// An empty optional is a normal answer here, that of a chart without external data, and is kept as
// such. It becomes a refusal only in complete_chart_lookup, which needs a workbook.
const chart::ChartResult<std::optional<std::string>>& ChartPartRead::workbook_id() const {
  const auto& model = space();
  return kept(kept_->mutex, kept_->workbook_id, [&]() -> chart::ChartResult<std::optional<std::string>> {
    if (!model) return std::unexpected(model.error());
    return chart::read_chart_external_data_id(*model);
  });
}

std::expected<ChartPartRead, KavloError> chart_part_read(const Presentation& document, const std::string& part) {
  const base::SharedBytes* stored = document.package.part_bytes(part);
  if (stored == nullptr) return std::unexpected(KavloError::MissingPart{part});
  // Takes a handle of its own rather than keeping the pointer into the package. `text` is a view
  // of these bytes, so the two travel together into the ChartPartRead.
  base::SharedBytes bytes = *stored;
  auto text = opc::payload_view(bytes);
  if (!text) return std::unexpected(KavloError(text.error()));
  // The reads are kept with the document, weighed by what they hold.
  if (!document.part_reads) return ChartPartRead(bytes, *text, std::make_shared<ChartPartRead::Kept>());
  // Counts the buffer itself once and the estimated parsed form six times, so a part of 10,000
  // bytes is entered at 70,000.
  const std::size_t weight = bytes.size_bound() * (1 + kKeptBytesPerPartByte);
  // The entry is looked up by the address of kChartReadKind, not its value, together with the
  // buffer. The cast back to Kept holds because that constant is private to this file and Kept
  // blocks are the only thing made under it; another type under the same key would break it.
  auto found = std::static_pointer_cast<ChartPartRead::Kept>(document.part_reads->find_or_make(
      &kChartReadKind, bytes, weight, [] { return std::make_shared<ChartPartRead::Kept>(); }));
  return ChartPartRead(std::move(bytes), *text, std::move(found));
}

// Follows one relationship id to an existing internal part, checking in a fixed order: the id
// occurs once, the type matches, the target is internal, the part is there. Callers rely on that
// order: an external relationship of another type is reported as a wrong type, not as external.
std::expected<std::string, KavloError> require_unique_relationship(const opc::Package& package, std::string_view source,
                                                                   std::string_view id, std::string_view type,
                                                                   std::string_view label) {
  // A source without relationships gives a null set; the count then stays 0 and the id is refused
  // as missing, with no separate case for it.
  const opc::RelationshipSet* set = package.relationship_set(source);
  std::size_t count = 0;
  const opc::Relationship* found = nullptr;
  if (set != nullptr)
    for (const opc::Relationship& r : set->relationships)
      if (r.id == id) ++count, found = &r;
  // This test also guards the dereferences below, since `found` is set only when at least one
  // relationship matched.
  if (count != 1)
    return std::unexpected(refused(label, "relationship " + std::string(id) + " is missing or ambiguous in " +
                                              std::string(source)));
  if (found->type != type)
    return std::unexpected(
        KavloError::WrongRelationshipType{std::string(source), found->id, std::string(type), std::string(found->type)});
  if (opc::is_external_target_mode(*found))
    return std::unexpected(KavloError::ExternalRelationship{std::string(source), found->id});
  // A target is written relative to the part that holds the relationship, so the source is needed
  // to make it a part name: "../charts/chart1.xml" from /ppt/slides/slide1.xml is
  // /ppt/charts/chart1.xml.
  std::string target = opc::resolve_relationship_target(source, found->target);
  if (package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
  return target;
}

std::expected<ChartFrameTarget, KavloError> find_chart_frame_part(const Presentation& document, std::size_t slide_index,
                                                                  std::uint32_t shape_id, std::string_view label) {
  // Checked first because the slide is indexed directly further down. With 3 slides the valid
  // indexes are 0 to 2, and 3 is refused.
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  auto tree = shapes::owner_tree(document, PartOwner::slide(slide_index));
  KAVLO_TRY(tree);
  // The id has to be unique over the whole tree, fallback children included, before a path is
  // looked for. Taking the first of two matches could make an edit land on the wrong shape.
  if (count_ids((*tree)->children, shape_id) != 1)
    return std::unexpected(refused(label, "shape id " + std::to_string(shape_id) + " is missing or ambiguous"));
  ChartFrameTarget out;
  // Counting enters fallback children but locating does not. An id whose single match lies in a
  // fallback therefore passes the count and is refused here, as it has no path through groups.
  if (!locate((*tree)->children, shape_id, out.shape_path))
    return std::unexpected(refused(label, "chart has no physical owner"));
  const pml::ShapeTreeChild* child = pml::find_shape_child(**tree, out.shape_path);
  // Null for an alternate content child at this point; the next step may still supply its choice
  // frame, so the null check comes after that.
  const pml::GraphicFrame* frame = child ? child->get<pml::GraphicFrame>() : nullptr;
  // An mc:AlternateContent stands for its chart choice, as it does when the
  // slide is drawn; its id is that frame's.
  if (const auto* alternate = child ? child->get<pml::AlternateContent>() : nullptr;
      alternate && alternate->choice_frame) {
    frame = &**alternate->choice_frame;
    out.in_alternate_content = true;
  }
  if (frame == nullptr) return std::unexpected(refused(label, "the selected shape is not a chart frame"));
  const pml::GraphicData& data = frame->graphic.graphic_data;
  // Both conditions are needed: the payload says that the graphic is a chart, and the relationship
  // id is the only way on to its part.
  if (!std::holds_alternative<pml::ChartPayload>(data.payload) || !data.chart_relationship_id)
    return std::unexpected(refused(label, "the selected graphic frame is not a chart"));
  const std::string& slide_part = document.slides[slide_index].part_name;
  auto part = require_unique_relationship(document.package, slide_part, *data.chart_relationship_id,
                                          opc::kChartRelationshipType, label);
  KAVLO_TRY(part);
  // The relationship type was checked on the slide's side; this checks what the package declares
  // the part itself to be. A part with no content type is refused like one with another type.
  const auto type = document.package.content_types.content_type_of(*part);
  if (!type || *type != chart::kChartContentType)
    return std::unexpected(refused(label, "chart target has an invalid content type"));
  out.chart_relationship_id = *data.chart_relationship_id;
  out.chart_part = std::move(*part);
  return out;
}

std::expected<ChartPartLookup, KavloError> lookup_chart_part(const Presentation& document, std::size_t slide_index,
                                                             std::uint32_t shape_id, std::string_view label) {
  // Each step needs the one before: the frame gives the chart part's name, the part's text gives
  // the workbook's id, and the id is resolved among the chart part's own relationships.
  auto frame = find_chart_frame_part(document, slide_index, shape_id, label);
  KAVLO_TRY(frame);
  auto read = chart_part_read(document, frame->chart_part);
  KAVLO_TRY(read);
  // A reference into the Kept block that `read` holds, so `read` has to stay alive until the
  // lookup below has used it.
  const auto& external = read->workbook_id();
  if (!external) return std::unexpected(refused(label, external.error().message()));
  return complete_chart_lookup(document, std::move(*frame), *external, label);
}

std::expected<ChartPartLookup, KavloError> complete_chart_lookup(const Presentation& document, ChartFrameTarget frame,
                                                                 const std::optional<std::string>& workbook_id,
                                                                 std::string_view label) {
  ChartPartLookup out;
  // Moves the frame into the base part of `out`; from here on the chart part's name is read from
  // `out`, as `frame` has been moved from.
  static_cast<ChartFrameTarget&>(out) = std::move(frame);
  // Without an id there is nothing to resolve. A caller that can do without a workbook cannot get
  // its lookup here.
  if (!workbook_id) return std::unexpected(refused(label, "chart has no embedded workbook reference"));
  auto workbook = require_unique_relationship(document.package, out.chart_part, *workbook_id,
                                              chart::kPackageRelationshipType, label);
  if (!workbook) {
    // A chart whose data lives in an OLE object or a linked workbook reads
    // from its caches, but has no embedded workbook to edit: say which.
    const std::string where = "relationship " + *workbook_id + " of " + out.chart_part;
    // The relationships are scanned again because the type is checked before the target mode: a
    // linked workbook with another relationship type arrives as WrongRelationshipType, and only
    // the scan shows that it is external. This is settled first, so a linked OLE object is
    // reported as linked, not as embedded.
    bool external = workbook.error().get_if<KavloError::ExternalRelationship>() != nullptr;
    if (const opc::RelationshipSet* set = document.package.relationship_set(out.chart_part))
      for (const opc::Relationship& r : set->relationships)
        if (r.id == *workbook_id && opc::is_external_target_mode(r)) external = true;
    if (external)
      return std::unexpected(refused(label, "the chart's workbook is linked, not embedded (" + where + " is external)"));
    if (const auto* wrong = workbook.error().get_if<KavloError::WrongRelationshipType>()) {
      // Compares only the end of the type, so the namespace in front of "/oleObject" does not
      // matter.
      if (wrong->actual.ends_with("/oleObject"))
        return std::unexpected(refused(label, "the chart's workbook is an embedded OLE object, not an embedded workbook (" +
                                                  where + ")"));
      return std::unexpected(refused(label, "the chart has no embedded workbook: " + where + " has type " +
                                                wrong->actual));
    }
    if (const auto* missing = workbook.error().get_if<KavloError::MissingPart>())
      return std::unexpected(refused(label, "the chart's embedded workbook " + missing->part_name + " is missing"));
    // What is left, such as an id that is missing or occurs twice, already carries its message and
    // label and goes out unchanged.
    return std::unexpected(std::move(workbook.error()));
  }
  const auto type = document.package.content_types.content_type_of(*workbook);
  if (!type || *type != chart::kWorkbookContentType)
    return std::unexpected(refused(label, "workbook target has an invalid content type"));
  if (const opc::RelationshipSet* set = document.package.relationship_set(out.chart_part))
    for (const opc::Relationship& r : set->relationships) {
      // External targets are not package parts, so they are passed over rather than looked up. An
      // internal one that leads nowhere fails the whole lookup, even when it has nothing to do
      // with the workbook.
      if (opc::is_external_target_mode(r)) continue;
      std::string target = opc::resolve_relationship_target(out.chart_part, r.target);
      if (document.package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
    }
  out.workbook_relationship_id = *workbook_id;
  out.workbook_part = std::move(*workbook);
  return out;
}

std::expected<void, KavloError> require_editable_chart_frame(const ChartFrameTarget& frame, std::string_view label) {
  // Kept apart from the lookup so that reading such a chart still works; publication calls it
  // before it touches anything.
  if (frame.in_alternate_content) return std::unexpected(refused(label, "chart has no physical owner"));
  return {};
}

std::expected<chart::ChartSpace, KavloError> read_frame_chart(const Presentation& document, std::size_t slide_index,
                                                              std::uint32_t shape_id, std::string_view label) {
  // Goes by way of the frame and the chart part only, so a chart whose workbook is linked, missing
  // or absent can still be read.
  auto frame = find_chart_frame_part(document, slide_index, shape_id, label);
  KAVLO_TRY(frame);
  auto read = chart_part_read(document, frame->chart_part);
  KAVLO_TRY(read);
  const auto& model = read->space();
  if (!model) return std::unexpected(refused(label, model.error().message()));
  // Returns a copy. The caller may change it freely, while the kept model goes on matching the
  // part's bytes.
  return *model;
}

// Counts relationships, not the parts that hold them: two relationships of one slide to the same
// chart give 2. A part used once gives 1, which is why the sharing tests ask for at least 2.
std::size_t count_part_references(const opc::Package& package, std::string_view part) {
  std::size_t count = 0;
  auto tally = [&](std::string_view source, const opc::RelationshipSet& set) {
    for (const opc::Relationship& r : set.relationships) {
      if (opc::is_external_target_mode(r)) continue;
      // Part names are compared without regard to ASCII case, as package part names are equivalent
      // in that way; an exact comparison could miss a user and let a shared part be overwritten.
      if (base::ascii_iequals(opc::resolve_relationship_target(source, r.target), part)) ++count;
    }
  };
  // The package's own relationships are not in the map of sets, so they are tallied separately,
  // with "/" as the source that their targets are resolved against.
  tally("/", package.package_relationships);
  package.relationship_sets.for_each([&](const opc::RelationshipSetMap::Entry& e) { tally(e.key, e.value); });
  return count;
}

// --- the frame's reference

namespace {

// Sets `span` to where the value of the c:chart's relationship attribute
// (an id whose prefix is bound to the relationships namespace) stands;
// refuses a second one.
std::expected<void, KavloError> find_relationship_value(const xml::CursorElement& e, std::string_view label,
                                                        std::optional<std::pair<std::size_t, std::size_t>>& span) {
  // The loop runs to the end of the tag even after a match, since that is how a second qualifying
  // attribute is noticed. Finding none is not an error here: `span` stays empty and the caller
  // decides.
  auto attributes = e.tag.attributes(true);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(refused(label, a.error().message()));
    if (!*a) return {};
    const std::string_view name = (*a)->name;
    // A name without a prefix is passed over because a default namespace does not apply to
    // attributes, so a plain `id` cannot be in the relationships namespace.
    if (name.find(':') == std::string_view::npos || xml::local_name_of(name) != "id") continue;
    // The prefix is resolved through the scope instead of being compared with "r", as a document
    // may bind any prefix to that namespace.
    if (xml::resolve_prefix(e.scope, name) != chart::kRelationshipsNamespace) continue;
    if (span) return std::unexpected(refused(label, "ambiguous chart relationship attribute"));
    // Offsets count from the start of the text being read. In `<c:chart r:id="rId2"/>` the value
    // starts at 15 and the span is {15, 19}, quotes left out.
    const std::size_t start = e.tag.offset_of((*a)->value);
    if (start < e.tag.start || start + (*a)->value.size() > e.tag.end)
      return std::unexpected(refused(label, "relationship value is outside its tag"));
    span = std::pair{start, start + (*a)->value.size()};
  }
}

}  // namespace

// --- publication

std::expected<void, KavloError> publish_chart_parts(Presentation& document, std::size_t slide_index,
                                                    std::uint32_t shape_id, std::string chart_bytes,
                                                    std::optional<std::string> workbook_bytes) {
  // This route looks the chart up with its workbook, so it refuses a chart that has none, even
  // when no workbook bytes are given. Publishing such a chart takes a caller-made lookup and
  // publish_looked_up_chart_parts.
  auto found = lookup_chart_part(document, slide_index, shape_id, kPublishChartParts);
  KAVLO_TRY(found);
  return publish_looked_up_chart_parts(document, slide_index, *found, std::move(chart_bytes), std::move(workbook_bytes));
}

namespace {

// How the frame's parts are shared, which decides what an edit copies.
struct ChartSharing {
  // The slide references the frame's relationship more than once (another
  // frame uses the same r:id): the edited frame gets a relationship of its own.
  bool frame_shared = false;
  // The new chart bytes go to a fresh part name, and the old part stays as it is for its other
  // users.
  bool copy_chart = false;
  // Set only when new workbook bytes come with the edit. A copied chart published without them
  // goes on pointing at the original workbook.
  bool copy_workbook = false;
};

// The slide's part text as its model stands: the stored payload while the
// model is the one read from it, the written form once there is one, else
// the model written now. A slide changed since it was stored (a chart just
// added, say) is written by the publication anyway: the text written here
// is remembered as the model's written form, which the publication then
// takes up instead of writing the slide again.
std::expected<base::SharedBytes, KavloError> current_slide_text(const Presentation& document,
                                                                std::size_t slide_index) {
  const SlideEntry& entry = document.slides[slide_index];
  const base::SharedBytes* stored = document.package.part_bytes(entry.part_name);
  // The stored bytes count only while the model is the one read from them. After a change to the
  // slide they could name relationships that its frames no longer use, and the sharing count would
  // be wrong.
  if (stored != nullptr && entry.slide.read_from(*stored)) return *stored;
  if (auto written = entry.slide.written()) return *written;
  KAVLO_TRY_ASSIGN(std::string text, write_owner_part(document, PartOwner::slide(slide_index)));
  base::SharedBytes shared(std::move(text));
  entry.slide.remember_written(shared);
  return shared;
}

std::expected<ChartSharing, KavloError> chart_sharing(const Presentation& document, std::size_t slide_index,
                                                      const ChartPartLookup& found, bool with_workbook) {
  // Sharing is counted on the slide's text, so each use of the relationship id is seen, wherever
  // in the slide it stands.
  auto slide_text = current_slide_text(document, slide_index);
  KAVLO_TRY(slide_text);
  auto payload = opc::payload_view(*slide_text);
  if (!payload) return std::unexpected(KavloError(payload.error()));
  auto uses = pml::collect_relationship_references(*payload);
  if (!uses) return std::unexpected(refused(kPublishChartParts, uses.error().message()));
  ChartSharing out;
  out.frame_shared = std::count(uses->begin(), uses->end(), found.chart_relationship_id) >= 2;
  // The two tests catch different cases. Two frames using the same rId2 are one relationship, so
  // the part's count is 1 and only frame_shared shows the second user; two slides with a
  // relationship each give a count of 2.
  out.copy_chart = out.frame_shared || count_part_references(document.package, found.chart_part) >= 2;
  // A copied chart needs its own workbook even if the old one is referenced once, because that
  // reference belongs to the original chart, whose data must not change with this edit.
  out.copy_workbook =
      with_workbook && (out.copy_chart || count_part_references(document.package, found.workbook_part) >= 2);
  return out;
}

// The chart part's relationships as they read from `chart_target`, the
// workbook relationship leading to `workbook_target`; the set itself when
// nothing moves.
std::expected<opc::RelationshipSet, KavloError> chart_relationships_at(const opc::RelationshipSet& set,
                                                                       const ChartPartLookup& found,
                                                                       const std::string& chart_target,
                                                                       const std::string& workbook_target) {
  if (chart_target == found.chart_part && workbook_target == found.workbook_part) return set;
  std::vector<opc::Relationship> list(set.relationships.begin(), set.relationships.end());
  // Ids are left alone and only targets are rewritten, so the r:id values inside the chart's XML
  // go on resolving after the move.
  for (opc::Relationship& r : list) {
    if (opc::is_external_target_mode(r)) continue;
    // The old target is resolved against the old part name before it is made relative to the new
    // one. Relationships other than the workbook's thus lead to the same parts as before, which a
    // copied chart then shares with the original.
    const std::string part = r.id == found.workbook_relationship_id
                                 ? workbook_target
                                 : opc::resolve_relationship_target(found.chart_part, r.target);
    r.target = relative_target(chart_target, part);
  }
  auto reconciled = opc::reconcile_relationship_set(set, std::move(list), {});
  if (!reconciled) return std::unexpected(KavloError(reconciled.error()));
  return std::move(*reconciled);
}

// The bindings in force at the frame's chart payload as the frame stands
// alone: the frame's fixed p and a, then the declarations its elements keep
// (the frame's own with its namespace closure, a:graphic's, a:graphicData's).
xml::NamespaceFrame payload_scope(const pml::GraphicFrame& frame) {
  xml::NamespaceFrame scope;
  scope.bind("p", pml::kPresentationMlNamespace);
  scope.bind("a", chart::kDrawingMlNamespace);
  const auto declare = [&](const pml::AttributeList& attributes) {
    for (const pml::RetainedAttribute& a : attributes) {
      // Attributes that declare no namespace are ignored. The 6 skipped characters are "xmlns:",
      // so "xmlns:r" binds "r".
      if (a.name == "xmlns") scope.set_default(a.value);
      else if (a.name.starts_with("xmlns:")) scope.bind(std::string_view(a.name).substr(6), a.value);
    }
  };
  // Taken from the outermost element to the innermost, since in XML an inner declaration of a
  // prefix hides an outer one.
  declare(frame.root_attributes);
  declare(frame.graphic.attributes);
  declare(frame.graphic.graphic_data.attributes);
  return scope;
}

// The chart payload's c:chart with the value of its one relationship
// attribute (an id whose prefix is bound to the relationships namespace)
// replaced by `id`.
std::expected<std::string, KavloError> payload_with_relationship(std::string_view payload,
                                                                 const xml::NamespaceFrame& scope,
                                                                 std::string_view id) {
  const std::string_view label = kPublishChartParts;
  xml::Reader reader(payload);
  // The payload is a fragment that may use prefixes declared on elements around it, so the cursor
  // starts from `scope`; without it such a prefix could not be resolved and the attribute would
  // not be recognised.
  xml::ElementCursor cursor(reader, scope, xml::ScopeRule::Declarations);
  auto element = cursor.next_element();
  if (!element) return std::unexpected(refused(label, element.error().message()));
  if (*element == nullptr || !(*element)->is(chart::kChartMlNamespace, "chart"))
    return std::unexpected(refused(label, "chart frame has no qualified relationship"));
  std::optional<std::pair<std::size_t, std::size_t>> span;
  KAVLO_TRY(find_relationship_value(**element, label, span));
  if (!span) return std::unexpected(refused(label, "chart frame has no qualified relationship"));
  // Only the value is replaced and the rest of the payload is copied as it stands. With a span of
  // {15, 19}, the first 15 characters are kept, the escaped id follows, and the text resumes at 19
  // with the closing quote.
  std::string out(payload.substr(0, span->first));
  xml::append_attribute_escaped(out, id);
  out += payload.substr(span->second);
  return out;
}

// Gives the edited frame of `staged` the relationship `id` in place of the
// one it shares with another frame: its c:chart payload gets the new id in
// its relationship attribute, and the frame's record of the id follows.
std::expected<void, KavloError> point_frame_at(Presentation& staged, std::size_t slide_index,
                                               const ChartPartLookup& found, const std::string& id) {
  const std::string_view label = kPublishChartParts;
  // Declared outside the block because the new text is built from the read-only tree and must
  // outlive it. An error in building it returns before the mutable tree is asked for.
  std::string payload;
  {
    auto tree = shapes::owner_tree(staged, PartOwner::slide(slide_index));
    KAVLO_TRY(tree);
    const pml::ShapeTreeChild* child = pml::find_shape_child(**tree, found.shape_path);
    const pml::GraphicFrame* frame = child ? child->get<pml::GraphicFrame>() : nullptr;
    const auto* chart = frame ? std::get_if<pml::ChartPayload>(&frame->graphic.graphic_data.payload) : nullptr;
    if (chart == nullptr) return std::unexpected(refused(label, "selected chart owner disappeared"));
    KAVLO_TRY_ASSIGN(payload, payload_with_relationship(chart->bytes.view(), payload_scope(*frame), id));
  }
  auto tree = shapes::owner_tree_mut(staged, PartOwner::slide(slide_index));
  KAVLO_TRY(tree);
  // The child is looked up again by path in the mutable tree; no pointer from the read-only pass
  // is carried over.
  pml::ShapeTreeChild* child = pml::find_shape_child(**tree, found.shape_path);
  pml::GraphicFrame* frame = child ? child->get<pml::GraphicFrame>() : nullptr;
  if (frame == nullptr) return std::unexpected(refused(label, "selected chart owner disappeared"));
  pml::GraphicData& data = frame->graphic.graphic_data;
  // Payload and id have to change together: the payload is the frame's XML text, while
  // find_chart_frame_part follows the recorded id. If they differed, the text and later lookups
  // would lead to different charts.
  data.payload = pml::ChartPayload{pml::SharedText(std::move(payload))};
  data.chart_relationship_id = id;
  return {};
}

// The slide's relationships once the edited frame reaches `chart_target`:
// through a new relationship when the frame shares its own, else through
// its own retargeted; the set itself when nothing moves.
std::expected<opc::RelationshipSet, KavloError> slide_relationships_to(const opc::RelationshipSet& set,
                                                                       const std::string& slide_part,
                                                                       const ChartPartLookup& found,
                                                                       const std::string& chart_target,
                                                                       std::optional<std::string>& fresh_id) {
  const std::string target = relative_target(slide_part, chart_target);
  opc::RelationshipSet edit = set;
  // `fresh_id` carries a request in and an answer out: engaged on entry it asks for a new
  // relationship and receives its id, empty it asks for the frame's own one to be retargeted.
  if (fresh_id) {
    *fresh_id = opc::add_relationship(edit, opc::kChartRelationshipType, target);
  } else {
    // Editing the chart in place leaves the slide's relationships untouched.
    if (chart_target == found.chart_part) return set;
    std::vector<opc::Relationship> list(edit.relationships.begin(), edit.relationships.end());
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const opc::Relationship& r) { return r.id == found.chart_relationship_id; });
    if (it == list.end()) return std::unexpected(refused(kPublishChartParts, "selected chart relationship disappeared"));
    // The id stays the same, so in this case the slide's XML needs no change.
    it->target = target;
    edit.relationships = std::move(list);
  }
  auto reconciled = opc::reconcile_relationship_set(
      set, std::vector<opc::Relationship>(edit.relationships.begin(), edit.relationships.end()), {});
  if (!reconciled) return std::unexpected(KavloError(reconciled.error()));
  // The reconciled set is built from `set`, so the counter that add_relationship may have advanced
  // on `edit` is carried over; the larger value keeps the numbering from falling back.
  reconciled->next_id = std::max(reconciled->next_id, edit.next_id);
  return std::move(*reconciled);
}

}  // namespace

std::expected<void, KavloError> publish_looked_up_chart_parts(Presentation& document, std::size_t slide_index,
                                                              const ChartPartLookup& found, std::string chart_bytes,
                                                              std::optional<std::string> workbook_bytes,
                                                              std::optional<chart::ChartSpace> chart_model) {
  const std::string_view label = kPublishChartParts;
  KAVLO_TRY(require_editable_chart_frame(found, label));
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  // A copy, since the document is changed and republished further down.
  const std::string slide_part = document.slides[slide_index].part_name;
  // Has to run before anything is stored, because it counts references in the package as the
  // lookup saw it.
  KAVLO_TRY_ASSIGN(const ChartSharing sharing, chart_sharing(document, slide_index, found, workbook_bytes.has_value()));
  // A chart published without its workbook (a legend edit) may have no
  // workbook, and no relationships at all.
  const bool with_workbook = !found.workbook_part.empty();
  if (workbook_bytes && !with_workbook) return std::unexpected(refused(label, "chart has no embedded workbook reference"));
  // One empty set that lives for the whole program. Its address also serves as a marker: further
  // down, comparing with it tells a chart without relationships from one whose set is merely
  // empty.
  static const opc::RelationshipSet& kNoRelationships = *new opc::RelationshipSet();
  const opc::RelationshipSet* chart_set = document.package.relationship_set(found.chart_part);
  if (chart_set == nullptr && with_workbook) return std::unexpected(refused(label, "chart has no relationship graph"));
  if (chart_set == nullptr) chart_set = &kNoRelationships;
  const opc::RelationshipSet* slide_set = document.package.relationship_set(slide_part);
  if (slide_set == nullptr) return std::unexpected(refused(label, "slide has no relationship graph"));

  // `document` is the edit's staged copy: it is changed in place, and
  // republished (written and read back) once.
  opc::Package& package = document.package;
  // Without a copy the target is the part's present name, so storing to it overwrites the part in
  // place.
  const std::string chart_target =
      sharing.copy_chart ? next_part_name_after_highest(package, "/ppt/charts", "chart", "xml") : found.chart_part;
  const std::string workbook_target = sharing.copy_workbook
                                          ? next_part_name_after_highest(package, "/ppt/embeddings", "Workbook", "xlsx")
                                          : found.workbook_part;
  // Both relationship sets are worked out before the first store, so a failure in either returns
  // with the package as it was.
  KAVLO_TRY_ASSIGN(opc::RelationshipSet new_chart_set,
                   chart_relationships_at(*chart_set, found, chart_target, workbook_target));
  std::optional<std::string> fresh_id;
  // Engages the optional with an empty string, which is the request for a new relationship; the id
  // is filled in by the call below.
  if (sharing.frame_shared) fresh_id.emplace();
  KAVLO_TRY_ASSIGN(opc::RelationshipSet new_slide_set,
                   slide_relationships_to(*slide_set, slide_part, found, chart_target, fresh_id));
  // The frame is changed after its new id is known and before the package is, so a refusal here
  // still comes ahead of the stores.
  if (fresh_id) KAVLO_TRY(point_frame_at(document, slide_index, found, *fresh_id));

  package.set_relationship_set(slide_part, std::move(new_slide_set));
  // Taken before the bytes are moved away; it is compared with the published text at the end.
  const std::size_t chart_size = chart_bytes.size();
  package.set_part_bytes(chart_target, std::move(chart_bytes));
  // Without new bytes the workbook part is left alone, and workbook_target is then the old name.
  if (workbook_bytes) package.set_part_bytes(workbook_target, std::move(*workbook_bytes));
  // Stored under the target name, so a copied chart gets a set of its own beside the original's. A
  // chart that had no set is not given an empty one.
  if (chart_set != &kNoRelationships) package.set_relationship_set(chart_target, std::move(new_chart_set));
  package.content_types.set_content_type_override(chart_target, chart::kChartContentType);
  if (with_workbook) {
    package.content_types.set_content_type_override(workbook_target, chart::kWorkbookContentType);
    // Comes after the new relationship sets are in place, so that references are judged as the
    // edit leaves them. Old parts that other charts or slides still reach are kept.
    remove_unreferenced_parts(package, {found.chart_part, found.workbook_part});
  } else {
    remove_unreferenced_parts(package, {found.chart_part});
  }
  // Must precede the read below, which needs the part's bytes as the document holds them after
  // republication.
  KAVLO_TRY(republish_document(document, std::nullopt));
  // The part as published holds the bytes the model was read from.
  if (chart_model)
    if (auto read = chart_part_read(document, chart_target); read && read->text().size() == chart_size)
      read->keep_space(std::move(*chart_model));
  return {};
}

}  // namespace kavlo::engine::charts
