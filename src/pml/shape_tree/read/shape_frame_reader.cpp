// p:graphicFrame: non-visual chunks, transform, a:graphic with its
// a:graphicData and payload, extension list and retained rest.
#include <utility>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_closure.h"
#include "pml/shape_tree/read/shape_dml_reading.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "dml/table/reader.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

namespace {

// Writes a non-element event back as text: its bytes as read.
SharedText event_text(const xml::Event& ev, const Source& source) { return source.slice(ev.raw); }

// While a frame is read in one pass, `notes` (when given) collects the
// prefixes it uses from outside: each reader below notes the tags it reads
// itself and passes over the elements it keeps as text with the scan.

// capture(), noting every tag of the element.
XmlResult<SharedText> capture_noted(xml::Reader& reader, const xml::Event& tag, const Source& source,
                                    ClosureScan* notes) {
  if (!notes) return capture(reader, tag, source);
  KAVLO_TRY(notes->pass_over(reader, tag));
  const char* first = tag.raw.data();
  const char* last = reader.input().data() + reader.position();
  return source.slice(std::string_view(first, static_cast<std::size_t>(last - first)));
}

XmlResult<void> keep_fragment_noted(xml::Reader& reader, const xml::Event& child, const Source& source,
                                    base::SharedList<ShapeFragment>& into, std::uint32_t slot, ClosureScan* notes) {
  auto text = capture_noted(reader, child, source, notes);
  KAVLO_TRY(text);
  into.push_back(ShapeFragment{std::move(*text), slot});
  return {};
}

// Notes the tag of an element whose children the caller reads itself;
// note_close closes it again after its end tag.
XmlResult<void> note_open(ClosureScan* notes, const xml::Event& tag) {
  if (!notes) return {};
  if (auto ok = notes->note_tag(tag); !ok) return ok;
  if (tag.kind == xml::EventKind::EmptyTag) notes->close_element();
  return {};
}
void note_close(ClosureScan* notes, const xml::Event& tag) {
  if (notes && tag.kind == xml::EventKind::StartTag) notes->close_element();
}

XmlResult<GraphicFrameNonVisual> read_frame_nonvisual(xml::Reader& reader, const xml::Event& tag,
                                                           const xml::NamespaceFrame& scope, const Source& source,
                                                           ClosureScan* notes) {
  KAVLO_TRY(note_open(notes, tag));
  GraphicFrameNonVisual nv;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  nv.attributes = std::move(*attributes);
  if (tag.kind == xml::EventKind::EmptyTag) return nv;
  auto ok = for_each_child(
      reader, "closing p:nvGraphicFramePr",
      [&](const xml::Event& child) -> XmlResult<void> {
        auto frame = open_scope(scope, child);
        KAVLO_TRY(frame);
        const bool c_nv_pr = element_name(*frame, child).is(kPml, "cNvPr");
        if (c_nv_pr) {
          // The name is read when asked; its attributes must be readable now.
          auto found = name_attribute_value(child);
          KAVLO_TRY(found);
        }
        auto text = capture_noted(reader, child, source, notes);
        KAVLO_TRY(text);
        if (c_nv_pr) {
          nv.c_nv_pr_index = static_cast<std::uint32_t>(nv.content_chunks.size());
          nv.id = parse_shape_id(text->view());
        }
        nv.content_chunks.push_back(std::move(*text));
        return {};
      },
      [&](const xml::Event& other) -> XmlResult<void> {
        nv.content_chunks.push_back(event_text(other, source));
        return {};
      });
  KAVLO_TRY(ok);
  note_close(notes, tag);
  return nv;
}

// The relationship id of a chart payload's c:chart root, when it has one.
XmlResult<std::optional<std::string>> chart_relationship_id(const xml::Event& root,
                                                                 const xml::NamespaceFrame& outer) {
  auto scope = open_scope(outer, root);
  KAVLO_TRY(scope);
  if (!element_name(*scope, root).is(kChartUri, "chart")) return std::optional<std::string>();
  auto all = xml::collect_attributes(root);
  KAVLO_TRY(all);
  for (auto& [qname, value] : *all) {
    if (xml::local_name_of(qname) != "id" || qname.find(':') == std::string::npos) continue;
    auto ns = xml::resolve_prefix(*scope, qname);
    if (ns && *ns == kRel) return std::optional<std::string>(std::move(value));
  }
  return std::optional<std::string>();
}

// The closure scan of a table, told of its tags by the table reader.
class TableClosureNotes final : public dml::table::TableNotes {
 public:
  TableClosureNotes(ClosureScan& scan, const NamespaceBindings& outside, dml::text::KeptReads* kept,
                    const SharedBuffer& buffer)
      : scan_(scan), outside_(outside), kept_(kept), buffer_(buffer) {}
  XmlResult<void> open(const xml::Event& tag) override { return scan_.note_tag(tag); }
  void close() override { scan_.close_element(); }
  XmlResult<Uses> pass_over(const xml::Reader& reader, const xml::Event& tag) override {
    xml::Reader copy = reader.fork();
    return scan_.pass_over_recording(copy, tag);
  }
  void repeat(const Uses& uses) override {
    for (const std::string_view prefix : uses) scan_.note_used(prefix);
  }
  NamespaceBindings used() const override { return scan_.result(outside_); }
  dml::text::KeptReads* kept_reads() const override { return kept_; }
  const SharedBuffer* input_bytes() const override { return buffer_ ? &buffer_ : nullptr; }

