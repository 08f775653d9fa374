// Setting and reading plain text, and the small body edits: tables of cases
// over bodies read from XML; every edited body writes, reads back and
// writes the same bytes again, with every fragment slot in range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/text/edit.h"
#include "dml/text/equal.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace edit_test {
namespace {

using testing::kA;
using testing::kP;
using testing::kR;
using testing::slide;

// The rows may use prefixes such as r without declaring them, since the reading is done in the
// slide() context. A refusal is recorded as a failure but does not stop the test: the caller gets
// a new empty body, which still has the one paragraph that calls to paragraphs.front() rely on.
TextBody body_of(const std::string& inner) {
  auto body = read_text_body("<p:txBody><a:bodyPr/>" + inner + "</p:txBody>", "txBody", slide());
  EXPECT_TRUE(body.has_value()) << (body ? "" : format_text_error(body.error())) << inner;
  return body ? *body : new_empty_text_body();
}

// Items as text: runs as [text], breaks as |, fields as {text}.
std::string shape_of(const TextParagraph& p) {
  // A paragraph without items gives an empty string and a run without text gives [], so an empty
  // paragraph and one holding an empty run can be told apart. A field without text gives {}.
  std::string out;
  for (const TextRunItem& item : p.items) {
    if (const auto* r = std::get_if<TextRun>(&item)) out += "[" + r->text.text + "]";
    else if (std::holds_alternative<TextLineBreak>(item)) out += "|";
    else out += "{" + (std::get<FieldBox>(item)->text ? std::get<FieldBox>(item)->text->text : "") + "}";
  }
  return out;
}
// Each paragraph gets its own angle brackets: a line break within one shows as <[a]|[b]>, two
// paragraphs as <[a]><[b]>.
std::string shape_of(const TextBody& b) {
  std::string out;
  for (const TextParagraph& p : b.paragraphs) out += "<" + shape_of(p) + ">";
  return out;
}

// The highest slot in a body is the one after its last paragraph, the number of paragraphs plus 2.
// In a paragraph it is the one after a:endParaRPr, the number of items plus 2. A slot left over
// from a longer body or paragraph would exceed this.
void expect_slots_in_range(const TextBody& body) {
  for (const RetainedFragment& f : body.fragments) EXPECT_LE(f.slot, body.paragraphs.size() + 2);
  for (const TextParagraph& p : body.paragraphs)
    for (const RetainedFragment& f : p.fragments) EXPECT_LE(f.slot, p.items.size() + 2) << f.bytes;
}

// Writes and reads back to an equal model; written again, the bytes are a
// fixed point. (An element built in memory that relies on a binding from
// outside, such as r for a hyperlink in a new line break, is written
// without the declaration and read back with it; the first round may
// therefore add declarations.)
void expect_stable(const TextBody& body) {
  expect_slots_in_range(body);
  auto first = write_text_body(body);
  // A fatal failure leaves only this helper; the test that called it goes on with its next row.
  ASSERT_TRUE(first.has_value()) << format_text_error(first.error());
  // Read without outside bindings, unlike in body_of, so a declaration the writer left out is not
  // supplied by the context.
  auto again = read_text_body(*first, "txBody", Bindings{});
  ASSERT_TRUE(again.has_value()) << format_text_error(again.error()) << *first;
  EXPECT_TRUE(text_bodies_equal(body, *again)) << *first;
  auto second = write_text_body(*again);
  ASSERT_TRUE(second.has_value());
  auto third_model = read_text_body(*second, "txBody", Bindings{});
  ASSERT_TRUE(third_model.has_value());
  auto third = write_text_body(*third_model);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*second, *third);
  EXPECT_TRUE(text_bodies_equal(*again, *third_model));
}

// Edits on bodies without outside bindings: the first write is already the fixed point.
void expect_same_bytes(const TextBody& body) {
  // Stricter than expect_stable, which lets the first round add declarations: here the first and
  // second writings must already agree.
  auto first = write_text_body(body);
  ASSERT_TRUE(first.has_value());
  auto again = read_text_body(*first, "txBody", Bindings{});
  ASSERT_TRUE(again.has_value());
  auto second = write_text_body(*again);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
}

