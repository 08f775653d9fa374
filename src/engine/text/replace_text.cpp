// Literal text replacement across runs, shapes, slides and notes.
#include "engine/text/replace_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/prefetch.h"
#include "dml/table/equality.h"
#include "dml/text/edit.h"
#include "engine/document/presentation.h"
#include "engine/text/shape_text.h"
#include "engine/document/slide_lookahead.h"
#include "pml/shape_tree/shape_text_body.h"

namespace kavlo::engine {

namespace dt = dml::text;

namespace {

struct Span {
  std::size_t item = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::string& run_text(dt::TextParagraph& paragraph, const Span& span) {
  return std::get<dt::TextRun>(paragraph.items[span.item]).text.text;
}

// Writes the match [w, q) of the stretch back into its runs.
void apply_match(dt::TextParagraph& paragraph, const std::vector<Span>& spans, std::size_t w, std::size_t q,
                 std::string_view replacement) {
  std::size_t first = 0;
  while (spans[first].end <= w) ++first;
  std::size_t last = first;
  while (!(spans[last].start < q && q <= spans[last].end)) ++last;
  std::string& head = run_text(paragraph, spans[first]);
  if (first == last) {
    head.replace(w - spans[first].start, q - w, replacement);
    return;
  }
  head.resize(w - spans[first].start);
  head.append(replacement);
  for (std::size_t k = first + 1; k < last; ++k) run_text(paragraph, spans[k]).clear();
  run_text(paragraph, spans[last]).erase(0, q - spans[last].start);
}

// Storage the change reuses from body to body and from slide to slide of
// one call, so that changing a body makes no scratch allocation of its own:
// only what stays in the changed model is allocated.
struct Scratch {
  std::vector<Span> spans;           // the runs of the stretch at hand
  std::string joined;                // their joined text
  std::vector<std::size_t> matches;  // the places of the matches in it
  std::vector<std::size_t> path;     // the child indices down to the shape at hand
};

std::uint64_t replace_in_stretch(dt::TextParagraph& paragraph, const std::vector<Span>& spans,
                                 std::string_view joined, std::string_view needle, std::string_view replacement,
                                 std::vector<std::size_t>& matches) {
  matches.clear();
  for (std::size_t at = joined.find(needle); at != std::string_view::npos; at = joined.find(needle, at + needle.size()))
    matches.push_back(at);
  for (auto it = matches.rbegin(); it != matches.rend(); ++it)
    apply_match(paragraph, spans, *it, *it + needle.size(), replacement);
  return matches.size();
}

std::uint64_t replace_in_paragraph(dt::TextParagraph& paragraph, std::string_view needle, std::string_view replacement,
                                   Scratch& scratch) {
  std::uint64_t count = 0;
  std::vector<Span>& spans = scratch.spans;
  std::string& joined = scratch.joined;
  spans.clear();
  joined.clear();
  auto flush = [&] {
    if (!spans.empty()) count += replace_in_stretch(paragraph, spans, joined, needle, replacement, scratch.matches);
    spans.clear();
    joined.clear();
  };
  for (std::size_t i = 0; i < paragraph.items.size(); ++i) {
    const auto* run = std::get_if<dt::TextRun>(&paragraph.items[i]);
    if (run == nullptr) {
      flush();
      continue;
    }
    const std::size_t start = joined.size();
    joined += run->text.text;
    spans.push_back(Span{i, start, joined.size()});
  }
  flush();
  return count;
}

std::uint64_t replace_in_paragraphs(dt::TextParagraphs& paragraphs, std::string_view needle,
                                    std::string_view replacement, Scratch& scratch) {
  if (needle.empty()) return 0;
  std::uint64_t count = 0;
  for (dt::TextParagraph& paragraph : paragraphs)
    count += replace_in_paragraph(paragraph, needle, replacement, scratch);
  return count;
}

// Whether `text` holds `needle`. A deck-wide search looks at every run
// text, and most are short: a place where the needle's first byte stands
// is compared in full only when its head (its first eight bytes, read as
// one word) and its last byte agree there too, so a near miss (a text
// sharing a needle's first letters, or a placeholder sharing its leading
// "{{" and trailing "}}" with the text, say) costs no comparison call, and
// the few places left after one are looked at directly rather than through
// another library search.
// Whether a needle shorter than a word stands at `p`, whose first and last
// bytes agree with it: the middle byte is looked at first, which tells most
// near misses apart without a comparison call. Kept out of line, so that
// the search for a needle whose first byte a text lacks carries none of it.
[[gnu::noinline]] bool agrees_inside(const char* p, std::string_view needle) {
  const std::size_t n = needle.size();
  return p[n / 2] == needle[n / 2] && (n <= 2 || std::memcmp(p + 1, needle.data() + 1, n - 2) == 0);
}

inline std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

[[gnu::always_inline]] inline bool text_contains(std::string_view text, std::string_view needle) {
  const std::size_t n = needle.size();
  if (text.size() < n || n == 0) return n == 0;
  const char* const stop = text.data() + (text.size() - n) + 1;  // one past the last place
  const char first = needle.front();
  const char last = needle.back();
  // A needle of a word or more: a place holds at least a word, so its head
  // is read whole and compared with the needle's at once.
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  const bool long_needle = n >= kWord;
  const std::uint64_t head = long_needle ? word_at(needle.data()) : 0;
  auto matches_at = [&](const char* p) {
    if (long_needle)
      return word_at(p) == head && p[n - 1] == last &&
             (n == kWord || std::memcmp(p + kWord, needle.data() + kWord, n - kWord) == 0);
    return p[n - 1] == last && agrees_inside(p, needle);
  };
  constexpr std::ptrdiff_t kFewPlaces = 8;
  const char* at = static_cast<const char*>(std::memchr(text.data(), first, text.size() - n + 1));
  while (at != nullptr) {
    if (matches_at(at)) return true;
    if (++at == stop) return false;
    if (stop - at <= kFewPlaces) {
      for (; at < stop; ++at)
        if (*at == first && matches_at(at)) return true;
      return false;
    }
    at = static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(stop - at)));
  }
  return false;
}

// Whether a paragraph holds the needle within one stretch of adjacent runs,
// read without changing anything. A stretch of one run is searched in place;
// only a stretch of several runs is joined into `joined`.
bool paragraph_has_match(const dt::TextParagraph& paragraph, std::string_view needle, std::string& joined) {
  std::string_view first;  // the text of the stretch's first run
  std::size_t runs = 0;    // runs in the current stretch
  auto stretch_matches = [&] {
    const std::string_view text = runs > 1 ? std::string_view(joined) : first;
    return runs > 0 && text_contains(text, needle);
  };
  for (const auto& item : paragraph.items) {
    const auto* run = std::get_if<dt::TextRun>(&item);
    if (run == nullptr) {
      if (stretch_matches()) return true;
      runs = 0;
      continue;
    }
    if (runs == 0) {
      first = run->text.text;
    } else {
      if (runs == 1) joined.assign(first);
      joined += run->text.text;
    }
    ++runs;
  }
  return stretch_matches();
}

// Whether replacing would change anything in these paragraphs: the search
// runs over the shared body, so only a body with a match is copied.
bool paragraphs_have_match(const dt::TextParagraphs& paragraphs, std::string_view needle) {
  std::string joined;
  for (const dt::TextParagraph& paragraph : paragraphs)
    if (paragraph_has_match(paragraph, needle, joined)) return true;
  return false;
}

// A body to write back: the child indices from the tree down to its shape
// or graphic frame, and for a table cell its row and column.
// The body is made where a shape keeps it, so that moving it into its
// place moves a pointer.
struct BodyEdit {
  std::size_t path_start = 0;  // the path is paths[path_start, path_start + path_size) of its TreeEdits
  std::size_t path_size = 0;
  std::shared_ptr<dt::TextBody> body;
  std::optional<std::pair<std::size_t, std::size_t>> cell;
};

// The edits found in one tree, their paths kept one after another rather
// than in a vector each. The storage serves every tree of a call.
struct TreeEdits {
  std::vector<BodyEdit> edits;
  std::vector<std::size_t> paths;

