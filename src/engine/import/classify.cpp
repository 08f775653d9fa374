/*
 * Sorts the internal relationships of a slide or notes slide by type into those that can be
 * carried, those dropped with a diagnostic, and those that fail with an error. Diagram parts go
 * through a strict walk that fails on an unexpected type; types with no branch of their own go
 * through a closure search that returns its reason as text, empty meaning sound. Both keep an
 * explicit stack and a set of names met, so cycles end. One ClassifyState, passed from call to
 * call, holds the parts already walked, the reasons found and the drops.
 */
#include "engine/import/classify.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/limits.h"
#include "base/propagate.h"
#include "chart/names.h"
#include "dml/names.h"
#include "engine/document/part_closure.h"
#include "engine/document/theme_masters.h"
#include "media/names.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

std::expected<void, KavloError> require_part(const opc::Package& source, const std::string& part) {
  if (source.part_bytes(part) == nullptr) return std::unexpected(KavloError::MissingPart{part});
  return {};
}

// Writes the type of the first relationship that is not external; on false `type` is left
// untouched, and a caller below relies on that.
bool has_internal_relationship(const opc::Package& source, std::string_view part, std::string* type) {
  const opc::RelationshipSet* set = source.relationship_set(part);
  if (set == nullptr) return false;
  for (const opc::Relationship& r : set->relationships)
    if (!opc::is_external_target_mode(r)) {
      *type = r.type;
      return true;
    }
  return false;
}

// The SmartArt parts a diagram relationship reaches: images and other
// SmartArt parts only.
std::expected<void, KavloError> walk_diagram(const opc::Package& source, const std::string& start,
                                             PartNameSet& diagrams) {
  std::vector<std::string> stack{start};
  while (!stack.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    // The stack can hold a name twice and diagram parts can point back at each other, so the set
    // is tested when a name is taken off. It is shared between calls, so a part reached before is
    // not walked again.
    if (!diagrams.insert(name).second) continue;
    KAVLO_TRY(require_part(source, name));
    const opc::RelationshipSet* set = source.relationship_set(name);
    if (set == nullptr) continue;
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r)) continue;
      const std::string target = opc::resolve_relationship_target(name, r.target);
      KAVLO_TRY(require_part(source, target));
      if (r.type == opc::kImageRelationshipType) {
        KAVLO_TRY(check_transferable_image_part(source, target, kImportSlideLabel));
      } else if (is_diagram_relationship_type(r.type)) {
        stack.push_back(target);
      } else {
        return std::unexpected(KavloError::InvalidPresentationMutation{
            std::string(kImportSlideLabel), "diagram part " + name + " owns internal relationship type " + std::string(r.type) +
                                     " outside the bounded cross-presentation transfer"});
      }
    }
  }
  return {};
}

// The content types of the parts a deck holds once, and of the slide-family
// parts an import carries only through its own steps: a closure that
// reaches one of them cannot be carried as an opaque copy.
bool is_deck_level_content_type(std::string_view type) {
  static constexpr std::string_view kKinds[] = {
      pml::kPresentationMainContentType, pml::kMacroPresentationMainContentType, pml::kTemplateMainContentType,
      pml::kMacroTemplateMainContentType, pml::kSlideshowMainContentType,    pml::kMacroSlideshowMainContentType,
      pml::kSlideContentType,             pml::kNotesSlideContentType,        pml::kSlideLayoutContentType,
      pml::kSlideMasterContentType,       pml::kNotesMasterContentType,       pml::kHandoutMasterContentType,
      pml::kPresPropsContentType,         pml::kViewPropsContentType,         pml::kClassicCommentAuthorsContentType,
      dml::kTableStylesContentType,       pml::kCommentAuthorsContentType,    pml::kCorePropertiesContentType,
      pml::kAppPropertiesContentType,     pml::kCustomPropertiesContentType,  pml::kVbaProjectContentType};
  return std::find(std::begin(kKinds), std::end(kKinds), type) != std::end(kKinds);
}

