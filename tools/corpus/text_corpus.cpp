// Round trip of every text body and list style of real decks through the
// DrawingML text readers and writers.
//
//   text_corpus FILE_OR_DIR...
//
// Every p:txBody and a:txBody of slides, layouts, masters, notes and
// handout masters, and every PresentationML list style (p:defaultTextStyle,
// p:titleStyle, p:bodyStyle, p:otherStyle, p:notesStyle) is read (x) with
// the bindings in force at it, written (w1), checked to be well formed with
// every prefix bound, read again and compared with the first model on its
// typed and retained content, and written again (w2 == w1). Unchanged
// a:bodyPr, a:pPr and a:t elements must appear in w1 byte for byte; after the
// first run's text changes, the output must read back to the changed text.
//
// Prints a line per failed check, the refusals by message and totals. Exit
// status 1 when a check fails; refusals are reported, not failures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/properties/list_style.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "opc/package_io.h"
#include "xml/fragment.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;
using namespace kavlo::dml::text;
using Clock = std::chrono::steady_clock;

// Running totals that the checks add to and main prints at the end. The counts of well formed
// output, equal models and same second writes cover bodies and list styles together, so in a run
// without failures each equals bodies_read plus styles_read. The edit count covers bodies alone,
// and only those that hold a text run, so it can be lower than bodies_read with nothing wrong.
struct Figures {
  int bodies = 0, bodies_read = 0, styles = 0, styles_read = 0;
  int well_formed = 0, model_equal = 0, second_write_same = 0, edits_read_back = 0;
  int verbatim_checked = 0, verbatim_missing = 0;
  int ppr = 0, ppr_as_source = 0;
  std::size_t bytes = 0;
  double read_ms = 0, write_ms = 0;
  int failures = 0;
};

Figures g;
// Counts refusals by their formatted message, so equal messages from different parts and decks
// fall into one line of the report.
std::map<std::string, int> g_refusals;

// Counts every failure but prints only the first 60, so a systematic error does not flood the
// output. The exit status follows the count, not the printed lines.
void fail(const std::string& where, const std::string& what) {
  ++g.failures;
  if (g.failures <= 60) std::printf("FAIL %s: %s\n", where.c_str(), what.c_str());
}

// Typed and retained content, ignoring source data (sources, snapshots,
// tokens, attribute texts and bindings).
template <class O, class T>
bool same_opt(const O& a, const O& b, bool (*eq)(const T&, const T&)) {
  // The presence test comes first because it guards the dereference of b: eq runs only when both
  // sides hold a value. Two absent values are equal; one absent and one present are not.
  return a.has_value() == b.has_value() && (!a || eq(*a, *b));
}

// Retained attributes without namespace declarations, which are source data.
AttributePairs plain(const AttributePairs& pairs) {
  AttributePairs out;
  for (const auto& p : pairs)
    if (p.first != "xmlns" && !p.first.starts_with("xmlns:")) out.push_back(p);
  return out;
}

// Each property is compared by hand so that source data can be left out. A field added to
// RunProperties has to be added here too, or its loss in a round trip goes unnoticed. A mouse-over
// link is compared by presence, a click link also by relationship id and tooltip.
bool run_props_equal(const RunProperties& a, const RunProperties& b) {
  return a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
         a.strike == b.strike && a.rare->spacing == b.rare->spacing && a.rare->baseline == b.rare->baseline && a.all_caps == b.all_caps &&
         a.small_caps == b.small_caps && a.rare->fill == b.rare->fill && a.rare->highlight == b.rare->highlight && a.rare->latin == b.rare->latin &&
         a.rare->east_asian == b.rare->east_asian && a.rare->complex_script == b.rare->complex_script && a.rare->symbol == b.rare->symbol &&
         plain(a.retained_attributes) == plain(b.retained_attributes) && a.retained_children == b.retained_children &&
         a.rare->click_hyperlink.has_value() == b.rare->click_hyperlink.has_value() &&
         a.rare->mouse_over_hyperlink.has_value() == b.rare->mouse_over_hyperlink.has_value() &&
         (!a.rare->click_hyperlink || (a.rare->click_hyperlink->relationship_id == b.rare->click_hyperlink->relationship_id &&
                                       a.rare->click_hyperlink->tooltip == b.rare->click_hyperlink->tooltip));
}

