// Plain text in and out of the text model, and the small body edits.
#include "dml/text/edit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "xml/writer.h"

namespace kavlo::dml::text {

namespace {

// Turns plain text into paragraphs, runs and line breaks and back, and makes small edits on the
// same records. Body text is cut at line ends into paragraphs, paragraph text at vertical tabs
// into runs and breaks, and run text passes through the sanitiser last. Retained fragments carry a
// slot number saying where they stand among their siblings, so an edit that changes the number of
// items or paragraphs must also renumber slots through remap_slots or shift_slots_from. Formatting
// for new text is taken from the old content before that content is cleared.
constexpr char kVerticalTab = '\x0B';

bool forbidden_ascii(unsigned char c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

// U+FFFE and U+FFFF: EF BF BE and EF BF BF.
bool forbidden_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return forbidden_ascii(c);
  // Masking the last bit lets one comparison accept both BE and BF as third byte. The bounds test
  // comes first, so a sequence cut off at the end of the text is not matched, and a caller that
  // gets true for an EF byte may read two bytes further.
  return c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
         (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE;
}

void append_escape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // Four hex digits from the highest down: 0x0B gives shifts 12, 8, 4, 0 and the text "_x000B_".
  // Bits above the sixteenth would be lost, so values must fit in 16 bits.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
  out.push_back('_');
}

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
  // The result has at least one piece, even for empty text, which is why callers may take front()
  // unchecked. The pieces are views into the text and must not outlive it. The separator must not
  // be empty, or the search would never advance.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

void drop_hyperlinks(RunProperties& properties) {
  // Without an allocated record there is no link to reset, so edit() is not called at all.
  if (!properties.rare.allocated()) return;
  properties.rare.edit().click_hyperlink.reset();
  properties.rare.edit().mouse_over_hyperlink.reset();
}

RunPropertiesBox without_hyperlinks(const RunPropertiesBox& properties) {
  // Absent properties stay absent rather than becoming an empty record. Otherwise the links are
  // dropped from a copy, leaving the template's own run untouched.
  if (!properties) return std::nullopt;
  RunProperties copy = *properties;
  drop_hyperlinks(copy);
  return copy;
}

// Reorders fragments by their new slots, keeping the old order within one.
void sort_by_old_slot(Fragments& fragments, const std::vector<std::size_t>& old_slots) {
  // Sorts indices instead of fragments, because the keys sit in a separate vector that must stay
  // aligned with the original positions. old_slots needs an entry for each fragment.
  std::vector<std::size_t> order(fragments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return old_slots[a] < old_slots[b]; });
  Fragments sorted;
  sorted.reserve(fragments.size());
  for (std::size_t i : order) sorted.push_back(std::move(fragments[i]));
  fragments = std::move(sorted);
}

// Applies `remap` to every slot, then orders by the old slots.
template <class Remap>
void remap_slots(Fragments& fragments, Remap remap) {
  std::vector<std::size_t> old_slots;
  old_slots.reserve(fragments.size());
  for (RetainedFragment& f : fragments) {
    // The old slot is saved before it is overwritten. Once several slots collapse into one, the
    // new numbers can no longer tell which fragment came first.
    old_slots.push_back(f.slot);
    f.slot = remap(f.slot);
  }
  sort_by_old_slot(fragments, old_slots);
}

void shift_slots_from(Fragments& fragments, std::size_t from) {
  // Making room for one new item raises the later slots by one and keeps their relative order, so
  // no sorting is needed.
  for (RetainedFragment& f : fragments)
    if (f.slot >= from) ++f.slot;
}

TextParagraph empty_paragraph() { return TextParagraph{}; }

// The template run of a paragraph's new text: its first regular run, or a
// new one formatted like the end of the paragraph.
TextRun template_run(const TextParagraph& paragraph) {
  // An existing run is copied whole, with its hyperlinks and fragments. Only the fallback, built
  // from the end-of-paragraph properties, has its links removed.
  for (const TextRunItem& item : paragraph.items)
    if (const auto* run = std::get_if<TextRun>(&item)) return *run;
  TextRun run = new_text_run("");
  run.run_properties = without_hyperlinks(paragraph.end_paragraph_run_properties);
  return run;
}

bool bullet_member_absent(const std::optional<Bullets>& d, std::string_view local) {
  // The definition is dereferenced unchecked, so the caller must have made sure it is present. Any
  // name other than the first three is treated as buBlip.
  if (local == "buClrTx") return !d->bullet_colour;
  if (local == "buSzTx") return !d->bullet_size;
  if (local == "buFontTx") return !d->bullet_font;
  return !d->bullet_kind;  // buBlip
}

std::string lang_source_text(std::string_view language) {
  // The leading space belongs to the token, since the text stands directly after whatever precedes
  // it in the start tag: en-US becomes a space followed by lang="en-US". Quotes are escaped so
  // that a value cannot end the attribute early.
  std::string out = " lang=\"";
  xml::append_escaped(out, language, xml::kEscapeQuotes);
  out.push_back('"');
  return out;
}

}  // namespace