 private:
  ClosureScan& scan_;
  const NamespaceBindings& outside_;
  dml::text::KeptReads* kept_;
  const SharedBuffer& buffer_;
};

// Reads an a:tbl whose tag the reader has just returned: the table reader
// reads it from there through its end tag, telling the closure scan of
// every tag on its way, which finds the bindings the table uses from
// outside; the reader then moves past the table.
XmlResult<TablePayload> read_table_payload(xml::Reader& reader, const xml::Event& tag,
                                           const xml::NamespaceFrame& scope, const Source& source,
                                           ClosureScan* notes) {
  const auto outside_shared = shared_scope_bindings(scope);
  const NamespaceBindings& outside = *outside_shared;
  ClosureScan scan(outside);
  TableClosureNotes table_notes(scan, outside, source.text_contexts.kept(), source.buffer);
  // The table's reader refuses whatever `reader` would refuse reading
  // through the table, and whatever a reader of the table's text alone would.
  const xml::ReaderOptions options = dml::table::nested_reader_options(reader).value_or(xml::ReaderOptions{});
  auto table = dml::table::read_leading_table(reader.input().substr(tag.start), outside, table_notes, options);
  KAVLO_TRY(table);
  reader.skip_read_element(tag.start + table->length);
  TablePayload payload;
  payload.closure = scan.result(outside);
  // What the table uses from outside, the frame uses too, unless an element
  // between them declares it.
  if (notes)
    for (const auto& binding : payload.closure) notes->note_used(binding.first);
  payload.table = ShapeTable(std::move(table->table), source.slice(std::string_view(tag.raw.data(), table->length)));
  return payload;
}

XmlResult<DiagramPayload> read_diagram_payload(const SharedText& text, const xml::NamespaceFrame& outer) {
  DiagramPayload diagram;
  diagram.source = text;
  diagram.namespace_bindings = capture_scope_bindings(outer);
  xml::Reader reader(text.view());
  auto root = first_element(reader, "dgm:relIds");
  KAVLO_TRY(root);
  auto scope = open_scope(outer, *root);
  KAVLO_TRY(scope);
  if (!element_name(*scope, *root).is(kDiagramUri, "relIds"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root->name)));
  auto all = xml::collect_attributes(*root);
  KAVLO_TRY(all);
  auto id_of = [&](std::string_view local) -> std::optional<std::string> {
    for (auto& [qname, value] : *all) {
      if (xml::local_name_of(qname) != local || qname.find(':') == std::string::npos) continue;
      auto ns = xml::resolve_prefix(*scope, qname);
      if (ns && *ns == kRel) return value;
    }
    return std::nullopt;
  };
  std::string* fields[] = {&diagram.data_model_id, &diagram.layout_id, &diagram.quick_style_id, &diagram.colors_id};
  constexpr std::string_view kNames[] = {"dm", "lo", "qs", "cs"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto id = id_of(kNames[i]);
    if (!id) return std::unexpected(missing("r:" + std::string(kNames[i])));
    *fields[i] = std::move(*id);
  }
  return diagram;
}

