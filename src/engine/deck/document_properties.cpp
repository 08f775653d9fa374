// Edits of the document property parts: stage, splice or write, publish.
#include "engine/deck/document_properties.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/propagate.h"
#include "engine/document/app_statistics.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "xml/helpers.h"

namespace kavlo::engine {

namespace {

// Carries the property edit's own operation and detail over unchanged, so a refusal from the `pml`
// layer reads the same as one raised here through `labelled`.
KavloError property_error(const pml::PropertyEditError& e) {
  return KavloError::InvalidShapeMutation{e.operation, e.detail};
}

KavloError labelled(std::string_view operation, std::string message) {
  return KavloError::InvalidShapeMutation{std::string(operation), std::move(message)};
}

// The part name a relationship target names, without the leading "/".
std::string_view relationship_target_of(std::string_view part_name) {
  while (part_name.starts_with('/')) part_name.remove_prefix(1);
  // The view still points into the argument's characters, so it must not outlive them. "/a/b.xml"
  // becomes "a/b.xml", which names the same part because package relationships resolve from the
  // package root.
  return part_name;
}

// Gives `name` the content type `content_type` unless it already has it.
void ensure_content_type(opc::Package& package, std::string_view name, std::string_view content_type) {
  // A type that already matches is left alone, so storing the same part again adds no override to
  // the content types.
  auto current = package.content_types.content_type_of(name);
  if (!current || *current != content_type) package.content_types.set_content_type_override(name, content_type);
}

// Has three outcomes: the load error, a null pointer when there is no model, or a pointer into
// `document.parts`. That pointer belongs to the document, so it must not be used after a
// publication has replaced the document.
template <class Role>
std::expected<const RoleModel<Role>*, KavloError> loaded_model(const Presentation& document) {
  // The load error is asked for first, so that a part that could not be read is reported and not
  // taken for an absent one.
  if (const KavloError* failed = document.parts.load_error<Role>()) return std::unexpected(*failed);
  const auto* model = document.parts.get_or_null<Role>();
  return model != nullptr ? &model->get() : nullptr;
}

// Checks every present text value with the XML character rules; the first
// refusal is reported under `operation` with `label`.
std::expected<void, KavloError> check_text_chars(std::string_view operation, std::string_view label,
                                                 std::string_view text) {
  if (auto ok = xml::check_xml_chars(label, text); !ok) return std::unexpected(labelled(operation, ok.error().message()));
  return {};
}

// The bytes `splice` makes of the stored part `part_name`.
template <class Splice>
std::expected<std::string, KavloError> splice_stored_part(const Presentation& document, const std::string& part_name,
                                                          Splice splice) {
  // The name comes from a relationship lookup, so the bytes are checked separately before `splice`
  // gets a view of them. The result is a new string; the stored bytes stay as they are until a
  // caller puts it into a staged copy.
  const base::SharedBytes* current = document.package.part_bytes(part_name);
  if (current == nullptr) return std::unexpected(KavloError::MissingPart{part_name});
  pml::PropertyEditResult<std::string> spliced = splice(current->view());
  if (!spliced) return std::unexpected(property_error(spliced.error()));
  return std::move(*spliced);
}

}  // namespace

// --- Publishing

std::expected<void, KavloError> publish_edited_copy(Presentation& document, Presentation staged,
                                                    const PublishOptions& options) {
  // A failed republication returns before the assignment, which is what leaves `document`
  // unchanged on error. After the move, model pointers taken from the old `document` must not be
  // used.
  KAVLO_TRY(republish_document(staged, std::nullopt, options));
  document = std::move(staged);
  return {};
}

// --- Reading

const pml::CoreProperties* core_properties_of(const Presentation& document) {
  // No load error is looked up here, unlike in the two readers below. Null only says that there is
  // no model, so `update_core_properties` also looks at the part's bytes.
  const auto* model = document.parts.get_or_null<CorePropertiesPart>();
  return model != nullptr ? &model->get() : nullptr;
}

std::expected<const pml::AppProperties*, KavloError> app_properties_of(const Presentation& document) {
  return loaded_model<AppPropertiesPart>(document);
}

std::expected<const pml::CustomProperties*, KavloError> custom_properties_of(const Presentation& document) {
  return loaded_model<CustomPropertiesPart>(document);
}

// --- Storing

std::expected<void, KavloError> store_properties_part(Presentation& staged, std::string_view relationship_type,
                                                      std::string_view content_type, std::string_view default_name,
                                                      std::string bytes) {
  // A lookup error ends the call; an empty result means that no property part was found and a new
  // one has to be set up.
  auto found = find_property_part(staged.package, relationship_type, content_type);
  KAVLO_TRY(found);
  std::string name;
  if (*found) {
    // A part that was found keeps its own name, even where that differs from `default_name`, and
    // its relationship needs no change.
    name = std::move(**found);
  } else {
    // The default name is occupied by a part the lookup did not return. Writing there would
    // destroy that part's content, so the call is refused before `staged` is changed.
    if (staged.package.part_bytes(default_name) != nullptr)
      return std::unexpected(labelled(pml::kPropertiesOperation, "unowned property part collision"));
    name = std::string(default_name);
    opc::add_relationship(staged.package.package_relationships, relationship_type, relationship_target_of(name));
  }
  // From here on both cases are alike: the bytes replace or create the part, then its content type
  // is brought in line.
  staged.package.set_part_bytes(name, std::move(bytes));
  ensure_content_type(staged.package, name, content_type);
  return {};
}

namespace {

// Stores a property part's new bytes in a staged copy and publishes it.
std::expected<void, KavloError> store_and_publish(Presentation& document, std::string_view relationship_type,
                                                  std::string_view content_type, std::string_view default_name,
                                                  std::string bytes, const PublishOptions& options) {
  // All edits go to the clone, so a refusal in `store_properties_part` drops the clone and leaves
  // `document` untouched.
  Presentation staged = clone_document(document);
  KAVLO_TRY(store_properties_part(staged, relationship_type, content_type, default_name, std::move(bytes)));
  return publish_edited_copy(document, std::move(staged), options);
}

}  // namespace

// --- Core

std::expected<void, KavloError> update_core_properties(Presentation& document, const pml::CoreProperties& requested,
                                                       const PublishOptions& options) {
  // The characters are checked before anything is compared or written, so a bad text is refused
  // whichever branch would produce the bytes.
  if (auto ok = pml::check_core_property_chars(requested); !ok) return std::unexpected(property_error(ok.error()));
  const pml::CoreProperties* live = core_properties_of(document);
  // An equal record succeeds without cloning or publishing.
  if (live != nullptr && *live == requested) return {};

  const std::string name(core_properties_part_name(document));
  const base::SharedBytes* current = document.package.part_bytes(name);
  std::string bytes;
  // Splicing needs both the stored bytes and the record parsed from them, as the old and the new
  // record are passed in together.
  if (live != nullptr && current != nullptr) {
    auto spliced = pml::update_core_properties_xml(current->view(), *live, requested);
    if (!spliced) return std::unexpected(property_error(spliced.error()));
    bytes = std::move(*spliced);
  } else if (live == nullptr && current != nullptr) {
    // Bytes without a model cannot be spliced, and writing a whole new part would discard them, so
    // the edit stops with the part's name.
    return std::unexpected(KavloError::CorePropertiesPartCollision{name});
  } else {
    // There are no stored bytes at this point, whether or not a model exists, so nothing can be
    // lost by writing the part whole.
    bytes = pml::write_core_properties_xml(requested);
  }

  Presentation staged = clone_document(document);
  staged.package.set_part_bytes(name, std::move(bytes));
  ensure_content_type(staged.package, name, pml::kCorePropertiesContentType);
  // The relationship is added only when none of this type exists, since a package may have no more
  // than one core properties relationship.
  if (opc::find_relationship_by_type(staged.package.package_relationships.relationships, rel::kCoreProperties) ==
      nullptr)
    opc::add_relationship(staged.package.package_relationships, rel::kCoreProperties, relationship_target_of(name));
  // The part's bytes already hold the record: the model is not written again.
  if (auto* model = staged.parts.get_or_null<CorePropertiesPart>()) model->mut() = requested;
  return publish_edited_copy(document, std::move(staged), options);
}

// --- Application

std::expected<void, KavloError> write_app_properties_part(Presentation& document, const pml::AppProperties& requested,
                                                          const PublishOptions& options) {
  if (auto ok = pml::check_application_version(requested); !ok) return std::unexpected(property_error(ok.error()));
  const auto* live_model = document.parts.get_or_null<AppPropertiesPart>();
  const pml::AppProperties* live = live_model != nullptr ? &live_model->get() : nullptr;
  // Unchanged properties return here, before any of the `app_counts_set` marks below could be
  // made.
  if (live != nullptr && pml::app_properties_equal(*live, requested)) return {};

  auto found = find_property_part(document.package, rel::kExtendedProperties, pml::kAppPropertiesContentType);
  KAVLO_TRY(found);
  std::string bytes;
  if (!*found) {
    // A new part is written whole: its texts pass the same character check
    // an existing part's splice applies.
    for (std::size_t i = 0; i < pml::kAppProperties.size(); ++i) {
      // Only properties of kind `Text` go through the character check; the other kinds are
      // skipped, and so is a text that `requested` does not have.
      if (pml::kAppProperties[i].kind != pml::AppPropertyKind::Text) continue;
      if (auto text = pml::app_property_text(requested, i))
        KAVLO_TRY(check_text_chars(pml::kAppPropertiesOperation, "application property", *text));
    }
    bytes = pml::write_app_properties_xml(requested);
  } else {
    // The splice takes the old record along with the new one, so a stored part without a parsed
    // model cannot be edited.
    if (live == nullptr) return std::unexpected(labelled(pml::kAppPropertiesOperation, "missing parsed property owner"));
    auto spliced = splice_stored_part(document, **found, [&](std::string_view current) {
      return pml::update_app_properties(current, *live, requested);
    });
    KAVLO_TRY(spliced);
    bytes = std::move(*spliced);
  }

  // The counts and the producer the caller sets are kept as set by later
  // saves.
  Presentation staged = clone_document(document);
  // Without a live record the comparison runs against a default one, so a new part marks just the
  // fields that `requested` sets to something other than their default.
  const pml::AppProperties none;
  const pml::AppProperties& before = live != nullptr ? *live : none;
  // Each differing field adds its own bit. If the slide count goes from 10 to 12 and the words
  // stay the same, `kAppSlidesSet` is added and `kAppWordsSet` is not. The bits are or-ed in, so
  // marks from earlier calls survive, and they are set on `staged` so that they reach `document`
  // only if publishing succeeds.
  if (requested.slides != before.slides) staged.app_counts_set |= kAppSlidesSet;
  if (requested.notes != before.notes) staged.app_counts_set |= kAppNotesSet;
  if (requested.hidden_slides != before.hidden_slides) staged.app_counts_set |= kAppHiddenSlidesSet;
  if (requested.multimedia_clips != before.multimedia_clips) staged.app_counts_set |= kAppMediaClipsSet;
  if (requested.words != before.words) staged.app_counts_set |= kAppWordsSet;
  if (requested.paragraphs != before.paragraphs) staged.app_counts_set |= kAppParagraphsSet;
  if (requested.application != before.application) staged.app_counts_set |= kAppApplicationSet;
  if (requested.application_version != before.application_version) staged.app_counts_set |= kAppVersionSet;
  KAVLO_TRY(store_properties_part(staged, rel::kExtendedProperties, pml::kAppPropertiesContentType,
                                  pml::kAppPropertiesPartName, std::move(bytes)));
  return publish_edited_copy(document, std::move(staged), options);
}

// --- Custom

std::expected<void, KavloError> set_custom_property(Presentation& document, std::string_view name,
                                                    const pml::CustomValue& value, const PublishOptions& options) {
  constexpr std::string_view op = pml::kCustomPropertiesOperation;
  auto live = custom_properties_of(document);
  KAVLO_TRY(live);
  // Stands in for the list when there is no model. It has to outlive this statement because `list`
  // is a reference; the vector is allocated once and never destroyed, so no destructor runs at
  // program exit.
  static const std::vector<pml::CustomProperty>& kNone = *new std::vector<pml::CustomProperty>();
  const std::vector<pml::CustomProperty>& list = *live != nullptr ? (*live)->properties : kNone;
  const auto existing = pml::find_custom_property_index(list, name);

  pml::CustomProperty property;
  property.name = std::string(name);
  property.value = value;
  // A changed property keeps its `pid` and `fmtid`, so only its value differs afterwards. A new
  // one takes the next free `pid` and the default `fmtid`.
  if (existing) {
    property.pid = list[*existing].pid;
    property.fmtid = list[*existing].fmtid;
  } else {
    auto pid = pml::next_custom_property_pid(list);
    if (!pid) return std::unexpected(labelled(op, "custom property PID exhausted"));
    property.pid = *pid;
    property.fmtid = std::string(pml::kDefaultCustomPropertyFmtid);
  }

  // The name is checked after the `pid` was chosen, so with an empty name and no `pid` left, the
  // exhausted `pid` is the error reported.
  if (name.empty()) return std::unexpected(labelled(op, "property name must not be empty"));
  KAVLO_TRY(check_text_chars(op, "custom property name", name));
  // A stored raw value may not be overwritten, and this is tested before the equality that would
  // otherwise end the call as unchanged.
  if (existing) {
    const pml::CustomValue& old = list[*existing].value;
    if (old.kind == pml::CustomValue::Kind::Raw)
      return std::unexpected(labelled(op, "unsupported retained custom values are read-only"));
    if (old == value) return {};
  } else {
    const bool taken = std::any_of(list.begin(), list.end(),
                                   [&](const pml::CustomProperty& p) { return p.pid == property.pid; });
    // Guards the chosen `pid` against the whole list: 1 is refused as too low, and 5 is refused
    // when some property already has 5.
    if (property.pid < 2 || taken)
      return std::unexpected(labelled(op, "custom property PID must be unique and at least 2"));
  }
  if (value.kind == pml::CustomValue::Kind::Raw)
    return std::unexpected(labelled(op, "unsupported retained custom values are read-only"));
  // For an existing property the `fmtid` comes from the stored list and not from this code, so it
  // is checked like the caller's texts.
  KAVLO_TRY(check_text_chars(op, "custom property fmtid", property.fmtid));
  KAVLO_TRY(check_text_chars(op, "custom property value", pml::custom_value_text(value)));

  auto found = find_property_part(document.package, rel::kCustomProperties, pml::kCustomPropertiesContentType);
  KAVLO_TRY(found);
  std::string bytes;
  if (!*found) {
    // With no part to splice, the whole list is written from a copy of the model: the property
    // replaces the entry at its index, or goes last when it is new. The live model is not edited.
    pml::CustomProperties model = *live != nullptr ? **live : pml::CustomProperties{};
    if (existing) model.properties[*existing] = property;
    else model.properties.push_back(property);
    bytes = pml::write_custom_properties_xml(model);
  } else {
    auto spliced = splice_stored_part(document, **found, [&](std::string_view current) {
      return pml::update_custom_properties_part(current, name, pml::CustomPropertyChange::set(property));
    });
    KAVLO_TRY(spliced);
    bytes = std::move(*spliced);
  }

  return store_and_publish(document, rel::kCustomProperties, pml::kCustomPropertiesContentType, pml::kCustomPropertiesPartName, std::move(bytes),
                           options);
}

// Removing a name that is not there, or any name from a deck without custom properties, succeeds
// and publishes nothing.
std::expected<void, KavloError> delete_custom_property(Presentation& document, std::string_view name,
                                                       const PublishOptions& options) {
  auto live = custom_properties_of(document);
  KAVLO_TRY(live);
  if (*live == nullptr || !pml::find_custom_property_index((*live)->properties, name)) return {};
  auto found = find_property_part(document.package, rel::kCustomProperties, pml::kCustomPropertiesContentType);
  KAVLO_TRY(found);
  // The model lists the name but no part was found to remove it from, so this is an error and not
  // a silent success.
  if (!*found) return std::unexpected(labelled(pml::kCustomPropertiesOperation, "property bundle is absent"));
  auto spliced = splice_stored_part(document, **found, [&](std::string_view current) {
    return pml::update_custom_properties_part(current, name, pml::CustomPropertyChange::remove());
  });
  KAVLO_TRY(spliced);

  Presentation staged = clone_document(document);
  // The part was just found, so its name, relationship and content type stay and only the bytes
  // are replaced. The part itself is not removed here, even when its last property goes.
  staged.package.set_part_bytes(**found, std::move(*spliced));
  return publish_edited_copy(document, std::move(staged), options);
}

}  // namespace kavlo::engine