// ---- plain text ----------------------------------------------------------

bool needs_xml_sanitizing(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (forbidden_at(text, i)) return true;
  return !base::is_valid_utf8(text);
}

std::string sanitize_xml_text(std::string text) {
  // Decoding is repaired first, so the loop below sees valid UTF-8, where an EF byte can only
  // begin a three-byte character.
  if (!base::is_valid_utf8(text)) text = base::utf8_lossy(text);
  std::size_t first = 0;
  while (first < text.size() && !forbidden_at(text, first)) ++first;
  if (first == text.size()) return text;
  std::string out;
  // Replacing one control character by seven characters adds six bytes, so a single replacement
  // fits without growing the buffer.
  out.reserve(text.size() + 6);
  out.append(text, 0, first);
  for (std::size_t i = first; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && forbidden_ascii(c)) {
      append_escape(out, c);
      ++i;
    } else if (forbidden_at(text, i)) {
      // The low four bits of the third byte complete the code point: BE gives E and so FFFE, BF
      // gives F and so FFFF.
      append_escape(out, 0xFF00u | (0xF0u | (static_cast<unsigned char>(text[i + 2]) & 0x0Fu)));
      i += 3;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

TextRun new_text_run(std::string_view text) {
  TextRun run;
  run.text.text = sanitize_xml_text(std::string(text));
  return run;
}

TextBody new_empty_text_body() {
  TextBody body;
  body.paragraphs.push_back(empty_paragraph());
  return body;
}

void set_text_run_text(TextRun& run, std::string_view text) { run.text.text = sanitize_xml_text(std::string(text)); }

void set_paragraph_text(TextParagraph& paragraph, std::string_view text) {
  // The template must be copied before the items are cleared below.
  TextRun first = template_run(paragraph);
  const std::size_t n = paragraph.items.size();
  // Slots below 2 lie before the items and stay. Those up to n + 1 lie among or right after the
  // old items and collapse behind the single new run; the rest follow at 3. With three old items,
  // slots 1, 3, 4 and 5 become 1, 2, 2 and 3.
  remap_slots(paragraph.fragments, [n](std::size_t s) -> std::size_t {
    if (s < 2) return s;
    return s <= n + 1 ? 2 : 3;
  });
  paragraph.items.clear();
  if (text.find(kVerticalTab) == std::string_view::npos) {
    set_text_run_text(first, text);
    paragraph.items.emplace_back(std::move(first));
    return;
  }
  const std::vector<std::string_view> pieces = split_all(text, std::string_view(&kVerticalTab, 1));
  set_text_run_text(first, pieces.front());
  const RunPropertiesBox properties = first.run_properties;
  paragraph.items.emplace_back(std::move(first));
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    // Every item added after the first pushes the later fragments back by one, so they stay behind
    // the last item. For two pieces the slots 2 and 3 become 3 and 4 at the break, then 4 and 5 at
    // the run.
    shift_slots_from(paragraph.fragments, 2);
    TextLineBreak line_break;
    line_break.run_properties = properties;
    paragraph.items.emplace_back(std::move(line_break));
    // An empty piece yields just its break, so two vertical tabs in a row give two breaks with no
    // empty run between them.
    if (pieces[k].empty()) continue;
    shift_slots_from(paragraph.fragments, 2);
    TextRun run = new_text_run(pieces[k]);
    run.run_properties = properties;
    paragraph.items.emplace_back(std::move(run));
  }
}

void set_text_body_text(TextBody& body, std::string_view text) {
  const std::size_t old_count = body.paragraphs.size();
  TextParagraph first = body.paragraphs.empty() ? empty_paragraph() : std::move(body.paragraphs.front());
  body.paragraphs.clear();
  std::vector<std::string_view> pieces;
  // Cutting at CR LF first keeps the CR out of the pieces; a lone CR is not a separator and stays
  // in the text.
  for (std::string_view line : split_all(text, "\r\n")) {
    for (std::string_view piece : split_all(line, "\n")) pieces.push_back(piece);
  }
  set_paragraph_text(first, pieces.front());
  // Built after the first paragraph has its new text, so its front item is the template run.
  // Paragraph fragments are left out on purpose of the copy below: they remain with the first
  // paragraph and are not duplicated.
  TextParagraph templ;
  templ.paragraph_properties = first.paragraph_properties;
  templ.end_paragraph_run_properties = first.end_paragraph_run_properties;
  if (!first.items.empty()) templ.items.push_back(first.items.front());
  body.paragraphs.reserve(pieces.size());
  body.paragraphs.push_back(std::move(first));
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    TextParagraph next = templ;
    set_paragraph_text(next, pieces[k]);
    body.paragraphs.push_back(std::move(next));
  }
  remap_body_fragment_slots(body, old_count, body.paragraphs.size());
}