  void add(const std::vector<std::size_t>& path, std::shared_ptr<dt::TextBody> body,
           std::optional<std::pair<std::size_t, std::size_t>> cell) {
    const std::size_t start = paths.size();
    paths.insert(paths.end(), path.begin(), path.end());
    edits.push_back(BodyEdit{start, path.size(), std::move(body), cell});
  }
  std::span<const std::size_t> path_of(const BodyEdit& e) const {
    return std::span<const std::size_t>(paths).subspan(e.path_start, e.path_size);
  }
  void clear() {
    edits.clear();
    paths.clear();
  }
};

const pml::ShapeTable* table_of(const pml::ShapeTreeChild& child) {
  const auto* frame = child.get<pml::GraphicFrame>();
  if (frame == nullptr) return nullptr;
  const auto* payload = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
  return payload ? &payload->table : nullptr;
}

pml::ShapeTable* table_of(pml::ShapeTreeChild& child) {
  child.unshare();  // the pointer is written through
  return const_cast<pml::ShapeTable*>(table_of(std::as_const(child)));
}

// The replacements in the text bodies of a table's cells, row by row.
void find_cell_edits(const pml::ShapeTable& table, const std::vector<std::size_t>& path, std::string_view needle,
                     std::string_view replacement, std::uint64_t& count, TreeEdits& edits, Scratch& scratch) {
  const auto& rows = table->rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
      const auto& cell_body = rows[r].cells[c].text_body;
      if (!cell_body || !paragraphs_have_match(cell_body->paragraphs, needle)) continue;
      auto body = std::make_shared<dt::TextBody>(*cell_body);
      const std::uint64_t n = replace_in_paragraphs(body->paragraphs, needle, replacement, scratch);
      if (n == 0) continue;
      count += n;
      edits.add(path, std::move(body), std::pair(r, c));
    }
  }
}

