#include "engine/slides/layout_relationship_splice.h"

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

}  // namespace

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
