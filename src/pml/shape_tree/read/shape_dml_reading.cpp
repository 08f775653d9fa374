#include "pml/shape_tree/read/shape_dml_reading.h"

#include <optional>
#include <utility>

#include "dml/element_readers.h"
#include "base/propagate.h"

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

// The element whose tag the reader has just returned, read on a second
// cursor with `read` (over a reader and the tag) and kept with its exact
// text; the reader then stands after the element. Nothing, and the reader
// unmoved, when `read` refuses it.
// Whether `text` lies within the source's buffer, so that a model may keep
// a view of it instead of a copy.
bool within(const Source& source, std::string_view text) {
  const auto& b = source.buffer;
  return b && text.data() >= b->data() && text.data() + text.size() <= b->data() + b->size();
}

template <class T, class Read>
std::optional<dml::Preserved<T>> read_in_place(xml::Reader& reader, const xml::Event& tag, const Source& source,
                                               Read read) {
  xml::Reader fork = reader.fork();
  auto value = read(fork, tag);
  if (!value) return std::nullopt;
  const std::string_view input = fork.input();
  const std::size_t first = static_cast<std::size_t>(tag.raw.data() - input.data());
  const std::string_view text = input.substr(first, fork.position() - first);
  auto kept = within(source, input) ? dml::Preserved<T>::as_read(std::move(*value), source.buffer, text)
                                    : dml::Preserved<T>::as_read(std::move(*value), std::string(text));
  if (tag.kind == xml::EventKind::StartTag) reader.skip_read_element(fork.position());
  return kept;
}

}  // namespace

XmlResult<dml::ShapeProperties> read_shape_properties_child(xml::Reader& reader, const xml::Event& tag,
                                                            const SharedBindings& parent, const Source& source) {
  // Read in place on a second cursor; a refusal is read again from the
  // captured text so that its message is the text reader's.
  xml::Reader fork = reader.fork();
  if (auto properties = dml::read_shape_properties_at(fork, tag, parent, source.buffer)) {
    if (tag.kind == xml::EventKind::StartTag) reader.skip_read_element(fork.position());
    return std::move(*properties);
  }
  auto text = capture(reader, tag, source);
  KAVLO_TRY(text);
  auto properties = dml::read_shape_properties(text->view(), *parent);
  if (!properties) return std::unexpected(invalid(dml::format_shape_properties_error(properties.error())));
  return std::move(*properties);
}

std::optional<dml::Preserved<dml::StyleReference>> read_style_reference_in_place(xml::Reader& reader,
                                                                                const xml::Event& tag,
                                                                                const Source& source) {
  return read_in_place<dml::StyleReference>(reader, tag, source, dml::read_style_reference_at);
}

std::optional<dml::Preserved<dml::Transform2D>> read_transform_in_place(xml::Reader& reader, const xml::Event& tag,
                                                                        const Source& source) {
  return read_in_place<dml::Transform2D>(reader, tag, source, dml::read_transform_element);
}

std::optional<dml::Preserved<dml::EffectList>> read_effect_list_in_place(xml::Reader& reader, const xml::Event& tag,
                                                                         const Source& source) {
  return read_in_place<dml::EffectList>(reader, tag, source, dml::read_effect_list_element);
}

XmlResult<dml::Preserved<dml::StyleReference>> read_style_reference_text(const SharedText& text) {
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