// The replacement in a shape's text body; the body is copied only when it
// holds a match.
void find_shape_edit(const pml::ShapeElement& shape, const std::vector<std::size_t>& path, std::string_view needle,
                     std::string_view replacement, std::uint64_t& count, TreeEdits& edits, Scratch& scratch) {
  if (!paragraphs_have_match(shape.text_body->get().paragraphs, needle)) return;
  auto body = std::make_shared<dt::TextBody>(shape.text_body->get());
  const std::uint64_t n = replace_in_paragraphs(body->paragraphs, needle, replacement, scratch);
  if (n == 0) return;
  count += n;
  edits.add(path, std::move(body), std::nullopt);
}

void find_edits(const pml::GroupShape& group, std::vector<std::size_t>& path, std::string_view needle,
                std::string_view replacement, std::uint64_t& count, TreeEdits& edits, Scratch& scratch) {
  for (std::size_t i = 0; i < group.children.size(); ++i) {
    const pml::ShapeTreeChild& child = group.children[i];
    path.push_back(i);
    if (const auto* shape = child.get<pml::ShapeElement>(); shape != nullptr && shape->text_body) {
      find_shape_edit(*shape, path, needle, replacement, count, edits, scratch);
    } else if (const auto* table = table_of(child)) {
      find_cell_edits(*table, path, needle, replacement, count, edits, scratch);
    } else if (const auto* inner = child.get<pml::GroupShape>()) {
      find_edits(*inner, path, needle, replacement, count, edits, scratch);
    }
    path.pop_back();
  }
}

pml::ShapeTreeChild& child_at(pml::GroupShape& tree, std::span<const std::size_t> path) {
  pml::GroupShape* group = &tree;
  for (std::size_t k = 0; k + 1 < path.size(); ++k) group = group->children[path[k]].get<pml::GroupShape>();
  return group->children[path.back()];
}

