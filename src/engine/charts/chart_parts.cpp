#include "engine/charts/chart_parts.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "chart/source_list.h"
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

namespace kavlo::engine::charts {
namespace {

KavloError refused(std::string_view label, std::string message) {
  return KavloError::InvalidChartMutation{std::string(label), std::move(message)};
}

// Shapes with the id at every depth, through groups and the parsed
// fallback children of alternate content.
std::size_t count_ids(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id) {
  std::size_t n = 0;
  for (const pml::ShapeTreeChild& child : children) {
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
    path.push_back(i);
    if (pml::shape_id(children[i]) == id) return true;
    if (const auto* group = children[i].get<pml::GroupShape>())
      if (locate(group->children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

std::expected<std::string_view, KavloError> payload_of(const opc::Package& package, const std::string& part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
  auto view = opc::payload_view(*bytes);
  if (!view) return std::unexpected(KavloError(view.error()));
  return *view;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
  return out;
}

struct Splice {
  std::size_t start = 0, end = 0;
  std::string text;
};

std::string apply_splices(std::string_view text, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.start < b.start; });
  std::string out(text);
  for (auto it = splices.rbegin(); it != splices.rend(); ++it) out.replace(it->start, it->end - it->start, it->text);
  return out;
}

}  // namespace

std::expected<std::string, KavloError> require_unique_relationship(const opc::Package& package, std::string_view source,
                                                                   std::string_view id, std::string_view type,
                                                                   std::string_view label) {
  const opc::RelationshipSet* set = package.relationship_set(source);
  std::size_t count = 0;
  const opc::Relationship* found = nullptr;
  if (set != nullptr)
    for (const opc::Relationship& r : set->relationships)
      if (r.id == id) ++count, found = &r;
  if (count != 1)
    return std::unexpected(refused(label, "relationship " + std::string(id) + " is missing or ambiguous in " +
                                              std::string(source)));
  if (found->type != type)
    return std::unexpected(
        KavloError::WrongRelationshipType{std::string(source), found->id, std::string(type), std::string(found->type)});
  if (opc::is_external_target_mode(*found))
    return std::unexpected(KavloError::ExternalRelationship{std::string(source), found->id});
  std::string target = opc::resolve_relationship_target(source, found->target);
  if (package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
  return target;
}

std::expected<ChartFrameTarget, KavloError> find_chart_frame_part(const Presentation& document, std::size_t slide_index,
                                                                  std::uint32_t shape_id, std::string_view label) {
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  auto tree = shapes::owner_tree(document, PartOwner::slide(slide_index));
  KAVLO_TRY(tree);
  if (count_ids((*tree)->children, shape_id) != 1)
    return std::unexpected(refused(label, "shape id " + std::to_string(shape_id) + " is missing or ambiguous"));
  ChartFrameTarget out;
  if (!locate((*tree)->children, shape_id, out.shape_path))
    return std::unexpected(refused(label, "chart has no physical owner"));
  const pml::ShapeTreeChild* child = pml::find_shape_child(**tree, out.shape_path);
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
  if (!std::holds_alternative<pml::ChartPayload>(data.payload) || !data.chart_relationship_id)
    return std::unexpected(refused(label, "the selected graphic frame is not a chart"));
  const std::string& slide_part = document.slides[slide_index].part_name;
  auto part = require_unique_relationship(document.package, slide_part, *data.chart_relationship_id,
                                          opc::kChartRelationshipType, label);
  KAVLO_TRY(part);
  const auto type = document.package.content_types.content_type_of(*part);
  if (!type || *type != chart::kChartContentType)
    return std::unexpected(refused(label, "chart target has an invalid content type"));
  out.chart_relationship_id = *data.chart_relationship_id;
  out.chart_part = std::move(*part);
  return out;
}

std::expected<ChartPartLookup, KavloError> lookup_chart_part(const Presentation& document, std::size_t slide_index,
                                                             std::uint32_t shape_id, std::string_view label) {
  auto frame = find_chart_frame_part(document, slide_index, shape_id, label);
  KAVLO_TRY(frame);
  auto payload = payload_of(document.package, frame->chart_part);
  KAVLO_TRY(payload);
  auto external = chart::read_chart_external_data_id(*payload);
  if (!external) return std::unexpected(refused(label, external.error().message()));
  return complete_chart_lookup(document, std::move(*frame), *external, label);
}

std::expected<ChartPartLookup, KavloError> complete_chart_lookup(const Presentation& document, ChartFrameTarget frame,
                                                                 const std::optional<std::string>& workbook_id,
                                                                 std::string_view label) {
  ChartPartLookup out;
  static_cast<ChartFrameTarget&>(out) = std::move(frame);
  if (!workbook_id) return std::unexpected(refused(label, "chart has no embedded workbook reference"));
  auto workbook = require_unique_relationship(document.package, out.chart_part, *workbook_id,
                                              chart::kPackageRelationshipType, label);
  KAVLO_TRY(workbook);
  const auto type = document.package.content_types.content_type_of(*workbook);
  if (!type || *type != chart::kWorkbookContentType)
    return std::unexpected(refused(label, "workbook target has an invalid content type"));
  if (const opc::RelationshipSet* set = document.package.relationship_set(out.chart_part))
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r)) continue;
      std::string target = opc::resolve_relationship_target(out.chart_part, r.target);
      if (document.package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
    }
  out.workbook_relationship_id = *workbook_id;
  out.workbook_part = std::move(*workbook);
  return out;
}

std::expected<void, KavloError> require_editable_chart_frame(const ChartFrameTarget& frame, std::string_view label) {
  if (frame.in_alternate_content) return std::unexpected(refused(label, "chart has no physical owner"));
  return {};
}

std::expected<chart::ChartSpace, KavloError> read_frame_chart(const Presentation& document, std::size_t slide_index,
                                                              std::uint32_t shape_id, std::string_view label) {
  auto frame = find_chart_frame_part(document, slide_index, shape_id, label);
  KAVLO_TRY(frame);
  auto payload = payload_of(document.package, frame->chart_part);
  KAVLO_TRY(payload);
  auto model = chart::read_chart_space(*payload);
  if (!model) return std::unexpected(refused(label, model.error().message()));
  return std::move(*model);
}

std::string next_free_part_number(const opc::Package& package, std::string_view prefix, std::string_view suffix) {
  std::unordered_set<std::uint64_t> counted;
  std::uint64_t largest = 0;
  // The order of the walk does not matter: the set and the largest number
  // come out the same, so the parts are not sorted first.
  package.parts.for_each([&](const auto& entry) {
    const std::string_view name = entry.key;
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (middle.size() > 1 && middle.front() == '+') middle.remove_prefix(1);
    if (middle.empty()) return;
    std::uint64_t value = 0;
    bool ok = true;
    for (const char ch : middle) {
      if (ch < '0' || ch > '9' || value > (UINT64_MAX - static_cast<std::uint64_t>(ch - '0')) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (!ok || value == 0) return;
    counted.insert(value);
    largest = std::max(largest, value);
  });
  auto next = [](std::uint64_t v) { return v == UINT64_MAX ? 1 : v + 1; };
  std::uint64_t candidate = counted.empty() ? 1 : next(largest);
  for (;;) {
    while (counted.contains(candidate)) candidate = next(candidate);
    std::string name = std::string(prefix) + std::to_string(candidate) + std::string(suffix);
    const bool taken = package.part_bytes(name) != nullptr || package.relationship_set(name) != nullptr ||
                       package.content_types.overrides.find(name) != nullptr;
    if (!taken) return name;
    candidate = next(candidate);
  }
}

std::size_t count_part_references(const opc::Package& package, std::string_view part) {
  std::size_t count = 0;
  auto tally = [&](std::string_view source, const opc::RelationshipSet& set) {
    for (const opc::Relationship& r : set.relationships) {
      if (opc::is_external_target_mode(r)) continue;
      if (base::ascii_iequals(opc::resolve_relationship_target(source, r.target), part)) ++count;
    }
  };
  tally("/", package.package_relationships);
  package.relationship_sets.for_each([&](const opc::RelationshipSetMap::Entry& e) { tally(e.key, e.value); });
  return count;
}

// --- text rewrites of relationship parts and frames

std::expected<opc::RelationshipSet, KavloError> rewrite_chart_part_relationships(
    const opc::RelationshipSet& existing, const std::vector<opc::Relationship>& edited) {
  const std::string_view label = kReplaceChartData;
  auto written = opc::write_relationships_xml(existing);
  if (!written) return std::unexpected(KavloError(written.error()));
  auto text_view = opc::payload_view(*written);
  if (!text_view) return std::unexpected(KavloError(text_view.error()));
  const std::string_view text = *text_view;
  std::vector<Splice> splices;
  std::optional<std::size_t> insertion;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  std::optional<KavloError> failed;
  for (;;) {
    auto element = cursor.next_element([&](const xml::Event& e) {
      if (e.kind == xml::EventKind::DocType && !failed) failed = refused(label, "chart relationships contain a DTD");
      if (e.kind == xml::EventKind::EndTag && cursor.depth() == 0 &&
          xml::local_name_after_last_colon(e.name) == "Relationships")
        insertion = e.start;
    });
    if (failed) return std::unexpected(std::move(*failed));
    if (!element) return std::unexpected(refused(label, element.error().message()));
    if (*element == nullptr) break;
    const xml::CursorElement& e = **element;
    if (e.level != 1 || xml::local_name_after_last_colon(e.tag.name) != "Relationship") continue;
    std::optional<std::string> id;
    std::optional<std::pair<std::size_t, std::size_t>> target_span;
    auto attributes = e.tag.attributes(true);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(refused(label, a.error().message()));
      if (!*a) break;
      if ((*a)->name == "Target") {
        const std::size_t start = e.tag.offset_of((*a)->value);
        if (start < e.tag.start || start + (*a)->value.size() > e.tag.end)
          return std::unexpected(refused(label, "relationship target is outside its tag"));
        target_span = std::pair{start, start + (*a)->value.size()};
      } else if ((*a)->name == "Id" && !id) {
        auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape, e.tag.offset_of((*a)->value));
        if (!value) return std::unexpected(refused(label, xml::PartXmlError::from_xml(value.error()).message()));
        id = std::move(*value);
      }
    }
    if (!id) continue;
    const opc::Relationship* before = opc::find_relationship_by_id(existing.relationships, *id);
    if (before == nullptr) return std::unexpected(refused(label, "unmodelled relationship cannot be edited"));
    const auto after = std::find_if(edited.begin(), edited.end(), [&](const opc::Relationship& r) { return r.id == *id; });
    if (after == edited.end()) return std::unexpected(refused(label, "chart relationship removal is unsupported"));
    if (before->type != after->type || before->target_mode != after->target_mode)
      return std::unexpected(refused(label, "chart relationship role changed"));
    if (before->target != after->target) {
      if (!target_span) return std::unexpected(refused(label, "relationship target is missing"));
      splices.push_back(Splice{target_span->first, target_span->second, escape_xml(after->target)});
    }
  }
  std::string inserted;
  for (const opc::Relationship& r : edited) {
    if (opc::find_relationship_by_id(existing.relationships, r.id) != nullptr) continue;
    inserted += "<Relationship xmlns='" + std::string(opc::kPackageRelationshipsNamespace) + "' Id=\"" +
                escape_xml(r.id) + "\" Type=\"" + escape_xml(r.type) + "\" Target=\"" + escape_xml(r.target) + "\"/>";
  }
  if (!inserted.empty()) {
    if (!insertion) return std::unexpected(refused(label, "relationship root cannot receive a chart relationship"));
    splices.push_back(Splice{*insertion, *insertion, std::move(inserted)});
  }
  auto set = opc::read_relationships_xml(base::SharedBytes(apply_splices(text, std::move(splices))));
  if (!set) return std::unexpected(refused(label, set.error().message()));
  return std::move(*set);
}

std::expected<std::string, KavloError> rewrite_chart_frame_reference(std::string_view frame_xml, std::string_view id) {
  const std::string_view label = kReplaceChartData;
  xml::Reader reader(frame_xml);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Declarations);
  std::optional<std::pair<std::size_t, std::size_t>> span;
  std::vector<std::pair<std::string, std::string>> open;  // (namespace, local) of open elements
  std::vector<std::size_t> depths;
  std::optional<KavloError> failed;
  for (;;) {
    auto element = cursor.next_element([&](const xml::Event& e) {
      if (e.kind == xml::EventKind::DocType && !failed) failed = refused(label, "chart frame contains a DTD");
      if (e.kind == xml::EventKind::EndTag && !open.empty()) open.pop_back();
    });
    if (failed) return std::unexpected(std::move(*failed));
    if (!element) return std::unexpected(refused(label, element.error().message()));
    if (*element == nullptr) break;
    const xml::CursorElement& e = **element;
    const bool target = e.is(chart::kChartMlNamespace, "chart") && open.size() == 3 &&
                        open[0] == std::pair<std::string, std::string>(std::string(pml::kPresentationMlNamespace), "graphicFrame") &&
                        open[1] == std::pair<std::string, std::string>(std::string(chart::kDrawingMlNamespace), "graphic") &&
                        open[2] == std::pair<std::string, std::string>(std::string(chart::kDrawingMlNamespace), "graphicData");
    if (target) {
      auto attributes = e.tag.attributes(true);
      for (;;) {
        auto a = attributes.next();
        if (!a) return std::unexpected(refused(label, a.error().message()));
        if (!*a) break;
        const std::string_view name = (*a)->name;
        if (name.find(':') == std::string_view::npos || xml::local_name_of(name) != "id") continue;
        if (xml::resolve_prefix(e.scope, name) != chart::kRelationshipsNamespace) continue;
        if (span) return std::unexpected(refused(label, "ambiguous chart relationship attribute"));
        const std::size_t start = e.tag.offset_of((*a)->value);
        if (start < e.tag.start || start + (*a)->value.size() > e.tag.end)
          return std::unexpected(refused(label, "relationship value is outside its tag"));
        span = std::pair{start, start + (*a)->value.size()};
      }
    }
    if (e.tag.kind == xml::EventKind::StartTag)
      open.emplace_back(e.namespace_uri ? std::string(*e.namespace_uri) : std::string(), std::string(e.local));
  }
  if (!span) return std::unexpected(refused(label, "chart frame has no qualified relationship"));
  std::string out(frame_xml.substr(0, span->first));
  out += id;
  out += frame_xml.substr(span->second);
  return out;
}

// --- publication

std::expected<void, KavloError> publish_chart_parts(Presentation& document, std::size_t slide_index,
                                                    std::uint32_t shape_id, std::string chart_bytes,
                                                    std::optional<std::string> workbook_bytes) {
  auto found = lookup_chart_part(document, slide_index, shape_id, kPublishChartParts);
  KAVLO_TRY(found);
  return publish_looked_up_chart_parts(document, slide_index, *found, std::move(chart_bytes), std::move(workbook_bytes));
}

std::expected<void, KavloError> publish_looked_up_chart_parts(Presentation& document, std::size_t slide_index,
                                                              const ChartPartLookup& found, std::string chart_bytes,
                                                              std::optional<std::string> workbook_bytes) {
  const std::string_view label = kPublishChartParts;
  KAVLO_TRY(require_editable_chart_frame(found, label));
  if (slide_index >= document.slides.size())
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  const std::string slide_part = document.slides[slide_index].part_name;
  auto slide_xml = write_owner_part(document, PartOwner::slide(slide_index));
  KAVLO_TRY(slide_xml);
  auto uses = pml::collect_relationship_references(*slide_xml);
  if (!uses) return std::unexpected(refused(label, uses.error().message()));
  const std::size_t frame_reference_count =
      static_cast<std::size_t>(std::count(uses->begin(), uses->end(), found.chart_relationship_id));
  const bool copy_chart =
      frame_reference_count >= 2 || count_part_references(document.package, found.chart_part) >= 2;
  const bool copy_workbook =
      workbook_bytes && (copy_chart || count_part_references(document.package, found.workbook_part) >= 2);

  Presentation clone = clone_document(document);
  opc::Package& package = clone.package;
  const std::string chart_target =
      copy_chart ? next_free_part_number(package, "/ppt/charts/chart", ".xml") : found.chart_part;
  const std::string workbook_target =
      copy_workbook ? next_free_part_number(package, "/ppt/embeddings/Workbook", ".xlsx") : found.workbook_part;

  const opc::RelationshipSet* chart_set = document.package.relationship_set(found.chart_part);
  if (chart_set == nullptr) return std::unexpected(refused(label, "chart has no relationship graph"));
  std::vector<opc::Relationship> chart_list(chart_set->relationships.begin(), chart_set->relationships.end());
  for (opc::Relationship& r : chart_list) {
    if (opc::is_external_target_mode(r)) continue;
    const std::string part = r.id == found.workbook_relationship_id
                                 ? workbook_target
                                 : opc::resolve_relationship_target(found.chart_part, r.target);
    r.target = relative_target(chart_target, part);
  }
  const opc::RelationshipSet* slide_set = document.package.relationship_set(slide_part);
  if (slide_set == nullptr) return std::unexpected(refused(label, "slide has no relationship graph"));
  opc::RelationshipSet slide_edit = *slide_set;
  if (frame_reference_count >= 2) {
    const std::string fresh =
        opc::add_relationship(slide_edit, opc::kChartRelationshipType, relative_target(slide_part, chart_target));
    auto tree = shapes::owner_tree_mut(clone, PartOwner::slide(slide_index));
    KAVLO_TRY(tree);
    pml::ShapeTreeChild* child = pml::find_shape_child(**tree, found.shape_path);
    pml::GraphicFrame* frame = child ? child->get<pml::GraphicFrame>() : nullptr;
    if (frame == nullptr) return std::unexpected(refused(label, "selected chart owner disappeared"));
    std::string frame_xml;
    if (auto w = pml::write_graphic_frame(frame_xml, *frame, true); !w)
      return std::unexpected(refused(label, w.error().message()));
    auto rewritten = rewrite_chart_frame_reference(frame_xml, fresh);
    KAVLO_TRY(rewritten);
    auto read = pml::read_graphic_frame_element(*rewritten, {});
    if (!read) return std::unexpected(refused(label, read.error().message()));
    *frame = std::move(*read);
  } else {
    std::vector<opc::Relationship> list(slide_edit.relationships.begin(), slide_edit.relationships.end());
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const opc::Relationship& r) { return r.id == found.chart_relationship_id; });
    if (it == list.end()) return std::unexpected(refused(label, "selected chart relationship disappeared"));
    it->target = relative_target(slide_part, chart_target);
    slide_edit.relationships = std::move(list);
  }
  auto new_chart_set = rewrite_chart_part_relationships(*chart_set, chart_list);
  KAVLO_TRY(new_chart_set);
  std::vector<opc::Relationship> slide_list(slide_edit.relationships.begin(), slide_edit.relationships.end());
  auto new_slide_set = rewrite_chart_part_relationships(*slide_set, slide_list);
  KAVLO_TRY(new_slide_set);
  new_slide_set->next_id = std::max(new_slide_set->next_id, slide_edit.next_id);

  package.set_relationship_set(slide_part, std::move(*new_slide_set));
  package.set_part_bytes(chart_target, std::move(chart_bytes));
  if (workbook_bytes) package.set_part_bytes(workbook_target, std::move(*workbook_bytes));
  package.set_relationship_set(chart_target, std::move(*new_chart_set));
  package.content_types.set_content_type_override(chart_target, chart::kChartContentType);
  package.content_types.set_content_type_override(workbook_target, chart::kWorkbookContentType);
  remove_unreferenced_parts(package, {found.chart_part, found.workbook_part});
  KAVLO_TRY(republish_document(clone, std::nullopt));
  document = std::move(clone);
  return {};
}

}  // namespace kavlo::engine::charts
