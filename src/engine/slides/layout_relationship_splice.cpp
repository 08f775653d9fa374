#include "engine/slides/layout_relationship_splice.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "opc/names.h"
#include "pml/names.h"
#include "xml/writer.h"

namespace kavlo::engine {

namespace {

KavloError splice_error(std::string message) {
  return KavloError::InvalidShapeMutation{"layout relationship", std::move(message)};
}

bool accepted_type(std::string_view type) { return type == pml::rel::kSlideLayout || type == pml::rel::kSlideMaster; }

// The Id of an entry: the unprefixed "Id" attribute, unescaped.
const opc::AttributeSpan* id_attribute(const opc::RelationshipElementSpan& entry) {
  for (const opc::AttributeSpan& a : entry.attributes)
    if (a.raw_name == "Id") return &a;
  return nullptr;
}

std::string inserted_element(const opc::Relationship& r) {
  std::string out = "<Relationship xmlns=\"";
  out += opc::kPackageRelationshipsNamespace;
  out += "\" Id=\"";
  xml::append_attribute_escaped(out, r.id);
  out += "\" Type=\"";
  xml::append_attribute_escaped(out, r.type);
  out += "\" Target=\"";
  xml::append_attribute_escaped(out, r.target);
  out += "\"/>";
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the root's end tag starts when the text ends with it, followed by
// white space alone, and the root is a Relationships element: the last
// "</" opens "Relationships" (with a prefix or none), then optional white
// space and the last ">". Neither a comment (its last characters "-->") nor
// a processing instruction ("?>") ends that way, so this is the last end
// tag, the root's. Nothing when the text ends otherwise.
std::optional<std::size_t> trailing_root_end_tag(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  if (end == 0 || text[end - 1] != '>') return std::nullopt;
  const std::size_t open = text.rfind("</", end - 1);
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t name_end = open + 2;
  while (name_end < end - 1 && !is_space(text[name_end])) ++name_end;
  for (std::size_t k = name_end; k < end - 1; ++k)
    if (!is_space(text[k])) return std::nullopt;
  const std::string_view name = text.substr(open + 2, name_end - open - 2);
  constexpr std::string_view kRoot = "Relationships";
  if (name != kRoot && !(name.ends_with(kRoot) && name[name.size() - kRoot.size() - 1] == ':')) return std::nullopt;
  for (const char c : name.substr(0, name.size() - kRoot.size()))
    if (c == '<' || c == '>' || c == '/' || c == '"' || c == '\'' || c == '&' || c == '?' || c == '!' || c == '=')
      return std::nullopt;
  return open;
}

}  // namespace

std::expected<opc::RelationshipSet, KavloError> splice_layout_relationships(const opc::RelationshipSet& set,
                                                                          const opc::Relationship& selected,
                                                                          bool remove) {
  auto text = opc::write_relationships_xml(set);
  if (!text) return std::unexpected(KavloError(std::move(text.error())));
  // The set's list is what its snapshot's bytes, the text, read as.
  const bool as_read = set.snapshot && set.relationships == set.snapshot->relationships;
  const std::optional<std::size_t> root_end =
      !remove && as_read && !set.relationships.empty() ? trailing_root_end_tag(text->view()) : std::nullopt;
  if (!root_end) return splice_layout_relationships(text->view(), selected, remove);

  const bool present = opc::find_relationship_by_id(set.relationships, selected.id) != nullptr;
  if (!accepted_type(selected.type) || opc::is_external_target_mode(selected) || present)
    return std::unexpected(splice_error("selected ownership does not match source"));
  // The inserted element declares its own namespace and uses no prefix, so
  // it reads alone as it reads in place.
  const std::string element = inserted_element(selected);
  std::string alone = "<Relationships xmlns=\"";
  alone += opc::kPackageRelationshipsNamespace;
  alone += "\">" + element + "</Relationships>";
  auto read = opc::read_relationships_xml(base::SharedBytes(std::move(alone)));
  if (!read) return std::unexpected(KavloError(std::move(read.error())));
  if (read->relationships.size() != 1 || !(read->relationships[0] == selected))
    return std::unexpected(splice_error("source splice changed unrelated relationships"));

  const std::string_view before = text->view();
  std::string edited;
  edited.reserve(before.size() + element.size());
  edited.append(before.substr(0, *root_end)).append(element).append(before.substr(*root_end));
  // What reading the edited text gives: the old list with the new
  // relationship last, the text as the snapshot, and the counter after the
  // largest Id number.
  opc::RelationshipSet out;
  out.relationships = set.relationships;
  out.relationships.push_back(read->relationships[0]);
  const std::uint32_t largest = out.relationships.id_number_bound();
  out.snapshot = opc::make_snapshot_of_unique_ids(base::SharedBytes(std::move(edited)), out.relationships);
  out.next_id = largest == UINT32_MAX ? 1 : largest + 1;
  return out;
}

std::expected<opc::RelationshipSet, KavloError> splice_layout_relationships(std::string_view text,
                                                                          const opc::Relationship& selected,
                                                                          bool remove) {
  auto before = opc::read_relationships_xml(base::SharedBytes(std::string(text)));
  if (!before) return std::unexpected(KavloError(std::move(before.error())));
  const bool present = opc::find_relationship_by_id(before->relationships, selected.id) != nullptr;
  if (!accepted_type(selected.type) || opc::is_external_target_mode(selected) || present != remove)
    return std::unexpected(splice_error("selected ownership does not match source"));

  auto spans = opc::read_relationship_spans(text);
  if (!spans) return std::unexpected(KavloError(std::move(spans.error())));
  if (spans->root_is_empty) return std::unexpected(splice_error("unsupported relationship root"));

  std::string edited(text);
  if (remove) {
    const opc::RelationshipElementSpan* match = nullptr;
    for (const opc::RelationshipElementSpan& entry : spans->relationships) {
      const opc::AttributeSpan* id = id_attribute(entry);
      if (id != nullptr && id->value == selected.id) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr) return std::unexpected(splice_error("selected qualified relationship is absent"));
    edited.erase(match->start, match->end - match->start);
  } else {
    edited.insert(spans->content_end, inserted_element(selected));
  }

  auto after = opc::read_relationships_xml(base::SharedBytes(std::move(edited)));
  if (!after) return std::unexpected(KavloError(std::move(after.error())));

  std::vector<opc::Relationship> expected;
  expected.reserve(before->relationships.size() + 1);
  for (const opc::Relationship& r : before->relationships)
    if (!remove || r.id != selected.id) expected.push_back(r);
  if (!remove) expected.push_back(selected);
  if (!opc::relationships_equal(after->relationships, expected))
    return std::unexpected(splice_error("source splice changed unrelated relationships"));
  return std::move(*after);
}

}  // namespace kavlo::engine
