#include "engine/import/classic_comments.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/propagate.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/comment_import.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kClassicLabel = "import classic comments";

// The classic comments parts `part` reaches, in relationship order.
std::expected<std::vector<std::string>, KavloError> comment_parts_of(const opc::Package& package,
                                                                     const std::string& part) {
  std::vector<std::string> out;
  const opc::RelationshipSet* set = package.relationship_set(part);
  if (set == nullptr) return out;
  for (const opc::Relationship& r : set->relationships) {
    if (r.type != pml::rel::kClassicComments) continue;
    if (opc::is_external_target_mode(r)) return std::unexpected(KavloError::ExternalRelationship{part, r.id});
    out.push_back(opc::resolve_relationship_target(part, r.target));
  }
  return out;
}

std::expected<std::string, KavloError> text_of(const opc::Package& package, const std::string& part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
  return std::string(bytes->view());
}

// The one commentAuthors part of a presentation part, if any.
std::expected<std::optional<std::string>, KavloError> author_part_of(const opc::Package& package,
                                                                     const std::string& main) {
  const opc::RelationshipSet* set = package.relationship_set(main);
  if (set == nullptr) return std::optional<std::string>();
  const auto found = opc::relationships_of_type(set->relationships, pml::rel::kCommentAuthors);
  if (found.size() > 1)
    return std::unexpected(KavloError::DuplicateRelationships{main, std::string(pml::rel::kCommentAuthors), found.size()});
  if (found.empty()) return std::optional<std::string>();
  if (opc::is_external_target_mode(*found.front()))
    return std::unexpected(KavloError::ExternalRelationship{main, found.front()->id});
  return std::optional<std::string>(opc::resolve_relationship_target(main, found.front()->target));
}

}  // namespace

std::expected<void, KavloError> import_classic_comments(Presentation& destination, const Presentation& source,
                                                        const opc::Package& source_package,
                                                        const std::vector<std::size_t>& selected,
                                                        PartNameMap& global_part_map) {
  std::vector<std::pair<std::string, std::string>> carried;
  std::unordered_set<std::string> listed;
  for (std::size_t index : selected) {
    const std::string& slide = source.slides[index].part_name;
    auto parts = comment_parts_of(source_package, slide);
    KAVLO_TRY(parts);
    if (parts->size() > 1)
      return std::unexpected(
          KavloError::DuplicateRelationships{slide, std::string(pml::rel::kClassicComments), parts->size()});
    if (parts->empty() || !listed.insert(parts->front()).second) continue;
    auto text = text_of(source_package, parts->front());
    KAVLO_TRY(text);
    carried.emplace_back(parts->front(), std::move(*text));
  }
  if (carried.empty()) return {};

  auto source_authors = author_part_of(source_package, source.main_part_name);
  KAVLO_TRY(source_authors);
  if (!*source_authors)
    return std::unexpected(
        KavloError::MalformedPart{source.main_part_name, "classic comments have no commentAuthors relationship"});
  auto destination_authors = author_part_of(destination.package, destination.main_part_name);
  KAVLO_TRY(destination_authors);

  std::vector<std::string> existing_texts;
  std::unordered_set<std::string> seen;
  for (const SlideEntry& slide : destination.slides) {
    auto parts = comment_parts_of(destination.package, slide.part_name);
    KAVLO_TRY(parts);
    for (const std::string& part : *parts) {
      if (!seen.insert(part).second) continue;
      auto text = text_of(destination.package, part);
      KAVLO_TRY(text);
      existing_texts.push_back(std::move(*text));
    }
  }
  const std::vector<std::string_view> existing(existing_texts.begin(), existing_texts.end());
  auto source_text = text_of(source_package, **source_authors);
  KAVLO_TRY(source_text);
  std::optional<std::string> destination_text;
  if (*destination_authors) {
    auto text = text_of(destination.package, **destination_authors);
    KAVLO_TRY(text);
    destination_text = std::move(*text);
  }
  auto merged = pml::merge_classic_comments(
      *source_text, destination_text ? std::optional<std::string_view>(*destination_text) : std::nullopt, existing,
      carried);
  if (!merged) return std::unexpected(malformed_part_error(**source_authors, merged.error()));

  const auto author_type = source_package.content_types.content_type_of(**source_authors);
  if (!author_type)
    return std::unexpected(KavloError::MalformedPart{**source_authors, "classic authors have no content type"});
  const std::string author_part =
      *destination_authors ? **destination_authors : allocate_part_name_like(destination.package, **source_authors);
  global_part_map[**source_authors] = author_part;
  destination.package.set_part_bytes(author_part, std::move(merged->authors));
  destination.package.content_types.set_content_type_override(author_part, *author_type);
  if (!*destination_authors) {
    opc::RelationshipSet& main = destination.package.relationship_set_entry(destination.main_part_name);
    if (main.next_id == 0) main.next_id = 1;
    opc::add_relationship(main, pml::rel::kCommentAuthors, relative_target(destination.main_part_name, author_part));
  }

  for (const auto& [part, text] : carried) {
    const auto type = source_package.content_types.content_type_of(part);
    if (!type) return std::unexpected(KavloError::MalformedPart{part, "classic comments have no content type"});
    auto rewritten = merged->comment_lists.find(part);
    if (rewritten == merged->comment_lists.end())
      return std::unexpected(KavloError::InvalidPresentationMutation{std::string(kClassicLabel),
                                                                     part + " was not renumbered"});
    const std::string copy = allocate_part_name_like(destination.package, part);
    destination.package.set_part_bytes(copy, std::move(rewritten->second));
    destination.package.content_types.set_content_type_override(copy, *type);
    if (const opc::RelationshipSet* rels = source_package.relationship_set(part))
      destination.package.set_relationship_set(copy, *rels);
    global_part_map[part] = copy;
  }
  return {};
}

}  // namespace kavlo::engine