// The preview of an OLE payload, in one walk: the first p:pic anywhere in
// it, read with the scope in force at it; else the spid of its p:oleObj
// (the legacy drawing shape that shows the preview). Nothing is kept that
// cannot be read.
void read_ole_preview(const SharedText& text, const xml::NamespaceFrame& outer, const Source& source,
                      OlePayload& ole) {
  xml::Reader reader(text.view());
  xml::ElementCursor cursor(reader, outer);
  std::optional<std::string> spid;
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) break;
    const xml::CursorElement& e = **element;
    if (e.local == "pic") {
      if (e.is_empty()) return;
      auto pic = read_picture(reader, e.tag, e.scope, shared_scope_bindings(cursor.enclosing_scope()), source);
      if (pic) ole.preview_picture = Boxed<Picture>(std::move(*pic));
      return;
    }
    if (!spid && e.is(kPresentationMlNamespace, "oleObj")) {
      if (auto value = xml::get_attribute_value(e.tag, "spid"); value && !value->empty()) spid = std::string(*value);
    }
  }
  ole.legacy_shape_id = std::move(spid);
}

XmlResult<void> read_payload(const std::string& uri, const xml::Event& tag, const xml::NamespaceFrame& frame,
                                  SharedText text, GraphicData& data, const Source& source, bool one_pass) {
  // Diagram and OLE payloads keep the bindings of the scope they stand in,
  // which is the frame's closure: they are read once it is known.
  if (one_pass && (uri == kDiagramUri || uri == kOleUri))
    return std::unexpected(invalid("payload read after the frame's namespace closure"));
  if (uri == kChartUri) {
    auto rid = chart_relationship_id(tag, frame);
    KAVLO_TRY(rid);
    data.chart_relationship_id = std::move(*rid);
    data.payload = ChartPayload{std::move(text)};
  } else if (uri == kDiagramUri) {
    auto diagram = read_diagram_payload(text, frame);
    KAVLO_TRY(diagram);
    data.payload = Boxed<DiagramPayload>(std::move(*diagram));
  } else if (uri == kOleUri) {
    auto& ole = data.payload.emplace<OlePayload>();
    read_ole_preview(text, frame, source, ole);
    ole.source = std::move(text);
  } else {
    data.payload = OtherPayload{std::move(text)};
  }
  return {};
}

XmlResult<GraphicData> read_graphic_data(xml::Reader& reader, const xml::Event& tag,
                                              const xml::NamespaceFrame& scope, const xml::NamespaceFrame& parent,
                                              const Source& source, ClosureScan* notes) {
  if (tag.kind == xml::EventKind::EmptyTag) return std::unexpected(missing("a:graphicData payload"));
  KAVLO_TRY(note_open(notes, tag));
  GraphicData data;
  // uri is never a declaration, so the retained list holds it: one
  // collection gives both.
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  bool have_uri = false;
  for (auto& a : *attributes) {
    if (a.name != "uri") {
      data.attributes.push_back(std::move(a));
    } else if (!have_uri) {
      data.uri = std::move(a.value);
      have_uri = true;
    }
  }
  if (!have_uri) return std::unexpected(missing("a:graphicData@uri"));
  // Diagram and OLE payloads are read once the frame's closure is known:
  // a one-pass reading gives way before it reads the payload.
  if (notes && (data.uri == kDiagramUri || data.uri == kOleUri))
    return std::unexpected(invalid("payload read after the frame's namespace closure"));
  (void)parent;
  bool have_payload = false;
  auto ok = for_each_child(
      reader, "closing a:graphicData",
      [&](const xml::Event& child) -> XmlResult<void> {
        auto frame = open_scope(scope, child);
        KAVLO_TRY(frame);
        // Only an a:tbl is a table; other content under the table URI is
        // kept as it is.
        if (!have_payload && data.uri == kTableUri && element_name(*frame, child).is(kDml, "tbl")) {
          have_payload = true;
          auto table = read_table_payload(reader, child, scope, source, notes);
          KAVLO_TRY(table);
          data.payload = std::move(*table);
          return {};
        }
        auto text = capture_noted(reader, child, source, notes);
        KAVLO_TRY(text);
        if (have_payload) {
          data.fragments.push_back(ShapeFragment{std::move(*text), 1});
          return {};
        }
        have_payload = true;
        // The payload's own tag, for the chart reference.
        return read_payload(data.uri, child, scope, std::move(*text), data, source, notes != nullptr);
      },
      [&](const xml::Event& other) -> XmlResult<void> {
        data.fragments.push_back(ShapeFragment{event_text(other, source), have_payload ? 1u : 0u});
        return {};
      });
  KAVLO_TRY(ok);
  if (!have_payload) return std::unexpected(missing("a:graphicData payload"));
  note_close(notes, tag);
  return data;
}