// Moves the edited body into its place.
dt::TextResult<void> apply_edit(pml::GroupShape& tree, std::span<const std::size_t> path, BodyEdit& e) {
  pml::ShapeTreeChild& child = child_at(tree, path);
  if (!e.cell) {
    pml::ShapeElement& shape = *child.get<pml::ShapeElement>();
    if (!shape.text_body) return std::unexpected(dt::missing_element("shape text body"));
    // A body made afresh: no source text, so it is written from the model.
    shape.text_body = pml::ShapeTextBody(std::move(e.body), pml::SharedText());
    return {};
  }
  table_of(child)->edit().rows.edit(e.cell->first).cells[e.cell->second].text_body = std::move(*e.body);
  return {};
}

// Whether a staged table holds the live one's content in another version.
bool table_restorable(const pml::ShapeTreeChild& staged, const pml::ShapeTreeChild& live) {
  const pml::ShapeTable* s = table_of(staged);
  const pml::ShapeTable* l = table_of(live);
  return s != nullptr && l != nullptr && s->share() != l->share() && dml::table::tables_equal(s->get(), l->get());
}

// Whether some shape body of `staged` can take back the live bytes.
bool has_restorable_body(const pml::GroupShape& staged, const pml::GroupShape& live) {
  if (staged.children.size() != live.children.size()) return false;
  for (std::size_t i = 0; i < staged.children.size(); ++i) {
    const auto* s = staged.children[i].get<pml::ShapeElement>();
    const auto* l = live.children[i].get<pml::ShapeElement>();
    if (s != nullptr && l != nullptr && s->text_body && l->text_body && !(*s->text_body == *l->text_body)) {
      if (!shape_text_bodies_differ(*s->text_body, *l->text_body)) return true;
    }
    if (table_restorable(staged.children[i], live.children[i])) return true;
    const auto* sg = staged.children[i].get<pml::GroupShape>();
    const auto* lg = live.children[i].get<pml::GroupShape>();
    if (sg != nullptr && lg != nullptr && has_restorable_body(*sg, *lg)) return true;
  }
  return false;
}

void restore_bodies(pml::GroupShape& staged, const pml::GroupShape& live) {
  if (staged.children.size() != live.children.size()) return;
  for (std::size_t i = 0; i < staged.children.size(); ++i) {
    auto* s = staged.children[i].get<pml::ShapeElement>();
    const auto* l = live.children[i].get<pml::ShapeElement>();
    if (s != nullptr && l != nullptr && s->text_body && l->text_body && !(*s->text_body == *l->text_body) &&
        !shape_text_bodies_differ(*s->text_body, *l->text_body))
      s->text_body = l->text_body;
    if (table_restorable(staged.children[i], live.children[i]))
      *table_of(staged.children[i]) = *table_of(live.children[i]);
    auto* sg = staged.children[i].get<pml::GroupShape>();
    const auto* lg = live.children[i].get<pml::GroupShape>();
    if (sg != nullptr && lg != nullptr) restore_bodies(*sg, *lg);
  }
}

template <class T>
void restore_part(SharedModel<T>& staged, const SharedModel<T>& live) {
  if (staged.shares_with(live)) return;
  const pml::GroupShape& tree = staged.get().common_data.shape_tree;
  if (!has_restorable_body(tree, live.get().common_data.shape_tree)) return;
  restore_bodies(staged.mut().common_data.shape_tree, live.get().common_data.shape_tree);
  if (staged.get() == live.get()) staged = live;  // nothing is left of the change
}

// Restores the bodies of one slide and of its notes.
void restore_slide(SlideEntry& s, const SlideEntry& l) {
  if (s.part_name != l.part_name) return;
  restore_part(s.slide, l.slide);
  if (s.notes && l.notes && s.notes->part_name == l.notes->part_name) restore_part(s.notes->notes, l.notes->notes);
}

// Hints for a deck-wide replacement that changes slide after slide. Each
// changed slide's model is read down a chain of pointers (model, children,
// shape, body, paragraphs, runs, text) and then copied whole; in a large
// deck that chain is out of the cache, and walking it waits on memory at
// every step. While slides keep changing, the chains of the next few slides
// are named ahead, one step per slide and turn: by the time the search
// reaches a slide, its chain has arrived. Hints never fault and change no
// result; they walk only what earlier turns have named.
constexpr std::size_t kHintedSteps = 7;     // slide model to run text
constexpr std::size_t kHintedChildren = 4;  // the first children of a tree
constexpr std::size_t kHintedParagraphs = 2;
constexpr std::size_t kHintedRuns = 2;

