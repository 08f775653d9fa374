/*
 * Reads a whole slide, layout or master as XML and replaces it from edited XML. Both directions go
 * through the part's model: reading writes the model out, and replacing parses the text, writes
 * the result once more and compares it with the current XML. The document is assigned to only
 * after all of that has succeeded, so a failed replacement changes nothing.
 */
#include "engine/elements/part_xml.h"

#include <utility>

#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/parts/slide_part.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

KavloError read_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"read XML", std::move(message)};
}

KavloError replace_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"replace XML", std::move(message)};
}


xml::XmlResult<std::string> write_model(const pml::SlidePart& model, PartOwner::Kind kind) {
  switch (kind) {
    case PartOwner::Kind::Slide: return pml::write_slide_part(model);
    case PartOwner::Kind::Layout: return pml::write_slide_layout_part(model);
    case PartOwner::Kind::Master: return pml::write_slide_master_part(model);
  }
  // Reached only when `kind` holds a value outside the enumeration; the switch returns for each
  // named one.
  return std::unexpected(xml::PartXmlError::invalid_value("unknown part owner"));
}

xml::XmlResult<pml::SlidePart> read_model(std::string_view text, PartOwner::Kind kind) {
  switch (kind) {
    case PartOwner::Kind::Slide: return pml::read_slide_part(text);
    case PartOwner::Kind::Layout: return pml::read_slide_layout_part(text);
    case PartOwner::Kind::Master: return pml::read_slide_master_part(text);
  }
  return std::unexpected(xml::PartXmlError::invalid_value("unknown part owner"));
}

// The model written as a standalone fragment.
std::expected<std::string, KavloError> model_xml(const pml::SlidePart& model, PartOwner::Kind kind,
                                                 KavloError (*on_error)(std::string)) {
  // `on_error` labels a failed write, so the same step reports "read XML" or "replace XML" by
  // caller. Errors from completing the namespaces keep their own label.
  auto written = write_model(model, kind);
  if (!written) return std::unexpected(on_error(written.error().message()));
  return complete_root_namespaces(*written);
}

}  // namespace

std::expected<std::string, KavloError> read_part_xml(const Presentation& document, PartOwner owner) {
  // Stops on a bad owner before `owner_model` uses its index.
  KAVLO_TRY(owner_record(document, owner));
  return model_xml(owner_model(document, owner), owner.kind, read_xml_error);
}

std::expected<bool, KavloError> replace_part_xml(Presentation& document, PartOwner owner, std::string_view text) {
  auto old_xml = read_part_xml(document, owner);
  KAVLO_TRY(old_xml);
  // Identical text needs no parsing. False means that nothing changed, not that the call failed.
  if (text == *old_xml) return false;

  auto model = read_model(text, owner.kind);
  if (!model) return std::unexpected(replace_xml_error(model.error().message()));
  // The new model must write, and may turn out to be the one already there.
  auto new_xml = model_xml(*model, owner.kind, replace_xml_error);
  KAVLO_TRY(new_xml);
  // Catches text that differs only in what the model does not keep, such as the spacing between
  // attributes: both models write the same XML, so the document stays as it is.
  if (*new_xml == *old_xml) return false;

  // Each case moves the parsed model into a new `SharedModel`, so `model` must not be used after
  // this. The owner's index was checked by `read_part_xml` above.
  switch (owner.kind) {
    case PartOwner::Kind::Slide: document.slides[owner.index].slide = SharedModel<pml::SlidePart>(std::move(*model)); break;
    case PartOwner::Kind::Layout: {
      LayoutEntry& layout = document.layouts[owner.index];
      layout.layout = SharedModel<pml::SlidePart>(std::move(*model));
      // Layouts and masters are also flagged as changed; a replaced slide gets no flag here.
      layout.changed = true;
      break;
    }
    case PartOwner::Kind::Master: {
      MasterEntry& master = document.masters[owner.index];
      master.master = SharedModel<pml::SlidePart>(std::move(*model));
      master.changed = true;
      break;
    }
  }
  return true;
}

}  // namespace kavlo::engine
