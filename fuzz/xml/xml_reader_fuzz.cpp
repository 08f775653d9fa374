// Fuzz target for the pull reader.
//
// The first input byte picks reader options, the rest is the document. Every
// event is checked against the input it claims to cover; every attribute of
// every tag is walked with and without the duplicate check and decoded in all
// value modes; references are resolved; the reader is forked at some events
// and the forks skipped to the end of the element, and what they find must be
// what the main reader finds later.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "xml/helpers.h"
#include "xml/reader.h"
#include "base/utf8.h"

using namespace kavlo::xml;

#define CHECK(cond)               \
  do {                            \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether `inner` lies inside `outer` (an empty view lies anywhere).
bool within(std::string_view inner, std::string_view outer) {
  if (inner.empty()) return true;
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

// The same bytes at the same place.
bool same_view(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a.data() == b.data());
}

bool same_error(const XmlError& a, const XmlError& b) {
  return a.code == b.code && a.offset == b.offset && a.detail == b.detail;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Flag byte: bit 0 turns the end-name check off, bit 1 accepts unmatched end
// tags, bit 2 checks comments, bit 3 sets a small depth limit and bit 4 a
// small token limit (and a text limit twice that), both scaled by bits 5-7.
// Zero is the default options.
ReaderOptions options_from(std::uint8_t b) {
  ReaderOptions o;
  o.check_end_names = (b & 0x01) == 0;
  o.allow_unmatched_end = (b & 0x02) != 0;
  o.check_comments = (b & 0x04) != 0;
  const std::size_t scale = (b >> 5) & 7;
  if (b & 0x08) o.max_depth = 1 + scale * 3;
  if (b & 0x10) {
    // Character data has a bound of its own, above the other tokens'.
    o.max_token_bytes = 1 + scale * 9;
    o.max_text_bytes = 2 * o.max_token_bytes;
  }
  return o;
}

// ---------------------------------------------------------------------------
// Attributes

struct AttrWalk {
  std::vector<Attribute> attrs;
  std::optional<XmlError> error;
};

AttrWalk walk_attributes(const Event& ev, bool check_duplicates) {
  AttrWalk w;
  const std::string_view area = ev.attribute_area();
  CHECK(within(area, ev.raw));
  const std::size_t area_off = area.empty() ? 0 : ev.offset_of(area);
  AttributeCursor cursor = ev.attributes(check_duplicates);
  const char* last_end = area.data();
  for (;;) {
    auto a = cursor.next();
    if (!a) {
      w.error = a.error();
      CHECK(a.error().family() == XmlErrorFamily::Attribute);
      if (!area.empty()) CHECK(a.error().offset >= area_off && a.error().offset <= area_off + area.size());
      break;
    }
    if (!*a) break;
    const Attribute& at = **a;
    CHECK(!at.name.empty());
    CHECK(at.quote == '"' || at.quote == '\'');
    CHECK(within(at.raw, area));
    CHECK(at.raw.data() > last_end);  // in order, at least one space apart
    CHECK(is_space(at.raw.data()[-1]));
    CHECK(same_view(at.raw.substr(0, at.name.size()), at.name));
    CHECK(at.raw.back() == at.quote);
    CHECK(at.value.data() + at.value.size() == at.raw.data() + at.raw.size() - 1);
    CHECK(at.value.data()[-1] == at.quote);
    CHECK(within(at.value, at.raw));
    CHECK(at.value.find(at.quote) == npos);
    for (char c : at.name) CHECK(!is_space(c) && c != '=' && c != '"' && c != '\'');
    last_end = at.raw.data() + at.raw.size();
    w.attrs.push_back(at);
  }
  // At the end, and after an error, the cursor stays at its end.
  auto again = cursor.next();
  CHECK(again && !*again);
  return w;
}

void check_value_decoding(const Event& ev, const Attribute& at) {
  const std::string_view v = at.value;
  const std::size_t off = ev.offset_of(v);
  auto raw = decode_attribute_value(v, ValueMode::Raw, off);
  auto un = decode_attribute_value(v, ValueMode::Unescape, off);
  auto n10 = decode_attribute_value(v, ValueMode::Normalize10, off);
  auto n11 = decode_attribute_value(v, ValueMode::Normalize11, off);
  if (!kavlo::base::is_valid_utf8(v)) {
    CHECK(!raw && !un && !n10 && !n11);
    CHECK(raw.error().code == XmlErrorCode::InvalidUtf8);
    CHECK(raw.error().offset >= off && raw.error().offset < off + v.size());
    CHECK(same_error(raw.error(), un.error()) && same_error(raw.error(), n10.error()) &&
          same_error(raw.error(), n11.error()));
    return;
  }
  CHECK(raw && *raw == v);
  // References are resolved the same way in every mode, so all three succeed
  // or all fail on the same reference.
  CHECK(un.has_value() == n10.has_value() && un.has_value() == n11.has_value());
  if (!un) {
    const XmlErrorCode c = un.error().code;
    CHECK(c == XmlErrorCode::UnclosedReference || c == XmlErrorCode::InvalidReference);
    CHECK(un.error().offset >= off && un.error().offset < off + v.size());
    CHECK(v[un.error().offset - off] == '&');
    CHECK(same_error(un.error(), n10.error()) && same_error(un.error(), n11.error()));
    return;
  }
  CHECK(kavlo::base::is_valid_utf8(*un) && kavlo::base::is_valid_utf8(*n10) && kavlo::base::is_valid_utf8(*n11));
  // Normalisation only folds line ends and tabs into single spaces.
  CHECK(n10->size() <= un->size() && n11->size() <= n10->size());
  if (v.find('&') == npos) {
    CHECK(*un == v);
    // Literal tab, LF, CR and CR LF become one space each.
    std::string model;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      model.push_back(v[i] == '\t' || v[i] == '\n' || v[i] == '\r' ? ' ' : v[i]);
    }
    CHECK(*n10 == model);
    if (v.find("\xC2\x85") == npos && v.find("\xE2\x80\xA8") == npos) CHECK(*n11 == *n10);
  }
}

void check_attributes(const Event& ev) {
  AttrWalk dup = walk_attributes(ev, true);
  AttrWalk all = walk_attributes(ev, false);
  const std::size_t k = dup.attrs.size();
  CHECK(all.attrs.size() >= k);
  for (std::size_t i = 0; i < k; ++i) CHECK(same_view(dup.attrs[i].raw, all.attrs[i].raw));
  std::unordered_set<std::string_view> names;
  for (const auto& a : dup.attrs) CHECK(names.insert(a.name).second);
  if (dup.error && dup.error->code == XmlErrorCode::AttributeDuplicate) {
    // The unchecked walk goes on past the repeated name.
    CHECK(all.attrs.size() > k);
    CHECK(all.attrs[k].name == dup.error->detail);
    CHECK(names.count(all.attrs[k].name) == 1);
    CHECK(dup.error->offset == ev.offset_of(all.attrs[k].name));
  } else {
    CHECK(all.attrs.size() == k);
    CHECK(dup.error.has_value() == all.error.has_value());
    if (dup.error) CHECK(same_error(*dup.error, *all.error));
  }
  for (const auto& a : all.attrs) check_value_decoding(ev, a);

  // The first attribute with a given local name, as the lookup helper sees it.
  for (std::string_view local : {std::string_view("id"), std::string_view("val"), std::string_view("name")}) {
    std::optional<std::string_view> expect;
    for (const auto& a : all.attrs)
      if (local_name_of(a.name) == local) {
        if (kavlo::base::is_valid_utf8(a.value)) expect = a.value;
        break;
      }
    auto got = get_attribute_value(ev, local);
    CHECK(got.has_value() == expect.has_value());
    if (got) CHECK(same_view(*got, *expect));
  }
}

// ---------------------------------------------------------------------------
// Events

void check_reference(const Event& ev) {
  CHECK(same_view(ev.name, ev.content));
  CHECK(ev.raw.size() == ev.name.size() + 2 && ev.raw.front() == '&' && ev.raw.back() == ';');
  CHECK(same_view(ev.raw.substr(1, ev.name.size()), ev.name));
  CHECK(ev.name.find(';') == npos);
  CHECK((ev.kind == EventKind::CharRef) == ev.name.starts_with('#'));
  auto cp = resolve_reference(ev.name);
  if (cp) {
    CHECK(*cp != 0 && *cp <= 0x10FFFF && !(*cp >= 0xD800 && *cp <= 0xDFFF));
    if (ev.kind == EventKind::CharRef) {
      std::string decimal(1, '#');
      decimal.append(std::to_string(static_cast<std::uint32_t>(*cp)));
      CHECK(resolve_reference(decimal) == cp);
    }
  }
  std::string resolved = resolve_entity_reference(ev);
  if (!kavlo::base::is_valid_utf8(ev.name)) {
    CHECK(resolved.empty());
  } else if (cp) {
    std::string expect;
    kavlo::base::append_utf8(expect, *cp);
    CHECK(resolved == expect);
  } else {
    std::string expect(1, '&');
    expect.append(ev.name);
    expect.push_back(';');
    CHECK(resolved == expect);
  }
}

void check_event_shape(const Event& ev, const ReaderOptions& opt) {
  const std::string_view raw = ev.raw;
  CHECK(!raw.empty());
  CHECK(raw.size() <= (ev.kind == EventKind::Text ? opt.max_text_bytes : opt.max_token_bytes));
  CHECK(within(ev.content, raw));
  CHECK(within(ev.name, raw));
  switch (ev.kind) {
    case EventKind::StartTag:
      CHECK(raw.size() >= 3 && raw.front() == '<' && raw.back() == '>');
      CHECK(same_view(ev.content, raw.substr(1, raw.size() - 2)));
      CHECK(!ev.name.empty() && same_view(ev.name, ev.content.substr(0, ev.name.size())));
      CHECK(same_view(ev.attribute_area(), ev.content.substr(ev.name.size())));
      break;
    case EventKind::EmptyTag:
      CHECK(raw.size() >= 4 && raw.front() == '<' && raw.ends_with("/>"));
      CHECK(same_view(ev.content, raw.substr(1, raw.size() - 3)));
      CHECK(!ev.name.empty() && same_view(ev.name, ev.content.substr(0, ev.name.size())));
      break;
    case EventKind::EndTag: {
      CHECK(raw.size() >= 4 && raw.starts_with("</") && raw.back() == '>');
      CHECK(same_view(ev.content, raw.substr(2, raw.size() - 3)));
      CHECK(!ev.name.empty() && same_view(ev.name, ev.content.substr(0, ev.name.size())));
      for (char c : ev.content.substr(ev.name.size())) CHECK(is_space(c));
      for (char c : ev.name) CHECK(!is_space(c));
      break;
    }
    case EventKind::Text:
      CHECK(same_view(ev.content, raw));
      CHECK(raw.find_first_of("<&") == npos);
      {
        auto t = decode_text_event(ev);
        CHECK(t.has_value() == kavlo::base::is_valid_utf8(raw));
        if (t) CHECK(same_view(*t, raw));
        std::string lf = normalize_line_ends(raw);
        CHECK(lf.find('\r') == npos && lf.size() <= raw.size());
      }
      break;
    case EventKind::CData:
      CHECK(raw.starts_with("<![CDATA[") && raw.ends_with("]]>") && raw.size() >= 12);
      CHECK(same_view(ev.content, raw.substr(9, raw.size() - 12)));
      CHECK(ev.content.find("]]>") == npos);
      break;
    case EventKind::Comment:
      CHECK(raw.starts_with("<!--") && raw.ends_with("-->") && raw.size() >= 7);
      CHECK(same_view(ev.content, raw.substr(4, raw.size() - 7)));
      CHECK(ev.content.find("-->") == npos);
      if (opt.check_comments) CHECK(ev.content.find("--") == npos && !ev.content.ends_with('-'));
      break;
    case EventKind::Declaration:
    case EventKind::ProcessingInstruction: {
      CHECK(raw.starts_with("<?") && raw.ends_with("?>") && raw.size() >= 4);
      CHECK(same_view(ev.content, raw.substr(2, raw.size() - 4)));
      CHECK(same_view(ev.name, ev.content.substr(0, ev.name.size())));
      CHECK((ev.kind == EventKind::Declaration) == (ev.name == "xml"));
      if (ev.kind == EventKind::Declaration) {
        auto v = declaration_version(ev);
        if (v) CHECK((*v == "1.0" || *v == "1.1") && within(*v, raw));
      }
      break;
    }
    case EventKind::DocType:
      CHECK(raw.starts_with("<!DOCTYPE") && raw.back() == '>');
      CHECK(same_view(ev.content, raw.substr(9, raw.size() - 10)));
      break;
    case EventKind::EntityRef:
    case EventKind::CharRef:
      check_reference(ev);
      break;
    case EventKind::Eof:
      CHECK(false);
  }
  if (ev.is_element() || ev.kind == EventKind::Declaration || ev.kind == EventKind::ProcessingInstruction)
    check_attributes(ev);
}

// What a fork skipping an element found, to be met again by the main reader.
struct PendingEnd {
  std::size_t open_depth;  // depth with the element open
  std::optional<Event> end;
  std::optional<XmlError> error;
};

void check_subtree(const Reader& r, const Event& start, std::vector<PendingEnd>& pending) {
  const std::string_view in = r.input();
  Reader f1 = r.fork();
  CHECK(f1.position() == r.position() && f1.depth() == r.depth());
  auto end = f1.skip_to_end();
  Reader f2 = r.fork();
  auto view = element_subtree_view(f2, start);
  Reader f3 = r.fork();
  auto copy = copy_element_subtree(f3, start);
  CHECK(end.has_value() == view.has_value() && end.has_value() == copy.has_value());
  PendingEnd p{r.depth(), std::nullopt, std::nullopt};
  if (end) {
    if (end->kind == EventKind::EndTag) {
      CHECK(f1.depth() == r.depth() - 1);
      CHECK(f1.position() == end->end);
      if (r.options().check_end_names) CHECK(end->name == start.name);
    } else {
      CHECK(end->kind == EventKind::Eof);
      CHECK(f1.position() == in.size() && end->start == in.size());
    }
    CHECK(same_view(*view, in.substr(start.start, end->end - start.start)));
    CHECK(*copy == *view);
    CHECK(f2.position() == f1.position() && f3.position() == f1.position());
    p.end = *end;
  } else {
    CHECK(view.error().reader_error() != nullptr && copy.error().reader_error() != nullptr);
    CHECK(same_error(end.error(), *view.error().reader_error()) && same_error(end.error(), *copy.error().reader_error()));
    p.error = end.error();
  }
  pending.push_back(std::move(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ReaderOptions opt = options_from(data[0]);
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  Reader r(in, opt);
  CHECK(r.bom_length() == 0 || r.bom_length() == 3);
  CHECK(in.starts_with("\xEF\xBB\xBF") == (r.bom_length() == 3));
  CHECK(r.position() == r.bom_length());

  std::vector<std::string_view> open;  // our own view of the open elements
  std::vector<PendingEnd> pending;
  std::size_t expect_start = r.bom_length();
  std::size_t covered = 0;  // bytes of all events so far
  std::size_t index = 0, starts = 0, forks = 0;
  for (;; ++index) {
    // Now and then a plain fork must see exactly the next event.
    std::optional<Reader> twin;
    if ((index & 31) == 0 && forks < 64) {
      twin = r.fork();
      ++forks;
    }
    auto ev = r.next();
    if (twin) {
      auto tw = twin->next();
      CHECK(tw.has_value() == ev.has_value());
      if (ev) CHECK(tw->kind == ev->kind && tw->start == ev->start && tw->end == ev->end &&
                    same_view(tw->raw, ev->raw) && same_view(tw->name, ev->name));
      else CHECK(same_error(tw.error(), ev.error()));
    }
    if (!ev) {
      const XmlError& err = ev.error();
      CHECK(r.position() == expect_start);
      CHECK(err.offset >= r.position() && err.offset <= in.size());
      // Attributes are read by their cursor, not by next(); the one
      // exception is a quote or "=" straight after an element's name, which
      // the tag reader refuses as a missing space there.
      CHECK(err.family() != XmlErrorFamily::Attribute ||
            (err.code == XmlErrorCode::AttributeMissingSpace && err.offset < in.size() &&
             (in[err.offset] == '"' || in[err.offset] == '\'' || in[err.offset] == '=')));
      (void)err.message();
      auto again = r.next();
      CHECK(!again && same_error(again.error(), err));
      // Every fork still skipping must have stopped at this same error.
      for (const auto& p : pending) CHECK(p.error && same_error(*p.error, err));
      break;
    }
    CHECK(ev->base == in.data());
    CHECK(ev->start == expect_start);
    if (ev->kind == EventKind::Eof) {
      CHECK(ev->start == in.size() && ev->end == in.size() && ev->raw.empty());
      CHECK(r.position() == in.size());
      auto again = r.next();
      CHECK(again && again->kind == EventKind::Eof);
      for (const auto& p : pending) CHECK(p.end && p.end->kind == EventKind::Eof);
      break;
    }
    CHECK(ev->end > ev->start && ev->end <= in.size());
    CHECK(same_view(ev->raw, in.substr(ev->start, ev->end - ev->start)));
    CHECK(r.position() == ev->end);
    covered += ev->raw.size();
    expect_start = ev->end;

    check_event_shape(*ev, opt);

    if (ev->kind == EventKind::StartTag) {
      open.push_back(ev->name);
      CHECK(open.size() <= opt.max_depth);
    } else if (ev->kind == EventKind::EndTag) {
      if (open.empty()) {
        CHECK(opt.allow_unmatched_end);
      } else {
        if (opt.check_end_names) CHECK(open.back() == ev->name);
        open.pop_back();
        if (!pending.empty() && pending.back().open_depth > open.size()) {
          const PendingEnd& p = pending.back();
          CHECK(p.end && p.end->kind == EventKind::EndTag && p.end->start == ev->start && p.end->end == ev->end);
          pending.pop_back();
        }
      }
    }
    CHECK(r.depth() == open.size());

    if (ev->kind == EventKind::StartTag) {
      // Subtrees at the top two levels are disjoint, so skipping each of them
      // stays linear; the first few are skipped wherever they are.
      if (open.size() <= 2 || starts < 8) check_subtree(r, *ev, pending);
      ++starts;
    }
  }
  CHECK(covered == r.position() - r.bom_length());

  // At depth zero, skipping finds the end of input without moving.
  Reader f = r.fork();
  if (f.depth() == 0) {
    const std::size_t at = f.position();
    auto e = f.skip_to_end();
    CHECK(e && e->kind == EventKind::Eof && f.position() == at);
  }
  return 0;
}