// Names step `step` of the chain of slide `entry` (its main tree only),
// walking the steps before it, which earlier turns named. The last step
// also names the records the copy of a changed slide reads whole.
void hint_slide_step(const SlideEntry& entry, std::size_t step) {
  const pml::SlidePart& part = *entry.slide;
  const std::vector<pml::ShapeTreeChild>& children = part.common_data.shape_tree.children;
  if (step == 0) {
    base::prefetch(&children);
    return;
  }
  if (step == 1) {
    base::prefetch_span(children.data(), children.size() * sizeof(pml::ShapeTreeChild), kHintedChildren / 4 + 1);
    return;
  }
  if (step == kHintedSteps - 1) {
    entry.slide.prefetch_count();
    base::prefetch_object(&part);
  }
  const std::size_t shapes = std::min(children.size(), kHintedChildren);
  for (std::size_t k = 0; k < shapes; ++k) {
    const pml::ShapeElement* shape = children[k].get<pml::ShapeElement>();
    if (shape == nullptr) continue;
    if (step == 2) {
      base::prefetch(&shape->text_body);
      continue;
    }
    if (!shape->text_body) continue;
    const dt::TextBody& body = shape->text_body->get();
    if (step == 3) {
      base::prefetch(&body.paragraphs);
      continue;
    }
    const dt::TextParagraphs& paragraphs = body.paragraphs;
    if (step == 4) {
      base::prefetch_span(paragraphs.data(),
                          std::min(paragraphs.size(), kHintedParagraphs) * sizeof(dt::TextParagraph));
      continue;
    }
    if (step == kHintedSteps - 1) {
      base::prefetch_object(shape);
      base::prefetch_object(&body);
    }
    for (std::size_t p = 0; p < std::min(paragraphs.size(), kHintedParagraphs); ++p) {
      const dt::TextRunItems& items = paragraphs[p].items;
      if (step == 5) {
        base::prefetch_span(items.data(), std::min(items.size(), kHintedRuns) * sizeof(dt::TextRunItem));
        continue;
      }
      for (std::size_t r = 0; r < std::min(items.size(), kHintedRuns); ++r)
        if (const auto* run = std::get_if<dt::TextRun>(&items[r])) base::prefetch(run->text.text.data());
    }
  }
}

// Names the next steps of the slides after `i`: step s of slide i + (steps - s).
void hint_slides_after(const SlideList& slides, std::size_t i) {
  for (std::size_t step = 0; step < kHintedSteps; ++step) {
    const std::size_t at = i + kHintedSteps - step;
    if (at < slides.size()) hint_slide_step(slides[at], step);
  }
}

}  // namespace

void restore_unchanged_bodies(Presentation& staged, const Presentation& live, std::span<const std::size_t> slides) {
  if (staged.slides.size() != live.slides.size()) return;
  for (std::size_t i : slides)
    if (i < staged.slides.size()) restore_slide(staged.slides[i], live.slides[i]);
}

bool replacement_changes_text(std::string_view needle, std::string_view replacement) {
  return !needle.empty() && dt::sanitize_xml_text(std::string(replacement)) != needle;
}

KavloError empty_placeholder_error() {
  return KavloError(KavloError::InvalidSlideMutation{"replace text", "placeholder must not be empty"});
}

std::uint64_t replace_text_in_paragraphs(dt::TextParagraphs& paragraphs, std::string_view needle,
                                         std::string_view replacement) {
  Scratch scratch;
  return replace_in_paragraphs(paragraphs, needle, replacement, scratch);
}