XmlResult<Graphic> read_graphic(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                     const Source& source, ClosureScan* notes) {
  if (tag.kind == xml::EventKind::EmptyTag) return std::unexpected(missing("a:graphicData"));
  KAVLO_TRY(note_open(notes, tag));
  Graphic graphic;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  graphic.attributes = std::move(*attributes);
  bool have_data = false;
  std::uint32_t slot = 0;
  auto ok = for_each_child(
      reader, "closing a:graphic",
      [&](const xml::Event& child) -> XmlResult<void> {
        auto frame = open_scope(scope, child);
        KAVLO_TRY(frame);
        if (!element_name(*frame, child).is(kDml, "graphicData")) {
          return keep_fragment_noted(reader, child, source, graphic.fragments, slot, notes);
        }
        if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "r", "mc"}); !fixed) return fixed;
        if (have_data) return std::unexpected(invalid("duplicate a:graphicData"));
        auto data = read_graphic_data(reader, child, *frame, scope, source, notes);
        KAVLO_TRY(data);
        graphic.graphic_data = std::move(*data);
        have_data = true;
        slot = 1;
        return {};
      },
      [&](const xml::Event& other) -> XmlResult<void> {
        graphic.fragments.push_back(ShapeFragment{event_text(other, source), slot});
        return {};
      });
  KAVLO_TRY(ok);
  if (!have_data) return std::unexpected(missing("a:graphicData"));
  note_close(notes, tag);
  return graphic;
}

// Reads the children of the frame whose start tag `root` the reader has
// just returned, in the frame's `scope`; the root attributes are left to
// the caller.
XmlResult<GraphicFrame> read_frame_children(xml::Reader& reader, const xml::Event& root,
                                            const xml::NamespaceFrame* scope, const Source& source,
                                            ClosureScan* notes) {
  if (!element_name(*scope, root).is(kPml, "graphicFrame"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root.name)));
  KAVLO_TRY(check_fixed_prefix(*scope, {"p", "a", "r", "mc"}));
  GraphicFrame frame;
  std::uint32_t state = 0;
  bool have_graphic = false;
  auto ok = for_each_child(
      reader, "closing p:graphicFrame",
      [&](const xml::Event& child) -> XmlResult<void> {
        auto child_scope = open_scope(*scope, child);
        KAVLO_TRY(child_scope);
        const ElementName name = element_name(*child_scope, child);
        const bool modelled = (name.in(kPml) && (name.local == "nvGraphicFramePr" || name.local == "xfrm" ||
                                                 name.local == "extLst")) ||
                              name.is(kDml, "graphic");
        if (!modelled) {
          return keep_fragment_noted(reader, child, source, frame.fragments, state, notes);
        }
        if (auto fixed = check_fixed_prefix(*child_scope, {"p", "a", "r", "mc"}); !fixed) return fixed;
        if (name.local == "nvGraphicFramePr") {
          if (state != 0)
            return std::unexpected(invalid("p:nvGraphicFramePr must be the first modelled graphic-frame child"));
          auto nv = read_frame_nonvisual(reader, child, *child_scope, source, notes);
          KAVLO_TRY(nv);
          frame.non_visual = std::move(*nv);
          state = 1;
        } else if (name.local == "xfrm") {
          if (state != 1) return std::unexpected(invalid("p:xfrm must immediately follow p:nvGraphicFramePr"));
          if (notes) {
            // The transform is read in place below; its uses are noted on a
            // cursor of their own.
            xml::Reader noting = reader.fork();
            if (auto noted = notes->pass_over(noting, child); !noted) return noted;
          }
          if (auto transform = read_transform_in_place(reader, child, source)) {
            frame.transform = std::move(*transform);
            state = 2;
            return {};
          }
          auto text = capture_noted(reader, child, source, notes);
          KAVLO_TRY(text);
          auto transform = read_transform_text(*text);
          KAVLO_TRY(transform);
          frame.transform = std::move(*transform);
          state = 2;
        } else if (name.local == "graphic") {
          if (state != 2) return std::unexpected(invalid("a:graphic must immediately follow p:xfrm"));
          auto graphic = read_graphic(reader, child, *child_scope, source, notes);
          KAVLO_TRY(graphic);
          frame.graphic = std::move(*graphic);
          have_graphic = true;
          state = 3;
        } else {
          if (state != 3) return std::unexpected(invalid("p:extLst must follow a:graphic and occur at most once"));
          auto text = capture_noted(reader, child, source, notes);
          KAVLO_TRY(text);
          frame.extension_list = std::move(*text);
          state = 4;
        }
        return {};
      },
      [&](const xml::Event& other) -> XmlResult<void> {
        frame.fragments.push_back(ShapeFragment{event_text(other, source), state});
        return {};
      });
  KAVLO_TRY(ok);
  if (!have_graphic) return std::unexpected(missing("a:graphic"));
  return frame;
}

