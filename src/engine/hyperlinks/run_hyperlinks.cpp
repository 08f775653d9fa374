// Run click hyperlinks on slides.
#include "engine/hyperlinks/run_hyperlinks.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "dml/text/model.h"
#include "engine/document/owner_images.h"
#include "engine/hyperlinks/hyperlink_rules.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/document/owner.h"
#include "opc/names.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace dt = dml::text;

namespace {

constexpr std::string_view kSlideType = pml::rel::kSlide;
// Compared as a whole string in this code, so an action with a query tail after it does not count
// as already set and is written anew.
constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";

KavloError failure(std::string_view label, std::string message) {
  return KavloError::InvalidShapeMutation{std::string(label), std::move(message)};
}

std::string missing_run(const RunLocator& at) {
  return "shape id " + std::to_string(at.shape_id) + " has no ordinary shape run " + std::to_string(at.run) +
         " in paragraph " + std::to_string(at.paragraph);
}

KavloError unknown_slide(const Presentation& document, std::size_t index) {
  return KavloError::UnknownSlideIndex{index, document.slides.size()};
}

// The path of the only ordinary shape with the id; errors for a shared id
// or a missing run.
std::expected<shapes::ChildPath, KavloError> locate_run_shape(const Presentation& document, std::size_t slide,
                                                              const RunLocator& at, std::string_view label,
                                                              bool reading) {
  // Both callers look the shape up by id through the whole tree, but report differently. A reader
  // gets one message for a missing and for a shared id; an edit tells a shared id apart from a
  // missing one, which it reports as a missing run.
  const auto& children = document.slides[slide].slide->common_data.shape_tree.children;
  shapes::ShapeIdLookup located = shapes::lookup_shape_id(children, at.shape_id);
  const std::size_t count = located.count;
  if (reading && count != 1) return std::unexpected(failure(label, "shape id is missing or ambiguous"));
  if (count > 1)
    return std::unexpected(failure(label, "shape id " + std::to_string(at.shape_id) + " is not unique on the slide"));
  if (!located.path) return std::unexpected(failure(label, missing_run(at)));
  return std::move(*located.path);
}

// Counts only the `TextRun` items down to zero. With the items run, break, run and `at.run` 1, the
// first run lowers `n` to 0, the break is passed over and the third item is returned. Null when
// the paragraph or the run is out of range.
const dt::TextRun* find_run(const dt::TextBody& body, const RunLocator& at) {
  if (at.paragraph >= body.paragraphs.size()) return nullptr;
  std::size_t n = at.run;
  for (const dt::TextRunItem& item : body.paragraphs[at.paragraph].items) {
    if (const auto* run = std::get_if<dt::TextRun>(&item)) {
      if (n == 0) return run;
      --n;
    }
  }
  return nullptr;
}

// Null covers three cases: the path leads nowhere, the child is not an ordinary shape, or the
// shape has no text body. The pointer leads into the slide's model and lasts only as long as that
// model does.
const dt::TextRun* run_at(const std::vector<pml::ShapeTreeChild>& children, const shapes::ChildPath& path,
                          const RunLocator& at) {
  const pml::ShapeTreeChild* child = shapes::follow_index_path(children, path);
  const auto* shape = child ? child->get<pml::ShapeElement>() : nullptr;
  if (shape == nullptr || !shape->text_body) return nullptr;
  return find_run(shape->text_body->get(), at);
}

const opc::Relationship* relationship_of(const opc::RelationshipSet& set, const std::optional<std::string>& id) {
  if (!id || id->empty()) return nullptr;
  return opc::find_relationship_by_id(set.relationships, *id);
}

// The stored target may be relative, so it is resolved against `source` before the comparison:
// "slide2.xml" in a part under /ppt/slides/ stands for /ppt/slides/slide2.xml.
bool is_slide_relationship_to(const opc::Relationship& r, std::string_view source, std::string_view part) {
  return r.type == kSlideType && !opc::is_external_target_mode(r) &&
         opc::resolve_relationship_target(source, r.target) == part;
}

// The address is compared byte for byte, so two spellings of one location get two relationships.
bool is_address_relationship(const opc::Relationship& r, std::string_view address) {
  return r.type == opc::kHyperlinkRelationshipType && opc::is_external_target_mode(r) && r.target == address;
}

}  // namespace

