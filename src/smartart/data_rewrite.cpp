// Writing a data part back and renaming its drawing relationship: the text
// is the part's bytes as read, and a rename edits only the bytes of the
// values it replaces, then reads the text again.
#include <vector>

#include "smartart/diagram_parts.h"
#include "smartart/names.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::smartart {

namespace {

using xml::EventKind;

// An open element of the walk: its namespace (empty when unbound) and local
// name.
struct PathEntry {
  std::string uri;
  std::string local;
};

bool path_is(const std::vector<PathEntry>& path, std::size_t depth, std::string_view uri, std::string_view local) {
  return path.size() > depth && path[depth].uri == uri && path[depth].local == local;
}

// Whether the open elements are exactly dataModel, extLst and ext, where the
// drawing's extension element stands.
bool at_drawing_extension(const std::vector<PathEntry>& path) {
  return path.size() == 3 && path_is(path, 0, kDiagramMlNamespace, "dataModel") &&
         path_is(path, 1, kDiagramMlNamespace, "extLst") && path_is(path, 2, kDrawingMlNamespace, "ext");
}

SmartArtError invalid(std::string text) { return xml_error(xml::PartXmlError::invalid_value(std::move(text))); }

// Walks `text`, calling `on_extension(element)` for each dataModelExt of the
// drawing extension namespace at the extension's place; stops with its
// first error, or `false` from the call.
template <class OnExtension>
SmartArtResult<void> walk_drawing_extensions(std::string_view text, OnExtension&& on_extension) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  std::vector<PathEntry> path;
  while (true) {
    auto event = cursor.next_event();
    if (!event) return std::unexpected(xml_error(std::move(event.error())));
    if (event->kind == EventKind::Eof) return {};
    if (event->kind == EventKind::EndTag) {
      if (!path.empty()) path.pop_back();
      continue;
    }
    if (!event->is_element()) continue;
    const xml::CursorElement& element = cursor.current();
    if (at_drawing_extension(path) && element.is(kDiagramDrawingNamespace, "dataModelExt")) {
      KAVLO_TRY_ASSIGN(const bool go_on, on_extension(*event));
      if (!go_on) return {};
    }
    if (event->kind == EventKind::StartTag)
      path.push_back(PathEntry{std::string(element.namespace_uri.value_or("")), std::string(element.local)});
  }
}

}  // namespace

std::string write_diagram_data_model(const DiagramDataModel& model) { return model.source; }

SmartArtResult<void> rewrite_diagram_data_relationships(DiagramDataModel& model,
                                                        const RelationshipIdRenames& renames) {
  const std::string text = write_diagram_data_model(model);
  std::vector<xml::ByteRangeEdit> edits;
  KAVLO_TRY(walk_drawing_extensions(text, [&](const xml::Event& tag) -> SmartArtResult<bool> {
    xml::AttributeCursor attributes(tag.attribute_area(), tag.base, true);
    while (true) {
      auto attribute = attributes.next();
      if (!attribute) return std::unexpected(xml_error(xml::wrap_reader_error(std::move(attribute.error()))));
      if (!*attribute) return true;
      if ((*attribute)->name != "relId") continue;
      const std::string_view raw = (*attribute)->value;
      auto value = xml::decode_attribute_value(raw, xml::ValueMode::Unescape);
      if (!value) return std::unexpected(xml_error(xml::wrap_reader_error(std::move(value.error()))));
      if (renames.empty()) continue;
      auto renamed = renames.find(*value);
      if (renamed == renames.end()) continue;
      const std::string_view area = tag.content;
      if (raw.data() < area.data() || raw.data() + raw.size() > area.data() + area.size())
        return std::unexpected(invalid("diagram relationship attribute is outside its start tag"));
      const std::size_t start = static_cast<std::size_t>(raw.data() - text.data());
      const std::size_t end = start + raw.size();
      if (end > text.size() || std::string_view(text).substr(start, raw.size()) != raw)
        return std::unexpected(invalid("diagram relationship attribute range did not match source"));
      edits.push_back(xml::ByteRangeEdit{xml::escape_xml_special(renamed->second), start, end});
    }
  }));
  std::string rewritten;
  if (edits.empty()) {
    rewritten = text;
  } else {
    std::size_t previous = 0;
    for (const xml::ByteRangeEdit& edit : edits) {
      if (edit.start < previous || edit.end > text.size())
        return std::unexpected(invalid("diagram relationship replacement ranges overlap"));
      rewritten.append(text, previous, edit.start - previous);
      rewritten += edit.replacement;
      previous = edit.end;
    }
    rewritten.append(text, previous);
  }
  KAVLO_TRY_ASSIGN(DiagramDataModel reread, read_diagram_data_model(rewritten));
  model = std::move(reread);
  return {};
}

std::optional<std::string> scan_drawing_relationship_id(std::string_view bytes) {
  std::optional<std::string> found;
  // A walk that fails after the extension was met still gives it.
  (void)walk_drawing_extensions(bytes, [&](const xml::Event& tag) -> SmartArtResult<bool> {
    auto value = xml::get_attribute_value(tag, "relId");
    if (!value) return true;
    auto decoded = xml::decode_attribute_value(*value, xml::ValueMode::Unescape);
    if (decoded) found = std::move(*decoded);
    return false;
  });
  return found;
}

}  // namespace kavlo::smartart
