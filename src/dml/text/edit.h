// Editing the text model: plain text in and out, and the small edits other
// layers need (blank bodies, merging bodies, run language, bullets).
//
// Every operation works in place on the records of the text model and keeps
// the formatting and retained XML of what it replaces where it can. None
// reports an error: characters XML forbids are replaced on entry, never
// refused. Running out of memory throws std::bad_alloc, which the Python
// boundary turns into MemoryError before anything live changed (edits run
// on staged copies).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dml/text/model.h"

namespace kavlo::dml::text {

// ---- plain text ----------------------------------------------------------

// The text with every character XML 1.0 forbids (U+0000..U+0008, U+000B,
// U+000C, U+000E..U+001F, U+FFFE, U+FFFF) written as "_xHHHH_". Bytes that
// are not UTF-8 become U+FFFD. Hands back its argument when nothing changes.
std::string sanitize_xml_text(std::string text);
// Whether sanitize_xml_text would change the text.
bool needs_xml_sanitizing(std::string_view text);

// A run without properties holding the sanitised text.
TextRun new_text_run(std::string_view text);
// A body with empty body properties, no list style and one empty paragraph.
TextBody new_empty_text_body();

// Replaces the paragraphs of the body by those of the text: split at CR LF,
// then at LF; later paragraphs copy the first one's formatting.
void set_text_body_text(TextBody& body, std::string_view text);
// Replaces the items of the paragraph by one run (and, at vertical tabs,
// line breaks and further runs) formatted like its first run.
void set_paragraph_text(TextParagraph& paragraph, std::string_view text);
// Replaces the text of one run by the sanitised text.
void set_text_run_text(TextRun& run, std::string_view text);
// Appends a run of the text without properties of its own.
void append_paragraph_run(TextParagraph& paragraph, std::string_view text);
// The plain text: runs' texts, LF for a line break, a field's cached text;
// paragraphs joined by LF.
std::string join_paragraph_texts(std::span<const TextParagraph> paragraphs);
// Renumbers the body's fragment slots after its paragraph count went from
// `old_count` to `new_count`: what followed some paragraph follows the last.
void remap_body_fragment_slots(TextBody& body, std::size_t old_count, std::size_t new_count);

// ---- small edits ---------------------------------------------------------

// An empty body formatted like the template's first run and body.
TextBody blank_text_body_like(const TextBody& templ);
// Moves the source's paragraphs into the target (replacing the target's
// when its text is empty); the source keeps one empty paragraph. Nothing
// changes when the source's text is empty.
void merge_text_bodies(TextBody& source, TextBody& target);
// Sets (or, with nullopt, clears) the lang attribute of the run properties.
void set_run_language(RunProperties& properties, const std::optional<std::string>& language);
// Replaces the bullet definition, dropping the retained alternatives of the
// members it sets (all four when `definition` is absent).
void clear_bullet_definition(ParagraphProperties& properties, std::optional<Bullets> definition);
bool keeps_bullet_fragment(const std::optional<Bullets>& definition, const RetainedFragment& fragment);
// Whether retained paragraph-property XML holds an a:buBlip.
bool has_retained_picture_bullet(std::span<const RetainedFragment> fragments);

// The local name of a retained element: after "<", up to white space, "/"
// or ">", after the first ":".
std::string_view fragment_local_name(std::string_view bytes);

}  // namespace kavlo::dml::text