namespace {

// replace_text_in_shapes with the change's storage in `scratch` and
// `edits` (left empty).
std::expected<std::uint64_t, KavloError> replace_in_tree(const pml::GroupShape& tree, std::string_view needle,
                                                         std::string_view replacement,
                                                         const std::function<pml::GroupShape&()>& edit,
                                                         std::string_view part_name, Scratch& scratch,
                                                         TreeEdits& edits) {
  std::uint64_t count = 0;
  // One path serves every tree of a search: a deck-wide search then
  // allocates none per slide.
  scratch.path.clear();
  find_edits(tree, scratch.path, needle, replacement, count, edits, scratch);
  if (edits.edits.empty()) return count;
  pml::GroupShape& target = edit();
  for (BodyEdit& e : edits.edits) {
    if (auto ok = apply_edit(target, edits.path_of(e), e); !ok) {
      edits.clear();
      return std::unexpected(KavloError(
          KavloError::MalformedPart{std::string(part_name), dt::format_text_error(ok.error())}));
    }
  }
  // The bodies now belong to the tree.
  edits.clear();
  return count;
}

}  // namespace

std::expected<std::uint64_t, KavloError> replace_text_in_shapes(const pml::GroupShape& tree, std::string_view needle, std::string_view replacement,
                                                                const std::function<pml::GroupShape&()>& edit,
                                                                std::string_view part_name) {
  Scratch scratch;
  TreeEdits edits;
  return replace_in_tree(tree, needle, replacement, edit, part_name, scratch, edits);
}

std::expected<std::uint64_t, KavloError> replace_text_in_slides(Presentation& document, std::string_view needle,
                                                                std::string_view replacement,
                                                                std::vector<std::size_t>* touched,
                                                                const std::function<void(std::size_t)>& after_change,
                                                                const std::function<void()>& after_quiet) {
  if (needle.empty()) return 0;
  const std::string clean = dt::sanitize_xml_text(std::string(replacement));
  std::uint64_t total = 0;
  // The search reads the slide list through its const view: mutable access
  // would give the staged document its own copy of every chunk of slides,
  // matched or not. A slide is taken for change only when a body matched.
  const SlideList& slides = document.slides;
  // The change's storage serves every changed body of the call.
  Scratch scratch;
  TreeEdits edits;
  SlideLookahead lookahead(slides);
  std::size_t last_change = 0;
  bool unsettled = false;  // a change since `after_quiet` was last called
  for (std::size_t i = 0; i < slides.size(); ++i) {
    lookahead.visit(i);
    const SlideEntry& slide = slides[i];
    auto n = replace_in_tree(
        slide.slide->common_data.shape_tree, needle, clean,
        [&]() -> pml::GroupShape& { return document.slides[i].slide.mut().common_data.shape_tree; },
        slide.part_name, scratch, edits);
    if (!n) return n;
    std::uint64_t here = *n;
    if (slide.notes) {
      auto notes_edit = [&]() -> pml::GroupShape& {
        return document.slides[i].notes->notes.mut().common_data.shape_tree;
      };
      n = replace_in_tree(slide.notes->notes->common_data.shape_tree, needle, clean, notes_edit,
                          slide.notes->part_name, scratch, edits);
      if (!n) return n;
      here += *n;
    }
    // A model is taken for change exactly when one of its bodies matched.
    if (here > 0) [[unlikely]] {
      if (touched != nullptr) touched->push_back(i);
      if (after_change) after_change(i);
      // Slides that change one after another: the next ones are likely to
      // change too, and their models are out of the cache in a large deck.
      hint_slides_after(slides, i);
      last_change = i;
      unsettled = static_cast<bool>(after_quiet);
    } else if (unsettled && i - last_change >= kQuietSlides) [[unlikely]] {
      unsettled = false;
      after_quiet();
    }
    total += here;
  }
  return total;
}

std::expected<std::uint64_t, KavloError> try_replace_text_frame(dt::TextBody& body, std::string_view needle,
                                                                std::string_view replacement,
                                                                std::optional<std::uint64_t> expect) {
  if (needle.empty()) return std::unexpected(empty_placeholder_error());
  const std::string clean = dt::sanitize_xml_text(std::string(replacement));
  if (!expect) return replace_text_in_paragraphs(body.paragraphs, needle, clean);
  dt::TextBody copy = body;
  const std::uint64_t count = replace_text_in_paragraphs(copy.paragraphs, needle, clean);
  if (count == *expect) body = std::move(copy);
  return count;
}

}  // namespace kavlo::engine