std::expected<void, KavloError> check_hyperlink_address(Presentation& document, std::size_t slide,
                                                        const RunLocator& run,
                                                        std::optional<std::string_view> address) {
  // Applies the link as well as checking it. An absent address removes the hyperlink and skips the
  // text rule, while an empty one is present and is refused by that rule.
  if (slide >= document.slides.size()) return std::unexpected(unknown_slide(document, slide));
  if (!address) return set_run_hyperlink(document, "set run hyperlink", slide, run, std::monostate{});
  if (auto ok = check_address_text(*address, "set run hyperlink"); !ok) return ok;
  return set_run_hyperlink(document, "set run hyperlink", slide, run, std::string(*address));
}

std::expected<void, KavloError> set_run_target_slide(Presentation& document, std::size_t slide,
                                                     const RunLocator& run, std::optional<std::size_t> target) {
  if (slide >= document.slides.size()) return std::unexpected(unknown_slide(document, slide));
  // `set_run_hyperlink` range-checks only `slide` and indexes the slides with a target index as it
  // comes, so the target has to be checked before the call. With 5 slides, index 4 passes and 5 is
  // refused.
  if (target && *target >= document.slides.size()) return std::unexpected(unknown_slide(document, *target));
  HyperlinkTarget to = target ? HyperlinkTarget{*target} : HyperlinkTarget{std::monostate{}};
  return set_run_hyperlink(document, "set run target slide", slide, run, to);
}

