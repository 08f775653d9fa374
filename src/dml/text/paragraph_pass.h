// One-pass reading of the paragraphs of a text body in their common shape.
//
// Nearly every paragraph of a real body is an a:p holding a:pPr, a:r (with
// a:rPr and a:t), a:br, a:fld and a:endParaRPr, all under the prefix a and
// with no namespace declaration below the body root; list-style levels are
// such paragraph properties too. The general readers copy every element out
// and read it again from its copy, building its namespace scope anew; the
// reader here takes the element straight from the enclosing reader in one
// forward pass: every element shares the enclosing scope, each start tag's
// attributes are walked once and every string is built once. The children
// it does not take apart itself (fields, spacing, bullets, fonts, fills,
// highlights, hyperlinks, unknown children) go to their own readers, as in
// the general path.
//
// It only accepts what it reads exactly as the general readers do. At
// anything else (a namespace declaration, another prefix, a duplicate or
// oddly written attribute, a value the readers refuse, a child reader's
// error, malformed XML) it gives up, and the caller reads that paragraph
// again with read_paragraph, which gives the same model or the error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

// What the pass needs of the body root's scope, which is the scope of every
// element it reads.
class ParagraphPass {
 public:
  // The pass for elements read under `scope`, or nothing when the scope
  // rules it out (the prefix a is not DrawingML main, or more than 64 other
  // prefixes are in force). `scope` must outlive the pass.
  static std::optional<ParagraphPass> for_scope(const ElementScope& scope);
  // The pass for a list style whose a is bound to the DrawingML main
  // namespace of ISO strict documents: the general readers keep every child
  // under a of such a style as it is, so the pass reads no level in one pass
  // (reads_levels() is false) and only notes the prefixes on the way through,
  // sparing the scan of the style's whole text. Nothing for other scopes, as
  // for_scope.
  static std::optional<ParagraphPass> for_strict_scope(const ElementScope& scope);

  // Whether elements under a are read in the pass (a is DrawingML main).
  bool reads_levels() const { return reads_levels_; }

  const ElementScope& scope() const { return *scope_; }
  // The source bindings in list order: bit i of a mask of used prefixes
  // stands for the i-th of them.
  std::span<const NamespaceBinding> relevant() const { return relevant_; }
  // The bit of `prefix`, 0 when it is not bound in the source.
  std::uint64_t bit_of(std::string_view prefix) const;
  std::uint64_t a_bit() const { return a_bit_; }
  // Whether no binding is for the default namespace: then a text in which
  // no bound prefix other than a is followed by ":" uses no bound prefix
  // but a in its names.
  bool quick_scan() const { return quick_scan_; }
  // Whether the source bindings bind a to DrawingML main.
  bool source_binds_a() const { return source_binds_a_; }
  // The source bindings of the prefixes in `mask` other than a, in list
  // order: the declarations an element named under a needs.
  Bindings picked(std::uint64_t mask);
  // Adds to `mask` the prefixes that the element text uses (element names
  // and prefixed attribute names other than declarations), as the source
  // declaration collector finds them. False for a name beyond ASCII.
  bool note_prefixes(std::string_view text, std::uint64_t& mask) const;
  // What collect_standalone_attribute_texts gives for the root whose own
  // scope the pass was made for, read with source bindings in force, from
  // the root's tokens and the prefixes `used` of its whole text; only its
  // first `limit` texts (a caller that drops the rest need not have them
  // built).
  std::vector<std::string> root_attribute_texts(const xml::Event& root, const AttributeTokens& tokens,
                                                std::uint64_t used, std::size_t limit = SIZE_MAX) const;
  // The generation of the run and paragraph properties kept by the part
  // read (scope().kept: read lately and shared with what reads equal bytes)
  // that was found to be read in this pass's scope; 0 before any was.
  std::uint64_t& kept_properties_generation() { return kept_properties_generation_; }
  // The buffer the read input lies in, when its reader knows it: records
  // then view their start-tag tokens in it (holding it alive) instead of
  // copying them. Null: they copy.
  const std::shared_ptr<const std::string>* input_bytes() const { return input_bytes_; }
  void view_input_in(const std::shared_ptr<const std::string>* bytes) { input_bytes_ = bytes; }