// A character XML does not allow becomes _xHHHH_ with four upper-case hex digits, so 0x0B gives
// _x000B_. Tab, line feed and carriage return stay. U+FFFE and U+FFFF are escaped too, whereas a
// byte that is not UTF-8 turns into U+FFFD. Text already written like an escape is left as it is.
TEST(SanitizeXmlText, Cases) {
  const struct {
    // Literals such as "a\x01" "b" are split because a hex escape takes in every hex digit after
    // it: unsplit, \x01b would be one character. The NUL row gives a length, as a plain literal
    // would end at the NUL.
    std::string in;
    std::string out;
  } rows[] = {
      {"plain", "plain"},
      {"", ""},
      {std::string("a\x01" "b"), "a_x0001_b"},
      {"\x0B", "_x000B_"},
      {"\x0C\x1F", "_x000C__x001F_"},
      {std::string(1, '\0'), "_x0000_"},
      {"\t\n\r", "\t\n\r"},
      {"\xEF\xBF\xBF", "_xFFFF_"},
      {"\xEF\xBF\xBE", "_xFFFE_"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"_x0001_", "_x0001_"},
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(sanitize_xml_text(r.in), r.out) << r.in;
    // The check must be true exactly when sanitizing would change the text.
    EXPECT_EQ(needs_xml_sanitizing(r.in), r.in != r.out) << r.in;
  }
}

TEST(SetTextBodyText, Splitting) {
  // Only the first run is bold, so bold on every new item shows that the formatting came from that
  // run. The second run and the second paragraph must disappear.
  const std::string bold = R"(<a:p><a:r><a:rPr b="1"/><a:t>old</a:t></a:r><a:r><a:t>more</a:t></a:r></a:p><a:p><a:r><a:t>x</a:t></a:r></a:p>)";
  const struct {
    std::string text;
    // A line feed, with or without a carriage return before it, starts a new paragraph; a carriage
    // return alone stays in the text. A vertical tab becomes a line break. An empty piece gets a
    // run only at the start of a paragraph: a break first gives [] before it, but nothing is added
    // after a trailing break or between two breaks.
    std::string shape;
  } rows[] = {
      {"", "<[]>"},
      {"a\r\nb", "<[a]><[b]>"},
      {"a\nb", "<[a]><[b]>"},
      {"a\rb", "<[a\rb]>"},
      {"x\n", "<[x]><[]>"},
      {"a\n\r\nb", "<[a]><[]><[b]>"},
      {"a\x0B" "b", "<[a]|[b]>"},
      {"a\x0B", "<[a]|>"},
      {"\x0B" "b", "<[]|[b]>"},
      {"a\x0B\x0B" "b", "<[a]||[b]>"},
      {"\x01", "<[_x0001_]>"},
      {"\xEF\xBF\xBF", "<[_xFFFF_]>"},
      {"\xF0\x9F\x98\x80", "<[\xF0\x9F\x98\x80]>"},
  };
  for (const auto& r : rows) {
    TextBody body = body_of(bold);
    set_text_body_text(body, r.text);
    EXPECT_EQ(shape_of(body), r.shape) << r.text;
    for (const TextParagraph& p : body.paragraphs)
      for (const TextRunItem& item : p.items) {
        // The if constexpr is needed because a field is reached through its box and has no
        // run_properties to name here; a plain if would not compile. The null it returns fails the
        // assertion below, as no field may come out of setting text.
        const auto* rp = std::visit([](const auto& i) -> const RunPropertiesBox* {
          if constexpr (std::is_same_v<std::decay_t<decltype(i)>, FieldBox>) return nullptr;
          else return &i.run_properties;
        }, item);
        ASSERT_NE(rp, nullptr);
        ASSERT_TRUE(rp->has_value()) << r.text;
        EXPECT_EQ((*rp)->bold, std::optional<bool>(true));
      }
    expect_stable(body);
    expect_same_bytes(body);
  }
}