// Reads the frame whose start tag `root` the reader has just returned, with
// `used`, its closure, as the bindings in scope around it.
XmlResult<GraphicFrame> read_frame_body(xml::Reader& reader, const xml::Event& root,
                                             const NamespaceBindings& used, const Source& source) {
  if (root.kind == xml::EventKind::EmptyTag)
    return std::unexpected(
        missing(std::string(root.name) + " requires p:nvGraphicFramePr, p:xfrm, and a:graphic"));
  auto scope = open_scope(xml::build_namespace_map(used), root);
  KAVLO_TRY(scope);
  auto frame = read_frame_children(reader, root, &*scope, source, nullptr);
  if (!frame) return frame;
  auto attributes = collect_root_attributes(root, {"p", "a"}, used);
  KAVLO_TRY(attributes);
  frame->root_attributes = std::move(*attributes);
  return frame;
}

// The frame whose start tag `tag` the reader has just returned, read in one
// pass in its whole `scope` while its closure is noted. It fails for every
// frame the two-pass reading must handle: any refusal (whose message and
// precedence that reading gives), a fixed prefix bound elsewhere in the
// scope (refused only when the frame uses it), and diagram and OLE
// payloads (which keep the closure as their scope).
XmlResult<GraphicFrame> read_frame_in_one_pass(xml::Reader& reader, const xml::Event& tag,
                                               const xml::NamespaceFrame& scope, const Source& source) {
  KAVLO_TRY(check_fixed_prefix(scope, {"p", "a", "r", "mc"}));
  const auto outside_shared = shared_scope_bindings(scope);
  const NamespaceBindings& outside = *outside_shared;
  ClosureScan scan(outside);
  KAVLO_TRY(scan.note_tag(tag));
  auto frame = read_frame_children(reader, tag, &scope, source, &scan);
  if (!frame) return frame;
  scan.close_element();
  auto attributes = collect_root_attributes(tag, {"p", "a"}, scan.result(outside));
  KAVLO_TRY(attributes);
  frame->root_attributes = std::move(*attributes);
  return frame;
}

}  // namespace

XmlResult<GraphicFrame> read_graphic_frame_text(const SharedText& text, const NamespaceBindings& outside) {
  auto used = namespace_closure(text.view(), outside);
  KAVLO_TRY(used);
  Source source{text.buffer()};
  xml::Reader reader(text.view());
  auto root = first_element(reader, "p:graphicFrame");
  KAVLO_TRY(root);
  return read_frame_body(reader, *root, *used, source);
}

XmlResult<GraphicFrame> read_graphic_frame(xml::Reader& reader, const xml::Event& tag,
                                                const xml::NamespaceFrame& scope, const Source& source) {
  if (tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(
        missing(std::string(tag.name) + " requires p:nvGraphicFramePr, p:xfrm, and a:graphic"));
  // Most frames read in one pass on a second cursor; the rest, and every
  // refusal, go the two-pass way below.
  {
    xml::Reader fork = reader.fork();
    if (auto frame = read_frame_in_one_pass(fork, tag, scope, source)) {
      reader.skip_read_element(fork.position());
      return frame;
    }
  }
  // One pass finds the frame's end and the bindings it uses from outside.
  const auto outside_shared = shared_scope_bindings(scope);
  const NamespaceBindings& outside = *outside_shared;
  ClosureScan scan(outside);
  KAVLO_TRY(scan.note_tag(tag));
  KAVLO_TRY(scan.through_end(reader, tag));
  const char* first = tag.raw.data();
  const char* last = reader.input().data() + reader.position();
  const SharedText text = source.slice(std::string_view(first, static_cast<std::size_t>(last - first)));
  xml::Reader frame_reader(text.view());
  auto root = first_element(frame_reader, "p:graphicFrame");
  KAVLO_TRY(root);
  return read_frame_body(frame_reader, *root, scan.result(outside), Source{text.buffer()});
}

}  // namespace kavlo::pml::shape_detail