// Why `name` cannot stand in a carried closure; empty when it can.
std::string unsound_part(const opc::Package& source, const ClassifyState& state, const std::string& name) {
  if (name == state.main_part) return "it reaches the presentation part";
  if (source.part_bytes(name) == nullptr) return "it reaches " + name + ", which the source does not hold";
  // Rejects by recognised kind: a part with no content type on record passes.
  const auto type = source.content_types.content_type_of(name);
  if (type && is_deck_level_content_type(*type))
    return "it reaches " + name + " (" + std::string(*type) + "), which the import does not carry";
  return {};
}

// Why the closure of `start` cannot be carried; empty when it can, and then
// every part of it is recorded in `state.closures`.
std::string closure_check(const opc::Package& source, const std::string& start, ClassifyState& state) {
  if (state.closures.contains(start)) return {};
  if (auto found = state.unsound.find(start); found != state.unsound.end()) return found->second;
  std::vector<std::string> stack{start}, walked;
  PartNameSet seen{start};
  std::string reason;
  while (!stack.empty() && reason.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    // Everything behind a part already found sound was checked with it, so the search need not go
    // further here.
    if (state.closures.contains(name)) continue;
    walked.push_back(name);
    reason = unsound_part(source, state, name);
    const opc::RelationshipSet* set = reason.empty() ? source.relationship_set(name) : nullptr;
    if (set == nullptr) continue;
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r) || is_fragment_target(r.target)) continue;
      const std::string target = opc::resolve_relationship_target(name, r.target);
      if (r.type == opc::kImageRelationshipType) {
        // Images are leaves: being present and owning no relationships, not even external ones, is
        // enough. This branch neither pushes nor records them.
        if (source.part_bytes(target) == nullptr) reason = "it reaches " + target + ", which the source does not hold";
        else if (const opc::RelationshipSet* own = source.relationship_set(target); own && !own->relationships.empty())
          reason = "image part " + target + " owns relationships";
        if (!reason.empty()) break;
      } else if (seen.insert(target).second) {
        stack.push_back(target);
      }
    }
  }
  if (reason.empty()) {
    // Recorded together at the end, as no part is known to be sound before the search is over:
    // where A and B reach each other, B is only as sound as A.
    state.closures.insert(walked.begin(), walked.end());
  } else {
    // The reason is kept for the start alone. If A reaches B and a slide, A is unsound but B may
    // still be carried, so B is judged on its own when asked for.
    state.unsound.emplace(start, reason);
  }
  return reason;
}

}  // namespace

KavloError not_carried(std::string_view part, std::string_view type) {
  return KavloError::InvalidPresentationMutation{
      std::string(kImportSlideLabel),
      std::string(part) + " has an internal relationship of type " + std::string(type) + ", which is not carried"};
}

std::expected<void, KavloError> check_carried_closure(const opc::Package& source, std::string_view owner,
                                                      std::string_view type, const std::string& target,
                                                      PartNameSet& visited) {
  // `main_part` stays empty in this fresh state, so a presentation part is recognised by its
  // content type, not its name.
  ClassifyState state;
  state.closures = std::move(visited);
  const std::string reason = closure_check(source, target, state);
  // Given back on failure too: the caller's set was moved out above and would otherwise lose what
  // it held. A failed check adds nothing to it.
  visited = std::move(state.closures);
  if (reason.empty()) return {};
  return std::unexpected(KavloError::InvalidPresentationMutation{
      std::string(kImportSlideLabel), std::string(owner) + " has an internal relationship of type " +
                                          std::string(type) + ", which is not carried (" + reason + ")"});
}

void RelationshipDrops::drop(std::string_view part, const opc::Relationship& r, std::string_view reason) {
  // The id is recorded even with no diagnostics list, since `of` answers from `ids`; a second drop
  // of the same id adds no second line.
  if (!ids[std::string(part)].insert(r.id).second || diagnostics == nullptr) return;
  diagnostics->push_back(std::string(part) + " relationship " + r.id + " of type " + r.type + " to " + r.target +
                         ": dropped, " + std::string(reason));
}

