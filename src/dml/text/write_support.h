// Small shared helpers of the DrawingML text writers: element names and
// prefixes, namespace declarations on written elements, retained fragments
// at their slots, re-emission of unchanged elements from their sources.
//
// Writers append to a std::string. On error a writer leaves the output as
// it found it (callers truncate back to the length they started from).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/prefetch.h"
#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// Restores the output to its length at construction unless committed.
class OutputGuard {
 public:
  explicit OutputGuard(std::string& out) : out_(out), length_(out.size()) {}
  ~OutputGuard() {
    if (!committed_) out_.resize(length_);
  }
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;
  void commit() { committed_ = true; }

 private:
  std::string& out_;
  std::size_t length_;
  bool committed_ = false;
};

// Writes the fragments of a list slot by slot in one pass. The fragments of
// one slot keep their order; a fragment whose slot lies beyond the
// element's last slot fails `finish` naming the element and the slot.
class SlotWriter {
 public:
  SlotWriter(std::span<const RetainedFragment> fragments, std::string_view element, std::size_t last_slot);
  // Appends every fragment of `slot` (and of smaller slots not yet written).
  void write(std::string& out, std::size_t slot);
  // Writes what is left up to the last slot, or fails for a fragment beyond it.
  TextResult<void> finish(std::string& out);
  // A fragment beyond the last slot, checked before anything is written.
  TextResult<void> check() const;

 private:
  std::span<const RetainedFragment> fragments_;
  std::vector<std::size_t> order_;  // indices sorted by slot, stable
  std::size_t next_ = 0;
  std::string_view element_;
  std::size_t last_slot_;
};

// The name to write for an element: the source prefix is kept when the
// bindings tie it to the canonical namespace of `default_name`.
std::string select_namespace_prefix_of(std::string_view default_name, std::string_view source_name,
                                       const Bindings& bindings);
// Most elements were read under the names they are written as: that case
// is decided here, without a call.
inline std::string select_namespace_prefix(std::string_view default_name, std::string_view source_name,
                                           const Bindings& bindings) {
  if (source_name == default_name) return std::string(default_name);
  return select_namespace_prefix_of(default_name, source_name, bindings);
}

// Adds xmlns:a of DrawingML main to a written a:-element when `bindings`
// give the prefix a another namespace; otherwise the bytes are appended as is.
TextResult<void> append_rebound(std::string& out, std::string_view bytes, const Bindings& bindings);

// Whether `bindings` give the prefix a a namespace other than DrawingML main.
bool drawingml_prefix_rebound(const Bindings& bindings);

// Runs `write` (which appends one element) and appends its output as
// append_rebound does: straight into `out` when the prefix a keeps its
// namespace under `bindings`, through a scratch string otherwise.
template <class Write>
TextResult<void> write_rebound(std::string& out, const Bindings& bindings, Write&& write) {
  if (!drawingml_prefix_rebound(bindings)) return write(out);
  std::string scratch;
  if (auto ok = write(scratch); !ok) return ok;
  return append_rebound(out, scratch, bindings);
}

// The start tag content of a root written on its own: its name (possibly
// with a fresh prefix) and the attribute texts, with the added declaration.
struct PlannedTag {
  std::string content;
  std::size_t name_length = 0;
  // What the content declares, when the planning resolved it already.
  std::optional<Bindings> declarations;
};
TextResult<PlannedTag> plan_text_root_namespaces(std::string_view root_name, std::string_view source_name,
                                                 const std::vector<std::string>& attribute_sources);
// The bindings a planned root tag declares itself (none when it has no
// attributes, without reading it).
TextResult<Bindings> planned_tag_declarations(const PlannedTag& tag);

// Re-emits an unchanged element from its source under the chosen name,
// adding the declarations its content uses that `bindings` provide.
TextResult<std::string> write_element_from_source(std::string_view source, std::string_view default_name,
                                                  const Bindings& bindings);
// The same, appended to `out` (left as it was on error).
TextResult<void> append_element_from_source(std::string& out, std::string_view source, std::string_view default_name,
                                            const Bindings& bindings, WriteContext context = {});
// The same when the declarations the element's content uses among
// `bindings` are known already (`needed`, as collect_source_namespace_
// declarations would give them for the source): no scan of the source.
TextResult<void> append_element_from_source_with(std::string& out, std::string_view source,
                                                 std::string_view default_name, const Bindings& bindings,
                                                 const Bindings& needed, WriteContext context = {});

// Whether `source` is an element under a named as the default, without
// attributes, holding character data only (no markup): <a:t>text</a:t> or
// <a:t/>. It uses no prefix but a, which its writer leaves to the element's
// parent: collect_source_namespace_declarations finds nothing in it to
// declare.
bool is_bare_source_element(std::string_view source, std::string_view default_name);

// Appends the declarations of `needed` that `tag_content` does not carry;
// fails when the tag repeats an attribute name.
TextResult<void> append_needed_declarations(std::string& tag_content, std::size_t name_length,
                                            const Bindings& needed);
// The same for the tag content that ends `out` from `content_start` on (a
// tag being written straight into the output): no copy of it is made.
TextResult<void> append_needed_declarations_at(std::string& out, std::size_t content_start, const Bindings& needed);

// Hints for a writer that writes many bodies one after another (a shape
// tree): the storage a body's writing reads, named ahead in steps, each
// reading only addresses held in storage the step before named: the body
// record, then its paragraph and body-properties records, then the first
// run. A caller spaces the steps for one body by some work, so that what a
// step reads has arrived. They change nothing.
//
// First: the body record, all but the body properties at its start, which
// the writing of a body as read does not read.
inline void prefetch_body(const TextBody& body) {
  const char* from = reinterpret_cast<const char*>(&body.list_style);
  base::prefetch_span(from, reinterpret_cast<const char*>(&body + 1) - from, 8);
}
// Then: the body's first paragraph record and its body-properties record.
inline void prefetch_body_records(const TextBody& body) {
  if (!body.paragraphs.empty()) base::prefetch_object(body.paragraphs.data());
  // Of the captured body properties, a body as read reads the text and the
  // bindings.
  if (body.body_properties_source) {
    const BodyPropertiesSource* capture = &*body.body_properties_source;
    base::prefetch(&capture->source);
    base::prefetch(&capture->bindings);
  }
}
// Last: the first run item and the properties of the body's first paragraph.
inline void prefetch_paragraph_records(const TextBody& body) {
  if (body.paragraphs.empty()) return;
  const TextParagraph& p = body.paragraphs.front();
  if (!p.items.empty()) base::prefetch_object(p.items.data());
  base::prefetch_object(p.paragraph_properties.operator->());
  base::prefetch_object(p.end_paragraph_run_properties.operator->());
}

// Appends ` name="value"` with the value escaped for an attribute (tab,
// line feed and carriage return as character references).
void add_attribute(std::string& out, std::string_view name, std::string_view value);
// Appends the text of `a:t` content: "&", "<", ">" and carriage return escaped.
void add_text(std::string& out, std::string_view text);

}  // namespace kavlo::dml::text