// The formatting comes from the paragraph's first run, even when a field stands before it. Without
// a run it comes from a:endParaRPr, minus the hyperlink, since a link there would otherwise spread
// to the new text.
TEST(SetParagraphText, TemplateRun) {
  const struct {
    std::string xml;
    std::string text;
    std::string shape;
    bool bold;
    bool hyperlink;
  } rows[] = {
      // A field first and a run second: the run's formatting, the field goes.
      {R"(<a:p><a:fld id="{00000000-0000-0000-0000-000000000001}" type="slidenum"><a:t>1</a:t></a:fld><a:r><a:rPr b="1"/><a:t>r</a:t></a:r></a:p>)",
       "new", "[new]", true, false},
      // No runs: end-of-paragraph formatting without its hyperlink.
      {R"(<a:p><a:endParaRPr b="1"><a:hlinkClick r:id="rId1"/></a:endParaRPr></a:p>)", "t", "[t]", true, false},
      // A first run with a hyperlink: every piece carries a copy.
      {R"(<a:p><a:r><a:rPr b="1"><a:hlinkClick r:id="rId1"/></a:rPr><a:t>r</a:t></a:r></a:p>)", "a\x0B" "b",
       "[a]|[b]", true, true},
  };
  for (const auto& r : rows) {
    TextBody body = body_of(r.xml);
    set_paragraph_text(body.paragraphs.front(), r.text);
    EXPECT_EQ(shape_of(body.paragraphs.front()), r.shape) << r.xml;
    for (const TextRunItem& item : body.paragraphs.front().items) {
      // Stays null for a field, so the assertion also shows that the old field is gone.
      const RunPropertiesBox* rp = nullptr;
      if (const auto* run = std::get_if<TextRun>(&item)) rp = &run->run_properties;
      if (const auto* br = std::get_if<TextLineBreak>(&item)) rp = &br->run_properties;
      ASSERT_NE(rp, nullptr);
      ASSERT_TRUE(rp->has_value());
      EXPECT_EQ((*rp)->bold.value_or(false), r.bold);
      EXPECT_EQ((*rp)->rare->click_hyperlink.has_value(), r.hyperlink) << r.xml;
    }
    // The byte comparison of expect_same_bytes is not asked for here: the last row puts a
    // hyperlink into a new line break, and its first writing lacks the declaration of r.
    expect_stable(body);
  }
}

// A single run cannot hold a line break, so the vertical tab that splits text in
// set_paragraph_text is escaped here instead.
TEST(SetTextRunText, VerticalTabIsEscaped) {
  TextBody body = body_of("<a:p><a:r><a:t>x</a:t></a:r></a:p>");
  // A reference into the body, so the edit is part of what expect_stable writes.
  auto& run = std::get<TextRun>(body.paragraphs.front().items.front());
  set_text_run_text(run, "a\x0B" "b");
  EXPECT_EQ(run.text.text, "a_x000B_b");
  expect_stable(body);
}

// In a body, the slot after paragraph k is k + 2. In a paragraph, the slot after item k is k + 1,
// and the one after a:endParaRPr is the number of items plus 2.
TEST(FragmentRenumbering, Cases) {
  // A fragment after the third paragraph stays after the only one.
  TextBody body = body_of("<a:p><a:r><a:t>1</a:t></a:r></a:p><a:p/><a:p/><x:keep xmlns:x=\"urn:x\"/>");
  ASSERT_EQ(body.fragments.size(), 1u);
  EXPECT_EQ(body.fragments.front().slot, 5u);
  set_text_body_text(body, "one");
  // The one remaining paragraph puts the end at 1 + 2 = 3; the old slot 5 would now be out of
  // range.
  EXPECT_EQ(body.fragments.front().slot, 3u);
  expect_stable(body);

  // In a paragraph: a fragment between items ends after the last new item;
  // one after a:endParaRPr stays after it.
  const std::string p = R"(<a:p><a:r><a:t>1</a:t></a:r><x:mid xmlns:x="urn:x"/><a:r><a:t>2</a:t></a:r><a:endParaRPr/><x:end xmlns:x="urn:x"/></a:p>)";
  TextBody b2 = body_of(p);
  // Two items become three: run a, the break and run b. The end slot therefore moves from 4 to 5.
  set_paragraph_text(b2.paragraphs.front(), "a\x0B" "b");
  const Fragments& f = b2.paragraphs.front().fragments;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].slot, 4u);  // after item 3 (run b)
  EXPECT_EQ(f[1].slot, 5u);  // after a:endParaRPr
  expect_stable(b2);

  // Appending a run: fragments after the last item come before it.
  TextBody b3 = body_of(p);
  append_paragraph_run(b3.paragraphs.front(), "z");
  EXPECT_EQ(shape_of(b3.paragraphs.front()), "[1][2][z]");
  // With the added run there are three items, so the slot after a:endParaRPr is 3 + 2.
  EXPECT_EQ(b3.paragraphs.front().fragments[1].slot, 5u);
  expect_stable(b3);
}