 private:
  static std::optional<ParagraphPass> for_any_scope(const ElementScope& scope);

  const ElementScope* scope_ = nullptr;
  bool source_binds_a_ = false;
  bool reads_levels_ = true;
  std::uint64_t a_bit_ = 0;
  bool quick_scan_ = false;
  std::span<const NamespaceBinding> relevant_;
  std::vector<std::pair<std::uint64_t, Bindings>> picked_;  // the few masks met so far
  std::uint64_t kept_properties_generation_ = 0;
  const std::shared_ptr<const std::string>* input_bytes_ = nullptr;
};

// The same reads as read_text_body and read_list_style with every paragraph
// and level copied out and read on its own by the general readers, never in
// one pass: the reference the one-pass reading is checked against. They give
// the same model or error.
TextResult<TextBody> read_text_body_general(std::string_view text, std::string_view root_local,
                                            const ElementScope& context);
TextResult<ListStyle> read_list_style_general(std::string_view text, const ElementScope& parent);

// The error a one-pass reading gives up with: never shown, as its caller
// then reads the same text again with the general readers.
TextError pass_refusal();

// How many children named one of `locals` under `prefix` (with its colon,
// as "a:") an element seems to hold between byte `from` of `input` and the
// element's end tag (`</` and `name`): those start tags are counted in the
// raw bytes. Only a hint for the room of a list read from the children: a
// long list then takes its room once, rather than growing it step by step
// (each step holding the old and the new room at once, and the last one
// leaving room to give back with another copy).
std::size_t elements_ahead(std::string_view input, std::size_t from, std::string_view name,
                           std::string_view prefix, std::initializer_list<std::string_view> locals);

// Whether every byte of `text` is ASCII (then no name in it can fail UTF-8
// validation).
bool is_ascii_text(std::string_view text);

// Whether `text` is UTF-8 throughout (ASCII is checked first, word by word).
// The one-pass readings do not look at every name's bytes: a result of
// theirs stands only over UTF-8 text, other text is read by the general
// readers, which say where it is not.
bool is_utf8_text(std::string_view text);

// Reads the a:p whose start or empty tag `reader` has just returned, or
// gives nothing when the paragraph is outside the common shape; the reader
// then stands somewhere inside it. Adds the prefixes its text uses to `used`.
std::optional<TextParagraph> read_paragraph_in_pass(xml::Reader& reader, const xml::Event& tag, ParagraphPass& pass,
                                                   std::uint64_t& used);
// The same into `out`, a fresh record where its owner keeps it (left
// partly read when the paragraph is outside the common shape).
bool read_paragraph_in_pass_into(xml::Reader& reader, const xml::Event& tag, ParagraphPass& pass,
                                 std::uint64_t& used, TextParagraph& out);
// The same for a paragraph-properties element under the prefix a (a:pPr, a
// list-style level), which read_paragraph_properties reads otherwise.
// The properties come boxed, as records keep them.
Box<ParagraphProperties> read_paragraph_properties_in_pass(xml::Reader& reader, const xml::Event& tag,
                                                           ParagraphPass& pass, std::uint64_t& used);
// The same over a text that holds exactly one such element and nothing
// else, read in the scope of its parent: what read_paragraph_properties gives
// for that text, or nothing.
// With `needed`, it also receives the declarations the element's text uses
// among the parent's source bindings, as collect_source_namespace_
// declarations gives them for that text.
std::optional<ParagraphProperties> read_paragraph_properties_text_in_pass(std::string_view text,
                                                                          const ElementScope& parent,
                                                                          Bindings* needed = nullptr);

}  // namespace kavlo::dml::text
