/*
 * Turns a selected slide, layout or master, or one shape within it, into XML text. Whole parts go
 * to `read_part_xml` at once. A shape has its owner checked, is looked up by path in the owner's
 * model, serialized, and given its missing root namespaces last.
 */
#include "engine/element_xml.h"

#include <utility>

#include "engine/deck_settings.h"
#include "engine/presentation.h"
#include "pml/shape_ids.h"
#include "pml/shape_tree_writer.h"

namespace kavlo::engine {

namespace {

KavloError read_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"read XML", std::move(message)};
}

std::expected<std::string, KavloError> written(xml::XmlResult<std::string> text) {
  if (!text) return std::unexpected(read_xml_error(text.error().message()));
  return std::move(*text);
}

// Indexes without a range check, so the owner's index must have been checked before. Null is
// returned for a master that holds no model.
const pml::SlidePart* owner_model(const Presentation& document, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Slide: return &document.slides[owner.index].slide.get();
    case PartOwner::Kind::Layout: return &document.layouts[owner.index].layout.get();
    case PartOwner::Kind::Master: {
      const auto* model = document.masters[owner.index].model();
      return model ? &model->get() : nullptr;
    }
  }
  return nullptr;
}

std::expected<std::string, KavloError> write_shape(const Presentation& document, const ShapeSelector& selector) {
  const KavloError absent = KavloError::InvalidShapeMutation{"element XML", "shape path is absent"};
  const pml::SlidePart* part = owner_model(document, selector.owner);
  // Relies on a master without a model having a parse error, whose text becomes the message.
  // Slides and layouts in range do not get here, as their models are returned by address.
  if (part == nullptr) return std::unexpected(read_xml_error(*document.masters[selector.owner.index].parse_error()));
  if (selector.path.empty()) return std::unexpected(absent);
  const pml::ShapeTreeChild* child = pml::find_shape_child(part->common_data.shape_tree, selector.path);
  if (child == nullptr) return std::unexpected(absent);
  return written(pml::serialize_shape(*child));
}

}  // namespace

std::expected<std::string, KavloError> read_element_xml(const Presentation& document, const ElementSelector& selector) {
  const PartOwner owner = std::visit([](const auto& s) { return s.owner; }, selector);
  if (std::holds_alternative<OwnerPartSelector>(selector)) return read_part_xml(document, owner);
  // A failed record is let through only for a master whose index is in range; `write_shape` then
  // reports its parse error. An index past the end must stop here, since `owner_model` would use
  // it unchecked.
  if (auto record = owner_record(document, owner); !record) {
    // A master that did not read is reported as the writer would.
    if (!(owner.kind == PartOwner::Kind::Master && owner.index < document.masters.size()))
      return std::unexpected(record.error());
  }
  // Whole parts have already returned, so the shape selector is the one alternative left and
  // `std::get` cannot throw.
  auto text = write_shape(document, std::get<ShapeSelector>(selector));
  if (!text) return text;
  return complete_root_namespaces(*text);
}

}  // namespace kavlo::engine