bool para_props_equal(const ParagraphProperties& a, const ParagraphProperties& b) {
  return a.margin_left == b.margin_left && a.margin_right == b.margin_right && a.level == b.level &&
         a.indent == b.indent && a.alignment == b.alignment && a.right_to_left == b.right_to_left &&
         a.line_spacing == b.line_spacing && a.space_before == b.space_before && a.space_after == b.space_after &&
         a.bullets == b.bullets && plain(a.retained_attributes) == plain(b.retained_attributes) &&
         a.retained_children == b.retained_children &&
         same_opt(a.default_run_properties, b.default_run_properties, run_props_equal);
}

// The source of the text is left out on purpose: check_body changes the text in memory and then
// expects this to match a body read from the new output, whose source is different.
bool text_equal(const TextContent& a, const TextContent& b) {
  return a.text == b.text && plain(a.retained_attributes) == plain(b.retained_attributes);
}

bool item_equal(const TextRunItem& a, const TextRunItem& b) {
  // With the alternatives known to be the same, the std::get calls on b below cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* r = std::get_if<TextRun>(&a)) {
    const auto& s = std::get<TextRun>(b);
    return text_equal(r->text, s.text) && r->fragments == s.fragments &&
           same_opt(r->run_properties, s.run_properties, run_props_equal);
  }
  if (const auto* br = std::get_if<TextLineBreak>(&a)) {
    const auto& s = std::get<TextLineBreak>(b);
    return br->fragments == s.fragments && same_opt(br->run_properties, s.run_properties, run_props_equal);
  }
  // Whatever is neither a run nor a break is taken to be a field. A further alternative in
  // TextRunItem needs its own branch above, since std::get throws on a mismatch.
  const TextField& f = *std::get<FieldBox>(a);
  const TextField& h = *std::get<FieldBox>(b);
  return f.id == h.id && f.field_type == h.field_type && f.fragments == h.fragments &&
         same_opt(f.text, h.text, text_equal) && same_opt(f.run_properties, h.run_properties, run_props_equal) &&
         same_opt(f.paragraph_properties, h.paragraph_properties, para_props_equal);
}

bool styles_equal(const ListStyle& a, const ListStyle& b) {
  // Levels are compared slot by slot, so the same properties under a different level count as a
  // difference. The bound is written out here, while the other loops run over the whole of levels,
  // so a change in the number of slots must be made here as well.
  for (std::size_t i = 0; i < 10; ++i)
    if (!same_opt(a.levels[i], b.levels[i], para_props_equal)) return false;
  return a.retained_children == b.retained_children;
}

bool bodies_equal(const TextBody& a, const TextBody& b) {
  if (a.body_properties != b.body_properties || a.fragments != b.fragments) return false;
  if (a.list_style.has_value() != b.list_style.has_value()) return false;
  if (a.list_style && !styles_equal(**a.list_style, **b.list_style)) return false;
  // The counts are compared before the loop because it indexes both lists with one counter; the
  // item counts below are tested first for the same reason.
  if (a.paragraphs.size() != b.paragraphs.size()) return false;
  for (std::size_t i = 0; i < a.paragraphs.size(); ++i) {
    const auto& p = a.paragraphs[i];
    const auto& q = b.paragraphs[i];
    if (p.items.size() != q.items.size() || p.fragments != q.fragments) return false;
    if (!same_opt(p.paragraph_properties, q.paragraph_properties, para_props_equal)) return false;
    if (!same_opt(p.end_paragraph_run_properties, q.end_paragraph_run_properties, run_props_equal)) return false;
    for (std::size_t k = 0; k < p.items.size(); ++k)
      if (!item_equal(p.items[k], q.items[k])) return false;
  }
  return true;
}

