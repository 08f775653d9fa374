// Which relationships of a slide about to be imported can be carried into
// another package: checked for every selected slide and its notes slide
// before anything is staged. Every internal relationship is carried with
// the parts it reaches, an opaque part where kavlo has no model of it; one
// that cannot be carried soundly (it reaches the presentation part, a slide,
// layout or master, or a part a package holds once) is dropped with a
// diagnostic, and its references are neutralised when the slide is copied.
// The few refusals left name the part and the relationship Type. The parts
// walked are recorded, so a part that several slides reach is read once per
// import.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "opc/package.h"

namespace kavlo::engine {

// The operation every refusal of a slide import names.
inline constexpr std::string_view kImportSlideLabel = "import slide";

using PartNameSet = std::unordered_set<std::string>;

// The relationships an import leaves behind, by source part, with one
// diagnostic line each.
struct RelationshipDrops {
  std::unordered_map<std::string, std::unordered_set<std::string>> ids;
  std::vector<std::string>* diagnostics = nullptr;

  void drop(std::string_view part, const opc::Relationship& r, std::string_view reason);
  const std::unordered_set<std::string>* of(std::string_view part) const;
};

// `owner_slide` is the source slide of a notes slide, none for a slide;
// `modern_comments` the slide's modern comment part, when it has one.
// `closures` records the parts whose closure was found carriable, `unsound`
// why the others are not.
struct ClassifyState {
  std::string main_part;  // the source presentation part
  PartNameSet diagrams;
  PartNameSet closures;
  std::unordered_map<std::string, std::string> unsound;
  RelationshipDrops drops;
};
std::expected<void, KavloError> classify_slide_relationships(const opc::Package& source, std::string_view part,
                                                             const std::optional<std::string>& owner_slide,
                                                             const std::optional<std::string>& modern_comments,
                                                             ClassifyState& state);

// The closure of `target`, which `owner` reaches by a relationship of
// `type`, checked as an import carries it; when it cannot be carried, the
// refusal names the owner and the type. `visited` holds the parts already
// found carriable and gets this closure's.
std::expected<void, KavloError> check_carried_closure(const opc::Package& source, std::string_view owner,
                                                      std::string_view type, const std::string& target,
                                                      PartNameSet& visited);

// The "{part} has an internal relationship of type {type}, which is not
// carried" refusal of "import slide".
KavloError not_carried(std::string_view part, std::string_view type);

}  // namespace kavlo::engine
