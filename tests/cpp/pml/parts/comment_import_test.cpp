// Comments carried into another deck: byte-range edits, the rewrite of a
// copied modern comment list, and the scan of classic comment lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "pml/parts/classic_comments.h"
#include "pml/parts/comment_import.h"

namespace kavlo::pml {
namespace comment_import_test {
namespace {

// Checks how comments get from one deck into another, from plain text edits up to the merge of
// whole lists. Small builders assemble XML parts as strings. Modern parts go through the reader
// first, and the rewrite then changes the loaded model in place, while classic lists are scanned
// and merged as text. Failures are mostly compared by their full message, so rewording an error
// breaks these tests. Tests share nothing but constant strings, and each one builds its own input.
const std::string kP188 = "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kP15 = "http://schemas.microsoft.com/office/powerpoint/2012/main";
const std::string kAc = "http://schemas.microsoft.com/office/drawing/2013/main/command";
const std::string kPc = "http://schemas.microsoft.com/office/powerpoint/2013/main/command";
// The G ids belong to the copied thread and its reply, and the N ids replace them. In the same way
// the A ids are the source authors and the D ids the authors they become. All are braced GUIDs.
const std::string kG1 = "{11111111-1111-4111-8111-111111111111}";
const std::string kG2 = "{22222222-2222-4222-8222-222222222222}";
const std::string kN1 = "{99999999-1111-4111-8111-111111111111}";
const std::string kN2 = "{99999999-2222-4222-8222-222222222222}";
const std::string kA1 = "{AAAAAAAA-1111-4111-8111-111111111111}";
const std::string kA2 = "{BBBBBBBB-2222-4222-8222-222222222222}";
const std::string kD1 = "{DDDDDDDD-1111-4111-8111-111111111111}";
const std::string kD2 = "{EEEEEEEE-2222-4222-8222-222222222222}";

// An edit is a start, an end and a replacement. The range is half-open and counts bytes of the
// original text, so an earlier edit does not shift the offsets of a later one: {4, 5} is the "e"
// of "abcdef" whatever is done at 0.
TEST(TextEdits, ApplyInOrderAndRefuseOverlaps) {
  struct Case {
    const char* name;
    std::vector<TextEdit> edits;
    std::string result;  // empty: refused
  };
  // Ranges that only touch are allowed: inserting "x" at 2 and replacing 2 to 4 with "Y" gives
  // "ab", "x", "Y", "ef". Ranges 1 to 3 and 2 to 4 share byte 2 and are refused. Two insertions at
  // one offset come out in the order given, so sorting the edits must not swap equal starts.
  const std::vector<Case> cases = {
      {"none", {}, "abcdef"},
      {"two, given backwards", {{4, 5, "E"}, {0, 1, "A"}}, "AbcdEf"},
      {"two insertions at one place", {{2, 2, "x"}, {2, 2, "y"}}, "abxycdef"},
      {"insertion then replacement", {{2, 2, "x"}, {2, 4, "Y"}}, "abxYef"},
      {"overlap", {{1, 3, "x"}, {2, 4, "y"}}, ""},
      {"past the end", {{5, 7, "x"}}, ""},
      {"end before start", {{3, 2, "x"}}, ""},
  };
  for (const Case& c : cases) {
    auto out = apply_text_edits("abcdef", c.edits);
    if (c.result.empty()) {
      ASSERT_FALSE(out.has_value()) << c.name;
      // A range past the end and a reversed range are reported with the same text as a real
      // overlap.
      EXPECT_EQ(out.error().message(), "invalid value: overlapping classic XML edit") << c.name;
    } else {
      ASSERT_TRUE(out.has_value()) << c.name;
      EXPECT_EQ(*out, c.result) << c.name;
    }
  }
}

// The anchor declares both of its prefixes on its own root element, so it can be read as a piece
// of XML by itself. `inner` lands behind the slide moniker, where the shape monikers go.
std::string anchor(const std::string& inner, const std::string& sld = "300") {
  return "<ac:deMkLst xmlns:ac=\"" + kAc + "\" xmlns:pc=\"" + kPc + "\"><pc:docMk/><pc:sldMk sldId=\"" + sld + "\"/>" +
         inner + "</ac:deMkLst>";
}

// Builds a part with one thread and one reply by a second author, and loads it with the real
// reader, so the id lists recorded at load are filled as they would be for a copied part.
// `attributes` is pasted straight behind a closing quote and must start with a blank.
ModernCommentList copied(const std::string& anchor_xml, const std::string& attributes) {
  const std::string part = "<p188:cmLst xmlns:p188=\"" + kP188 + "\"><p188:cm id=\"" + kG1 + "\" authorId=\"" + kA1 +
                           "\" created=\"2024-01-01T00:00:00Z\"" + attributes + ">" + anchor_xml +
                           "<p188:replyLst><p188:reply id=\"" + kG2 + "\" authorId=\"" + kA2 +
                           "\" created=\"2024-01-01T00:00:00Z\"/></p188:replyLst></p188:cm></p188:cmLst>";
  auto list = read_modern_comments(base::SharedBytes(part));
  // EXPECT records the failure but does not leave the function, so an empty list is returned for a
  // part that could not be read.
  EXPECT_TRUE(list.has_value()) << (list ? "" : list.error().message());
  return list ? std::move(*list) : ModernCommentList{};
}

// Runs every kind of replacement in one pass: thread and reply ids, their authors, the assigned
// authors, the slide id and the shape ids. A mix-up between the maps would show as a wrong prefix
// letter in one of the ids.
TEST(ImportedModernComments, GetNewIdsAuthorsAndAnchors) {
  // Shape ids are looked up as numbers: "007" is 7, finds 70 and is written as "70". "abc" is no
  // number, and 4294967296 is one more than 32 bits can hold, so both stay exactly as they were
  // written.
  ModernCommentList list =
      copied(anchor("<ac:grpSpMk id=\"4\"/><ac:spMk id=\"007\"/><ac:picMk id=\"abc\"/><ac:cxnSpMk id=\"4294967296\"/>"),
             " assignedTo=\"" + kA1 + "  \t" + kA2 + "\"");
  const TextMap comments{{kG1, kN1}, {kG2, kN2}};
  const TextMap authors{{kA1, kD1}, {kA2, kD2}};
  // 512 is the id of the slide the comments move to and replaces the 300 that the anchor was built
  // with.
  ASSERT_TRUE(rewrite_imported_modern_comments(list, comments, authors, 512, {{4, 40}, {7, 70}}).has_value());
  const ModernComment& c = list.comments[0];
  EXPECT_EQ(c.id, kN1);
  EXPECT_EQ(c.author_id, kD1);
  EXPECT_EQ(c.replies[0].id, kN2);
  EXPECT_EQ(c.replies[0].author_id, kD2);
  // The ids recorded at load are renamed together with the threads and replies. Left alone, they
  // would name comments that the list no longer holds.
  EXPECT_EQ(list.comment_ids_at_load, std::vector<std::string>{kN1});
  EXPECT_EQ(c.reply_ids_at_load, std::vector<std::string>{kN2});
  // The two blanks and the tab between the assigned authors come back as one blank, while the
  // blank in front of the attribute is kept.
  EXPECT_EQ(c.attributes, " assignedTo=\"" + kD1 + " " + kD2 + "\"");
  EXPECT_EQ(c.anchor_xml, anchor("<ac:grpSpMk id=\"40\"/><ac:spMk id=\"70\"/><ac:picMk id=\"abc\"/>"
                                 "<ac:cxnSpMk id=\"4294967296\"/>",
                                 "512"));
  // The rewritten list writes and reads back.
  auto text = write_modern_comment_list(list);
  // Shows that the edited attribute and anchor text still form a part that the reader accepts,
  // which the string comparisons above do not prove.
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_TRUE(read_modern_comments(base::SharedBytes(*text)).has_value());
}

TEST(ImportedModernComments, EdgeCases) {
  // Identity maps keep single-blank assignedTo byte for byte, but normalise
  // other spacing; a token the map lacks fails.
  const TextMap identity{{kA1, kA1}, {kA2, kA2}};
  ModernCommentList same = copied(anchor(""), " assignedTo=\"" + kA1 + " " + kA2 + "\"");
  // The comment map is empty here, and a thread id without an entry simply keeps its value, so the
  // thread still has its first id afterwards.
  ASSERT_TRUE(rewrite_imported_modern_comments(same, {}, identity, 300, {}).has_value());
  EXPECT_EQ(same.comments[0].attributes, " assignedTo=\"" + kA1 + " " + kA2 + "\"");
  EXPECT_EQ(same.comments[0].id, kG1);

  // Two tabs collapse to one blank even though each author maps to itself, so unchanged ids do not
  // mean unchanged bytes.
  ModernCommentList spaced = copied(anchor(""), " assignedTo=\"" + kA1 + "\t\t" + kA2 + "\"");
  ASSERT_TRUE(rewrite_imported_modern_comments(spaced, {}, identity, 300, {}).has_value());
  EXPECT_EQ(spaced.comments[0].attributes, " assignedTo=\"" + kA1 + " " + kA2 + "\"");

  // The first destination author is a value elsewhere but not a key of the identity map. The error
  // names the token that could not be found.
  ModernCommentList unknown = copied(anchor(""), " assignedTo=\"" + kD1 + "\"");
  auto refused = rewrite_imported_modern_comments(unknown, {}, identity, 300, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "invalid value: assigned comment author " + kD1 + " was not mapped");

  // A slide moniker whose sldId is not a number still gets the new id; an
  // ac prefix declared outside the anchor leaves its monikers unbound.
  ModernCommentList odd = copied("<pc:sldMkLst xmlns:pc=\"" + kPc + "\"><pc:sldMk sldId=\"x\"/></pc:sldMkLst>", "");
  // Both id maps are empty and the rewrite still succeeds: an author of a thread or reply that has
  // no entry is kept. Only the tokens in assignedTo must have one.
  ASSERT_TRUE(rewrite_imported_modern_comments(odd, {}, {}, 700, {}).has_value());
  EXPECT_EQ(odd.comments[0].anchor_xml, "<pc:sldMkLst xmlns:pc=\"" + kPc + "\"><pc:sldMk sldId=\"700\"/></pc:sldMkLst>");
}

// --- Classic lists

std::string classic_list(const std::string& content) {
  // The root is written with separate start and end tags even around empty content, because a
  // self-closed root is refused. It also declares the prefix that the threading elements from
  // `threaded` need.
  return "<p:cmLst xmlns:p=\"" + kPml + "\" xmlns:p15=\"" + kP15 + "\">" + content + "</p:cmLst>";
}

// The uri decides whether the parent inside is looked at: under any but the threading extension's
// uri the element is skipped. `parent` is raw XML, so a case can leave out part of the identity.
std::string threaded(const std::string& uri, const std::string& parent) {
  return "<p:extLst><p:ext uri=\"" + uri + "\"><p15:threadingInfo timeZoneBias=\"0\">" + parent +
         "</p15:threadingInfo></p:ext></p:extLst>";
}

TEST(ClassicCommentLists, ReadCommentsInOrderWithTheirParents) {
  // The indexes "+7" and "007" both read as 7. The two comments remain distinct because a comment
  // is identified by author and index together, (1, 7) and (2, 7). The extension uri is in
  // capitals here and in small letters in later tests, and is recognised either way.
  const std::string text = classic_list(
      "<p:cm authorId=\"1\" dt=\"2008-02-01T13:48:50.465\" idx=\"+7\"><p:pos x=\"10\" y=\"10\"/>"
      "<p:text>A &amp; B</p:text></p:cm>"
      "<p:cm authorId=\"2\" dt=\"2008-02-01T13:49:03.280\" idx=\"007\"><p:pos x=\"1\" y=\"1\"/><p:text>reply</p:text>" +
      threaded("{C676402C-5697-4E1C-873F-D02D1690AC5C}", "<p15:parentCm authorId=\"1\" idx=\"7\"/>") + "</p:cm>");
  auto comments = read_classic_comments(text);
  ASSERT_TRUE(comments.has_value()) << comments.error().message();
  ASSERT_EQ(comments->size(), 2u);
  EXPECT_EQ((*comments)[0], (ClassicComment{1, 7, "2008-02-01T13:48:50.465", "A & B", std::nullopt}));
  EXPECT_EQ((*comments)[1].index, 7u);
  // The pair holds the author first and the index second, and so points at the first comment of
  // this list.
  EXPECT_EQ((*comments)[1].parent, (std::pair<std::uint32_t, std::uint32_t>{1, 7}));

  auto scan = read_classic_comment_list(text, "cmLst", kPml, "cm", ClassicSelection::DirectChildren);
  ASSERT_TRUE(scan.has_value());
  // The offset lies directly before the closing root tag, so text inserted there becomes the last
  // child of the list.
  EXPECT_EQ(scan->insertion_offset, text.size() - std::string("</p:cmLst>").size());
  // An attribute's range covers the value between its quotes as written. It yields "+7" rather
  // than the parsed 7, so an edit can replace exactly those bytes.
  const ClassicElement::Value& idx = scan->elements[0].attributes.at("idx");
  EXPECT_EQ(text.substr(idx.start, idx.end - idx.start), "+7");
}

TEST(ClassicCommentLists, RefusalsAndSkips) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads
  };
  // Indexes have to fit 32 unsigned bits, so -1 and 4294967296 fail with the same message. The
  // last two cases carry the same incomplete parent: under the threading uri it is an error, under
  // another uri it is skipped and the comment reads without a parent.
  const std::vector<Case> cases = {
      {"empty root", "<p:cmLst xmlns:p=\"" + kPml + "\"/>", "invalid value: invalid classic comment list root"},
      {"root elsewhere", "<p:cmLst xmlns:p=\"urn:x\"></p:cmLst>", "invalid value: invalid classic comment list root"},
      {"unclosed", "<p:cmLst xmlns:p=\"" + kPml + "\"><p:cm authorId=\"1\" idx=\"1\">", ""},
      {"negative index", classic_list("<p:cm authorId=\"1\" idx=\"-1\"/>"),
       "invalid value: classic idx is not an unsigned integer"},
      {"index too large", classic_list("<p:cm authorId=\"1\" idx=\"4294967296\"/>"),
       "invalid value: classic idx is not an unsigned integer"},
      {"no author", classic_list("<p:cm idx=\"1\"/>"), "invalid value: classic authorId missing"},
      {"half a parent",
       classic_list("<p:cm authorId=\"1\" idx=\"2\">" +
                    threaded("{c676402c-5697-4e1c-873f-d02d1690ac5c}", "<p15:parentCm authorId=\"1\"/>") + "</p:cm>"),
       "invalid value: incomplete classic parent identity"},
      {"parent under another extension",
       classic_list("<p:cm authorId=\"1\" idx=\"2\">" +
                    threaded("{00000000-5697-4e1c-873f-d02d1690ac5c}", "<p15:parentCm authorId=\"1\"/>") + "</p:cm>"),
       ""},
  };
  for (const Case& c : cases) {
    auto comments = read_classic_comments(c.text);
    // This case has no expected text, which would otherwise mean that it reads, so it has to be
    // picked out before the check for an empty error. The name is turned into a string because
    // comparing two character pointers would compare addresses.
    if (std::string(c.name) == "unclosed") {
      ASSERT_FALSE(comments.has_value()) << c.name;
      continue;
    }
    if (c.error.empty()) {
      ASSERT_TRUE(comments.has_value()) << c.name << ": " << comments.error().message();
      EXPECT_FALSE(comments->front().parent.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(comments.has_value()) << c.name;
    EXPECT_EQ(comments.error().message(), c.error) << c.name;
  }
}

// A classic list and a copied anchor report malformed markup by where it
// was found: what the reader refuses as the reader's error (Xml, its
// attribute errors too), an attribute refused while opening an element's
// scope as XmlAttr, and a list that ends before its root closes as
// incomplete.
TEST(CommentWalks, ReportMalformedMarkupByWhereItWasFound) {
  enum class Kind { Xml, XmlAttr, InvalidValue };
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
  };
  const std::string open_list = "<p:cmLst xmlns:p=\"" + kPml + "\">";
  // The second and last cases differ in where the text stops. Inside a tag the reader itself
  // fails. After a complete tag the reader has nothing to object to, and the list's own check for
  // its closing tag reports the error.
  const std::vector<Case> lists = {
      {"name run into a quote", classic_list("<p:cm\"x\"/>"), Kind::Xml},
      {"unclosed tag", open_list + "<p:cm authorId=\"1\"", Kind::Xml},
      {"repeated attribute", classic_list("<p:cm authorId=\"1\" idx=\"1\" idx=\"2\"/>"), Kind::XmlAttr},
      {"ends inside the list", open_list + "<p:cm authorId=\"1\" idx=\"1\">", Kind::InvalidValue},
  };
  // Whatever is neither of the two XML alternatives counts as InvalidValue, which is why that kind
  // is also checked by its message below.
  auto kind_of = [](const xml::PartXmlError& e) {
    if (std::holds_alternative<xml::PartXmlError::Xml>(e.value)) return Kind::Xml;
    if (std::holds_alternative<xml::PartXmlError::XmlAttr>(e.value)) return Kind::XmlAttr;
    return Kind::InvalidValue;
  };
  for (const Case& c : lists) {
    auto scan = read_classic_comment_list(c.text, "cmLst", kPml, "cm", ClassicSelection::DirectChildren);
    ASSERT_FALSE(scan.has_value()) << c.name;
    EXPECT_EQ(kind_of(scan.error()), c.kind) << c.name << ": " << scan.error().message();
    if (c.kind == Kind::InvalidValue) {
      EXPECT_EQ(scan.error().message(), "invalid value: incomplete classic comment list") << c.name;
    }
  }
  const std::string open_anchor = "<pc:sldMkLst xmlns:pc=\"" + kPc + "\">";
  const std::vector<Case> anchors = {
      {"name run into a quote", open_anchor + "<pc:sldMk\"x\"/></pc:sldMkLst>", Kind::Xml},
      {"unclosed tag", open_anchor + "<pc:sldMk sldId=\"1\"", Kind::Xml},
      {"repeated attribute", open_anchor + "<pc:sldMk sldId=\"1\" sldId=\"2\"/></pc:sldMkLst>", Kind::XmlAttr},
  };
  for (const Case& c : anchors) {
    // The list is loaded with a good anchor and the bad text is put in afterwards, so the error
    // can only come from the rewrite and not from reading the part.
    ModernCommentList list = copied(anchor(""), "");
    // `copied` returns an empty list when reading fails, so the size is asserted before the first
    // thread is touched.
    ASSERT_EQ(list.comments.size(), 1u);
    list.comments[0].anchor_xml = c.text;
    auto done = rewrite_imported_modern_comments(list, {}, {}, 300, {});
    ASSERT_FALSE(done.has_value()) << c.name;
    EXPECT_EQ(kind_of(done.error()), c.kind) << c.name << ": " << done.error().message();
  }
}

// --- Merging classic comments into another deck

std::string author_list(const std::string& content) {
  return "<p:cmAuthorLst xmlns:p=\"" + kPml + "\">" + content + "</p:cmAuthorLst>";
}

// The last index is a string so that a case can write it with leading zeros. Initials and colour
// index are the same for all, which leaves the name as the one attribute that tells two authors
// apart in a merge.
std::string cm_author(int id, const std::string& name, const std::string& last) {
  return "<p:cmAuthor id=\"" + std::to_string(id) + "\" name=\"" + name + "\" initials=\"X\" lastIdx=\"" + last +
         "\" clrIdx=\"0\"/>";
}

// Author and index are numbers because they form the identity that the merge rewrites. `inner`
// follows the text and takes the extension list with the parent.
std::string cm(int author, int idx, const std::string& inner = "") {
  return "<p:cm authorId=\"" + std::to_string(author) + "\" dt=\"2008-02-01T13:48:50.465\" idx=\"" +
         std::to_string(idx) + "\"><p:pos x=\"0\" y=\"0\"/><p:text>t</p:text>" + inner + "</p:cm>";
}

// The declarations go behind the attributes that the element already has, inside its start tag.
// Text with no element offers no place for them, so both an empty string and plain text are
// errors.
TEST(ClassicCommentElements, DeclareTheBindingsInScopeOrNameAMissingRoot) {
  const NamespaceBindings scope{{"p", kPml}};
  auto declared = declare_scope_namespaces("<p:cm authorId=\"0\"><p:text>a</p:text></p:cm>", scope);
  ASSERT_TRUE(declared) << declared.error().message();
  EXPECT_EQ(*declared, "<p:cm authorId=\"0\" xmlns:p=\"" + kPml + "\"><p:text>a</p:text></p:cm>");
  for (const char* text : {"", "just text"}) {
    auto missing = declare_scope_namespaces(text, scope);
    ASSERT_FALSE(missing) << text;
    EXPECT_NE(missing.error().message().find("classic element root missing"), std::string::npos)
        << text << ": " << missing.error().message();
  }
}

TEST(ClassicCommentMerge, IntoADeckWithoutAuthors) {
  // With no authors in the destination, ids are given out from 0 in source order, so 4 becomes 0
  // and 9 becomes 1. Each author element gets its own namespace declaration, because it is lifted
  // out of the root that declared the prefix.
  auto merged = merge_classic_comments(author_list(cm_author(4, "Ann", "2") + cm_author(9, "Bo", "1")), std::nullopt,
                                       {}, {{"s", classic_list(cm(4, 1) + cm(9, 1) + cm(4, 2))}});
  ASSERT_TRUE(merged.has_value()) << merged.error().message();
  EXPECT_EQ(merged->authors, "<p:cmAuthorLst xmlns:p=\"" + kPml + "\">" +
                                 "<p:cmAuthor id=\"0\" name=\"Ann\" initials=\"X\" lastIdx=\"2\" clrIdx=\"0\" xmlns:p=\"" +
                                 kPml + "\"/><p:cmAuthor id=\"1\" name=\"Bo\" initials=\"X\" lastIdx=\"1\" clrIdx=\"0\" xmlns:p=\"" +
                                 kPml + "\"/></p:cmAuthorLst>");
  // Only the author ids change here. The order of the comments and their indexes 1, 1 and 2 stay
  // the same.
  EXPECT_EQ(merged->comment_lists.at("s"), classic_list(cm(0, 1) + cm(1, 1) + cm(0, 2)));
}

TEST(ClassicCommentMerge, ContinuesTheDestinationsNumbering) {
  // Destination authors 0 and 2; author 0 counts to 3 but has a comment 5.
  const std::string destination = author_list(cm_author(0, "Ann", "3") + cm_author(2, "Cy", "007"));
  const std::string source = author_list(cm_author(0, "Ann", "9") + cm_author(1, "Bo", "1") + cm_author(5, "Di", "1"));
  // Ann's next index is one above the larger of her stored last index and the highest index found
  // in the destination's lists: 3 and 5 give 6. Going by the stored 3 alone would end in a second
  // comment 5 sooner or later. The 9 that the source stores for her plays no part. Di's reply has
  // to follow its parent from (0, 1) to (0, 6).
  auto merged = merge_classic_comments(source, destination, {classic_list(cm(0, 5))},
                                       {{"s", classic_list(cm(0, 1) + cm(1, 1) + cm(5, 1, threaded(
                                           "{c676402c-5697-4e1c-873f-d02d1690ac5c}",
                                           "<p15:parentCm authorId=\"0\" idx=\"1\"/>")))}});
  ASSERT_TRUE(merged.has_value()) << merged.error().message();
  // Ann is the same author (equal attributes besides id and lastIdx); Bo
  // gets 1 and Di 3; Cy's lastIdx is rewritten without its leading zeros.
  EXPECT_EQ(merged->comment_lists.at("s"),
            classic_list(cm(0, 6) + cm(1, 1) + cm(3, 1, threaded("{c676402c-5697-4e1c-873f-d02d1690ac5c}",
                                                                 "<p15:parentCm authorId=\"0\" idx=\"6\"/>"))));
  // The stored last index is raised to the 6 just given out, so that the next merge counts on from
  // there.
  EXPECT_NE(merged->authors.find("<p:cmAuthor id=\"0\" name=\"Ann\" initials=\"X\" lastIdx=\"6\""), std::string::npos);
  EXPECT_NE(merged->authors.find("<p:cmAuthor id=\"2\" name=\"Cy\" initials=\"X\" lastIdx=\"7\""), std::string::npos);
  EXPECT_NE(merged->authors.find("<p:cmAuthor id=\"1\" name=\"Bo\""), std::string::npos);
  EXPECT_NE(merged->authors.find("<p:cmAuthor id=\"3\" name=\"Di\""), std::string::npos);
}

TEST(ClassicCommentMerge, Refusals) {
  struct Case {
    const char* name;
    // The first string names a list; the merged text is found again under that name.
    std::vector<std::pair<std::string, std::string>> lists;
    std::string error;
  };
  // The source knows only author 1. A parent has to be among the copied comments, since otherwise
  // there is no new index to point it to. An author and index pair has to be unique over all lists
  // of the merge, not just within one, because parents are found by that pair.
  const std::vector<Case> cases = {
      {"parent outside the copied comments",
       {{"s", classic_list(cm(1, 1, threaded("{c676402c-5697-4e1c-873f-d02d1690ac5c}",
                                             "<p15:parentCm authorId=\"1\" idx=\"8\"/>")))}},
       "invalid value: classic parent comment 1,8 is outside the selected comment graph"},
      {"one comment in two lists", {{"a", classic_list(cm(1, 4))}, {"b", classic_list(cm(1, 4))}},
       "invalid value: duplicate source classic comment identity"},
      {"comment of no author", {{"s", classic_list(cm(7, 1))}}, "invalid value: source classic comment has no author"},
  };
  for (const Case& c : cases) {
    auto merged = merge_classic_comments(author_list(cm_author(1, "Ann", "1")), std::nullopt, {}, c.lists);
    ASSERT_FALSE(merged.has_value()) << c.name;
    EXPECT_EQ(merged.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace comment_import_test
}  // namespace kavlo::pml