// Well formed as one element, every prefix bound by the element itself or by
// the bindings in force where it is written.
bool well_formed(const std::string& element, const Bindings& outer) {
  // A fragment may use prefixes declared on its ancestors, so it cannot be checked alone. The
  // wrapper element declares the outer bindings, as the surrounding part would, and the fragment
  // then has to declare only what it adds.
  std::string bytes = "<kavlo-scope";
  for (const NamespaceBinding& b : outer.list()) {
    bytes += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + b.prefix + "=\"";
    bytes += xml::escape_xml_special(b.uri) + "\"";
  }
  bytes += ">" + element + "</kavlo-scope>";
  // A result that tests true is an error here, the reverse of the read and write results
  // elsewhere.
  if (xml::check_xml_fragment(bytes)) return false;
  xml::Reader reader(bytes);
  int roots = 0;
  for (;;) {
    auto e = reader.next();
    if (!e) return false;
    // Two elements are expected: the wrapper and the one written inside it. Empty output gives 1
    // and two siblings give 3, and both are rejected.
    if (e->kind == xml::EventKind::Eof) return roots == 2 && reader.depth() == 0;
    // A start tag already counts in the depth and an empty-element tag does not, hence the two
    // limits. The wrapper is seen at depth 1, and its child at 2 as a start tag or at 1 as an
    // empty tag; anything deeper is not counted.
    if (e->is_element() && reader.depth() <= (e->kind == xml::EventKind::StartTag ? 2u : 1u)) ++roots;
  }
}

// An empty-element tag comes back without the white space before its "/>".
std::string without_space_before_close(std::string_view piece) {
  if (!piece.ends_with("/>")) return std::string(piece);
  // Both indexes start at the slash. For "<a:bodyPr />", 12 bytes long, end is 10, start steps
  // back to 9, and the result is "<a:bodyPr/>".
  std::size_t end = piece.size() - 2;
  std::size_t start = end;
  while (start > 0 && (piece[start - 1] == ' ' || piece[start - 1] == '\t' || piece[start - 1] == '\n' ||
                       piece[start - 1] == '\r'))
    --start;
  // The first ">" must be the last byte. One inside an attribute value also stops the search
  // early, and the piece is then returned unchanged.
  if (piece.find('>') != end + 1) return std::string(piece);  // not a single empty-element tag
  return std::string(piece.substr(0, start)) + "/>";
}

// Searches the whole output for the piece, first as it was read and then with the space before its
// close removed. Where the piece stands is not tested here; order is covered by the model
// comparison.
void note_verbatim(const std::string& where, const std::string& out, std::string_view piece, const char* what) {
  ++g.verbatim_checked;
  if (out.find(piece) == std::string::npos && out.find(without_space_before_close(piece)) == std::string::npos) {
    ++g.verbatim_missing;
    fail(where, std::string(what) + " not written verbatim: " + std::string(piece.substr(0, 120)));
  }
}

void check_paragraph_properties(const std::string& where, const ParagraphProperties& pp) {
  // Properties that carry no source have nothing to be compared with and are not counted.
  if (!pp.source) return;
  ++g.ppr;
  std::string out;
  // The tag is part of the comparison, so a list level has to be written under its own name, such
  // as a:lvl1pPr, and not as a:pPr.
  auto ok = write_paragraph_properties(out, pp, pp.element_name.str().starts_with("a:") ? pp.element_name.str() : std::string("a:pPr"));
  if (ok && (out == *pp.source || out == without_space_before_close(*pp.source))) ++g.ppr_as_source;
  else fail(where, "a:pPr not written as its source: " + std::string(pp.source.view().substr(0, 120)));
}