// Paragraphs are joined by a line feed, and a line break within one gives a line feed too. An
// empty paragraph adds no text but keeps its separator, hence two line feeds between a and b. A
// field counts with its text, or with nothing if it has none.
TEST(JoinParagraphTexts, Cases) {
  const struct {
    std::string xml;
    std::string text;
  } rows[] = {
      {R"(<a:p><a:r><a:t>a</a:t></a:r><a:br/><a:fld id="{00000000-0000-0000-0000-000000000001}"><a:t>1</a:t></a:fld></a:p>)", "a\n1"},
      {R"(<a:p><a:r><a:t>a</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>b</a:t></a:r></a:p>)", "a\n\nb"},
      {R"(<a:p><a:fld id="{00000000-0000-0000-0000-000000000001}"/></a:p>)", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(join_paragraph_texts(body_of(r.xml).paragraphs), r.text) << r.xml;
  EXPECT_EQ(join_paragraph_texts(std::vector<TextParagraph>{}), "");
}

TEST(NewEmptyTextBody, OneEmptyParagraph) {
  TextBody body = new_empty_text_body();
  // No items at all, unlike setting the text to an empty string, which leaves an empty run.
  EXPECT_EQ(shape_of(body), "<>");
  expect_stable(body);
}

// The blank body keeps the look of the text in its one paragraph's end properties: those of the
// first run without the hyperlink, or those already at the paragraph's end when there is no run. A
// run without properties leaves none.
TEST(BlankTextBodyLike, Cases) {
  const struct {
    std::string xml;
    bool bold;
  } rows[] = {
      {R"(<a:p><a:r><a:rPr b="1"><a:hlinkClick r:id="rId1"/></a:rPr><a:t>x</a:t></a:r></a:p>)", true},
      {R"(<a:p><a:fld id="{00000000-0000-0000-0000-000000000001}"><a:t>1</a:t></a:fld><a:endParaRPr b="1"/></a:p>)", true},
      {R"(<a:p><a:r><a:t>x</a:t></a:r></a:p>)", false},
  };
  for (const auto& r : rows) {
    TextBody blank = blank_text_body_like(body_of(r.xml));
    ASSERT_EQ(blank.paragraphs.size(), 1u);
    const TextParagraph& p = blank.paragraphs.front();
    EXPECT_TRUE(p.items.empty());
    EXPECT_EQ(p.end_paragraph_run_properties.has_value(), r.bold) << r.xml;
    if (r.bold) {
      EXPECT_EQ(p.end_paragraph_run_properties->bold, std::optional<bool>(true));
      EXPECT_FALSE(p.end_paragraph_run_properties->rare->click_hyperlink.has_value());
    }
    expect_stable(blank);
  }
}

// Whether a body is empty goes by its joined text. A source without text changes neither body.
// Otherwise its paragraphs replace those of a target without text, or follow those of one with
// text, and the source is left with a single paragraph without items.
TEST(MergeTextBodies, Cases) {
  const struct {
    std::string source;
    std::string target;
    std::string source_after;
    std::string target_after;
  } rows[] = {
      {"<a:p><a:r><a:t></a:t></a:r></a:p>", "<a:p><a:r><a:t>t</a:t></a:r></a:p>", "<[]>", "<[t]>"},
      {"<a:p><a:r><a:t>s</a:t></a:r></a:p>", "<a:p/>", "<>", "<[s]>"},
      // Two empty paragraphs hold a line feed: the text is appended.
      {"<a:p><a:r><a:t>s</a:t></a:r></a:p>", "<a:p/><a:p/>", "<>", "<><><[s]>"},
      {"<a:p><a:r><a:t>s</a:t></a:r></a:p><a:p><a:r><a:t>u</a:t></a:r></a:p>", "<a:p><a:r><a:t>t</a:t></a:r></a:p>",
       "<>", "<[t]><[s]><[u]>"},
  };
  for (const auto& r : rows) {
    TextBody source = body_of(r.source);
    TextBody target = body_of(r.target);
    merge_text_bodies(source, target);
    EXPECT_EQ(shape_of(source), r.source_after);
    EXPECT_EQ(shape_of(target), r.target_after);
    expect_stable(source);
    expect_stable(target);
  }
  // A fragment after the target's last paragraph stays after it.
  TextBody source = body_of("<a:p><a:r><a:t>s</a:t></a:r></a:p>");
  TextBody target = body_of("<a:p><a:r><a:t>t</a:t></a:r></a:p><x:end xmlns:x=\"urn:x\"/>");
  merge_text_bodies(source, target);
  // Two paragraphs after the merge put the end at 2 + 2; it was 3 before.
  EXPECT_EQ(target.fragments.front().slot, 4u);
  expect_stable(target);
}

TEST(SetRunLanguage, Cases) {
  // The attributes follow the element name directly, so each row starts with its own space. The
  // properties are returned by value because the body they were read from ends with the call.
  auto rpr = [](const std::string& attrs) {
    TextBody b = body_of("<a:p><a:r><a:rPr" + attrs + "/><a:t>x</a:t></a:r></a:p>");
    return *std::get<TextRun>(b.paragraphs.front().items.front()).run_properties;
  };
  const struct {
    std::string attrs;
    std::optional<std::string> lang;
    // An edit touches only the lang token. Setting the value it already has changes nothing, a new
    // value takes the token's place and is written with one space before it (the row had two), and
    // no value removes the token with its space. Where there was no lang it is added last, with &
    // escaped.
    std::string tokens;
  } rows[] = {
      {R"( lang="en-US" b="1")", "en-US", R"( lang="en-US" b="1")"},
      {R"( b="1"  lang="en-US" dirty="0")", "de-DE", R"( b="1" lang="de-DE" dirty="0")"},
      {R"( lang="en-US" b="1")", std::nullopt, R"( b="1")"},
      {R"( b="1")", "a&b", R"( b="1" lang="a&amp;b")"},
  };
  for (const auto& r : rows) {
    RunProperties p = rpr(r.attrs);
    set_run_language(p, r.lang);
    std::string tokens;
    for (const AttributeToken& t : p.start_tag_tokens) tokens += t.text;
    EXPECT_EQ(tokens, r.tokens) << r.attrs;
  }
  // Built in memory: only the retained pair changes.
  RunProperties built;
  // Removing a language that was never set must not leave an entry behind.
  set_run_language(built, std::nullopt);
  EXPECT_TRUE(built.retained_attributes.empty());
  set_run_language(built, "fr-FR");
  ASSERT_EQ(built.retained_attributes.size(), 1u);
  EXPECT_TRUE(built.start_tag_tokens.empty());
}

TEST(BulletDefinition, RetainedAlternatives) {
  // Reads a fresh copy at each call, so clearing p has no effect on q.
  auto ppr = [] {
    TextBody b = body_of(
        R"(<a:p><a:pPr><a:buClrTx/><a:buSzTx/><a:buFontTx/><a:buBlip><a:blip r:embed="rId1"/></a:buBlip><a:tabLst/><a:extLst/></a:pPr></a:p>)");
    return *b.paragraphs.front().paragraph_properties;
  };
  auto names = [](const ParagraphProperties& p) {
    // A space follows every name, the last one included, which is why the expected strings end in
    // a space.
    std::string out;
    for (const RetainedFragment& f : p.retained_children) out += std::string(fragment_local_name(f.bytes)) + " ";
    return out;
  };
  ParagraphProperties p = ppr();
  EXPECT_TRUE(has_retained_picture_bullet(p.retained_children));
  // A definition that sets only the size displaces only the retained size element, buSzTx; colour,
  // font and picture stay. With no definition, as for q, all four go, and tabLst and extLst remain
  // in their order.
  Bullets size_only;
  size_only.bullet_size = BulletSize{{}, BulletSizePercent{"50000"}};
  clear_bullet_definition(p, size_only);
  EXPECT_EQ(names(p), "buClrTx buFontTx buBlip tabLst extLst ");
  ParagraphProperties q = ppr();
  clear_bullet_definition(q, std::nullopt);
  EXPECT_EQ(names(q), "tabLst extLst ");
  EXPECT_FALSE(has_retained_picture_bullet(q.retained_children));
  // The prefix makes no difference, but the slot does: a buBlip counts as the picture bullet at 7
  // and not at 11.
  EXPECT_TRUE(has_retained_picture_bullet(Fragments{{"<z:buBlip xmlns:z=\"u\"/>", 7}}));
  EXPECT_FALSE(has_retained_picture_bullet(Fragments{{"<a:buBlip/>", 11}}));
}

}  // namespace
}  // namespace edit_test
}  // namespace kavlo::dml::text
