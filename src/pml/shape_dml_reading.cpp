/*
 * Turns the DrawingML parts of a shape into typed models by handing their text to the dml readers,
 * and converts each reader's own error into this layer's result type. Shape properties are
 * captured here from the running XML reader, while the other functions take text that was captured
 * earlier and share read_kept.
 */
#include "pml/shape_dml_reading.h"

#include <utility>

namespace kavlo::pml::shape_detail {

namespace {

// Reads `text` with `read` and keeps it; a refusal becomes InvalidValue with
// the display text `format` gives.
template <class Read, class Format>
auto read_kept(const SharedText& text, Read read, Format format)
    -> XmlResult<dml::Preserved<typename decltype(read(std::string_view{}))::value_type>> {
  auto value = dml::read_preserved(text.view(), read);
  if (!value) return std::unexpected(invalid(format(value.error())));
  return std::move(*value);
}

}  // namespace

XmlResult<dml::ShapeProperties> read_shape_properties_child(xml::Reader& reader, const xml::Event& tag,
                                                            const NamespaceBindings& parent, const Source& source) {
  // A capture error is passed on unchanged; only an error of the dml reader is formatted and
  // wrapped. The captured text stands alone, so `parent` supplies the prefixes declared further
  // out.
  auto text = capture(reader, tag, source);
  if (!text) return std::unexpected(std::move(text.error()));
  auto properties = dml::read_shape_properties(text->view(), parent);
  if (!properties) return std::unexpected(invalid(dml::format_shape_properties_error(properties.error())));
  return std::move(*properties);
}

XmlResult<dml::Preserved<dml::StyleReference>> read_style_reference_text(const SharedText& text) {
  // The lambda gives read_kept a callable with a single string_view parameter, from whose return
  // type the kept type is deduced.
  return read_kept(text, [](std::string_view t) { return dml::read_style_reference(t); },
                   dml::format_style_reference_error);
}

XmlResult<dml::Preserved<dml::Transform2D>> read_transform_text(const SharedText& text) {
  return read_kept(text, [](std::string_view t) { return dml::read_transform(t); }, dml::format_transform_error);
}

XmlResult<dml::Preserved<dml::EffectList>> read_effect_list_text(const SharedText& text) {
  return read_kept(text, [](std::string_view t) { return dml::read_effect_list(t); }, dml::format_effect_error);
}

XmlResult<dml::Preserved<dml::PictureFill>> read_blip_fill_text(const SharedText& text) {
  return read_kept(text, [](std::string_view t) { return dml::read_picture_blip_fill(t); }, dml::format_fill_error);
}

}  // namespace kavlo::pml::shape_detail