void check_body(const std::string& where, std::string_view x, const Bindings& outer, std::string_view qname) {
  ++g.bodies;
  g.bytes += x.size();
  auto t0 = Clock::now();
  // The outer bindings go into this read and the later ones alike, because the source and the
  // written fragments may both rely on prefixes declared further up.
  auto body = read_text_body(x, "txBody", outer);
  auto t1 = Clock::now();
  g.read_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
  if (!body) {
    ++g_refusals[format_text_error(body.error())];
    return;
  }
  ++g.bodies_read;
  // The same root name serves all writes of this body; w2 could not equal w1 otherwise.
  std::string root = xml::prefix_of(qname) == "a" ? "a:txBody" : "p:txBody";
  std::string w1;
  auto t2 = Clock::now();
  auto ok = write_text_body_fragment(w1, *body, root);
  g.write_ms += std::chrono::duration<double, std::milli>(Clock::now() - t2).count();
  // Without usable output the later checks mean nothing, so a failed write, malformed output or a
  // failed re-read ends the body here. A differing model or second write is recorded and the
  // checks go on.
  if (!ok) return fail(where, "write: " + format_text_error(ok.error()));
  if (well_formed(w1, outer)) ++g.well_formed;
  else return fail(where, "not well formed: " + w1.substr(0, 200));
  auto again = read_text_body(w1, "txBody", outer);
  if (!again) return fail(where, "re-read: " + format_text_error(again.error()));
  if (bodies_equal(*body, *again)) ++g.model_equal;
  else fail(where, "re-read model differs" + (std::getenv("TEXT_CORPUS_DEBUG") ? "\n" + std::string(x) + "\n" + w1 : ""));
  std::string w2;
  if (write_text_body_fragment(w2, *again, root) && w2 == w1) ++g.second_write_same;
  else fail(where, "second write differs");
  if (body->body_properties_source && !body->body_properties_source->bindings.empty())
    note_verbatim(where, w1, body->body_properties_source->source, "a:bodyPr");
  // Points into the body itself, so the edit below changes the model that is written again. The
  // paragraphs and items must not be added to or removed before then.
  TextRun* first_run = nullptr;
  for (auto& p : body->paragraphs) {
    if (p.paragraph_properties) check_paragraph_properties(where, *p.paragraph_properties);
    for (auto& item : p.items)
      if (auto* run = std::get_if<TextRun>(&item)) {
        if (run->text.source) note_verbatim(where, w1, *run->text.source, "a:t");
        if (!first_run) first_run = run;
      }
  }
  if (body->list_style)
    for (const auto& level : (*body->list_style)->levels)
      if (level) check_paragraph_properties(where, *level);
  if (first_run) {
    // The edit comes last because the checks above need the model as it was read. The new text
    // holds the markup characters, both quotes, a tab and a carriage return; XML reads a literal
    // carriage return as a line feed, so it survives only if the writer escapes it.
    first_run->text.text = "changed <&> \r\t\"'";
    std::string w3;
    auto edited = write_text_body_fragment(w3, *body, root);
    // A failed write is turned into a failed read result, so the one test below covers both. That
    // test compares the whole body, so the edit must also leave everything else as it was.
    auto back = edited ? read_text_body(w3, "txBody", outer) : TextResult<TextBody>(std::unexpected(edited.error()));
    if (back && bodies_equal(*body, *back)) ++g.edits_read_back;
    else fail(where, "edited run does not read back");
  }
}

// Runs the same sequence as check_body, without the verbatim and edit steps, since a list style
// holds no text. The element is written back under its source name, prefix included.
void check_style(const std::string& where, std::string_view x, const Bindings& outer, std::string_view qname) {
  ++g.styles;
  g.bytes += x.size();
  auto t0 = Clock::now();
  auto style = read_list_style_element(x, outer);
  g.read_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!style) {
    ++g_refusals[format_text_error(style.error())];
    return;
  }
  ++g.styles_read;
  std::string w1;
  auto t1 = Clock::now();
  auto ok = write_list_style(w1, *style, qname);
  g.write_ms += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  if (!ok) return fail(where, "write: " + format_text_error(ok.error()));
  if (well_formed(w1, outer)) ++g.well_formed;
  else return fail(where, "not well formed: " + w1.substr(0, 200));
  auto again = read_list_style_element(w1, outer);
  if (!again) return fail(where, "re-read: " + format_text_error(again.error()));
  if (styles_equal(*style, *again)) ++g.model_equal;
  else fail(where, "re-read model differs");
  std::string w2;
  if (write_list_style(w2, *again, qname) && w2 == w1) ++g.second_write_same;
  else fail(where, "second write differs");
  for (const auto& level : style->levels)
    if (level) check_paragraph_properties(where, *level);
}

// Looks at the local name only; the caller must test the namespace as well.
bool is_presentation_style(std::string_view local) {
  return local == "defaultTextStyle" || local == "titleStyle" || local == "bodyStyle" || local == "otherStyle" ||
         local == "notesStyle";
}

