// Run properties, and the paragraph properties of paragraphs and fields,
// are held shared, copy-on-write: a copy of a record shares them and a
// change through one holder never shows in another. Elements of equal bytes
// read in one body read alike, as the general readers read them (model,
// writing and error), and what follows a repeated element is read as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/text/edit.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/shared_box.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace shared_properties_test {
namespace {

using testing::outcome;
using testing::slide;

// ---- the holder ---------------------------------------------------------

struct Value {
  std::string text;
  bool operator==(const Value&) const = default;
};

TEST(SharedBox, CopiesShareAndChangesCopy) {
  SharedBox<Value> a = Value{"one"};
  SharedBox<Value> b = a;
  const SharedBox<Value>& cb = b;
  EXPECT_TRUE(a.same(b));
  EXPECT_EQ(cb->text, "one");
  EXPECT_TRUE(a.same(b));  // reading through a const holder copies nothing
  b->text = "two";         // a change through a sharing holder copies first
  EXPECT_FALSE(a.same(b));
  EXPECT_EQ(a->text, "one");
  EXPECT_EQ(b->text, "two");
  SharedBox<Value> c = b;
  c = Value{"three"};  // assigning a value to a sharing holder leaves the other
  EXPECT_EQ(b->text, "two");
  EXPECT_EQ(c->text, "three");
  SharedBox<Value> d = c;
  d.emplace(Value{"four"});
  EXPECT_EQ(c->text, "three");
  d.reset();
  EXPECT_FALSE(d.has_value());
  EXPECT_EQ(c->text, "three");
}

TEST(SharedBox, BehavesAsAnOptionalValue) {
  const struct {
    std::optional<std::string> left, right;
    bool equal;
  } rows[] = {
      {std::nullopt, std::nullopt, true},
      {"x", std::nullopt, false},
      {std::nullopt, "x", false},
      {"x", "x", true},
      {"x", "y", false},
  };
  for (const auto& r : rows) {
    SharedBox<Value> a = r.left ? SharedBox<Value>(Value{*r.left}) : SharedBox<Value>(std::nullopt);
    SharedBox<Value> b = r.right ? SharedBox<Value>(Value{*r.right}) : SharedBox<Value>(std::nullopt);
    EXPECT_EQ(a == b, r.equal);
    EXPECT_EQ(a == std::nullopt, !r.left);
    const std::optional<Value> as_optional = a;
    EXPECT_EQ(as_optional.has_value(), r.left.has_value());
    EXPECT_EQ(a.value_or(Value{"none"}).text, r.left.value_or("none"));
    if (r.left) {
      EXPECT_TRUE(a == Value{*r.left});
      EXPECT_EQ(a.value().text, *r.left);
    } else {
      EXPECT_THROW((void)a.value(), std::bad_optional_access);
      EXPECT_EQ(a.operator->(), nullptr);
    }
    SharedBox<Value> moved = std::move(a);
    EXPECT_EQ(moved.has_value(), r.left.has_value());
    moved = std::optional<Value>{};
    EXPECT_FALSE(moved.has_value());
  }
}

// ---- repeated properties in a read ---------------------------------------

const RunPropertiesBox* properties_of(const TextRunItem& item) {
  if (const auto* run = std::get_if<TextRun>(&item)) return &run->run_properties;
  if (const auto* br = std::get_if<TextLineBreak>(&item)) return &br->run_properties;
  return &std::get<FieldBox>(item)->run_properties;
}

// Every run properties of a body in reading order: item by item, then the
// paragraph's end properties.
std::vector<const RunPropertiesBox*> all_properties(const TextBody& body) {
  std::vector<const RunPropertiesBox*> out;
  for (const TextParagraph& p : body.paragraphs) {
    for (const TextRunItem& item : p.items) out.push_back(properties_of(item));
    out.push_back(&p.end_paragraph_run_properties);
  }
  return out;
}

std::string body_of(const std::string& paragraphs) {
  return "<p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs + "</p:txBody>";
}

// Reads `text` in one pass, keeping what it reads in `kept` as the reading
// of one part does, and with the general readers: the same result, model and
// writing.
TextResult<TextBody> read_both(KeptReads& kept, const std::string& text, const Bindings& bindings,
                               bool fixed_prefix_check = false) {
  ElementScope context = open_text_body_context(bindings);
  context.fixed_prefix_check = fixed_prefix_check;
  context.kept = &kept;
  auto fast = read_text_body(text, "txBody", context);
  context.kept = nullptr;
  auto general = read_text_body_general(text, "txBody", context);
  EXPECT_EQ(outcome(fast), outcome(general)) << text;
  if (fast && general) {
    EXPECT_TRUE(*fast == *general) << text;
    auto fast_xml = write_text_body(*fast);
    auto general_xml = write_text_body(*general);
    EXPECT_EQ(outcome(fast_xml), outcome(general_xml)) << text;
    if (fast_xml && general_xml) {
      EXPECT_EQ(*fast_xml, *general_xml) << text;
    }
  }
  return fast;
}

TEST(RepeatedRunProperties, EqualBytesReadAlike) {
  KeptReads kept;  // one part read
  const std::string plain = "<a:rPr lang=\"en-US\" dirty=\"0\"/>";
  const std::string filled =
      "<a:rPr lang=\"en-US\" b=\"1\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "<a:latin typeface=\"Arial\"/></a:rPr>";
  const std::string linked = "<a:rPr lang=\"en-US\"><a:hlinkClick r:id=\"rId2\"/></a:rPr>";
  const struct {
    const char* what;
    std::string paragraphs;
    // Pairs of positions (in all_properties order) read from equal bytes.
    std::vector<std::pair<std::size_t, std::size_t>> equal;
  } rows[] = {
      {"equal empty tags",
       "<a:p><a:r>" + plain + "<a:t>a</a:t></a:r><a:r>" + plain + "<a:t>b</a:t></a:r></a:p>",
       {{0, 1}}},
      {"attributes differ",
       "<a:p><a:r>" + plain + "<a:t>a</a:t></a:r><a:r><a:rPr lang=\"en-GB\" dirty=\"0\"/><a:t>b</a:t></a:r></a:p>",
       {}},
      {"white space differs",
       "<a:p><a:r>" + plain + "<a:t>a</a:t></a:r><a:r><a:rPr lang=\"en-US\"  dirty=\"0\"/><a:t>b</a:t></a:r></a:p>",
       {}},
      {"with children, then text that follows them",
       "<a:p><a:r>" + filled + "<a:t>a</a:t></a:r><a:r>" + filled + "<a:t>b</a:t></a:r><a:r>" + filled +
           "<!--c--><a:t>c</a:t></a:r></a:p>",
       {{0, 1}, {0, 2}, {1, 2}}},
      {"a start tag and an empty tag of the same attributes",
       "<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"></a:rPr><a:t>a</a:t></a:r><a:r>" + plain + "<a:t>b</a:t></a:r></a:p>",
       {}},
      {"same attributes under another element name",
       "<a:p><a:r>" + plain + "<a:t>a</a:t></a:r><a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p>",
       {}},
      {"across paragraphs, breaks and fields",
       "<a:p><a:r>" + plain + "<a:t>a</a:t></a:r><a:br>" + plain +
           "</a:br><a:fld id=\"{11111111-2222-3333-4444-555555555555}\" type=\"slidenum\">" + plain +
           "<a:t>1</a:t></a:fld></a:p><a:p><a:r>" + plain + "<a:t>b</a:t></a:r></a:p>",
       {{0, 1}, {0, 2}, {0, 4}, {1, 2}, {1, 4}, {2, 4}}},
      {"a child under another prefix: the runs declare it alike",
       "<a:p><a:r>" + linked + "<a:t>a</a:t></a:r><a:r>" + linked + "<a:t>b</a:t></a:r></a:p>",
       {{0, 1}}},
      {"a longer element that begins with a kept one",
       "<a:p><a:r><a:rPr lang=\"en-US\"><a:latin typeface=\"A\"/></a:rPr><a:t>a</a:t></a:r>"
       "<a:r><a:rPr lang=\"en-US\"><a:latin typeface=\"A\"/></a:rPrx></a:r></a:p>",
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string text = body_of(r.paragraphs);
    auto body = read_both(kept, text, slide());
    if (!body) continue;
    const auto all = all_properties(*body);
    for (const auto& [i, j] : r.equal) {
      ASSERT_TRUE(i < all.size() && j < all.size() && *all[i] && *all[j]) << i << " " << j;
      EXPECT_EQ(**all[i], **all[j]) << i << " " << j;
    }
  }
}

// Reads `text` as a body with a store of kept reads, first from a buffer
// that its owner then drops, then from a second buffer and from the text
// itself: every reading equals one made without the store, and
// `also(again, copied, reference)` checks more of the second and third. The
// store keeps the first buffer alive for as long as it lives, no longer.
template <class Also>
void expect_kept_bytes_hold_their_buffer(const std::string& text, Also&& also) {
  ElementScope context = open_text_body_context(slide());
  const auto reference = read_text_body(text, "txBody", context);
  ASSERT_TRUE(reference) << outcome(reference);
  std::weak_ptr<const std::string> watch;
  {
    KeptReads kept;
    context.kept = &kept;
    {
      auto first = std::make_shared<const std::string>(text + "<p:spPr/>");
      watch = first;
      TextBody body;
      ASSERT_TRUE(read_leading_text_body(body, *first, "txBody", context, xml::ReaderOptions{}, SIZE_MAX, &first));
      EXPECT_TRUE(body == *reference);
    }
    EXPECT_FALSE(watch.expired());  // the store still views the bytes it keeps
    auto second = std::make_shared<const std::string>(text);
    TextBody again;
    ASSERT_TRUE(read_leading_text_body(again, *second, "txBody", context, xml::ReaderOptions{}, SIZE_MAX, &second));
    EXPECT_TRUE(again == *reference);
    const auto copied = read_text_body(text, "txBody", context);
    ASSERT_TRUE(copied) << outcome(copied);
    EXPECT_TRUE(*copied == *reference);
    also(again, *copied, *reference);
  }
  EXPECT_TRUE(watch.expired());
}

// What the reading of a part keeps of the run properties it read is viewed
// in the buffer they were read from: bodies read later from other buffers
// (or from no buffer) with equal bytes find them after the first buffer's
// owners and records are gone, and write the same.
TEST(RepeatedRunProperties, KeptBytesHoldTheBufferTheyWereReadFrom) {
  expect_kept_bytes_hold_their_buffer(
      body_of("<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>a</a:t></a:r><a:r><a:rPr lang=\"en-US\" b=\"1\">"
              "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:latin typeface=\"Georgia\"/></a:rPr>"
              "<a:t>b</a:t></a:r><a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p>"),
      [](const TextBody& again, const TextBody&, const TextBody& reference) {
        auto written = write_text_body(again);
        auto expected = write_text_body(reference);
        ASSERT_TRUE(written && expected);
        EXPECT_EQ(*written, *expected);
      });
}

// The list styles a part read keeps are found by their bytes, viewed in the
// buffer they were read from while the store holds them: a body read later
// from another buffer, or from its own text, with an equal style shares it.
TEST(RepeatedListStyle, KeptBytesHoldTheBufferTheyWereReadFrom) {
  expect_kept_bytes_hold_their_buffer(
      "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL=\"0\"><a:defRPr sz=\"1800\"/></a:lvl1pPr></a:lstStyle>"
      "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>a</a:t></a:r></a:p></p:txBody>",
      [](const TextBody& again, const TextBody& copied, const TextBody&) {
        ASSERT_TRUE(again.list_style && copied.list_style);
        EXPECT_TRUE(again.list_style->same(*copied.list_style));
      });
}

TEST(RepeatedRunProperties, EachBodyInItsOwnScope) {
  KeptReads kept;  // one part read
  const std::string text = body_of("<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>a</a:t></a:r></a:p>");
  const Bindings other({{"a", testing::kA}, {"p", testing::kP}});
  const Bindings extra({{"a", testing::kA}, {"r", testing::kR}, {"p", testing::kP}, {"x", "urn:x"}});
  const struct {
    Bindings first, second;
  } rows[] = {
      {slide(), slide()},  // equal lists, built apart
      {slide(), other},
      {other, other},
      {slide(), extra},
  };
  for (const auto& r : rows) {
    auto a = read_both(kept, text, r.first);
    auto b = read_both(kept, text, r.second);
    ASSERT_TRUE(a && b);
    const auto& pa = std::get<TextRun>(a->paragraphs[0].items[0]).run_properties;
    const auto& pb = std::get<TextRun>(b->paragraphs[0].items[0]).run_properties;
    EXPECT_EQ(pa == pb, r.first == r.second);
    EXPECT_EQ(pa->namespace_declarations, r.first);
    EXPECT_EQ(pb->namespace_declarations, r.second);
  }
}

// Reading goes back and forth between scopes (the bodies of shapes, the
// list styles in them): what one scope kept is still there when reading
// comes back to it after another, so long as only a few scopes came between.
TEST(RepeatedRunProperties, ScopesComeBackToWhatTheyKept) {
  const std::string text = body_of("<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>a</a:t></a:r></a:p>");
  struct Scope {
    Bindings bindings;
    bool fixed_prefix_check = false;
  };
  const Scope plain{slide()};
  const Scope checked{slide(), true};
  const Scope other{Bindings({{"a", testing::kA}, {"p", testing::kP}})};
  auto extra = [](int i) {
    return Scope{Bindings({{"a", testing::kA}, {"x", "urn:x" + std::to_string(i)}})};
  };
  const struct {
    const char* what;
    std::vector<Scope> between;
    bool shared;  // the last reading shares the first one's properties
  } rows[] = {
      {"the same scope again", {}, true},
      {"a checked scope between", {checked}, true},
      {"two scopes between, twice", {checked, other, checked, other}, true},
      {"three other scopes between", {checked, other, extra(1)}, true},
      {"more scopes between than are kept", {checked, other, extra(1), extra(2), extra(3)}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    KeptReads kept;  // one part read
    auto first = read_both(kept, text, plain.bindings);
    ASSERT_TRUE(first.has_value());
    for (const Scope& s : r.between) {
      auto read = read_both(kept, text, s.bindings, s.fixed_prefix_check);
      ASSERT_TRUE(read.has_value());
      const auto& p = std::get<TextRun>(read->paragraphs[0].items[0]).run_properties;
      EXPECT_EQ(p->namespace_declarations, s.bindings);
    }
    auto last = read_both(kept, text, plain.bindings);
    ASSERT_TRUE(last.has_value());
    const auto& pa = std::get<TextRun>(first->paragraphs[0].items[0]).run_properties;
    const auto& pb = std::get<TextRun>(last->paragraphs[0].items[0]).run_properties;
    EXPECT_EQ(pa.same(pb), r.shared);
    EXPECT_EQ(pa, pb);
  }
}

TEST(RepeatedRunProperties, ErrorsAfterARepeatedElementAreTheGeneralOnes) {
  KeptReads reads;  // one part read
  const std::string kept = "<a:rPr lang=\"en-US\"><a:latin typeface=\"A\"/></a:rPr>";
  const std::string cases[] = {
      // The same start, cut short.
      "<a:p><a:r>" + kept + "<a:t>a</a:t></a:r><a:r><a:rPr lang=\"en-US\"><a:latin typeface=\"A\"/>",
      // The same element, then a refused value in the next.
      "<a:p><a:r>" + kept + "<a:t>a</a:t></a:r><a:r>" + kept + "<a:t>b</a:t></a:r><a:r><a:rPr sz=\"1\"/><a:t>c</a:t></a:r></a:p>",
      // The same element twice in one run.
      "<a:p><a:r>" + kept + kept + "<a:t>a</a:t></a:r></a:p>",
      // The same element where the end tag does not match.
      "<a:p><a:r>" + kept + "<a:t>a</a:t></a:r><a:r>" + kept + "<a:t>b</a:r></a:p>",
  };
  for (const std::string& c : cases) {
    const std::string text = body_of(c);
    // Read twice: the second reading is the first.
    (void)read_both(reads, text, slide());
    auto again = read_both(reads, text, slide());
    EXPECT_FALSE(again.has_value()) << text;
  }
}

TEST(RepeatedRunProperties, EditingOneLeavesTheOthers) {
  KeptReads kept;  // one part read
  const std::string text = body_of(
      "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>a</a:t></a:r><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>b</a:t></a:r>"
      "</a:p>");
  auto body = read_both(kept, text, slide());
  ASSERT_TRUE(body.has_value());
  const auto before = read_both(kept, text, slide());
  ASSERT_TRUE(before.has_value());
  auto& first = std::get<TextRun>(body->paragraphs[0].items[0]);
  first.run_properties->bold = false;
  const auto& second = std::get<TextRun>(body->paragraphs[0].items[1]);
  EXPECT_EQ(second.run_properties->bold, std::optional<bool>(true));
  EXPECT_FALSE(first.run_properties.same(second.run_properties));
  auto out = write_text_body(*body);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("<a:rPr lang=\"en-US\" b=\"0\"/><a:t>a"), std::string::npos) << *out;
  EXPECT_NE(out->find("<a:rPr lang=\"en-US\" b=\"1\"/><a:t>b"), std::string::npos) << *out;
  // What is read later from the same text is as before the change.
  auto later = read_both(kept, text, slide());
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, *before);
}

// Equal elements share one record only within one part read: bodies read
// with the same kept reads share it, bodies of other reads, or of a reader
// that keeps nothing, read their own, equal to it.
TEST(KeptReadsOfOnePart, ShareRecordsWithinTheirReadOnly) {
  const std::string text = body_of(
      "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>a</a:t></a:r></a:p>");
  const Bindings bindings = slide();
  KeptReads one;
  KeptReads other;
  const struct {
    const char* what;
    KeptReads* first;
    KeptReads* second;
    bool shared;
  } rows[] = {
      {"one read", &one, &one, true},
      {"two reads", &one, &other, false},
      {"a reader that keeps nothing", nullptr, nullptr, false},
      {"one keeping, one not", &one, nullptr, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ElementScope first = open_text_body_context(bindings);
    first.kept = r.first;
    ElementScope second = open_text_body_context(bindings);
    second.kept = r.second;
    auto a = read_text_body(text, "txBody", first);
    auto b = read_text_body(text, "txBody", second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    const auto& run_a = std::get<TextRun>(a->paragraphs[0].items[0]).run_properties;
    const auto& run_b = std::get<TextRun>(b->paragraphs[0].items[0]).run_properties;
    EXPECT_EQ(run_a.same(run_b), r.shared);
    EXPECT_EQ(a->paragraphs[0].paragraph_properties.same(b->paragraphs[0].paragraph_properties), r.shared);
  }
}

// The paragraph properties of a body in reading order: each paragraph's,
// then those of its fields.
std::vector<const ParagraphPropertiesBox*> all_paragraph_properties(const TextBody& body) {
  std::vector<const ParagraphPropertiesBox*> out;
  for (const TextParagraph& p : body.paragraphs) {
    out.push_back(&p.paragraph_properties);
    for (const TextRunItem& item : p.items)
      if (const auto* field = std::get_if<FieldBox>(&item)) out.push_back(&(*field)->paragraph_properties);
  }
  return out;
}

TEST(RepeatedParagraphProperties, EqualBytesReadAlike) {
  KeptReads kept;  // one part read
  const std::string centred = "<a:pPr algn=\"ctr\"/>";
  const std::string spaced =
      "<a:pPr marL=\"342900\" indent=\"-342900\"><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:buNone/>"
      "<a:defRPr sz=\"1800\"/></a:pPr>";
  const std::string field = "<a:fld id=\"{11111111-2222-3333-4444-555555555555}\" type=\"slidenum\">";
  const struct {
    const char* what;
    std::string paragraphs;
    std::vector<std::pair<std::size_t, std::size_t>> equal;
  } rows[] = {
      {"equal empty tags", "<a:p>" + centred + "<a:r><a:t>a</a:t></a:r></a:p><a:p>" + centred + "</a:p>", {{0, 1}}},
      {"attributes differ", "<a:p>" + centred + "</a:p><a:p><a:pPr algn=\"r\"/></a:p>", {}},
      {"with children, then what follows them",
       "<a:p>" + spaced + "<a:r><a:t>a</a:t></a:r></a:p><a:p>" + spaced + "<a:r><a:t>b</a:t></a:r></a:p><a:p>" + spaced +
           "<a:endParaRPr lang=\"en-US\"/></a:p>",
       {{0, 1}, {0, 2}, {1, 2}}},
      {"a paragraph's and a field's",
       "<a:p>" + centred + field + centred + "<a:t>1</a:t></a:fld></a:p>", {{0, 1}}},
      {"a start tag and an empty tag of the same attributes",
       "<a:p><a:pPr algn=\"ctr\"></a:pPr></a:p><a:p>" + centred + "</a:p>", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string text = body_of(r.paragraphs);
    auto body = read_both(kept, text, slide());
    if (!body) continue;
    const auto all = all_paragraph_properties(*body);
    for (const auto& [i, j] : r.equal) {
      ASSERT_TRUE(i < all.size() && j < all.size() && *all[i] && *all[j]) << i << " " << j;
      EXPECT_EQ(**all[i], **all[j]) << i << " " << j;
    }
  }
}

TEST(RepeatedParagraphProperties, EditingOneLeavesTheOthers) {
  KeptReads kept;  // one part read
  const std::string text = body_of(
      "<a:p><a:pPr algn=\"ctr\"/><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr algn=\"ctr\"/><a:r><a:t>b</a:t></a:r></a:p>");
  auto body = read_both(kept, text, slide());
  ASSERT_TRUE(body.has_value());
  const auto before = read_both(kept, text, slide());
  ASSERT_TRUE(before.has_value());
  body->paragraphs[0].paragraph_properties->alignment = TextAlignment::R;
  EXPECT_EQ(body->paragraphs[1].paragraph_properties->alignment, std::optional<TextAlignment>(TextAlignment::Ctr));
  EXPECT_FALSE(body->paragraphs[0].paragraph_properties.same(body->paragraphs[1].paragraph_properties));
  auto out = write_text_body(*body);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("algn=\"r\""), std::string::npos) << *out;
  EXPECT_NE(out->find("algn=\"ctr\""), std::string::npos) << *out;
  auto later = read_both(kept, text, slide());
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, *before);
}

}  // namespace
}  // namespace shared_properties_test
}  // namespace kavlo::dml::text