// Null when nothing of the part was dropped. The pointer refers into `ids`, so it holds as long as
// that map entry does.
const std::unordered_set<std::string>* RelationshipDrops::of(std::string_view part) const {
  const auto found = ids.find(std::string(part));
  return found != ids.end() ? &found->second : nullptr;
}

std::expected<void, KavloError> classify_slide_relationships(const opc::Package& source, std::string_view part,
                                                             const std::optional<std::string>& owner_slide,
                                                             const std::optional<std::string>& modern_comments,
                                                             ClassifyState& state) {
  const opc::RelationshipSet* set = source.relationship_set(part);
  if (set == nullptr) return {};
  const bool notes = owner_slide.has_value();
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r) || is_fragment_target(r.target)) continue;
    const std::string target = opc::resolve_relationship_target(part, r.target);
    const std::string_view type = r.type;
    const bool media = type == media::kOfficeMediaRelationshipType || type == media::kAudioRelationshipType ||
                       type == media::kVideoRelationshipType;
    // Tested ahead of the branches by type, so an absent picture or clip is a drop, while an image
    // that is present but fails its check below is an error.
    if ((media || type == opc::kImageRelationshipType) && source.part_bytes(target) == nullptr) {
      // A picture or clip the source does not hold: the shape keeps its
      // place without it.
      state.drops.drop(part, r, "it reaches " + target + ", which the source does not hold");
    } else if (media) {
      // Copied by content.
    } else if (type == pml::rel::kSlide) {
      // Slide jumps are kept or dropped by the jump map.
    } else if (type == opc::kImageRelationshipType) {
      KAVLO_TRY(check_transferable_image_part(source, target, kImportSlideLabel));
    } else if (type == pml::rel::kSlideLayout || type == pml::rel::kNotesMaster || type == pml::rel::kNotesSlide) {
      // The import chooses the layout and the notes master and copies the
      // notes slide on its own; the same kinds on the other part of the
      // pair have no place in the copy.
      const bool own = notes ? type == pml::rel::kNotesMaster : type != pml::rel::kNotesMaster;
      // For example, a layout link is expected on a slide but dropped on a notes slide, and a
      // notes master link the other way round.
      if (!own) state.drops.drop(part, r, notes ? "a notes slide carries no such link" : "a slide carries no such link");
    } else if (type == pml::rel::kComments || type == pml::rel::kClassicComments) {
      if (notes) {
        state.drops.drop(part, r, "comments of a notes slide are not carried");
      } else if (type == pml::rel::kComments) {
        std::string inner;
        // The tests run left to right, so `inner` is filled only when the target is the slide's
        // own modern comment part and that part has an internal relationship. The refusal then
        // names the comment part and the inner type; otherwise it names the slide and the comment
        // relationship.
        if (!modern_comments || target != *modern_comments || has_internal_relationship(source, target, &inner))
          return std::unexpected(not_carried(inner.empty() ? std::string(part) : target, inner.empty() ? type : inner));
      } else {
        KAVLO_TRY(require_part(source, target));
        if (std::string inner; has_internal_relationship(source, target, &inner))
          return std::unexpected(not_carried(target, inner));
        // With no internal relationships the part is its own whole closure, so it is recorded
        // without a search.
        state.closures.insert(target);
      }
    } else if (is_diagram_relationship_type(type)) {
      // A diagram that fails its walk is an error for the whole slide, where the branch below
      // turns an unsound closure into a drop.
      KAVLO_TRY(walk_diagram(source, target, state.diagrams));
    } else if (const std::string reason = closure_check(source, target, state); !reason.empty()) {
      state.drops.drop(part, r, reason);
    }
  }
  return {};
}

}  // namespace kavlo::engine
