/*
 * Fills a `scene::DocumentInfo` field by field from the model `core_properties_of` finds; a null
 * model ends the call early, so callers get none instead of a blank record.
 */
#include "engine/deck/document_info.h"

#include "engine/deck/document_properties.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {

std::optional<scene::DocumentInfo> document_info_of(const Presentation& document) {
  const pml::CoreProperties* core = core_properties_of(document);
  if (!core) return std::nullopt;
  scene::DocumentInfo info;
  info.title = core->title;
  info.author = core->author;
  info.subject = core->subject;
  info.keywords = core->keywords;
  info.created = core->created;
  info.modified = core->modified;
  return info;
}

}  // namespace kavlo::engine
