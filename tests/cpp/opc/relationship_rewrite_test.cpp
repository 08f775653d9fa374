// Relationships parts edited in place: the span reader, byte-range edits,
// giving a set a new list, merging two sets and comparing the unmodelled XML
// of two relationships.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "opc/relationships.h"
#include "relationships_testing.h"

namespace relationship_rewrite_test {

using namespace kavlo::opc;
using namespace relationships_testing;

namespace {

// XML binds the prefix xml to this namespace without a declaration. The span reader reports
// declarations as attributes too, under the second namespace.
const std::string kXmlNs = "http://www.w3.org/XML/1998/namespace";
const std::string kXmlnsNs = "http://www.w3.org/2000/xmlns/";
const std::string kEnd = "</Relationships>";

// Two relationships, one per indented line, as the writer lays them out.
const std::string kIndented = kDecl + "\n" + kRoot +
                              "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a.xml\"/>"
                              "\n  <Relationship Id=\"rId3\" Type=\"T3\" Target=\"b.xml\" TargetMode=\"External\"/>"
                              "\n" + kEnd;

// Puts the children straight between the root's tags, with no declaration and no white space, so
// an offset in the result is kRoot's length plus the offset in the children.
std::string part(const std::string& children) { return kRoot + children + kEnd; }

// A set without a snapshot gives a fixed phrase that no part's text equals, so a comparison fails
// with that phrase instead of reading through a null snapshot.
std::string text_of(const RelationshipSet& s) {
  return s.snapshot ? std::string(s.snapshot->bytes.view()) : std::string("(no snapshot)");
}

// One attribute record on one line, for exact comparisons.
std::string describe(const AttributeSpan& a) {
  // The first range lies between the quotes and counts bytes as they stand in the text. The second
  // is the whole attribute: it begins at the white space before the name and ends past the closing
  // quote. A missing namespace shows as "-".
  return a.raw_name + "|" + a.value + "|" + a.namespace_uri.value_or("-") + "|" + a.local_name + "|" +
         std::to_string(a.value_start) + "-" + std::to_string(a.value_end) + "|" + std::to_string(a.lead_start) + "-" +
         std::to_string(a.end);
}

std::string at(const std::string& text, const std::string& needle) {
  std::size_t p = text.find(needle);
  EXPECT_NE(p, std::string::npos) << needle;
  return std::to_string(p);
}

// Finds the first match, so a needle has to be long enough not to occur earlier. A miss is
// recorded as a failure, but the test goes on with npos.
std::size_t pos(const std::string& text, const std::string& needle) {
  std::size_t p = text.find(needle);
  EXPECT_NE(p, std::string::npos) << needle;
  return p;
}

// A failed read is recorded and an empty document returned, so the test goes on; a check of the
// element count before indexing stops it there.
RelationshipSpanDocument must_spans(const std::string& text) {
  auto d = read_relationship_spans(text);
  if (!d) {
    ADD_FAILURE() << "span read failed: " << d.error().message();
    return {};
  }
  return std::move(*d);
}

// ---------------------------------------------------------------------------
// Span reader

TEST(RelationshipSpans, AttributesAreLocatedNamedAndDecoded) {
  // Line break, spaces and a tab, both kinds of quote, a prefixed attribute and an escaped
  // ampersand, so the offsets cannot come out right by assuming one layout.
  const std::string text = kRoot + "\n<Relationship\n    Id='rId1' xml:space=\"preserve\"\tType=\"t&amp;u\" Target=\"x\"/>" + kEnd;
  RelationshipSpanDocument doc = must_spans(text);
  ASSERT_EQ(doc.root_attributes.size(), 1u);
  // The tag name with its "<" takes 14 bytes, so the white space before xmlns is at 14. That
  // space, the name, "=" and a quote put the value at 22; the 60 bytes of the namespace end it at
  // 82, and the closing quote makes the attribute end at 83.
  EXPECT_EQ(describe(doc.root_attributes[0]), "xmlns|" + kNs + "|" + kXmlnsNs + "|xmlns|22-82|14-83");
  ASSERT_EQ(doc.relationships.size(), 1u);
  const auto& e = doc.relationships[0];
  ASSERT_EQ(e.attributes.size(), 4u);
  const std::size_t id = pos(text, "rId1"), space = pos(text, "preserve"), type = pos(text, "t&amp;u"),
                    target = pos(text, "\"x\"") + 1;
  EXPECT_EQ(describe(e.attributes[0]), "Id|rId1|-|Id|" + std::to_string(id) + "-" + std::to_string(id + 4) + "|" +
                                           at(text, "\n    Id") + "-" + std::to_string(id + 5));
  // This attribute's range begins at id + 5, right where the one before it ended. Neighbouring
  // ranges leave no gap, so cutting one takes its leading white space along and leaves the others
  // spaced as they were.
  EXPECT_EQ(describe(e.attributes[1]), "xml:space|preserve|" + kXmlNs + "|space|" + std::to_string(space) + "-" +
                                           std::to_string(space + 8) + "|" + std::to_string(id + 5) + "-" +
                                           std::to_string(space + 9));
  // The value takes 7 bytes in the text, with its ampersand escaped, and 3 once decoded. The range
  // follows the text, because that is where edits are made.
  EXPECT_EQ(describe(e.attributes[2]), "Type|t&u|-|Type|" + std::to_string(type) + "-" + std::to_string(type + 7) +
                                           "|" + std::to_string(space + 9) + "-" + std::to_string(type + 8));
  EXPECT_EQ(describe(e.attributes[3]), "Target|x|-|Target|" + std::to_string(target) + "-" +
                                           std::to_string(target + 1) + "|" + std::to_string(type + 8) + "-" +
                                           std::to_string(target + 2));
  EXPECT_EQ(e.start, pos(text, "<Relationship\n"));
  EXPECT_EQ(e.end, pos(text, kEnd));
  // An empty element has no end tag of its own, so its start tag ends where the element does.
  EXPECT_EQ(e.start_tag_end, e.end);
  EXPECT_TRUE(e.is_empty);
  EXPECT_EQ(doc.child_spans, (std::vector<std::pair<std::size_t, std::size_t>>{{e.start, e.end}}));
  EXPECT_EQ(doc.root_name, "Relationships");
  EXPECT_EQ(doc.content_start, kRoot.size());
  EXPECT_EQ(doc.content_end, pos(text, kEnd));
  EXPECT_FALSE(doc.root_is_empty);
}

TEST(RelationshipSpans, PositionsCountALeadingByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF" + kDecl + part(rel("rId1") + "<Relationship Id=\"rId2\" Type=\"t\" Target=\"old\"/>");
  RelationshipSpanDocument doc = must_spans(text);
  ASSERT_EQ(doc.relationships.size(), 2u);
  const AttributeSpan& target = doc.relationships[1].attributes[2];
  EXPECT_EQ(target.value_start, pos(text, "old"));
  EXPECT_EQ(doc.relationships[0].start, pos(text, "<Relationship "));
  // The offsets go into the same text unchanged, which works because the three bytes of the mark
  // are counted. Were they left out, the edit would land three bytes early.
  auto edited = apply_span_edits(text, {SpanEdit{target.value_start, target.value_end, "new"}});
  ASSERT_TRUE(edited);
  std::string want = text;
  want.replace(pos(text, "old"), 3, "new");
  EXPECT_EQ(*edited, want);
}

TEST(RelationshipSpans, EmptyRoot) {
  const std::string text = kDecl + "\n<Relationships xmlns=\"" + kNs + "\"/>";
  RelationshipSpanDocument doc = must_spans(text);
  EXPECT_TRUE(doc.root_is_empty);
  EXPECT_TRUE(doc.relationships.empty());
  EXPECT_TRUE(doc.child_spans.empty());
  // An empty root has no content, so both ends fall right after its "/>", which is here the end of
  // the text.
  EXPECT_EQ(doc.content_start, text.size());
  EXPECT_EQ(doc.content_end, text.size());
  EXPECT_EQ(doc.root_name, "Relationships");
}

TEST(RelationshipSpans, PrefixedRootReadsLikeTheUnprefixedForm) {
  const std::string text = "<r:Relationships xmlns:r=\"" + kNs +
                           "\"><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/></r:Relationships>";
  RelationshipSpanDocument doc = must_spans(text);
  EXPECT_EQ(doc.root_name, "r:Relationships");
  ASSERT_EQ(doc.relationships.size(), 1u);
  EXPECT_EQ(doc.relationships[0].start, pos(text, "<r:Relationship "));
  EXPECT_EQ(doc.relationships[0].end, pos(text, "</r:"));
  // For a declaration the local name is the whole of "xmlns:r", unlike xml:space, whose local name
  // leaves the prefix out. The eight characters compared are the raw name and the separator.
  EXPECT_EQ(describe(doc.root_attributes[0]).substr(0, 8), "xmlns:r|");
  EXPECT_EQ(doc.root_attributes[0].local_name, "xmlns:r");
}

TEST(RelationshipSpans, ChildrenOfTheRootAreSpannedWhateverTheirKind) {
  // A child is spanned when it is an element, in whatever namespace; the line break and the
  // comment between them get no span. The Relationship inside q:c is not a child of the root, so
  // two relationships are listed and not three.
  const std::string ext = "<x:ext xmlns:x=\"urn:x\"><x:y/>text</x:ext>";
  const std::string foreign = "<y xmlns=\"urn:y\" Id=\"no\"/>";
  const std::string parent = "<Relationship Id=\"rId2\" Type=\"t\" Target=\"x\">";
  const std::string with_child = parent + "<q:c xmlns:q=\"urn:q\"><Relationship/></q:c></Relationship>";
  const std::string text = part(rel("rId1") + "\n" + ext + foreign + "<!-- c -->" + with_child);
  RelationshipSpanDocument doc = must_spans(text);
  const std::size_t r1 = pos(text, "<Relationship "), e = pos(text, ext), f = pos(text, foreign),
                    w = pos(text, with_child);
  EXPECT_EQ(doc.child_spans, (std::vector<std::pair<std::size_t, std::size_t>>{
                                 {r1, r1 + rel("rId1").size()},
                                 {e, e + ext.size()},
                                 {f, f + foreign.size()},
                                 {w, w + with_child.size()}}));
  ASSERT_EQ(doc.relationships.size(), 2u);
  EXPECT_EQ(doc.relationships[1].start, w);
  // With content, the start tag ends before the element does: the first offset is past the ">" of
  // the opening tag, the second past the closing tag.
  EXPECT_EQ(doc.relationships[1].start_tag_end, w + parent.size());
  EXPECT_EQ(doc.relationships[1].end, w + with_child.size());
  EXPECT_FALSE(doc.relationships[1].is_empty);
}

// The declaration is attribute 0, a:Id is 1 and Id is 2. An unprefixed attribute has no namespace,
// even under a default one, so code that looks for the relationship's own Id has to check the
// namespace as well as the local name.
TEST(RelationshipSpans, AttributesAreTellApartByNamespace) {
  // An unprefixed Id beside a prefixed one is two attributes.
  const std::string ok = part("<Relationship xmlns:a=\"urn:a\" a:Id=\"p\" Id=\"rId1\" Type=\"t\" Target=\"x\"/>");
  RelationshipSpanDocument doc = must_spans(ok);
  ASSERT_EQ(doc.relationships.size(), 1u);
  EXPECT_EQ(doc.relationships[0].attributes[1].namespace_uri, "urn:a");
  EXPECT_EQ(doc.relationships[0].attributes[1].local_name, "Id");
  EXPECT_FALSE(doc.relationships[0].attributes[2].namespace_uri);
}

// There are two kinds of refusal. A document whose structure or namespaces are wrong gives the
// general message, while text that fails as XML keeps a message of its own with the byte position.
// Foreign elements are checked as well: a bad reference inside one of them fails the whole read.
TEST(RelationshipSpans, RefusedPayloads) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // "@" stands for the offset of `marker`
    std::string marker;
  };
  const std::string other = "<Relationships xmlns=\"urn:other\">" + rel("rId1") + kEnd;
  const Case cases[] = {
      {"root in another namespace", other, kInvalid, ""},
      {"root in no namespace", "<Relationships>" + rel("rId1") + kEnd, kInvalid, ""},
      {"root with the wrong local name", "<Relationship xmlns=\"" + kNs + "\"/>", kInvalid, ""},
      {"two colons in the root name", "<r:x:Relationships xmlns:r=\"" + kNs + "\"></r:x:Relationships>", kInvalid,
       ""},
      {"a second root", part("") + "<Relationships xmlns=\"" + kNs + "\"/>", kInvalid, ""},
      {"an end tag at depth 0", "<Relationships xmlns=\"" + kNs + "\"/></Relationships>", kInvalid, ""},
      {"no root", kDecl + "<!-- none -->", kInvalid, ""},
      {"empty payload", "", kInvalid, ""},
      {"root left open", kRoot + rel("rId1"), kInvalid, ""},
      {"child left open", kRoot + "<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\">", kInvalid, ""},
      {"unbound attribute prefix", part("<a xmlns=\"urn:a\"><b q:v=\"1\"/></a>"), kInvalid, ""},
      {"two prefixes for one expanded name",
       part("<Relationship xmlns:a=\"urn:z\" xmlns:b=\"urn:z\" a:n=\"1\" b:n=\"2\" Id=\"rId1\" Type=\"t\" Target=\"x\"/>"),
       kInvalid, ""},
      {"the same raw name twice", part("<Relationship Id=\"rId1\" Id=\"rId2\" Type=\"t\" Target=\"x\"/>"),
       "XML attribute error: error while parsing attribute: duplicate attribute Id at byte @", "Id=\"rId2"},
      {"unresolvable reference deep down", part("<a xmlns=\"urn:a\"><b v=\"&bad;\"/></a>"),
       "XML error: ill-formed document: cannot resolve reference &bad; at byte @", "&bad;"},
      {"invalid UTF-8 in a value", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"\xFF\"/>"),
       "XML error: ill-formed document: invalid UTF-8 at byte @", "\xFF"},
      {"mismatched end tag", part("<a xmlns=\"urn:a\"></b>"),
       "XML error: ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte @",
       "</b>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = c.message;
    // Puts the marker's offset in for the "@", so the expected position follows the text instead
    // of being counted by hand. A message without "@" is compared as it stands.
    if (auto a = want.find('@'); a != std::string::npos) want.replace(a, 1, at(c.text, c.marker));
    EXPECT_EQ(outcome(read_relationship_spans(c.text)), want);
  }
}