// Walks one part, keeping the bindings in force at each element.
void scan_part(const std::string& where, std::string_view bytes) {
  xml::Reader reader(bytes);
  // The empty set at the bottom stands for the scope outside the root element and is never popped,
  // so stack.back() is valid throughout.
  std::vector<Bindings> stack{Bindings{}};
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return;
    if (e->kind == xml::EventKind::EndTag) {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    if (!e->is_element()) continue;
    // The tag's own declarations are needed to resolve its own prefix, as in an element that
    // declares the prefix it is named with.
    auto scope = resolve_start_tag_namespaces(*e, stack.back());
    if (!scope) return;
    std::string_view local = xml::local_name_of(e->name);
    auto uri = lookup_binding(*scope, xml::prefix_of(e->name));
    bool pml = uri && *uri == kPresentationMlNamespace;
    bool dml = uri && *uri == kDrawingMlNamespace;
    bool body = local == "txBody" && (pml || dml);
    bool style = pml && is_presentation_style(local);
    if ((body || style) && e->kind == xml::EventKind::StartTag) {
      // This also consumes the matching end tag, so a checked element neither pushes nor pops a
      // scope. Its content is not scanned again.
      auto end = reader.skip_to_end();
      if (!end || end->kind == xml::EventKind::Eof) return;
      // Cuts the whole element out of the part, from the "<" of its start tag to the end of its
      // end tag: a start of 100 and an end of 250 give 150 bytes.
      std::string_view x = bytes.substr(e->start, end->end - e->start);
      // Passes the scope outside the element, not the one just resolved: the element's own
      // declarations are in its bytes and are found again when it is read.
      if (body) check_body(where, x, stack.back(), e->name);
      else check_style(where, x, stack.back(), e->name);
      continue;
    }
    if (body || style) {
      // An empty-element tag such as <p:bodyStyle/> is complete in itself, so its raw bytes are
      // the whole element.
      std::string_view x = e->raw;
      if (body) check_body(where, x, stack.back(), e->name);
      else check_style(where, x, stack.back(), e->name);
    }
    // Only a start tag has an end tag to pop its scope; pushing for an empty-element tag would
    // leave the stack one too deep for the rest of the part.
    if (e->kind == xml::EventKind::StartTag) stack.push_back(std::move(*scope));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  // Directory order is unspecified. Sorting keeps the output, and the choice of the 60 failures
  // shown, the same from run to run.
  std::sort(files.begin(), files.end());
  int decks = 0, unreadable = 0;
  for (const auto& file : files) {
    auto package = opc::read_package_from_file(file);
    if (!package) {
      ++unreadable;
      continue;
    }
    ++decks;
    for (const auto* entry : package->parts.sorted()) {
      auto type = package->content_types.content_type_of(entry->key);
      // Keeps parts such as slides, layouts, masters and notes, and passes over those with other
      // types, such as drawingml charts, images and parts without a content type.
      if (!type || type->find("presentationml") == std::string::npos) continue;
      scan_part(file.filename().string() + entry->key, entry->value.view());
    }
  }
  std::printf("\n%d decks read, %d unreadable\n", decks, unreadable);
  if (!g_refusals.empty()) {
    std::printf("refusals by message:\n");
    for (const auto& [message, count] : g_refusals) std::printf("  %5d  %s\n", count, message.c_str());
  }
  std::printf("bodies %d (read %d), list styles %d (read %d)\n", g.bodies, g.bodies_read, g.styles, g.styles_read);
  std::printf("well formed %d, model equal %d, second write same %d, edited runs read back %d\n", g.well_formed,
              g.model_equal, g.second_write_same, g.edits_read_back);
  std::printf("verbatim pieces %d (missing %d); a:pPr and levels %d (written as source %d)\n", g.verbatim_checked,
              g.verbatim_missing, g.ppr, g.ppr_as_source);
  std::printf("%zu bytes: read %.1f ms, write %.1f ms\n", g.bytes, g.read_ms, g.write_ms);
  std::printf("%d failed checks\n", g.failures);
  // Refusals and unreadable decks leave the status at 0, as does a run that found no decks at all.
  return g.failures ? 1 : 0;
}
