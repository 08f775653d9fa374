// Element XML replacement: the gate on the new text, the relationship
// references it may make, placement by owner kind, and the relationships
// and parts the old element alone used.
#include "engine/elements/replace_element.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/elements/replacement_refs.h"
#include "engine/elements/replacement_xml.h"
#include "engine/validate/validate.h"

namespace kavlo::engine::shapes {
namespace replace_element_test {
namespace {

using namespace deck_fixture;

const std::string kSlide1 = "/ppt/slides/slide1.xml";
const std::string kImagePart = "/ppt/media/image1.png";
// Relationship types are built on the kDoc prefix; the same prefix plus "audio" or "video" gives
// the media types further down.
const std::string kImageRel = kDoc + "image";
const std::string kHyperlinkRel = kDoc + "hyperlink";
// The explicit length is needed because the bytes contain zeros. Built from the pointer alone, the
// string would stop at the first zero, after 8 bytes instead of 69.
const std::string kPng = std::string(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9"
    "\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
// Tests store this under kImagePart too, so the part name keeps its .png ending while the bytes
// are SVG. The content type then has to be set through the deck's "png" default.
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";
const std::string kA = "xmlns:a=\"" + kDml + "\"";
// Replacement text is parsed on its own, so its root must bind the prefixes it uses; a slide's
// declarations do not reach it. This set adds `r`, which any fragment with a relationship
// reference needs, while kA is enough for plain text markup.
const std::string kPA = "xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRelNs + "\"";

// Turns a result into one string, so a table row can hold either success or the exact error
// message and a mismatch prints both sides in full.
std::string outcome(const std::expected<void, KavloError>& r) { return r ? "ok" : r.error().message(); }
// Success has two forms here: true reads "changed" and false reads "unchanged", so a replacement
// that was accepted but did nothing cannot pass for a real edit.
std::string outcome(const std::expected<bool, KavloError>& r) {
  return r ? (*r ? "changed" : "unchanged") : r.error().message();
}

// The markup declares no namespaces, so it works as it stands inside a slide that binds `p` and
// `a`. To use it as replacement text, callers insert " " + kPA at offset 5, just after "<p:sp".
// Changing how the string starts would break those offsets.
std::string sp(int id, std::string_view name, std::string_view body = "", std::string_view props = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + std::string(name) +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" + std::string(props) + "</p:spPr>" + std::string(body) +
         "</p:sp>";
}
// Adds no paragraph of its own. An empty argument gives a text body with bodyPr but no a:p, which
// the replacement gate refuses.
std::string body(std::string_view paragraphs) {
  return "<p:txBody><a:bodyPr/><a:lstStyle/>" + std::string(paragraphs) + "</p:txBody>";
}
// Like sp(), this leaves the prefixes undeclared, including `r` on r:embed. As the root name is
// one letter longer, the declarations go in at offset 6, after "<p:pic".
std::string pic(int id, std::string_view rid) {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + std::string(rid) +
         "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"10\" cy=\"10\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// A deck whose first slide holds `shapes` in its tree, with an image
// relationship rId3 to a PNG and a hyperlink relationship rId4.
Deck deck_with(std::string_view shapes) {
  Deck deck = basic_deck(1);
  std::string& slide = deck.parts[kSlide1];
  // Inserting before the closing tag appends to the shape tree and keeps the order given, so the
  // tests address the first shape passed as path {0}, the second as {1} and so on.
  slide.insert(slide.find("</p:spTree>"), shapes);
  deck.parts[kImagePart] = kPng;
  // The ids start at rId3 because the basic slide already uses rId1 and rId2 for its layout and
  // notes. Tests that add relationships of their own go on from rId5.
  deck.rel(kSlide1, "rId3", kImageRel, "../media/image1.png");
  deck.rel(kSlide1, "rId4", kHyperlinkRel, "https://example.com/", "External");
  return deck;
}

// The whole package as materialised, for comparing before and after.
std::map<std::string, std::string> snapshot(const Presentation& doc) {
  // Parts are stored under their own name and relationships under name, "#" and id, for example
  // "/ppt/slides/slide1.xml#rId3". One map comparison therefore catches a changed part as well as
  // an added, lost or retargeted relationship.
  std::map<std::string, std::string> out;
  auto package = materialize_document_parts(doc, true);
  // An ASSERT macro cannot be used in a function that returns a value, so the failure is recorded
  // here and the early return below keeps the empty result from being dereferenced.
  EXPECT_TRUE(package.has_value());
  if (!package) return out;
  package->parts.for_each([&](const auto& e) { out[e.key] = std::string(e.value.view()); });
  package->relationship_sets.for_each([&](const auto& e) {
    for (const auto& r : e.value.relationships) out[e.key + "#" + r.id] = r.type + " " + r.target;
  });
  return out;
}

// Works on text alone, with no deck loaded: root name, child order, character data, the cap
// attribute and nesting depth are all judged before any relationship is looked up.
TEST(ReplacementXml, ChecksRootOrderTextCapAndNesting) {
  const std::string p(kPml), a(kDml);
  const std::string nv = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>";
  // Groups nested n deep, the root included.
  auto groups = [&](int n) {
    // The root carries the namespace declaration, so the opening loop starts at 1 while the
    // closing loop starts at 0. groups(2) gives the root, one inner group and two closing tags.
    std::string out = "<p:grpSp xmlns:p=\"" + p + "\">";
    for (int i = 1; i < n; ++i) out += "<p:grpSp>";
    for (int i = 0; i < n; ++i) out += "</p:grpSp>";
    return out;
  };
  // The two depths sit on either side of the limit: 32 levels pass and 33 fail, with the root
  // counted as the first level.
  const std::string groups_32 = groups(32), groups_33 = groups(33);
  struct Row {
    const char* label;
    // `ns` and `local` name the root the caller expects. The match is by namespace and not by
    // prefix: a q:sp bound to the right namespace passes, while a bare "p" with no namespace fails
    // although its local name is right.
    std::string ns, local, text, expected;
  };
  const std::string P = "xmlns:p=\"" + p + "\" xmlns:a=\"" + a + "\"";
  // The rows come in pairs around each rule. A text body needs bodyPr and at least one paragraph,
  // but lstStyle is optional. Modeled containers take white space between elements and refuse a
  // letter or an entity such as &amp;amp;, while a:t and extension content may hold text. The cap
  // value is case sensitive and is checked on endParaRPr as well as rPr, but an attribute written
  // a:cap is a different name and passes.
  const std::vector<Row> rows = {
      {"other prefix", p, "sp", "<q:sp xmlns:q=\"" + p + "\"/>", "ok"},
      {"default namespace", a, "p", "<p xmlns=\"" + a + "\"><r><t>x</t></r></p>", "ok"},
      {"no namespace", a, "p", "<p/>", "replace XML failed: expected one complete qualified owner root"},
      {"second root", a, "p", "<a:p " + kA + "/><a:p " + kA + "/>",
       "replace XML failed: expected one complete qualified owner root"},
      {"sp in order", p, "sp", "<p:sp " + P + ">" + nv + "<p:spPr/><p:txBody><a:bodyPr/><a:p/></p:txBody></p:sp>",
       "ok"},
      {"txBody before spPr", p, "sp", "<p:sp " + P + ">" + nv + "<p:txBody><a:bodyPr/><a:p/></p:txBody><p:spPr/></p:sp>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"two spPr", p, "sp", "<p:sp " + P + ">" + nv + "<p:spPr/><p:spPr/></p:sp>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"two fills", p, "spPr", "<p:spPr " + P + "><a:noFill/><a:solidFill/></p:spPr>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"geometry before xfrm", p, "spPr", "<p:spPr " + P + "><a:prstGeom/><a:xfrm/></p:spPr>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"ln after effectLst", p, "spPr", "<p:spPr " + P + "><a:effectLst/><a:ln/></p:spPr>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"runs breaks fields in any order", a, "p", "<a:p " + kA + "><a:pPr/><a:r/><a:br/><a:fld/><a:r/><a:endParaRPr/></a:p>",
       "ok"},
      {"pPr after a run", a, "p", "<a:p " + kA + "><a:r/><a:pPr/></a:p>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"two endParaRPr", a, "p", "<a:p " + kA + "><a:endParaRPr/><a:endParaRPr/></a:p>",
       "replace XML failed: modeled XML child order or multiplicity is invalid"},
      {"txBody without a paragraph", p, "txBody", "<p:txBody " + P + "><a:bodyPr/></p:txBody>",
       "replace XML failed: text body requires bodyPr and a physical paragraph"},
      {"empty a:txBody", a, "txBody", "<a:txBody " + kA + "/>",
       "replace XML failed: text body requires bodyPr and a physical paragraph"},
      {"lstStyle may be left out", a, "txBody", "<a:txBody " + kA + "><a:bodyPr/><a:p/></a:txBody>", "ok"},
      {"letter in spPr", p, "spPr", "<p:spPr " + P + ">x</p:spPr>",
       "replace XML failed: modeled container cannot contain character data"},
      {"reference in spPr", p, "spPr", "<p:spPr " + P + ">&amp;</p:spPr>",
       "replace XML failed: modeled container cannot contain character data"},
      {"letter in t", a, "r", "<a:r " + kA + "><a:t>x &amp; y</a:t></a:r>", "ok"},
      {"letter in an extension", p, "spPr",
       "<p:spPr " + P + "><a:extLst><a:ext uri=\"u\">x</a:ext></a:extLst></p:spPr>", "ok"},
      {"white space between elements", p, "spPr", "<p:spPr " + P + ">\n\t <a:xfrm/>\r\n</p:spPr>", "ok"},
      {"cap small", a, "r", "<a:r " + kA + "><a:rPr cap=\"small\"/></a:r>", "ok"},
      {"cap Small", a, "r", "<a:r " + kA + "><a:rPr cap=\"Small\"/></a:r>",
       "replace XML failed: known text cap attribute must be all, small or none"},
      {"cap on endParaRPr", a, "p", "<a:p " + kA + "><a:endParaRPr cap=\"x\"/></a:p>",
       "replace XML failed: known text cap attribute must be all, small or none"},
      {"prefixed cap is not looked at", a, "r", "<a:r " + kA + "><a:rPr a:cap=\"x\"/></a:r>", "ok"},
      {"32 nested groups", p, "grpSp", groups_32, "ok"},
      {"33 nested groups", p, "grpSp", groups_33,
       "replace XML failed: group and alternate content nesting exceeds limit 32"},
      {"DOCTYPE", a, "p", "<!DOCTYPE a:p><a:p " + kA + "/>", "replace XML failed: DTD is forbidden"},
      {"text outside the root", a, "p", "<a:p " + kA + "/>x", "replace XML failed: text outside owner root"},
      {"unclosed root", a, "p", "<a:p " + kA + ">", "replace XML failed: owner root is incomplete"},
      {"nothing", a, "p", "<!-- c -->", "replace XML failed: owner root is incomplete"},
      {"unbound prefix", a, "p", "<a:p/>",
       "replace XML failed: InvalidNamespace(\"unbound namespace prefix a\")"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all failing rows, each by its
  // label.
  for (const Row& row : rows)
    EXPECT_EQ(outcome(validate_replacement_xml(row.text, row.ns, row.local)), row.expected) << row.label;
}

TEST(RelationshipUses, ListsElementAttributeIdAndAction) {
  // One link carries two attributes that matter, r:id and action. They must come back as a single
  // use, because the action decides what kind of relationship the id may name.
  auto uses = collect_relationship_uses("<a:r " + kPA + "><a:rPr><a:hlinkClick r:id=\"rId4\" action=\"x\"/></a:rPr>"
                                        "<a:t>y</a:t></a:r>");
  ASSERT_TRUE(uses.has_value());
  // Stops the test unless there is exactly one use, since the next line indexes the first entry.
  ASSERT_EQ(uses->size(), 1u);
  // The fields are the element's namespace and local name, the attribute's local name without its
  // prefix, the id and the action.
  EXPECT_EQ((*uses)[0], (RelationshipReference{kDml, "hlinkClick", "id", "rId4", "x"}));
}

// Equivalence rests on the canonical tokens of text-body and table markup:
// prefixes, attribute order and references in values do not count; text as
// written, whitespace between elements and anything outside that markup do.
TEST(FragmentEquivalence, ComparesCanonicalTokens) {
  const std::string a = "xmlns:a=\"" + kDml + "\"";
  // The base carries two attributes and an escaped ampersand, so the rows can vary attribute
  // order, references in values and references in text one at a time.
  const std::string base = "<a:p " + a + "><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&amp;B</a:t></a:r></a:p>";
  struct Row {
    const char* label;
    std::string other;
    bool equivalent;
  };
  // References are treated differently by place. In an attribute, b="&#49;" is decoded to 1 and
  // equals b="1". In text, &#38; and &amp; mean the same character but are compared as written, so
  // that row is not equivalent. Declaring the known PresentationML and relationship namespaces
  // changes nothing, while an unknown one such as urn:x does.
  const std::vector<Row> rows = {
      {"the same text", base, true},
      {"another prefix", "<d:p xmlns:d=\"" + kDml + "\"><d:r><d:rPr lang=\"en-US\" b=\"1\"/><d:t>A&amp;B</d:t></d:r></d:p>", true},
      {"attribute order and a reference", "<a:p " + a + "><a:r><a:rPr b=\"&#49;\" lang=\"en-US\"/><a:t>A&amp;B</a:t></a:r></a:p>", true},
      {"PresentationML and relationships declared too", "<a:p " + kPA + "><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&amp;B</a:t></a:r></a:p>", true},
      {"a reference in text", "<a:p " + a + "><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&#38;B</a:t></a:r></a:p>", false},
      {"whitespace between elements", "<a:p " + a + "> <a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&amp;B</a:t></a:r></a:p>", false},
      {"an attribute outside the table", "<a:p " + a + "><a:r><a:rPr lang=\"en-US\" b=\"1\" u=\"sng\"/><a:t>A&amp;B</a:t></a:r></a:p>", false},
      {"xml:space off a:t", "<a:p " + a + "><a:r xml:space=\"preserve\"><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&amp;B</a:t></a:r></a:p>", false},
      {"another namespace declared", "<a:p " + a + " xmlns:x=\"urn:x\"><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&amp;B</a:t></a:r></a:p>", false},
      {"a comment", "<a:p " + a + "><!--c--><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>A&amp;B</a:t></a:r></a:p>", false},
  };
  for (const Row& row : rows) {
    auto same = fragments_equivalent(base, row.other);
    // The result has two layers: the outer one says whether both texts could be read, the inner
    // bool gives the answer. Without this check, an error would be dereferenced on the next line.
    ASSERT_TRUE(same.has_value()) << row.label;
    EXPECT_EQ(*same, row.equivalent) << row.label;
  }
  // xml:space is accepted on a:t, where it governs the text, although the row above shows that the
  // same attribute on a:r takes a fragment outside the comparable markup.
  const std::string spaced = "<a:p " + a + "><a:r><a:t xml:space=\"preserve\"> x</a:t></a:r></a:p>";
  // value() unwraps the error layer and has_value() then asks whether tokens exist. Markup that
  // reads well but lies outside the table has no tokens, which is not an error.
  EXPECT_TRUE(canonical_fragment_tokens(spaced).value().has_value());
  const std::string outside = "<a:p " + a + "><a:r><a:rPr u=\"sng\"/><a:t>x</a:t></a:r></a:p>";
  // Even a fragment compared with itself is not equivalent when it has no canonical tokens. A
  // false result therefore means "not shown to be equal", and callers must not read it as proof of
  // a difference.
  EXPECT_FALSE(fragments_equivalent(outside, outside).value());
  // Text that is not complete XML gives an error and not false.
  EXPECT_FALSE(fragments_equivalent(base, "<a:p " + a + ">").has_value());
}

// Every refusal leaves the deck as it was, and validate() finds nothing new.
TEST(ReplaceElementXml, RefusesAndLeavesTheDeckUnchanged) {
  const std::string text = "<a:p><a:r><a:t>Hi</a:t></a:r></a:p>";
  // The order fixes the paths used below: the title is {0}, the other shape {1} and the picture
  // {2}. The picture already refers to rId3, while rId4 exists but is used by nothing.
  Presentation doc = load_deck(deck_with(sp(2, "Title", body(text)) + sp(3, "Other") + pic(4, "rId3")));
  // All rows share this one document, so the state is compared after each row and not once at the
  // end; otherwise a trace left by one refusal could not be tied to its row.
  const auto before = snapshot(doc);
  const auto issues_before = validate(doc);
  const ShapeSelector title{PartOwner::slide(0), {0}};
  const ShapeSelector picture{PartOwner::slide(0), {2}};
  // The empty optional means the text belongs to the shape itself and not to a table cell. The two
  // numbers that follow pick the paragraph and then the run in it, both counted from 0.
  const RunSelector run{PartOwner::slide(0), TextOwnerRef{{0}, std::nullopt}, 0, 0};
  auto shape_with = [&](int id, std::string_view inner_body, std::string_view props = "") {
    std::string out = sp(id, "Title", inner_body, props);
    // Offset 5 is the end of "<p:sp", so the declarations become the first attributes of the root.
    out.insert(5, " " + kPA);
    return out;
  };
  auto pic_with = [&](std::string_view rid) {
    std::string out = pic(4, rid);
    out.insert(6, " " + kPA);
    return out;
  };
  auto run_with = [&](std::string_view link) {
    return "<a:r " + kPA + "><a:rPr>" + std::string(link) + "</a:rPr><a:t>Hi</a:t></a:r>";
  };
  struct Row {
    const char* label;
    ElementSelector selector;
    std::string text;
    std::string expected;
  };
  // An id that exists is not enough; its type must suit the element that names it. rId1 is the
  // layout relationship, so it fails as a plain link and also with the slide jump action.
  // hlinkHover is refused although rId4 is a real hyperlink, because that use was not in the old
  // XML. An empty id is reported as absent, and since the message prints the id, it shows two
  // spaces in a row.
  const std::vector<Row> rows = {
      {"dangling r:embed", picture, pic_with("rId9"),
       "replace XML failed: relationship rId9 is absent from owner part /ppt/slides/slide1.xml"},
      {"hyperlink naming the layout relationship", run, run_with("<a:hlinkClick r:id=\"rId1\"/>"),
       "replace XML failed: relationship type or opaque source role is unsupported"},
      {"image used as a hyperlink", run, run_with("<a:hlinkClick r:id=\"rId3\"/>"),
       "replace XML failed: relationship type or opaque source role is unsupported"},
      {"slide jump to a part stored as plain XML", run,
       run_with("<a:hlinkClick r:id=\"rId1\" action=\"ppaction://hlinksldjump\"/>"),
       "replace XML failed: relationship type or opaque source role is unsupported"},
      {"new opaque reference", run, run_with("<a:hlinkHover r:id=\"rId4\"/>"),
       "replace XML failed: relationship type or opaque source role is unsupported"},
      {"empty no-op link not in the old XML", run,
       run_with("<a:hlinkClick r:id=\"\" action=\"ppaction://noaction\"/>"),
       "replace XML failed: relationship  is absent from owner part /ppt/slides/slide1.xml"},
      {"shape id changed", title, shape_with(3, body(text)), "replace XML failed: shape identity cannot change"},
      {"DOCTYPE", title, "<!DOCTYPE x>" + shape_with(2, body(text)), "replace XML failed: DTD is forbidden"},
      {"text inside p:spPr", title, shape_with(2, body(text), "oops"),
       "replace XML failed: modeled container cannot contain character data"},
      {"p:txBody without a:p", title, shape_with(2, "<p:txBody><a:bodyPr/></p:txBody>"),
       "replace XML failed: text body requires bodyPr and a physical paragraph"},
      {"cap Small", run, "<a:r " + kPA + "><a:rPr cap=\"Small\"/><a:t>Hi</a:t></a:r>",
       "replace XML failed: known text cap attribute must be all, small or none"},
      {"run root expected", run, "<a:p " + kPA + "/>", "replace XML failed: expected one complete qualified owner root"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcome(replace_element_xml(doc, row.selector, row.text)), row.expected) << row.label;
    EXPECT_EQ(snapshot(doc), before) << row.label;
    // Compares the number of findings with the number at the start, so the deck may have findings
    // of its own without failing the test.
    EXPECT_EQ(validate(doc).size(), issues_before.size()) << row.label;
  }
}

TEST(ReplaceElementXml, RefusesDuplicateAndZeroShapeIds) {
  Presentation doc = load_deck(deck_with(sp(2, "A") + sp(3, "B")));
  // One snapshot serves both rounds, since neither refused slide may change the document.
  const auto before = snapshot(doc);
  // A slide whose tree gives two shapes one id, or a shape id 0.
  for (const std::string& ids : {std::string("2\" name=\"A\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>") +
                                     sp(2, "B"),
                                 std::string("0\" name=\"A\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>")}) {
    // The literal breaks off inside the first shape's id attribute and `ids` supplies the value
    // and the rest of that shape. The first string gives id 2 and then a second shape with id 2;
    // the second gives a single shape with id 0.
    std::string slide = "<p:sld " + kPA + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                        "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"" + ids +
                        "</p:spTree></p:cSld></p:sld>";
    // The whole slide part is replaced here, so the ids are judged within the new tree and not
    // against the shapes it would push out.
    EXPECT_EQ(outcome(replace_element_xml(doc, OwnerPartSelector{PartOwner::slide(0)}, slide)),
              "replace XML failed: duplicate or zero shape identity");
    EXPECT_EQ(snapshot(doc), before);
  }
}

TEST(ReplaceElementXml, ChecksImageTargets) {
  struct Row {
    const char* label;
    std::string bytes;
    std::string content_type;  // of the "png" extension
    std::string expected;
  };
  // The format is taken from the bytes and then compared with the declared content type, so a PNG
  // declared as image/jpeg fails. Cut to 20 of its 69 bytes, the PNG is still recognised and fails
  // later, as an invalid picture body. The SVG agrees with its type but is refused because this
  // shape did not use it before.
  const std::vector<Row> rows = {
      {"png", kPng, "image/png", "changed"},
      {"png stored as jpeg", kPng, "image/jpeg",
       "replace XML failed: image target content type does not match its actual format"},
      {"not an image", "plain text", "image/png", "replace XML failed: image target format is not recognized"},
      {"truncated png header", kPng.substr(0, 20), "image/png", "replace XML failed: invalid or unsupported picture body"},
      {"svg used anew", kSvg, "image/svg+xml",
       "replace XML failed: new unsupported image format cannot be checked, only an exact original owned media fact "
       "may be preserved"},
  };
  for (const Row& row : rows) {
    // The box starts without a picture, which makes the reference to rId3 new in each row. A
    // reference already in the old XML is held to a looser rule.
    Deck deck = deck_with(sp(2, "Box"));
    deck.parts[kImagePart] = row.bytes;
    // The content type is set by file extension, so changing the default for "png" changes the
    // type of image1.png without renaming the part.
    deck.defaults["png"] = row.content_type;
    Presentation doc = load_deck(deck);
    // A fill picture in the shape's properties refers to the image.
    std::string text = sp(2, "Box", "", "<a:blipFill><a:blip r:embed=\"rId3\"/></a:blipFill>");
    text.insert(5, " " + kPA);
    EXPECT_EQ(outcome(replace_element_xml(doc, ShapeSelector{PartOwner::slide(0), {0}}, text)), row.expected)
        << row.label;
  }
}

TEST(ReplaceElementXml, KeepsAnUnchangedSvgAndChecksExternalTargets) {
  // Unlike the SVG row above, the old picture already refers to rId3, so the SVG counts as media
  // the element had before and may stay.
  Deck deck = deck_with(pic(4, "rId3"));
  deck.parts[kImagePart] = kSvg;
  deck.defaults["png"] = "image/svg+xml";
  deck.rel(kSlide1, "rId5", kImageRel, "https://example.com/a.png", "External");
  Presentation doc = load_deck(deck);
  const ShapeSelector picture{PartOwner::slide(0), {0}};
  auto old_xml = read_element_xml(doc, picture);
  ASSERT_TRUE(old_xml.has_value());
  // The same reference in changed XML: the picture is named differently.
  std::string renamed = *old_xml;
  // The count 14 is the length of name="Picture", and r:embed="rId3" below has the same length. If
  // the text read back lacked the pattern, find would return npos and replace would throw instead
  // of leaving the XML unedited.
  renamed.replace(renamed.find("name=\"Picture\""), 14, "name=\"Renamed\"");
  EXPECT_EQ(outcome(replace_element_xml(doc, picture, renamed)), "changed");

  std::string linked = renamed;
  linked.replace(linked.find("r:embed=\"rId3\""), 14, "r:link=\"rId5\"");
  // The linked version goes into a copy, so `doc` still holds the embedded picture when the next
  // case is tried.
  Presentation copy = doc;
  EXPECT_EQ(outcome(replace_element_xml(copy, picture, linked)), "changed");
  std::string embedded = renamed;
  embedded.replace(embedded.find("r:embed=\"rId3\""), 14, "r:embed=\"rId5\"");
  // rId5 was accepted through r:link just above. The same relationship fails through r:embed,
  // because an embedded picture needs a part inside the package and rId5 points outside it.
  EXPECT_EQ(outcome(replace_element_xml(doc, picture, embedded)),
            "replace XML failed: embedded media, slide and chart relationships require internal targets");
}

TEST(ReplaceElementXml, KeepsUnchangedMetafilesUnderOfficeNames) {
  // Each piece is built with an explicit length because of the zero bytes in it. Together they
  // make 8 + 32 + 4 + 64 = 108 bytes, with the " EMF" tag at offset 40.
  const std::string emf = std::string("\x01\x00\x00\x00\x6c\x00\x00\x00", 8) + std::string(32, '\0') +
                          std::string(" EMF", 4) + std::string(64, '\0');
  // Two content type names are in use for the same format. Both must be accepted for a picture
  // whose reference does not change.
  for (const std::string& type : {std::string("image/emf"), std::string("image/x-emf")}) {
    Deck deck = deck_with(pic(4, "rId3"));
    deck.parts[kImagePart] = emf;
    deck.defaults["png"] = type;
    Presentation doc = load_deck(deck);
    const ShapeSelector picture{PartOwner::slide(0), {0}};
    auto old_xml = read_element_xml(doc, picture);
    ASSERT_TRUE(old_xml.has_value());
    std::string renamed = *old_xml;
    renamed.replace(renamed.find("name=\"Picture\""), 14, "name=\"Renamed\"");
    EXPECT_EQ(outcome(replace_element_xml(doc, picture, renamed)), "changed") << type;
  }
}

TEST(ReplaceElementXml, ChecksHyperlinkTargets) {
  for (const auto& [target, expected] : std::vector<std::pair<std::string, std::string>>{
           {"", "replace XML failed: hyperlink relationship requires a nonempty external target"},
           {"https://example.com/", "changed"}}) {
    Deck deck = deck_with(sp(2, "T", body("<a:p><a:r><a:t>Hi</a:t></a:r></a:p>")));
    // The relationship keeps its type and its external mode and changes only its target, so the
    // empty case fails on the target and not on a missing id.
    deck.find_rel(kSlide1, "rId4").target = target;
    Presentation doc = load_deck(deck);
    const RunSelector run{PartOwner::slide(0), TextOwnerRef{{0}, std::nullopt}, 0, 0};
    const std::string text = "<a:r " + kPA + "><a:rPr><a:hlinkClick r:id=\"rId4\"/></a:rPr><a:t>Hi</a:t></a:r>";
    EXPECT_EQ(outcome(replace_element_xml(doc, run, text)), expected) << target;
  }
}

TEST(ReplaceElementXml, LeavesAlternateContentReadOnly) {
  const std::string alternate =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"p\">" + sp(5, "Chosen") + "</mc:Choice><mc:Fallback>" + sp(6, "Fallback") +
      "</mc:Fallback></mc:AlternateContent>";
  Presentation doc = load_deck(deck_with(alternate));
  const auto before = snapshot(doc);
  // The new text is a well-formed shape that a normal owner could take, so the refusal comes from
  // where the owner sits and not from the XML.
  std::string text = sp(6, "Renamed");
  text.insert(5, " " + kPA);
  // Path {0} is the alternate content element itself and {0, 0} goes one level into it. Both are
  // refused with the same message.
  for (const std::vector<std::uint64_t>& path : {std::vector<std::uint64_t>{0}, std::vector<std::uint64_t>{0, 0}}) {
    EXPECT_EQ(outcome(replace_element_xml(doc, ShapeSelector{PartOwner::slide(0), path}, text)),
              "replace XML failed: raw alternate shape owner is read only");
    EXPECT_EQ(snapshot(doc), before);
  }
}

TEST(ReplaceElementXml, KeepsEmptyLinksOnlyFromTheOldXml) {
  // The empty r:id names no relationship; the action alone says where the link goes. Such a link
  // cannot be looked up, so the old XML is what decides whether it is allowed.
  const std::string jump = "<a:hlinkClick r:id=\"\" action=\"ppaction://hlinkshowjump?jump=nextslide\"/>";
  Presentation doc = load_deck(
      deck_with(sp(2, "T", body("<a:p><a:r><a:rPr>" + jump + "</a:rPr><a:t>Hi</a:t></a:r></a:p>"))));
  const RunSelector run{PartOwner::slide(0), TextOwnerRef{{0}, std::nullopt}, 0, 0};
  auto with = [&](std::string_view link, std::string_view text) {
    return "<a:r " + kPA + "><a:rPr>" + std::string(link) + "</a:rPr><a:t>" + std::string(text) + "</a:t></a:r>";
  };
  // The text changes while the link stays the same, so the empty reference is matched with the one
  // in the old run. The run still holds this link afterwards, which the next case relies on.
  EXPECT_EQ(outcome(replace_element_xml(doc, run, with(jump, "Next"))), "changed");
  // Differs from the old link in the action alone, jump=lastslide for jump=nextslide. That is
  // enough to make it a new reference, and its empty id is then reported as absent.
  const std::string other = "<a:hlinkClick r:id=\"\" action=\"ppaction://hlinkshowjump?jump=lastslide\"/>";
  EXPECT_EQ(outcome(replace_element_xml(doc, run, with(other, "Last"))),
            "replace XML failed: relationship  is absent from owner part /ppt/slides/slide1.xml");
}

TEST(ReplaceElementXml, ChecksSlideAndMediaTargets) {
  struct Row {
    const char* label;
    std::string slide_type;  // content type of slide 2
    std::string media_type;  // content type of the media part
    std::string reference;   // XML inside the new shape's p:nvPr, or its run properties
    bool in_run;
    std::string expected;
  };
  const std::string slide = std::string("application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
  const std::string jump = "<a:hlinkClick r:id=\"rId5\" action=\"ppaction://hlinksldjump\"/>";
  // The relationship type and the target's content type must both fit. rId6 and rId7 point to the
  // same media part, one as audio and one as video; videoFile with rId7 fails because the part is
  // declared audio/mpeg. The slide jump fails in the same way when slide 2 is declared as plain
  // XML.
  const std::vector<Row> rows = {
      {"slide jump", slide, "audio/mpeg", jump, true, "changed"},
      {"slide jump to plain XML", "application/xml", "audio/mpeg", jump, true,
       "replace XML failed: slide relationship requires actual slide content type"},
      {"audio", slide, "audio/mpeg", "<a:audioFile r:link=\"rId6\"/>", false, "changed"},
      {"audio through a video relationship", slide, "audio/mpeg", "<a:videoFile r:link=\"rId7\"/>", false,
       "replace XML failed: media relationship requires supported actual content and mode"},
      {"audio of an unknown type", slide, "audio/x-unknown", "<a:audioFile r:link=\"rId6\"/>", false,
       "replace XML failed: media relationship requires supported actual content and mode"},
  };
  for (const Row& row : rows) {
    Deck deck = basic_deck(2);
    std::string& part = deck.parts[kSlide1];
    part.insert(part.find("</p:spTree>"), sp(2, "T", body("<a:p><a:r><a:t>Hi</a:t></a:r></a:p>")));
    // Slide 2 gets its type by part name, through an override, so slide 1 keeps its proper type.
    // The media part gets its type by extension, through a default.
    deck.overrides["/ppt/slides/slide2.xml"] = row.slide_type;
    // These bytes are not real audio, yet the audio row succeeds: media is judged by its declared
    // content type, while images are judged by their bytes as well.
    deck.parts["/ppt/media/media1.mp3"] = "ID3 fixture";
    deck.defaults["mp3"] = row.media_type;
    deck.rel(kSlide1, "rId5", kSlideType, "slide2.xml");
    deck.rel(kSlide1, "rId6", kDoc + "audio", "../media/media1.mp3");
    deck.rel(kSlide1, "rId7", kDoc + "video", "../media/media1.mp3");
    Presentation doc = load_deck(deck);
    std::string text;
    // Starts as the shape selector and is swapped for the run selector when the reference belongs
    // in run properties. The selector and the root of `text` must agree, or the gate would refuse
    // the root before looking at the reference.
    ElementSelector selector = ShapeSelector{PartOwner::slide(0), {0}};
    if (row.in_run) {
      text = "<a:r " + kPA + "><a:rPr>" + row.reference + "</a:rPr><a:t>Hi</a:t></a:r>";
      selector = RunSelector{PartOwner::slide(0), TextOwnerRef{{0}, std::nullopt}, 0, 0};
    } else {
      text = "<p:sp " + kPA + "><p:nvSpPr><p:cNvPr id=\"2\" name=\"T\"/><p:cNvSpPr/><p:nvPr>" + row.reference +
             "</p:nvPr></p:nvSpPr><p:spPr/></p:sp>";
    }
    EXPECT_EQ(outcome(replace_element_xml(doc, selector, text)), row.expected) << row.label;
  }
}

TEST(ReplaceElementXml, ReplacesEachOwnerKind) {
  // The break between the runs is there to test run counting: the paragraph has three children but
  // two runs, so "Two" is run 1 and not 2.
  const std::string paragraphs = "<a:p><a:r><a:t>One</a:t></a:r><a:br/><a:r><a:t>Two</a:t></a:r></a:p>";
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>"
      "<a:gridCol w=\"100\"/></a:tblGrid><a:tr h=\"100\"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>Cell</a:t></a:r>"
      "</a:p></a:txBody><a:tcPr/></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  const Presentation base = load_deck(deck_with(sp(2, "T", body(paragraphs)) + table));
  const TextOwnerRef shape_text{{0}, std::nullopt};
  // The same kind of reference as for a shape, with the cell position filled in: the frame at path
  // {1} and cell 0, 0 of its one-cell table.
  const TextOwnerRef cell_text{{1}, std::pair<std::uint64_t, std::uint64_t>{0, 0}};
  struct Row {
    const char* label;
    ElementSelector selector;
    std::string text;
    // For the rows below this is an element that contains the replaced one, so reading it back
    // also shows that the new text landed in the right place.
    ElementSelector check;  // read back after the change
    std::string expected_fragment;
  };
  const std::vector<Row> rows = {
      {"second run skips the break", RunSelector{PartOwner::slide(0), shape_text, 0, 1},
       "<a:r " + kA + "><a:t>Deux</a:t></a:r>", ParagraphSelector{PartOwner::slide(0), shape_text, 0},
       "<a:t>One</a:t></a:r><a:br/><a:r"},
      {"paragraph", ParagraphSelector{PartOwner::slide(0), shape_text, 0},
       "<a:p " + kA + "><a:r><a:t>New</a:t></a:r></a:p>", TextBodySelector{PartOwner::slide(0), shape_text},
       "<a:t>New</a:t>"},
      {"shape text body", TextBodySelector{PartOwner::slide(0), shape_text},
       "<p:txBody " + kPA + "><a:bodyPr/><a:p><a:r><a:t>Body</a:t></a:r></a:p></p:txBody>",
       ShapeSelector{PartOwner::slide(0), {0}}, "<a:t>Body</a:t>"},
      {"cell text body", TextBodySelector{PartOwner::slide(0), cell_text},
       "<a:txBody " + kA + "><a:bodyPr/><a:p><a:r><a:t>Inside</a:t></a:r></a:p></a:txBody>",
       TableSelector{PartOwner::slide(0), {1}}, "<a:t>Inside</a:t>"},
      {"cell", TableCellSelector{PartOwner::slide(0), {1}, 0, 0},
       "<a:tc " + kA + "><a:txBody><a:bodyPr/><a:p><a:r><a:t>Swapped</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>",
       TableSelector{PartOwner::slide(0), {1}}, "<a:t>Swapped</a:t>"},
      {"table", TableSelector{PartOwner::slide(0), {1}},
       "<a:tbl " + kA + "><a:tblGrid><a:gridCol w=\"50\"/><a:gridCol w=\"50\"/></a:tblGrid><a:tr h=\"10\"><a:tc>"
       "<a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/></a:tc><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/>"
       "</a:tc></a:tr></a:tbl>",
       ShapeSelector{PartOwner::slide(0), {1}}, "<a:gridCol w=\"50\"/><a:gridCol w=\"50\"/>"},
  };
  for (const Row& row : rows) {
    // A fresh copy per row keeps the paths and texts valid, since the rows replace overlapping
    // parts of the same shape and table.
    Presentation doc = base;
    EXPECT_EQ(outcome(replace_element_xml(doc, row.selector, row.text)), "changed") << row.label;
    auto after = read_element_xml(doc, row.check);
    ASSERT_TRUE(after.has_value()) << row.label;
    EXPECT_NE(after->find(row.expected_fragment), std::string::npos) << row.label << ": " << *after;
    if (std::holds_alternative<RunSelector>(row.selector)) {
      // The new run must be directly followed by the end of the paragraph. Together with the
      // fragment checked above, which ends at the opening of the run after the break, this shows
      // that "Two" was replaced and not kept beside the new run.
      EXPECT_NE(after->find("<a:t>Deux</a:t></a:r></a:p>"), std::string::npos) << *after;
    }
    // The part still reads back from what it writes.
    EXPECT_TRUE(materialize_document_parts(doc, true).has_value()) << row.label;
  }

  Presentation doc = base;
  // Index 2 would be the second run if breaks were counted. They are not, so there is no such run,
  // and the error starts with "read XML" because the old element is looked up before the new text
  // is used.
  EXPECT_EQ(outcome(replace_element_xml(doc, RunSelector{PartOwner::slide(0), shape_text, 0, 2},
                                        "<a:r " + kA + "><a:t>x</a:t></a:r>")),
            "read XML failed: regular run owner is absent");
  // A cell whose span no longer fits the table.
  EXPECT_EQ(outcome(replace_element_xml(doc, TableCellSelector{PartOwner::slide(0), {1}, 0, 0},
                                        "<a:tc " + kA + " gridSpan=\"2\"><a:txBody><a:bodyPr/><a:p/></a:txBody>"
                                        "<a:tcPr/></a:tc>"))
                .starts_with("replace XML failed: "),
            true);
  // Covers both refusals above: the missing run, and the cell with gridSpan 2 in a table that has
  // one grid column. The cell is well formed by itself, so the refusal depends on the table around
  // it.
  EXPECT_EQ(snapshot(doc), snapshot(base));
}

TEST(ReplaceElementXml, OwnTextChangesNothing) {
  const Presentation base =
      load_deck(deck_with(sp(2, "T", body("<a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId4\"/></a:rPr><a:t>Hi</a:t>"
                                          "</a:r></a:p>")) +
                          pic(3, "rId3")));
  const TextOwnerRef text{{0}, std::nullopt};
  // Covers whole slide, layout and master parts as well as elements inside the slide, among them a
  // picture and a linked run whose references must pass the checks again.
  const std::vector<ElementSelector> selectors = {
      OwnerPartSelector{PartOwner::slide(0)}, OwnerPartSelector{PartOwner::layout(0)},
      OwnerPartSelector{PartOwner::master(0)}, ShapeSelector{PartOwner::slide(0), {0}},
      ShapeSelector{PartOwner::slide(0), {1}}, TextBodySelector{PartOwner::slide(0), text},
      ParagraphSelector{PartOwner::slide(0), text, 0}, RunSelector{PartOwner::slide(0), text, 0, 0}};
  const auto before = snapshot(base);
  for (const ElementSelector& selector : selectors) {
    Presentation doc = base;
    auto own = read_element_xml(doc, selector);
    ASSERT_TRUE(own.has_value());
    // Whatever read_element_xml returns must be accepted as replacement text and recognised as the
    // same element. If reading added or reordered anything that counts, this would give "changed"
    // or an error.
    EXPECT_EQ(outcome(replace_element_xml(doc, selector, *own)), "unchanged") << *own;
    EXPECT_EQ(snapshot(doc), before);
  }
}

TEST(ReplaceElementXml, DropsWhatOnlyTheOldElementUsed) {
  Presentation doc = load_deck(
      deck_with(pic(3, "rId3") + sp(4, "T", body("<a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId4\"/></a:rPr>"
                                                  "<a:t>Hi</a:t></a:r></a:p>"))));
  // The slide without its picture and its link.
  const std::string slide = "<p:sld " + kPA + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
                            "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
                            sp(4, "T", body("<a:p><a:r><a:t>Hi</a:t></a:r></a:p>")) +
                            "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
  // Shape 3, the picture, is simply missing from the new slide. Replacing a whole part may remove
  // shapes, whereas replacing a single shape may not change its id.
  EXPECT_EQ(outcome(replace_element_xml(doc, OwnerPartSelector{PartOwner::slide(0)}, slide)), "changed");
  // rId3 was the one relationship leading to the image, so the part goes with it; part_bytes gives
  // null for a part that is not there.
  EXPECT_EQ(doc.package.part_bytes(kImagePart), nullptr);
  const opc::RelationshipSet* set = doc.package.relationship_set(kSlide1);
  ASSERT_NE(set, nullptr);
  std::vector<std::string> ids;
  for (const auto& r : set->relationships) ids.push_back(r.id);
  // The layout and notes relationships stay; the image and the link go.
  EXPECT_EQ(ids, (std::vector<std::string>{"rId1", "rId2"}));
  // The image store is kept apart from the package parts, so it is checked separately; an entry
  // left here would outlive the part it describes.
  EXPECT_TRUE(doc.image_store.entries().empty());
}

}  // namespace
}  // namespace replace_element_test
}  // namespace kavlo::engine::shapes