void append_paragraph_run(TextParagraph& paragraph, std::string_view text) {
  // Fragments up to slot size + 1 stay in front of the new run, later ones move behind it. A
  // vertical tab in this text is not split into a break but escaped by the sanitiser.
  shift_slots_from(paragraph.fragments, paragraph.items.size() + 2);
  paragraph.items.emplace_back(new_text_run(text));
}

std::string join_paragraph_texts(std::span<const TextParagraph> paragraphs) {
  std::string out;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    // Paragraph ends and line breaks both become LF, so feeding the result to set_text_body_text
    // turns breaks into paragraphs. Two empty paragraphs give one LF, which merge_text_bodies
    // counts as text.
    if (p > 0) out.push_back('\n');
    for (const TextRunItem& item : paragraphs[p].items) {
      if (const auto* run = std::get_if<TextRun>(&item)) {
        out += run->text.text;
      } else if (std::holds_alternative<TextLineBreak>(item)) {
        out.push_back('\n');
      } else if (const auto& field = std::get<FieldBox>(item); field->text) {
        out += field->text->text;
      }
    }
  }
  return out;
}

void remap_body_fragment_slots(TextBody& body, std::size_t old_count, std::size_t new_count) {
  (void)old_count;  // every slot past the list style follows some paragraph
  // Slots 0 to 2 precede the paragraphs. With three new paragraphs, a fragment at slot 4 moves to
  // 5, behind the last one.
  remap_slots(body.fragments, [new_count](std::size_t s) { return s <= 2 ? s : new_count + 2; });
}

// ---- small edits ---------------------------------------------------------

TextBody blank_text_body_like(const TextBody& templ) {
  TextBody body;
  body.body_properties = templ.body_properties;
  body.list_style = templ.list_style;
  TextParagraph paragraph;
  if (!templ.paragraphs.empty()) {
    const TextParagraph& first = templ.paragraphs.front();
    paragraph.paragraph_properties = first.paragraph_properties;
    const TextRun* run = nullptr;
    for (const TextRunItem& item : first.items) {
      // If no item is a run, the last assignment leaves the pointer null, which selects the
      // fallback below.
      if ((run = std::get_if<TextRun>(&item)) != nullptr) break;
    }
    // The blank paragraph has no run, so the formatting is stored as end-of-paragraph properties,
    // where template_run finds it when text is set later.
    if (run != nullptr && run->run_properties) paragraph.end_paragraph_run_properties = without_hyperlinks(run->run_properties);
    else paragraph.end_paragraph_run_properties = without_hyperlinks(first.end_paragraph_run_properties);
  }
  body.paragraphs.push_back(std::move(paragraph));
  if (templ.body_properties.autofit_source) {
    body.root_attributes = templ.root_attributes;
    body.root_name = templ.root_name;
    body.body_properties_source = templ.body_properties_source;
  }
  return body;
}