// ---------------------------------------------------------------------------
// Byte-range edits

TEST(SpanEdits, AppliedInPositionOrder) {
  // Offsets are those of the text before the edits, so one edit does not shift another. Equal
  // start and end make an insertion, an empty replacement a deletion.
  struct Case {
    const char* name;
    std::vector<SpanEdit> edits;
    std::string want;  // the edited text, or the error's display text
  };
  const std::string text = "abcdefghij";
  // Edits go by their start, and those with one start stay in the order given. An insertion at 2
  // before a replacement of 2 to 4 gives "abXYefghij"; the other way round they are refused, as
  // the insertion then falls inside bytes already replaced. A range may touch the one before it
  // and may reach 10, the length of the text, but not 11.
  const Case cases[] = {
      {"no edits", {}, "abcdefghij"},
      {"insertions at one place keep their order", {{2, 2, "X"}, {2, 2, "Y"}}, "abXYcdefghij"},
      {"given out of order", {{8, 9, "Q"}, {0, 1, "P"}}, "PbcdefghQj"},
      {"insertion then replacement at one place", {{2, 2, "X"}, {2, 4, "Y"}}, "abXYefghij"},
      {"adjacent replacements", {{1, 2, "1"}, {2, 3, "2"}}, "a12defghij"},
      {"deletion and an insertion at the end", {{0, 3, ""}, {10, 10, "!"}}, "defghij!"},
      {"the whole text", {{0, 10, "new"}}, "new"},
      {"overlapping", {{5, 9, "x"}, {8, 8, "y"}}, kInvalid},
      {"replacement then insertion inside it", {{2, 4, "Y"}, {2, 2, "X"}}, kInvalid},
      {"ending before it starts", {{4, 3, "x"}}, kInvalid},
      {"ending beyond the text", {{9, 11, "x"}}, kInvalid},
      {"starting beyond the text", {{11, 11, "x"}}, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = apply_span_edits(text, c.edits);
    EXPECT_EQ(r ? *r : r.error().message(), c.want);
  }
}

// ---------------------------------------------------------------------------
// Giving a set a new list

TEST(ReconcileRelationships, TheOwnListChangesNoByte) {
  // Quotes, line ends, a byte order mark, a character reference and a mode in small letters differ
  // from what the writer lays out, so a text that was rebuilt instead of kept would show. The last
  // text has no relationships at all.
  const std::string texts[] = {
      kIndented,
      "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<!-- head --><Relationships xmlns='" + kNs +
          "' xmlns:q='urn:q'>\r\n\t<Relationship q:note='n' Id='rId1' Type='t' Target='a&amp;b'><q:c/></Relationship>"
          "<q:ext/>text\r\n\t<Relationship Target='x&#10;y' Type='t' Id='rId2' TargetMode='external' />"
          "</Relationships>\r\n",
      "<r:Relationships xmlns:r=\"" + kNs + "\"><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"\"/></r:Relationships>",
      kDecl + "\n" + kRoot + "\n" + kEnd,
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    RelationshipSet set = must_read(text);
    auto out = reconcile_relationship_set(set, set.relationships.to_vector(), {});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(text_of(*out), text);
    EXPECT_EQ(out->relationships, set.relationships);
  }
}

TEST(ReconcileRelationships, AnEmptyRootComesBackAsAStartAndAnEndTag) {
  // The closing "/>" is replaced even when the list stays empty: the slash goes, and an end tag
  // follows with the root's own prefix. The space before the slash belongs to the start tag and
  // stays, as the second row shows.
  struct Case {
    std::string text, want;
  };
  const std::string p = "xmlns:r=\"" + kNs + "\"";
  const Case cases[] = {
      {"<Relationships xmlns=\"" + kNs + "\"/>", part("")},
      {kDecl + "\n<r:Relationships " + p + " />\n", kDecl + "\n<r:Relationships " + p + " ></r:Relationships>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RelationshipSet set = must_read(c.text);
    auto out = reconcile_relationship_set(set, {}, {});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(text_of(*out), c.want);
  }
  // With an addition the new element goes between the tags.
  RelationshipSet set = must_read(kDecl + "\n<r:Relationships " + p + " />");
  auto out = reconcile_relationship_set(set, {R("rId1", "t", "x")}, {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(text_of(*out), kDecl + "\n<r:Relationships " + p +
                               " ><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/></r:Relationships>");
}

TEST(ReconcileRelationships, EditsTouchOnlyWhatChanges) {
  const std::string head = kDecl + "\n" + kRoot;
  const std::string one = "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a.xml\"/>";
  const std::string three = "\n  <Relationship Id=\"rId3\" Type=\"T3\" Target=\"b.xml\" TargetMode=\"External\"/>";
  const std::string tail = "\n" + kEnd;
  const Relationship r1 = R("rId1", "T1", "a.xml"), r3 = R("rId3", "T3", "b.xml", "External");
  auto with = [](Relationship r, std::function<void(Relationship&)> f) {
    f(r);
    return r;
  };
  // ids maps an Id in the text to its Id in the new list. With rId3 mapped to rId9, the element is
  // found again and has its Id changed in place, so the rest of it stays as it was.
  struct Case {
    const char* name;
    std::vector<Relationship> list;
    RelationshipIdMap ids;
    std::string want;
  };
  // Cutting an element leaves the line break and two spaces before it, as they belong to the
  // root's content. Tab, line feed and carriage return are written as references, because an XML
  // reader turns raw ones in an attribute into spaces. The literal before "b" is split, or the b
  // would be read as part of the hex escape.
  const Case cases[] = {
      {"an Id mapped to a new one",
       {r1, with(r3, [](auto& r) { r.id = "rId9"; })},
       {{"rId3", "rId9"}},
       head + one + "\n  <Relationship Id=\"rId9\" Type=\"T3\" Target=\"b.xml\" TargetMode=\"External\"/>" + tail},
      {"a removed relationship leaves its indentation", {r3}, {}, head + "\n  " + three + tail},
      {"every relationship removed", {}, {}, head + "\n  \n  " + tail},
      {"an addition goes right before the end tag", {r1, r3, R("rId4", "T4", "c.xml")}, {},
       head + one + three + "\n<Relationship Id=\"rId4\" Type=\"T4\" Target=\"c.xml\"/>" + kEnd},
      {"two additions are not separated",
       {r1, r3, R("rId4", "T4", "c.xml"), R("rId5", "T5", "d", "External")}, {},
       head + one + three +
           "\n<Relationship Id=\"rId4\" Type=\"T4\" Target=\"c.xml\"/>"
           "<Relationship Id=\"rId5\" Type=\"T5\" Target=\"d\" TargetMode=\"External\"/>" + kEnd},
      {"dropping a mode removes it with its space",
       {r1, with(r3, [](auto& r) { r.target_mode.reset(); })}, {},
       head + one + "\n  <Relationship Id=\"rId3\" Type=\"T3\" Target=\"b.xml\"/>" + tail},
      {"adding a mode inserts it before />",
       {with(r1, [](auto& r) { r.target_mode = "External"; }), r3}, {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a.xml\" TargetMode=\"External\"/>" + three + tail},
      {"a mode in another letter case is written as given",
       {with(r1, [](auto& r) { r.target_mode = "INTERNAL"; }), with(r3, [](auto& r) { r.target_mode = "external"; })},
       {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a.xml\" TargetMode=\"INTERNAL\"/>" +
           "\n  <Relationship Id=\"rId3\" Type=\"T3\" Target=\"b.xml\" TargetMode=\"external\"/>" + tail},
      {"a new type", {with(r1, [](auto& r) { r.type = "U"; }), r3}, {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"U\" Target=\"a.xml\"/>" + three + tail},
      {"an ampersand in a target", {with(r1, [](auto& r) { r.target = "a&b"; }), r3}, {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a&amp;b\"/>" + three + tail},
      {"tab, line feed and carriage return in a target",
       {with(r1, [](auto& r) { r.target = "a\tb\nc\rd"; }), r3}, {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a&#9;b&#10;c&#13;d\"/>" + three + tail},
      {"an empty target", {with(r1, [](auto& r) { r.target.clear(); }), r3}, {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"\"/>" + three + tail},
      {"a no-break space is no control character", {with(r1, [](auto& r) { r.target = "a\xC2\xA0" "b"; }), r3}, {},
       head + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a\xC2\xA0" "b\"/>" + three + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet set = must_read(kIndented);
    auto out = reconcile_relationship_set(set, c.list, c.ids);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(text_of(*out), c.want);
    EXPECT_EQ(out->relationships, c.list);
    // The snapshot is new as well: its list has to say what its new text holds, or the next
    // reconcile would start from a list and a text that disagree.
    EXPECT_EQ(out->snapshot->relationships, c.list);
  }
}

// Lists that only leave relationships out, given one after another to the
// set the last one gave: each text loses the left-out elements and not a
// byte more, reads back as the set given, and the spans the set keeps of
// its elements are where the span reader finds them.
TEST(ReconcileRelationships, LeavingRelationshipsOutRemovesJustTheirElements) {
  const std::string lines = kDecl + "\n" + kRoot +
                            "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a.xml\"/>"
                            "\n  <Relationship Id=\"rId2\" Type=\"T2\" Target=\"b.xml\" TargetMode=\"External\"/>"
                            "\n  <Relationship Id=\"rId3\" Type=\"T1\" Target=\"c&amp;d.xml\"/>"
                            "\n  <Relationship Id=\"rId7\" Type=\"T3\" Target=\"e.xml\"/>"
                            "\n  <Relationship Id=\"x9\" Type=\"T1\" Target=\"f.xml\"/>\n" + kEnd;
  const std::string prefixed = "<r:Relationships xmlns:r=\"" + kNs + "\">" +
                               "<r:Relationship Id=\"rId1\" Type=\"t\" Target=\"a\"/>"
                               "<r:Relationship Id=\"rId2\" Type=\"t\" Target=\"b\"></r:Relationship>"
                               "<r:Relationship Id=\"rId3\" Type=\"t\" Target=\"c\"/>"
                               "<r:Relationship Id=\"rId4\" Type=\"t\" Target=\"d\"/>"
                               "<r:Relationship Id=\"rId5\" Type=\"t\" Target=\"e\"/></r:Relationships>";
  // Two things here look like relationships but are not children of the root: the one nested in
  // q:c and the one inside the comment. Five are real, so the steps for this text count places
  // among rId1 to rId5.
  const std::string mixed = "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<!-- head --><Relationships xmlns='" + kNs +
                            "' xmlns:q='urn:q'>\r\n\t<Relationship q:note='n' Id='rId1' Type='t' Target='a'>"
                            "<q:c><Relationship/></q:c></Relationship><q:ext/>text\r\n"
                            "\t<!-- <Relationship Id='rId9' Type='t' Target='z'/> -->"
                            "<Relationship Target='x&#10;y' Type='t' Id='rId2' TargetMode='external' /><?pi?>"
                            "<Relationship Id='rId3' Type='u' Target='b'/>\r\n\t<x:y xmlns:x='urn:x'/>"
                            "<Relationship Id='rId4' Type='u' Target='c' xml:space='preserve'/>"
                            "<Relationship Id='rId5' Type='u' Target='d'/>\r\n</Relationships>\r\n";
  struct Case {
    const char* name;
    const std::string* text;
    // Each step: the places (in the list as the step finds it) left out.
    std::vector<std::vector<std::size_t>> steps;
  };
  // Places shift as the list shrinks. In the first row the list starts as rId1, rId2, rId3, rId7,
  // x9; leaving out place 2 drops rId3, then place 0 drops rId1, then place 2 drops x9, and rId2
  // and rId7 are left. An empty step leaves nothing out and must give the same text back.
  const Case cases[] = {
      {"lines: a middle one, then the first, then the last", &lines, {{2}, {0}, {2}}},
      {"lines: two at once, then none, then the rest", &lines, {{1, 3}, {}, {0, 1, 2}}},
      {"prefixed: one with an end tag, then every other", &prefixed, {{1}, {0, 2}, {1}}},
      {"mixed: the one with children, then around a foreign element", &mixed, {{0}, {1, 2}, {0}, {0}}},
      {"mixed: the last, then all", &mixed, {{4}, {0, 1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet set = must_read(*c.text);
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE(step);
      const std::vector<std::size_t>& out_places = c.steps[step];
      const std::string before = text_of(set);
      RelationshipSpanDocument doc = must_spans(before);
      ASSERT_EQ(doc.relationships.size(), set.relationships.size());
      std::vector<Relationship> list;
      std::vector<SpanEdit> cuts;
      for (std::size_t i = 0; i < set.relationships.size(); ++i) {
        if (std::find(out_places.begin(), out_places.end(), i) == out_places.end())
          list.push_back(set.relationships[i]);
        else
          cuts.push_back(SpanEdit{doc.relationships[i].start, doc.relationships[i].end, {}});
      }
      // The expected text is made by cutting element spans, without the reconciling code, and is
      // then read back to get the expected list and counter.
      auto want_text = apply_span_edits(before, cuts);
      ASSERT_TRUE(want_text);
      const RelationshipSet want = must_read(*want_text);

      auto out = reconcile_relationship_set(set, list, {});
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(text_of(*out), *want_text);
      EXPECT_EQ(out->relationships, list);
      EXPECT_EQ(out->snapshot->relationships, want.relationships);
      // Stricter than the equality above: the set and its snapshot share one list's storage rather
      // than holding equal copies.
      EXPECT_TRUE(out->relationships.shares_with(out->snapshot->relationships));
      EXPECT_TRUE(out->snapshot->ids_unique);
      EXPECT_FALSE(out->snapshot->generated);
      // The counter has to be the one that reading the shorter text gives, whatever it was for the
      // longer list.
      EXPECT_EQ(out->next_id, want.next_id);
      ASSERT_NE(out->snapshot->element_spans, nullptr);
      std::vector<std::pair<std::size_t, std::size_t>> found;
      for (const auto& e : must_spans(*want_text).relationships) found.emplace_back(e.start, e.end);
      EXPECT_EQ(*out->snapshot->element_spans, found);
      // The result becomes the input of the next step, so a kept span that was off by the length
      // of a cut could do harm there.
      set = std::move(*out);
    }
  }
}

// Leaving out one relationship by its place gives what reconciling the
// list without it gives, step after step: the same text, list, counter and
// element spans, whether the set still holds the list it was read with,
// was changed since, holds a relationship the writer cannot write, or holds
// an Id twice (both refuse it then).
TEST(ReconcileRelationships, LeavingOutOneByPlaceIsReconcilingTheListWithoutIt) {
  std::string lines = kDecl + "\n" + kRoot;
  for (int i = 1; i <= 80; ++i)
    lines += "\n  <Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"T" + std::to_string(i % 3) +
             "\" Target=\"s" + std::to_string(i) + ".xml\"/>";
  lines += "\n" + kEnd;
  // The mode "Remote" can be read but is not one the writer accepts. The largest Id, rId9, is not
  // the last one here, and the last element has content, so neither the counter nor the cuts can
  // rely on a tidy layout.
  const std::string odd = part("<Relationship Id='rId1' Type='t' Target='a' TargetMode='Remote'/>" + rel("rId2") + rel("rId9") +
                               "<!-- c --><Relationship Id='rId4' Type='u' Target='d'><x/></Relationship>");
  // Returns a maker that holds its own copy of the text. Sets are made when a case runs, so no
  // case sees what another did to its set.
  auto read = [](const std::string& text) { return [text] { return must_read(text); }; };
  auto appended = [&] {
    RelationshipSet set = must_read(lines);
    // This one sits at place 80, so the case that leaves out 80 first comes back to the
    // relationships as read, though by way of a list that was changed.
    set.relationships.push_back(R("rId81", "T0", "new.xml"));
    return set;
  };
  auto doubled = [] {
    RelationshipSet set = must_read(kIndented);
    // Now rId1 is at places 0 and 2, so the case that leaves out place 1 still holds it twice.
    set.relationships.push_back(R("rId1", "T1", "a.xml"));
    return set;
  };
  struct Case {
    const char* name;
    std::function<RelationshipSet()> make;
    std::vector<std::size_t> steps;  // places, each in the list as the step finds it
  };
  // In the first row the list goes from 80 to 79 to 78, so 77 is then the last place and holds
  // rId80, and after that 76 is the last and holds rId79: the largest Id goes twice, and the
  // counter has to follow. The second row leaves out place 33 thirty-four times, which drops rId34
  // to rId67 one by one.
  const Case cases[] = {
      {"read lines: middle, first, last, the largest Id", read(lines), {40, 0, 77, 76, 10}},
      {"read lines: a whole chunk's worth", read(lines), {33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33,
                                                          33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33,
                                                          33, 33, 33, 33, 33, 33}},
      {"changed since read", appended, {80, 3}},
      {"a target the writer cannot write", read(odd), {2, 0, 1}},
      {"the one the writer cannot write", read(odd), {0, 1}},
      {"an Id held twice", doubled, {1}},
      {"down to none", read(kIndented), {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet set = c.make();
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE(step);
      const std::size_t at = c.steps[step];
      std::vector<Relationship> list = set.relationships.to_vector();
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
      const RelationshipSet before = set;
      auto want = reconcile_relationship_set(set, list, {});
      auto out = reconcile_leaving_out(set, at);
      // Gets the set and a place, where the call above gets the whole shorter list. The outcomes
      // are compared before the contents, so one refusing while the other does not is caught, and
      // the set has to come through unchanged either way.
      EXPECT_EQ(outcome(out), outcome(want));
      EXPECT_EQ(set.relationships, before.relationships);
      // After a refusal there is no set to take into the next step, so the rest of the row is
      // skipped.
      if (!out || !want) break;
      EXPECT_EQ(text_of(*out), text_of(*want));
      EXPECT_EQ(out->relationships, list);
      EXPECT_EQ(out->snapshot->relationships, want->snapshot->relationships);
      EXPECT_EQ(out->snapshot->ids_unique, want->snapshot->ids_unique);
      EXPECT_EQ(out->snapshot->generated, want->snapshot->generated);
      EXPECT_EQ(out->next_id, want->next_id);
      EXPECT_EQ(out->next_id, must_read(text_of(*out)).next_id);
      EXPECT_EQ(out->relationships.shares_with(out->snapshot->relationships),
                want->relationships.shares_with(want->snapshot->relationships));
      // A snapshot without spans is accepted here, but spans that are kept have to match the text.
      if (out->snapshot->element_spans) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const auto& e : must_spans(text_of(*out)).relationships) found.emplace_back(e.start, e.end);
        EXPECT_EQ(*out->snapshot->element_spans, found);
      }
      set = std::move(*out);
    }
  }
}

// A snapshot whose list does not say what its text holds, or a list that
// does more than leave relationships out, is reconciled against the text,
// so what the list says is written.
TEST(ReconcileRelationships, ListsThatDoMoreThanLeaveOutAreWrittenIntoTheText) {
  const std::string text = part(rel("rId1") + rel("rId2") + rel("rId3"));
  auto hand_made = [&](std::vector<Relationship> list) {
    RelationshipSet s;
    s.relationships = list;
    s.snapshot = make_snapshot(kavlo::base::SharedBytes(text), list);
    return s;
  };
  const Relationship r1 = R("rId1", "t", "x"), r2 = R("rId2", "t", "x"), r3 = R("rId3", "t", "x");
  struct Case {
    const char* name;
    RelationshipSet set;
    std::vector<Relationship> list;
    std::string want;
  };
  // In the first row the snapshot's list says "y" for rId2 where the text says "x". Measured by
  // that list, the new one just leaves out rId3, so cutting rId3 would look enough and would keep
  // the "x"; comparing with the text finds the changed target. In the third row the text's rId2 is
  // in neither list, and it is cut together with rId3.
  const Case cases[] = {
      {"a snapshot list with another target", hand_made({r1, R("rId2", "t", "y"), r3}), {r1, R("rId2", "t", "y")},
       part(rel("rId1") + "<Relationship Id=\"rId2\" Type=\"t\" Target=\"y\"/>")},
      {"a snapshot list with a mode the text lacks", hand_made({R("rId1", "t", "x", "External"), r2, r3}),
       {R("rId1", "t", "x", "External"), r3}, part(rel("rId1", " TargetMode=\"External\"") + rel("rId3"))},
      {"a snapshot list shorter than the text", hand_made({r1, r3}), {r1}, part(rel("rId1"))},
      {"one left out and one changed", must_read(text), {r1, R("rId3", "u", "x")},
       part(rel("rId1") + "<Relationship Id=\"rId3\" Type=\"u\" Target=\"x\"/>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = reconcile_relationship_set(c.set, c.list, {});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(text_of(*out), c.want);
    EXPECT_EQ(out->relationships, c.list);
  }
}

TEST(ReconcileRelationships, AModeIsAddedBeforeTheCloseOfAStartTag) {
  // The element has content, so its start tag closes with ">" and not "/>". The mode goes before
  // that, ahead of the child.
  const std::string text = part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"><q:c xmlns:q=\"urn:q\"/></Relationship>");
  RelationshipSet set = must_read(text);
  auto out = reconcile_relationship_set(set, {R("rId1", "t", "x", "External")}, {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(text_of(*out), part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\" TargetMode=\"External\">"
                                "<q:c xmlns:q=\"urn:q\"/></Relationship>"));
}

TEST(ReconcileRelationships, UnmodelledPartsOfAKeptElementStay) {
  // Single quotes, an escaped ampersand, a line break between attributes, xml:space and a child
  // have no place in a Relationship's fields. They survive because the bytes of the target's value
  // are replaced and the rest is left as text.
  const std::string before = "<Relationship xmlns:q=\"urn:q\" q:note='keep &amp; this'\n Id=\"rId1\" xml:space=\"preserve\" Type=\"t\" Target=\"";
  const std::string after = "\"><q:child a=\"1\">text</q:child></Relationship>";
  RelationshipSet set = must_read(part(before + "old" + after));
  auto out = reconcile_relationship_set(set, {R("rId1", "t", "new")}, {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(text_of(*out), part(before + "new" + after));
}

TEST(ReconcileRelationships, NewElementsTakeThePrefixOfTheRoot) {
  const std::string p = "xmlns:r=\"" + kNs + "\"";
  // This root declares no default namespace, so a new element without the prefix would be in none
  // and would not be read as a relationship. It goes after the last line break, right before the
  // end tag.
  RelationshipSet set = must_read("<r:Relationships " + p + ">\n" + "<r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/>\n</r:Relationships>");
  auto out = reconcile_relationship_set(set, {R("rId1", "t", "x"), R("rId2", "u", "y")}, {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(text_of(*out), "<r:Relationships " + p + ">\n<r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/>\n"
                           "<r:Relationship Id=\"rId2\" Type=\"u\" Target=\"y\"/></r:Relationships>");
}

TEST(ReconcileRelationships, ASetWithoutSnapshotStartsFromTheCanonicalForm) {
  // With no snapshot to edit, the text is first laid out whole, one relationship per line, and
  // then edited like a read one. That is why cutting rId1 leaves a line with two spaces, although
  // rId1 was never in a stored text.
  RelationshipSet set = RelationshipSet::fresh();
  add_relationship(set, "t", "a");
  add_relationship(set, "t", "b");
  auto out = reconcile_relationship_set(set, {R("rId2", "t", "c")}, {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(text_of(*out), kDecl + "\n" + kRoot + "\n  \n  <Relationship Id=\"rId2\" Type=\"t\" Target=\"c\"/>\n" + kEnd);
  // rId1 and rId2 were handed out, so 3 comes next; leaving out rId1 does not free its number.
  EXPECT_EQ(out->next_id, 3u);
}

TEST(ReconcileRelationships, EveryByteOutsideTheEditsIsKept) {
  const std::string text = "<?xml version='1.0'?>\n<!-- a -->\n<Relationships xmlns=\"" + kNs +
                           "\">\n\t<Relationship Id=\"rId1\" Type=\"t\" Target=\"one\" />\n"
                           "\t<!-- b --><Relationship Id=\"rId2\" Type=\"t\" Target=\"two\"/><?pi?>\n"
                           "\t<Relationship Id=\"rId3\" Type=\"t\" Target=\"three\"/>  \n</Relationships>\n<!-- z -->";
  RelationshipSet set = must_read(text);
  RelationshipSpanDocument doc = must_spans(text);
  // rId1's target patched, rId2 removed, rId4 added.
  auto out = reconcile_relationship_set(set, {R("rId1", "t", "ONE"), R("rId3", "t", "three"), R("rId4", "t", "four")}, {});
  ASSERT_TRUE(out) << out.error().message();
  const std::string got = text_of(*out);
  const std::string added = "<Relationship Id=\"rId4\" Type=\"t\" Target=\"four\"/>";
  const AttributeSpan& one = doc.relationships[0].attributes[2];
  const RelationshipElementSpan& two = doc.relationships[1];
  // Cut the output where the edits are and compare every untouched region.
  std::size_t o = 0;
  // Compares the next stretch of output with the given range of the old text and moves o past it.
  // o counts in the output, from and to in the old text, and the two drift apart as edits change
  // lengths.
  auto same = [&](std::size_t from, std::size_t to) {
    EXPECT_EQ(got.substr(o, to - from), text.substr(from, to - from)) << "region " << from << "-" << to;
    o += to - from;
  };
  same(0, one.value_start);
  EXPECT_EQ(got.substr(o, 3), "ONE");
  o += 3;
  same(one.value_end, two.start);
  // Jumps over rId2's element in the old text without moving o, which is how the removal is
  // stated: the bytes after the element follow at once. The comment before it and the instruction
  // after it are in the compared ranges, so both must be kept.
  same(two.end, doc.content_end);
  EXPECT_EQ(got.substr(o, added.size()), added);
  o += added.size();
  same(doc.content_end, text.size());
  EXPECT_EQ(o, got.size());
}

TEST(ReconcileRelationships, RefusedLists) {
  const Relationship r1 = R("rId1", "T1", "a.xml"), r3 = R("rId3", "T3", "b.xml", "External");
  auto with = [](Relationship r, std::function<void(Relationship&)> f) {
    f(r);
    return r;
  };
  auto indented = [] { return must_read(kIndented); };
  // A set whose snapshot text was not produced by the reader.
  auto hand_made = [](const std::string& text, std::vector<Relationship> list) {
    RelationshipSet s;
    s.relationships = list;
    s.snapshot = make_snapshot(kavlo::base::SharedBytes(text), list);
    return s;
  };
  struct Case {
    const char* name;
    RelationshipSet set;
    std::vector<Relationship> list;
    // A key has to name a relationship, and two elements may not end up with one Id: with rId1
    // mapped to rId3, the element that already has rId3 would claim it as well.
    RelationshipIdMap ids;
  };
  RelationshipSet stale = must_read(kIndented);
  stale.relationships.edit([&](auto& v) { v.pop_back(); });  // the text still holds rId3
  RelationshipSet doubled = must_read(kIndented);
  doubled.relationships.push_back(r1);
  // Kept relationships must come in the text's order with additions after them, since additions
  // are written before the end tag. Control characters are tried at the edges of their ranges:
  // U+0001 and U+001F, then U+007F, U+0080 and U+009F. Tab, line feed and carriage return lie
  // within the first range but are accepted and escaped. An empty mode is refused, while an absent
  // one is fine.
  const Case cases[] = {
      {"another order than the text", indented(), {r3, r1}, {}},
      {"an addition before a kept relationship", indented(), {r1, R("rId2", "t", "x"), r3}, {}},
      {"repeated Ids in the new list", indented(), {r1, r3, with(r1, [](auto& r) { r.target = "z"; })}, {}},
      {"repeated Ids in the current list", doubled, {r1, r3}, {}},
      {"empty type", indented(), {with(r1, [](auto& r) { r.type.clear(); }), r3}, {}},
      {"U+0001 in a target", indented(), {with(r1, [](auto& r) { r.target = "a\x01"; }), r3}, {}},
      {"U+001F in a type", indented(), {with(r1, [](auto& r) { r.type = "a\x1F"; }), r3}, {}},
      {"U+007F in a target", indented(), {with(r1, [](auto& r) { r.target = "a\x7F"; }), r3}, {}},
      {"U+0080 in a target", indented(), {with(r1, [](auto& r) { r.target = "a\xC2\x80"; }), r3}, {}},
      {"U+009F in a type", indented(), {with(r1, [](auto& r) { r.type = "\xC2\x9F"; }), r3}, {}},
      {"an unknown mode", indented(), {r1, with(r3, [](auto& r) { r.target_mode = "Remote"; })}, {}},
      {"an empty mode", indented(), {r1, with(r3, [](auto& r) { r.target_mode = ""; })}, {}},
      {"a map key naming nothing", indented(), {r1, r3}, {{"rId7", "rId8"}}},
      {"unlisted relationships in the text while adding", stale, {r1, R("rId5", "t", "x")}, {}},
      {"two elements mapped onto one relationship", indented(), {r3}, {{"rId1", "rId3"}}},
      {"an element without an Id", hand_made(part("<Relationship Type=\"t\" Target=\"x\"/>"), {}), {}, {}},
      {"one Id on two elements", hand_made(part(rel("rId1") + rel("rId1")), {R("rId1", "t", "x")}),
       {R("rId1", "t", "x")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RelationshipSet before = c.set;
    EXPECT_EQ(outcome(reconcile_relationship_set(c.set, c.list, c.ids)), kInvalid);
    EXPECT_EQ(c.set.relationships, before.relationships);
    EXPECT_EQ(text_of(c.set), text_of(before));
  }
}

// The text holds rId3 and the list does not. With nothing to add, the element is cut and its
// indentation left; the same set is refused when the new list also has an addition.
TEST(ReconcileRelationships, UnlistedRelationshipsInTheTextGoWhenNothingIsAdded) {
  RelationshipSet stale = must_read(kIndented);
  stale.relationships.edit([&](auto& v) { v.pop_back(); });
  auto out = reconcile_relationship_set(stale, stale.relationships.to_vector(), {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(text_of(*out), kDecl + "\n" + kRoot + "\n  <Relationship Id=\"rId1\" Type=\"T1\" Target=\"a.xml\"/>\n  \n" + kEnd);
}

TEST(ReconcileRelationships, SpanReaderErrorsPassThrough) {
  RelationshipSet set;
  // Even an empty list needs the spans of the text, so the snapshot is read and the reader's
  // refusal comes out.
  set.snapshot = make_snapshot(kavlo::base::SharedBytes("<Relationships xmlns=\"urn:other\"/>"), {});
  EXPECT_EQ(outcome(reconcile_relationship_set(set, {}, {})), kInvalid);
  set.snapshot = make_snapshot(kavlo::base::SharedBytes(part("<Relationship Id=\"a\" Id=\"b\"/>")), {});
  // The kind of error is checked, not its wording: a repeated attribute has to come out as the
  // reader's attribute error and not be turned into the general one.
  EXPECT_TRUE(reconcile_relationship_set(set, {}, {}).error().is<OpcError::XmlAttr>()) << reconcile_relationship_set(set, {}, {}).error().debug();
}

// ---------------------------------------------------------------------------
// Merging

TEST(MergeRelationships, IntoAnEmptyBaseGivesTheCanonicalEmptyTextWithTheIncomingContent) {
  const std::string incoming_text = part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\"/><Relationship Id=\"rId2\" Type=\"t\" Target=\"b\" TargetMode=\"External\"/>");
  // Two ways for a base to be empty: as fresh makes it and as the plain constructor does. Both
  // have to end in the same canonical text.
  for (RelationshipSet base : {RelationshipSet::fresh(), RelationshipSet{}}) {
    auto merged = merge_relationship_sets(base, must_read(incoming_text));
    ASSERT_TRUE(merged) << merged.error().message();
    // A moved element takes the declarations of its old root along, written after its own
    // attributes. The default namespace is the same in both roots here, and it is written out all
    // the same.
    const std::string ns = " xmlns=\"" + kNs + "\"";
    EXPECT_EQ(text_of(merged->set), kDecl + "\n" + kRoot + "\n<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\"" + ns +
                                        "/><Relationship Id=\"rId2\" Type=\"t\" Target=\"b\" TargetMode=\"External\"" +
                                        ns + "/>" + kEnd);
    EXPECT_EQ(merged->set.relationships,
              (std::vector<Relationship>{R("rId1", "t", "a"), R("rId2", "t", "b", "External")}));
    // Ids that stayed as they were are in the map too, so a caller can look up an incoming Id
    // without a fallback.
    EXPECT_EQ(merged->ids, (RelationshipIdMap{{"rId1", "rId1"}, {"rId2", "rId2"}}));
    EXPECT_EQ(merged->set.next_id, 3u);
  }
}

TEST(MergeRelationships, CollidingIdsAreDrawnFromTheBaseCounter) {
  const std::string base_text = kDecl + "\n" + kRoot + "\n  " + rel("rId1") + "\n  " + rel("rId2") + "\n" + kEnd;
  const std::string incoming_text = kRoot + "\n  <Relationship Id=\"rId1\" Type=\"u\" Target=\"z\"/>\n" + kEnd;
  RelationshipSet base = must_read(base_text);
  ASSERT_EQ(base.next_id, 3u);
  auto merged = merge_relationship_sets(base, must_read(incoming_text));
  ASSERT_TRUE(merged) << merged.error().message();
  const std::string head = base_text.substr(0, base_text.size() - kEnd.size());
  // rId1 is taken in the base, whose counter stands at 3, so the element becomes rId3. The
  // incoming root's whole content moves, white space included: its line break and indentation come
  // after the base's last line break, and its final one before the end tag.
  EXPECT_EQ(text_of(merged->set), head + "\n  <Relationship Id=\"rId3\" Type=\"u\" Target=\"z\" xmlns=\"" + kNs +
                                      "\"/>\n" + kEnd);
  EXPECT_EQ(merged->ids, (RelationshipIdMap{{"rId1", "rId3"}}));
  EXPECT_EQ(merged->set.relationships,
            (std::vector<Relationship>{R("rId1", "t", "x"), R("rId2", "t", "x"), R("rId3", "u", "z")}));
}

TEST(MergeRelationships, IdsDrawnEarlierInTheMergeAreTakenToo) {
  RelationshipSet base = must_read(part(rel("rId1")));
  // The base counter stands at 2, so the incoming rId1 becomes rId2. That now collides with the
  // incoming rId2, which becomes rId3. Checking against the base's Ids alone would leave rId2
  // there twice.
  auto merged = merge_relationship_sets(base, must_read(part(rel("rId1") + rel("rId2"))));
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->ids, (RelationshipIdMap{{"rId1", "rId2"}, {"rId2", "rId3"}}));
  std::vector<std::string> ids;
  for (const auto& r : merged->set.relationships) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"rId1", "rId2", "rId3"}));
}

TEST(MergeRelationships, RootDeclarationsTravelWithTheMovedElements) {
  const std::string x = " xmlns:x=\"urn:x\"";
  // The first element relies on the root to declare x, the second declares it itself. So the first
  // gets both declarations added and the second just the default one, since declaring x twice in
  // one tag is not well formed.
  const std::string incoming_text = "<Relationships xmlns=\"" + kNs + "\"" + x + ">" +
                                    "<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\" x:note=\"1\"/>"
                                    "<Relationship xmlns:x=\"urn:x\" Id=\"rId2\" Type=\"t\" Target=\"b\"/>" + kEnd;
  RelationshipSet base = must_read(part(rel("rId7")));
  auto merged = merge_relationship_sets(base, must_read(incoming_text));
  ASSERT_TRUE(merged) << merged.error().message();
  const std::string ns = " xmlns=\"" + kNs + "\"";
  EXPECT_EQ(text_of(merged->set), "<Relationships xmlns=\"" + kNs + "\"" + x + ">" + rel("rId7") +
                                      "<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\" x:note=\"1\"" + ns + x +
                                      "/><Relationship xmlns:x=\"urn:x\" Id=\"rId2\" Type=\"t\" Target=\"b\"" + ns +
                                      "/>" + kEnd);

  // The base root binds the prefix elsewhere: the two cannot be merged.
  RelationshipSet clash = must_read("<Relationships xmlns=\"" + kNs + "\" xmlns:x=\"urn:other\">" + rel("rId7") + kEnd);
  EXPECT_EQ(outcome(merge_relationship_sets(clash, must_read(incoming_text))), kInvalid);
  // So can a plain root attribute given two values.
  RelationshipSet a = must_read("<Relationships xmlns=\"" + kNs + "\" version=\"1\"/>");
  RelationshipSet b = must_read("<Relationships xmlns=\"" + kNs + "\" version=\"2\"/>");
  EXPECT_EQ(outcome(merge_relationship_sets(a, b)), kInvalid);
}

TEST(MergeRelationships, ForeignElementsKeepTheirNamespaceUnderTheBaseRoot) {
  const std::string p = "xmlns:r=\"" + kNs + "\"";
  // The incoming root declares the prefix r and no default namespace, so note is in none. Under
  // the base's root it would fall into the default one, which is why the moved elements get an
  // empty default declaration. That keeps note foreign and out of the list.
  const std::string incoming_text = "<r:Relationships " + p + "><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"a\"/>"
                                    "<note>hi</note></r:Relationships>";
  auto merged = merge_relationship_sets(must_read(part("")), must_read(incoming_text));
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(text_of(merged->set), "<Relationships xmlns=\"" + kNs + "\" " + p +
                                      "><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"a\" " + p +
                                      " xmlns=\"\"/><note " + p + " xmlns=\"\">hi</note>" + kEnd);
  EXPECT_EQ(merged->set.relationships, (std::vector<Relationship>{R("rId1", "t", "a")}));
}

TEST(MergeRelationships, InputsAreNotChanged) {
  RelationshipSet base = must_read(part(rel("rId1")));
  RelationshipSet incoming = must_read(part(rel("rId1")));
  // The incoming rId1 collides with the base's and is renamed in the result, so the copies show
  // whether the renaming or the drawn Id reached back into an input.
  const RelationshipSet base_before = base, incoming_before = incoming;
  ASSERT_TRUE(merge_relationship_sets(base, incoming));
  EXPECT_EQ(base.relationships, base_before.relationships);
  EXPECT_EQ(base.next_id, base_before.next_id);
  EXPECT_EQ(text_of(incoming), text_of(incoming_before));
}

// ---------------------------------------------------------------------------
// Comparing unmodelled XML

TEST(CompareRelationshipContent, OnlyUnmodelledXmlCounts) {
  auto with_root = [](const std::string& decls, const std::string& children) {
    return "<Relationships xmlns=\"" + kNs + "\"" + decls + ">" + children + kEnd;
  };
  const std::string q = " xmlns:q=\"urn:q\"";
  struct Case {
    const char* name;
    std::string first, second;
    bool equal;
  };
  // The extra attributes and the content are compared as raw text, white space and quotes
  // included, together with the prefixes in scope. Those matter when there is something they could
  // apply to: with q bound elsewhere, the content "c" makes two elements unequal though it uses no
  // prefix, while plain elements stay equal. A declaration on the element counts as a binding and
  // not as an extra attribute, so it can replace the root's.
  const Case cases[] = {
      {"plain relationships differing in modelled attributes", part(rel("rId1")),
       part("<Relationship Id=\"rId2\" Type=\"u\" Target=\"y\" TargetMode=\"External\"/>"), true},
      {"an extra attribute on one side", with_root(q, rel("rId1")), with_root(q, rel("rId2", " q:a=\"1\"")), false},
      {"the same extra attribute", with_root(q, rel("rId1", " q:a=\"1\"")), with_root(q, rel("rId2", " q:a=\"1\"")),
       true},
      {"the same extra attribute with other whitespace", with_root(q, rel("rId1", " q:a=\"1\"")),
       with_root(q, rel("rId2", "\n q:a=\"1\"")), false},
      {"the same extra attribute with other quotes", with_root(q, rel("rId1", " q:a=\"1\"")),
       with_root(q, rel("rId2", " q:a='1'")), false},
      {"a prefix bound elsewhere, with extras", with_root(q, rel("rId1", " q:a=\"1\"")),
       with_root(" xmlns:q=\"urn:other\"", rel("rId2", " q:a=\"1\"")), false},
      {"a prefix bound elsewhere, with content", with_root(q, "<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\">c</Relationship>"),
       with_root(" xmlns:q=\"urn:other\"", "<Relationship Id=\"rId2\" Type=\"t\" Target=\"x\">c</Relationship>"), false},
      {"a prefix bound elsewhere, nothing else", with_root(q, rel("rId1")),
       with_root(" xmlns:q=\"urn:other\"", rel("rId2")), true},
      {"the element's own declaration replaces the root's", with_root(" xmlns:q=\"urn:other\"", rel("rId1", q + " q:a=\"1\"")),
       with_root(q, rel("rId2", " q:a=\"1\"")), true},
      {"the same content", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"><a/></Relationship>"),
       part("<Relationship Id=\"rId2\" Type=\"t\" Target=\"y\"><a/></Relationship>"), true},
      {"other content", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"><a/></Relationship>"),
       part("<Relationship Id=\"rId2\" Type=\"t\" Target=\"x\"><a /></Relationship>"), false},
      {"content against none", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"> </Relationship>"),
       part(rel("rId2")), false},
      {"empty content equals an empty element", part("<Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"></Relationship>"),
       part(rel("rId2")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet a = must_read(c.first), b = must_read(c.second);
    // The two sides carry different Ids in these rows, so each set is asked by its own. The Id is
    // a modelled attribute and takes no part in the comparison.
    const std::string id_a = a.relationships.at(0).id, id_b = b.relationships.at(0).id;
    auto r = retained_relationship_content_equal(a, id_a, b, id_b);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.equal);
    auto self = retained_relationship_content_equal(a, id_a, a, id_a);
    ASSERT_TRUE(self);
    EXPECT_TRUE(*self);
  }
}

// A set made in code holds nothing beyond the modelled attributes: it
// agrees with a read element exactly when that one has no other attribute
// and no content, on either side of the comparison.
TEST(CompareRelationshipContent, ASetMadeInCodeAgreesWithPlainElementsOnly) {
  RelationshipSet made = RelationshipSet::fresh();
  // add_relationship returns the Id it gave, and the set has to be asked by that one; the elements
  // read below carry rId4.
  const std::string id = add_relationship(made, "t", "x");
  const std::string q = " xmlns:q=\"urn:q\"";
  struct Case {
    const char* name;
    std::string read;
    bool equal;
  };
  const Case cases[] = {
      {"a plain element", part(rel("rId4")), true},
      {"an extra attribute", "<Relationships xmlns=\"" + kNs + "\"" + q + ">" + rel("rId4", " q:a=\"1\"") + kEnd, false},
      {"content", part("<Relationship Id=\"rId4\" Type=\"t\" Target=\"x\"><a/></Relationship>"), false},
      {"empty content", part("<Relationship Id=\"rId4\" Type=\"t\" Target=\"x\"></Relationship>"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationshipSet read = must_read(c.read);
    auto forward = retained_relationship_content_equal(made, id, read, "rId4");
    auto backward = retained_relationship_content_equal(read, "rId4", made, id);
    ASSERT_TRUE(forward && backward);
    EXPECT_EQ(*forward, c.equal);
    EXPECT_EQ(*backward, c.equal);
  }
  auto self = retained_relationship_content_equal(made, id, made, id);
  ASSERT_TRUE(self);
  EXPECT_TRUE(*self);
  // An Id the set does not hold is refused, whether the set was made in code or read. It is not
  // taken for a relationship without extras.
  EXPECT_EQ(outcome(retained_relationship_content_equal(made, "rId9", made, id)), kInvalid);
  EXPECT_EQ(outcome(retained_relationship_content_equal(must_read(part(rel("rId1"))), "rId2", made, id)), kInvalid);
}

TEST(CompareRelationshipContent, AnIdMissingFromItsSetIsAnError) {
  // Ids are matched exactly: "RID1" finds nothing where "rId1" is held. A missing Id is an error
  // on the first side and on the second, and not an answer of false.
  RelationshipSet a = must_read(part(rel("rId1")));
  EXPECT_EQ(outcome(retained_relationship_content_equal(a, "rId1", a, "rId2")), kInvalid);
  EXPECT_EQ(outcome(retained_relationship_content_equal(a, "RID1", a, "rId1")), kInvalid);
}

}  // namespace

}  // namespace relationship_rewrite_test