std::expected<void, KavloError> set_run_hyperlink(Presentation& document, std::string_view label, std::size_t slide,
                                                  const RunLocator& at, const HyperlinkTarget& target) {
  // The work is done on copies of the relationship set and the slide model, and the two are stored
  // after the last step that can fail. A failed edit therefore leaves neither of them half
  // changed.
  if (slide >= document.slides.size()) return std::unexpected(unknown_slide(document, slide));
  auto path = locate_run_shape(document, slide, at, label, false);
  KAVLO_TRY(path);
  const auto& children = document.slides[slide].slide->common_data.shape_tree.children;
  const dt::TextRun* run = run_at(children, *path, at);
  if (run == nullptr) return std::unexpected(failure(label, missing_run(at)));

  const std::string& source = document.slides[slide].part_name;
  const opc::RelationshipSet* stored = document.package.relationship_set(source);
  opc::RelationshipSet set = stored ? *stored : opc::RelationshipSet::fresh();
  const auto* current =
      run->run_properties ? &run->run_properties->rare->click_hyperlink : nullptr;
  const bool had = current && current->has_value();
  // Points into `set`, so it is read only before a relationship is added there, which may move the
  // entries.
  const opc::Relationship* current_rel = had ? relationship_of(set, (*current)->relationship_id) : nullptr;

  std::optional<dt::TextHyperlink> next;
  if (std::holds_alternative<std::monostate>(target)) {
    // Leaving here also keeps a run without properties from being given empty ones further down.
    if (!had) return {};
  } else if (const auto* index = std::get_if<std::size_t>(&target)) {
    const std::string& part = document.slides[*index].part_name;
    // The action and the relationship must both fit. A link with the right relationship but
    // another action, or with an id that names no relationship, is written again.
    if (had && (*current)->action == kSlideJump && current_rel && is_slide_relationship_to(*current_rel, source, part))
      return {};
    std::optional<std::string> id;
    // The first matching relationship is shared, so two runs that jump to the same slide use one
    // id and the set does not grow with each link.
    for (const opc::Relationship& r : set.relationships)
      if (is_slide_relationship_to(r, source, part)) {
        id = r.id;
        break;
      }
    if (!id) id = opc::add_relationship(set, kSlideType, relative_target(source, part));
    next = had ? **current : dt::TextHyperlink{};
    next->relationship_id = *id;
    next->action = std::string(kSlideJump);
  } else {
    const std::string& address = std::get<std::string>(target);
    if (had && !(*current)->action && current_rel && is_address_relationship(*current_rel, address)) return {};
    std::optional<std::string> id;
    for (const opc::Relationship& r : set.relationships)
      if (is_address_relationship(r, address)) {
        id = r.id;
        break;
      }
    if (!id) id = opc::add_external_relationship(set, opc::kHyperlinkRelationshipType, address);
    next = had ? **current : dt::TextHyperlink{};
    next->relationship_id = *id;
    // An action left over from a slide jump would still make the link read as a jump, though its
    // id now names an address.
    next->action.reset();
  }

  // The ids the slide referenced before the edit, to find the relationship
  // the edit let go of.
  std::unordered_set<std::string> before;
  // Only a run that already had a link can let go of a relationship, so for a new link neither
  // scan is made.
  if (had) {
    auto referenced = owner_relationship_references(document, PartOwner::slide(slide));
    KAVLO_TRY(referenced);
    before = std::move(*referenced);
  }
  SharedModel<pml::SlidePart> edited = document.slides[slide].slide;
  auto& tree = edited.mut().common_data.shape_tree.children;
  // The path and the run were found in the stored model and the copy has the same structure, so
  // neither lookup can miss here; that is why the results are used without a null check.
  auto* shape = shapes::follow_index_path(tree, *path)->get<pml::ShapeElement>();
  dt::TextParagraph& paragraph = shape->text_body->edit().paragraphs[at.paragraph];
  dt::TextRun* target_run = nullptr;
  std::size_t n = at.run;
  for (dt::TextRunItem& item : paragraph.items)
    if (auto* r = std::get_if<dt::TextRun>(&item)) {
      if (n == 0) {
        target_run = r;
        break;
      }
      --n;
    }
  if (!target_run->run_properties) target_run->run_properties.emplace();
  target_run->run_properties->rare.edit().click_hyperlink = std::move(next);

  if (had) {
    // Written from the edited model: which ids does the slide still use?
    Presentation probe;
    // A presentation holding just the edited slide lets the same scan read the new references, at
    // index 0, before anything is stored.
    probe.slides.push_back(SlideEntry{source, edited, 0, std::nullopt, std::nullopt});
    auto after = owner_relationship_references(probe, PartOwner::slide(0));
    KAVLO_TRY(after);
    // A relationship goes only if it was referenced before and is not now. With {rId2, rId3}
    // before and {rId3} after, rId2 is erased, while an rId1 in neither set stays, since parts
    // also have relationships their content never names. An id that another run still uses is in
    // `after` and stays too.
    set.relationships.erase_if([&](const opc::Relationship& r) {
      return before.contains(r.id) && !after->contains(r.id);
    });
  }
  // The set and the model are stored together, because the ids in the model mean something only
  // against this set.
  document.package.set_relationship_set(source, std::move(set));
  document.slides[slide].slide = std::move(edited);
  return {};
}

std::expected<std::optional<std::size_t>, KavloError> read_run_target_slide(const Presentation& document,
                                                                            std::size_t slide,
                                                                            const RunLocator& at) {
  constexpr std::string_view label = "read run target slide";
  if (slide >= document.slides.size()) return std::unexpected(unknown_slide(document, slide));
  auto path = locate_run_shape(document, slide, at, label, true);
  KAVLO_TRY(path);
  const dt::TextRun* run = run_at(document.slides[slide].slide->common_data.shape_tree.children, *path, at);
  if (run == nullptr) return std::unexpected(failure(label, missing_run(at)));
  // A run without a hyperlink is an ordinary answer of none, whereas a missing run is an error.
  if (!run->run_properties || !run->run_properties->rare->click_hyperlink) return std::optional<std::size_t>{};
  const dt::TextHyperlink& link = *run->run_properties->rare->click_hyperlink;
  // Either part may be absent from the link and is passed on as absent, so that the jump rules
  // alone decide what such a link means.
  std::optional<std::string_view> action;
  if (link.action) action = *link.action;
  std::optional<std::string_view> id;
  if (link.relationship_id) id = *link.relationship_id;
  return resolve_jump_target(document, slide, action, id);
}

}  // namespace kavlo::engine