void merge_text_bodies(TextBody& source, TextBody& target) {
  if (join_paragraph_texts(source.paragraphs).empty()) return;
  TextParagraphs moved = std::move(source.paragraphs);
  source.paragraphs.clear();
  source.paragraphs.push_back(empty_paragraph());
  // moved still holds the old paragraphs here, so its size is the old count.
  remap_body_fragment_slots(source, moved.size(), 1);
  if (join_paragraph_texts(target.paragraphs).empty()) {
    const std::size_t old_count = target.paragraphs.size();
    target.paragraphs = std::move(moved);
    remap_body_fragment_slots(target, old_count, target.paragraphs.size());
    return;
  }
  for (TextParagraph& paragraph : moved) {
    // Shifting before each append keeps fragments that followed the target's last paragraph behind
    // the newly added one.
    shift_slots_from(target.fragments, target.paragraphs.size() + 2);
    target.paragraphs.push_back(std::move(paragraph));
  }
}

void set_run_language(RunProperties& properties, const std::optional<std::string>& language) {
  auto& pairs = properties.retained_attributes;
  const auto pair = std::find_if(pairs.begin(), pairs.end(), [](const AttributePair& p) { return p.first == "lang"; });
  if (pair != pairs.end() && language && pair->second == *language) return;
  if (pair == pairs.end() && !language) return;
  if (pair != pairs.end()) {
    if (language) pair->second = *language;
    else pairs.erase(pair);
  } else {
    // Safe to dereference: the case of no pair and no language has already returned.
    pairs.emplace_back("lang", *language);
  }
  // The language is held twice, as a retained attribute and as source text of the start tag, and
  // both must change together. Without tokens the attribute alone carries it.
  auto& tokens = properties.start_tag_tokens;
  if (tokens.empty()) return;
  const auto token = std::find_if(tokens.begin(), tokens.end(), [](const AttributeToken& t) { return t.name == "lang"; });
  if (token != tokens.end()) {
    if (language) tokens.replace(token, lang_source_text(*language));
    else tokens.erase(token);
  } else if (language) {
    tokens.push_back(lang_source_text(*language));
  }
}

std::string_view fragment_local_name(std::string_view bytes) {
  if (!bytes.empty() && bytes.front() == '<') bytes.remove_prefix(1);
  const std::size_t end = bytes.find_first_of("\t\n\f\r />");
  // The name is cut off before the colon is sought, so a colon in an attribute such as r:embed
  // cannot be mistaken for the element's prefix.
  std::string_view name = bytes.substr(0, end);
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

bool keeps_bullet_fragment(const std::optional<Bullets>& definition, const RetainedFragment& fragment) {
  const std::string_view local = fragment_local_name(fragment.bytes);
  const bool bullet_alternative = local == "buClrTx" || local == "buSzTx" || local == "buFontTx" || local == "buBlip";
  if (!bullet_alternative) return true;
  if (!definition) return false;
  // A definition that sets just the size drops buSzTx but keeps buClrTx, buFontTx and buBlip.
  return bullet_member_absent(definition, local);
}

void clear_bullet_definition(ParagraphProperties& properties, std::optional<Bullets> definition) {
  // The filter reads the definition, so it has to run before the definition is moved away.
  std::erase_if(properties.retained_children,
                [&](const RetainedFragment& f) { return !keeps_bullet_fragment(definition, f); });
  properties.bullets = std::move(definition);
}

bool has_retained_picture_bullet(std::span<const RetainedFragment> fragments) {
  return std::any_of(fragments.begin(), fragments.end(), [](const RetainedFragment& f) {
    return f.slot <= 10 && fragment_local_name(f.bytes) == "buBlip";
  });
}

}  // namespace kavlo::dml::text
