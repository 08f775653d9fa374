#include "engine/element_xml.h"

#include <array>
#include <utility>

#include "engine/presentation.h"
#include "pml/names.h"
#include "pml/shape_ids.h"
#include "pml/shape_tree_writer.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

KavloError read_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"read XML", std::move(message)};
}

std::expected<std::string, KavloError> written(xml::XmlResult<std::string> text) {
  if (!text) return std::unexpected(read_xml_error(text.error().message()));
  return std::move(*text);
}

std::expected<std::string, KavloError> write_owner(const Presentation& document, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Slide:
      return written(pml::write_slide_part(document.slides[owner.index].slide.get()));
    case PartOwner::Kind::Layout:
      return written(pml::write_slide_layout_part(document.layouts[owner.index].layout.get()));
    case PartOwner::Kind::Master: {
      const MasterEntry& master = document.masters[owner.index];
      if (const std::string* error = master.parse_error()) return std::unexpected(read_xml_error(*error));
      return written(pml::write_slide_master_part(master.model()->get()));
    }
  }
  return std::unexpected(read_xml_error("owner XML is absent"));
}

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
  if (part == nullptr) return std::unexpected(read_xml_error(*document.masters[selector.owner.index].parse_error()));
  if (selector.path.empty()) return std::unexpected(absent);
  const pml::ShapeTreeChild* child = pml::find_shape_child(part->common_data.shape_tree, selector.path);
  if (child == nullptr) return std::unexpected(absent);
  return written(pml::serialize_shape(*child));
}

struct Declaration {
  std::string_view name;
  std::string_view uri;
};

}  // namespace

std::expected<std::string, KavloError> complete_root_namespaces(std::string_view text) {
  xml::Reader reader(text);
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(read_xml_error(event.error().message()));
    if (event->kind == xml::EventKind::Eof) return std::unexpected(read_xml_error("owner XML is absent"));
    if (!event->is_element()) continue;

    const std::array<Declaration, 3> wanted = {Declaration{"xmlns:a", pml::kDrawingMlNamespace},
                                               Declaration{"xmlns:p", pml::kPresentationMlNamespace},
                                               Declaration{"xmlns:r", pml::kRelationshipsNamespace}};
    std::array<bool, 3> present{};
    std::string out = "<";
    out += event->name;
    auto attributes = event->attributes();
    for (;;) {
      auto attribute = attributes.next();
      if (!attribute) return std::unexpected(read_xml_error(attribute.error().message()));
      if (!*attribute) break;
      for (std::size_t i = 0; i < wanted.size(); ++i) present[i] = present[i] || (*attribute)->name == wanted[i].name;
      out += ' ';
      out += (*attribute)->raw;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (present[i]) continue;
      out += ' ';
      out += wanted[i].name;
      out += "=\"";
      out += wanted[i].uri;
      out += '"';
    }
    out += event->kind == xml::EventKind::EmptyTag ? "/>" : ">";
    out += text.substr(event->end);
    return out;
  }
}

std::expected<std::string, KavloError> read_element_xml(const Presentation& document, const ElementSelector& selector) {
  const PartOwner owner = std::visit([](const auto& s) { return s.owner; }, selector);
  if (auto record = owner_record(document, owner); !record) {
    // A master that did not read is reported as the writer would.
    if (!(owner.kind == PartOwner::Kind::Master && owner.index < document.masters.size()))
      return std::unexpected(record.error());
  }
  auto text = std::holds_alternative<OwnerPartSelector>(selector)
                  ? write_owner(document, owner)
                  : write_shape(document, std::get<ShapeSelector>(selector));
  if (!text) return text;
  return complete_root_namespaces(*text);
}

}  // namespace kavlo::engine
