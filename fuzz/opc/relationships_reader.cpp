// Fuzz target for the relationships-part readers and the in-place rewriting.
//
// The input is a relationships part. What the plain reader accepts must
// survive the writer: the snapshot path hands back the very buffer, and the
// canonical form reads back as the same list. What the span reader accepts
// must have spans that point at the bytes they claim; and when the plain
// reader accepts it too with a list that can be written, rewriting the set
// onto its own list must succeed and change nothing but an empty root, and
// merging the set with itself and comparing a relationship with itself must
// succeed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opc/relationships.h"

using namespace kavlo::opc;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Control characters other than tab, line feed and carriage return, as
// single bytes or as the two-byte UTF-8 forms of U+0080 to U+009F.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

bool writable(const RelationshipSet& set) {
  for (const auto& r : set.relationships) {
    if (r.type.empty() || has_control(r.type) || has_control(r.target)) return false;
    if (r.target_mode && !ascii_iequals(*r.target_mode, "External") && !ascii_iequals(*r.target_mode, "Internal"))
      return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void check_attribute(std::string_view text, std::size_t element_start, std::size_t tag_end, const AttributeSpan& a) {
  CHECK(element_start < a.lead_start);
  CHECK(a.lead_start <= a.value_start && a.value_start <= a.value_end && a.value_end < a.end && a.end <= tag_end);
  CHECK(a.end == a.value_end + 1);
  const char quote = text[a.value_end];
  CHECK(quote == '"' || quote == '\'');
  CHECK(text[a.value_start - 1] == quote);
  CHECK(text.substr(a.value_start, a.value_end - a.value_start).find(quote) == std::string_view::npos);
  // Only white space lies between lead_start and the name, and the name is what was recorded.
  std::size_t name = a.lead_start;
  while (name < a.value_start && is_space(text[name])) ++name;
  CHECK(text.substr(name, a.raw_name.size()) == a.raw_name);
  CHECK(name > element_start + 1 && !is_space(text[a.lead_start - 1]));
}

void check_spans(std::string_view text, const RelationshipSpanDocument& doc) {
  CHECK(doc.content_start <= doc.content_end && doc.content_end <= text.size());
  CHECK(text[doc.content_start - 1] == '>');
  if (doc.root_is_empty) {
    CHECK(doc.content_start == doc.content_end && text[doc.content_start - 2] == '/');
    CHECK(doc.relationships.empty() && doc.child_spans.empty());
  } else {
    CHECK(text.substr(doc.content_end, 2) == "</");
  }
  std::size_t previous = doc.content_start;
  for (const auto& [start, end] : doc.child_spans) {
    CHECK(previous <= start && start < end && end <= doc.content_end);
    CHECK(text[start] == '<' && text[end - 1] == '>');
    previous = end;
  }
  std::size_t spans = 0;
  for (const auto& e : doc.relationships) {
    CHECK(e.start < e.start_tag_end && e.start_tag_end <= e.end);
    CHECK(e.is_empty == (e.start_tag_end == e.end));
    CHECK(text[e.start] == '<' && text[e.start_tag_end - 1] == '>' && text[e.end - 1] == '>');
    // Every relationship is one of the child spans, in order.
    while (spans < doc.child_spans.size() && doc.child_spans[spans].first != e.start) ++spans;
    CHECK(spans < doc.child_spans.size() && doc.child_spans[spans].second == e.end);
    for (const auto& a : e.attributes) check_attribute(text, e.start, e.start_tag_end, a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kavlo::base::SharedBytes bytes{std::string(text)};

  auto set = read_relationships_xml(bytes);
  if (set) {
    CHECK(set->snapshot && set->snapshot->relationships == set->relationships);
    auto same = write_relationships_xml(*set);
    CHECK(same && same->same_buffer(bytes));

    RelationshipSet loose = *set;
    loose.snapshot.reset();
    auto canonical = write_relationships_xml(loose);
    CHECK(canonical);
    auto back = read_relationships_xml(*canonical);
    CHECK(back && relationships_equal(back->relationships, set->relationships));
    CHECK(back->next_id == set->next_id);
    auto canonical_spans = read_relationship_spans(canonical->view());
    CHECK(canonical_spans && canonical_spans->relationships.size() == set->relationships.size());
  }

  auto doc = read_relationship_spans(text);
  if (!doc) return 0;
  check_spans(text, *doc);

  if (!set || !writable(*set)) return 0;
  auto rewritten = reconcile_relationship_set(*set, set->relationships.to_vector(), RelationshipIdMap{});
  CHECK(rewritten);
  CHECK(relationships_equal(rewritten->relationships, set->relationships));
  if (!doc->root_is_empty) CHECK(rewritten->snapshot->bytes.view() == text);

  auto merged = merge_relationship_sets(*set, *set);
  CHECK(merged);
  CHECK(merged->set.relationships.size() == 2 * set->relationships.size());
  CHECK(merged->ids.size() == set->relationships.size());
  // The base text keeps every byte; the incoming content goes before its end tag.
  const std::string_view base_text = rewritten->snapshot->bytes.view();
  const std::string_view merged_text = merged->set.snapshot->bytes.view();
  auto base_doc = read_relationship_spans(base_text);
  CHECK(base_doc && !base_doc->root_is_empty);
  const std::size_t tail = base_text.size() - base_doc->content_end;
  CHECK(merged_text.size() >= base_text.size());
  CHECK(merged_text.substr(0, base_doc->content_end) == base_text.substr(0, base_doc->content_end));
  CHECK(merged_text.substr(merged_text.size() - tail) == base_text.substr(base_doc->content_end));
  if (!set->relationships.empty()) {
    const std::string& id = set->relationships.front().id;
    auto equal = retained_relationship_content_equal(*set, id, *set, id);
    CHECK(equal && *equal);
  }
  return 0;
}
