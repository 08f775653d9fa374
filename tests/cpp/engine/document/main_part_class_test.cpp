// Main document classes: their content types and extensions, the class of a
// package's main part, and the class a save chooses from the file name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/document/main_part_class.h"
#include "opc/package.h"
#include "pml/names.h"

namespace main_part_class_test {

using namespace kavlo;
using engine::KavloError;
using engine::MainPartClass;

namespace {

// The leading slash marks this as an absolute part name. The relationship in deck() reaches the
// same part as "ppt/presentation.xml", because a package relationship's target resolves against
// the package root.
constexpr std::string_view kMain = "/ppt/presentation.xml";
// The content types are written out as literals, so a changed string on the engine side fails here
// instead of moving both sides together. Letter case counts: "macroEnabled" with a small e is one
// of the rejected rows in ClassificationIsByteExact.
constexpr std::string_view kPptx = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
constexpr std::string_view kPptm = "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml";
constexpr std::string_view kPotx = "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";
constexpr std::string_view kPotm = "application/vnd.ms-powerpoint.template.macroEnabled.main+xml";
constexpr std::string_view kPpsx = "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml";
constexpr std::string_view kPpsm = "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml";

// A deck's package reduced to what the class rules read: the main part, its
// content-type Override and, when asked, its macro project.
opc::Package deck(std::optional<std::string_view> content_type, bool macro_project = false) {
  opc::Package p;
  p.package_relationships = opc::RelationshipSet::fresh();
  opc::add_relationship(p.package_relationships, opc::kOfficeDocumentRelationshipType, "ppt/presentation.xml");
  p.set_part_bytes(kMain, std::string("<p:presentation/>"));
  // Without an Override the main part falls back to this default, and application/xml names none
  // of the six classes. That is how deck(std::nullopt) yields an UnsupportedPackageClass error
  // rather than a missing type.
  p.content_types.defaults.assign("xml", "application/xml");
  if (content_type) p.content_types.set_content_type_override(kMain, *content_type);
  // A reference into p, so the relationships added below land in the package that is returned.
  opc::RelationshipSet& rels = p.relationship_set_entry(kMain);
  rels = opc::RelationshipSet::fresh();
  // Present in every deck, so the main part has a relationship even without a macro project. A
  // check that only asked whether relationships exist would fail the tests expecting false.
  opc::add_relationship(rels, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster",
                        "slideMasters/slideMaster1.xml");
  if (macro_project) {
    // The macro project takes both a relationship of the main part and the part it points to. The
    // target is relative to /ppt/, so "vbaProject.bin" is /ppt/vbaProject.bin.
    opc::add_relationship(rels, kavlo::pml::rel::kVbaProject, "vbaProject.bin");
    p.set_part_bytes("/ppt/vbaProject.bin", std::string("\xD0\xCF\x11\xE0", 4));
  }
  return p;
}

// "none" cannot be mistaken for a class, since the six extensions are pptx, pptm, potx, potm, ppsx
// and ppsm.
std::string describe_class(std::optional<MainPartClass> cls) {
  return cls ? std::string(engine::main_part_extension(*cls)) : "none";
}

// Folds three outcomes into one comparable string: the error's debug form on failure, "none" for
// success without a class, and the extension for success with one. "none" therefore never stands
// for an error.
std::string describe(const std::expected<std::optional<MainPartClass>, KavloError>& r) {
  return r ? describe_class(*r) : r.error().debug();
}

// The refusal's message, without the "save failed: " of its display text.
std::string macro_message(std::string_view path) {
  // The path goes in first and unquoted. Callers pass it in the form the message shows, which
  // differs from the real path when that has bytes outside UTF-8.
  return std::string(path) +
         " cannot be written: the presentation carries a VBA project and the extension names a macro-free class, "
         "save it as .pptm, .potm, or .ppsm";
}

TEST(MainPartClass, SixClassesWithContentTypesAndExtensions) {
  const struct {
    MainPartClass cls;
    // The numeric value equals the row index, so the order of the rows matters: row i is also
    // compared with kMainPartClasses[i].
    int value;
    std::string_view content_type;
    std::string_view extension;
    bool macro;
  } rows[] = {
      {MainPartClass::Presentation, 0, kPptx, "pptx", false},
      {MainPartClass::MacroEnabledPresentation, 1, kPptm, "pptm", true},
      {MainPartClass::Template, 2, kPotx, "potx", false},
      {MainPartClass::MacroEnabledTemplate, 3, kPotm, "potm", true},
      {MainPartClass::Slideshow, 4, kPpsx, "ppsx", false},
      {MainPartClass::MacroEnabledSlideshow, 5, kPpsm, "ppsm", true},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.extension);
    EXPECT_EQ(static_cast<int>(row.cls), row.value);
    EXPECT_EQ(engine::kMainPartClasses[i], row.cls);
    EXPECT_EQ(engine::main_part_content_type(row.cls), row.content_type);
    EXPECT_EQ(engine::main_part_extension(row.cls), row.extension);
    EXPECT_EQ(engine::is_macro_enabled(row.cls), row.macro);
    // The two lookups run the other way, from content type and from extension back to the class.
    // They return optionals, so an empty result fails the comparison as well.
    EXPECT_EQ(engine::classify_main_content_type(row.content_type), row.cls);
    EXPECT_EQ(engine::main_part_class_for_extension(row.extension), row.cls);
  }
}

TEST(MainPartClass, ClassificationIsByteExact) {
  const std::string pptx(kPptx);
  // Most of the failing rows are a valid type with one small change: a semicolon, a space, a
  // parameter or other letter case. None is trimmed, folded or parsed before the comparison.
  const std::pair<std::string, std::optional<MainPartClass>> rows[] = {
      {pptx, MainPartClass::Presentation},
      {pptx + ";", std::nullopt},
      {"APPLICATION/VND.OPENXMLFORMATS-OFFICEDOCUMENT.PRESENTATIONML.PRESENTATION.MAIN+XML", std::nullopt},
      {"application/vnd.ms-powerpoint.presentation.macroenabled.main+xml", std::nullopt},
      {" " + pptx, std::nullopt},
      {pptx + " ", std::nullopt},
      {pptx + "; charset=utf-8", std::nullopt},
      {"", std::nullopt},
      {"application/xml", std::nullopt},
      {"application/vnd.openxmlformats-officedocument.presentationml.slide+xml", std::nullopt},
  };
  for (const auto& [text, cls] : rows) EXPECT_EQ(engine::classify_main_content_type(text), cls) << text;
}

TEST(MainPartClass, CurrentClassReadsTheContentTypeTable) {
  struct Row {
    const char* name;
    opc::Package package;
    std::string expected;  // extension, or the error's debug form
  };
  opc::Package by_default = deck(std::nullopt);
  // With the table reset, xml maps to the potm type alone. No Override exists, so the class can
  // only come from this default.
  by_default.content_types.defaults = {};
  by_default.content_types.defaults.assign("xml", std::string(kPotm));

  opc::Package override_case = deck(kPpsx);
  // The Override that deck() wrote under the exact name must go first. Otherwise it would answer
  // the lookup, and the row would pass without testing the other spelling.
  override_case.content_types.overrides = {};
  override_case.content_types.overrides.assign("/PPT/Presentation.XML", std::string(kPpsx));

  opc::Package no_type = deck(std::nullopt);
  // With neither an Override nor a default there is no type to report, hence None in the error
  // instead of Some.
  no_type.content_types.defaults = {};

  Row rows[] = {
      {"override", deck(kPptx), "pptx"},
      {"override beats default", deck(kPpsm), "ppsm"},
      {"default of the extension", std::move(by_default), "potm"},
      {"override key in another letter case", std::move(override_case), "ppsx"},
      {"unsupported type", deck(std::nullopt), R"(UnsupportedPackageClass { content_type: Some("application/xml") })"},
      {"no type at all", std::move(no_type), "UnsupportedPackageClass { content_type: None }"},
      {"type with a parameter", deck(std::string(kPptx) + ";v=1"),
       "UnsupportedPackageClass { content_type: Some(\"" + std::string(kPptx) + ";v=1\") }"},
  };
  for (const Row& row : rows) {
    // An error and a class are compared as text in the same column. Dereferencing cls gives a
    // value describe_class accepts, and error() is read only when cls holds no value.
    auto cls = engine::current_main_part_class(row.package, kMain);
    EXPECT_EQ(cls ? describe_class(*cls) : cls.error().debug(), row.expected) << row.name;
  }
}

TEST(MainPartClass, CurrentClassFollowsALaterOverride) {
  opc::Package p = deck(kPptx);
  EXPECT_EQ(engine::current_main_part_class(p, kMain), MainPartClass::Presentation);
  p.content_types.set_content_type_override(kMain, kPotx);
  EXPECT_EQ(engine::current_main_part_class(p, kMain), MainPartClass::Template);
  engine::set_main_part_class(p, kMain, MainPartClass::MacroEnabledSlideshow);
  EXPECT_EQ(engine::current_main_part_class(p, kMain), MainPartClass::MacroEnabledSlideshow);
  // Three writes for the same part leave one entry, so each later write replaced the Override
  // instead of adding a second.
  EXPECT_EQ(p.content_types.overrides.size(), 1u);
}

TEST(MainPartClass, MacroProjectIsARelationshipOfTheMainPart) {
  // The content type is macro-enabled but no project is attached. The class alone does not count
  // as a macro project.
  EXPECT_FALSE(engine::has_macro_project(deck(kPptm), kMain));
  EXPECT_TRUE(engine::has_macro_project(deck(kPptm, true), kMain));
  // The part name matches despite its letter case, unlike the relationship Type further down.
  EXPECT_TRUE(engine::has_macro_project(deck(kPptm, true), "/PPT/presentation.xml"));

  // The project part alone, or the relationship on another part, is no macro project.
  opc::Package part_only = deck(kPptm);
  part_only.set_part_bytes("/ppt/vbaProject.bin", std::string("x"));
  EXPECT_FALSE(engine::has_macro_project(part_only, kMain));
  opc::Package elsewhere = deck(kPptm);
  // The target has the ppt/ prefix because this relationship starts at the package root. It points
  // to the usual project part, but its owner is not the main part.
  opc::add_relationship(elsewhere.package_relationships, kavlo::pml::rel::kVbaProject, "ppt/vbaProject.bin");
  EXPECT_FALSE(engine::has_macro_project(elsewhere, kMain));

  // The Type is compared exactly.
  opc::Package other_case = deck(kPptm);
  opc::add_relationship(other_case.relationship_set_entry(kMain),
                        "http://schemas.microsoft.com/office/2006/relationships/VbaProject", "vbaProject.bin");
  EXPECT_FALSE(engine::has_macro_project(other_case, kMain));
}

TEST(MainPartClass, FileNameChoosesTheClass) {
  // The last path component decides, and within it the text after the last dot, in any ASCII
  // letter case. "deck.pptx.pptm" is therefore pptm. A leading dot alone starts a name, not an
  // extension, so ".pptx" gives nothing while "..pptx" has the stem "." and gives pptx. Trailing
  // slashes and "/." are ignored, but ".." names no file.
  const std::pair<std::string, std::optional<MainPartClass>> rows[] = {
      {"deck.pptx", MainPartClass::Presentation},
      {"deck.PPTM", MainPartClass::MacroEnabledPresentation},
      {"/home/u/deck.PoTx", MainPartClass::Template},
      {"out/deck.potm", MainPartClass::MacroEnabledTemplate},
      {"show.Ppsx", MainPartClass::Slideshow},
      {"a.b.c.ppsm", MainPartClass::MacroEnabledSlideshow},
      {"deck.pptx.pptm", MainPartClass::MacroEnabledPresentation},
      {"x.pptm.txt", std::nullopt},
      {"deck.txt", std::nullopt},
      {"deck", std::nullopt},
      {".pptx", std::nullopt},
      {"dir/.pptm", std::nullopt},
      {"..pptx", MainPartClass::Presentation},
      {"deck.", std::nullopt},
      {"deck.ppt", std::nullopt},
      {"deck.pptxx", std::nullopt},
      {"deck. pptx", std::nullopt},
      {"deck.pptx/", MainPartClass::Presentation},
      {"deck.pptx/.", MainPartClass::Presentation},
      {"deck.pptx//", MainPartClass::Presentation},
      {"dir.pptx/deck", std::nullopt},
      {"dir.pptx/..", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"deck.\xFF", std::nullopt},
      {"\xFF\xFE.pptx", MainPartClass::Presentation},  // only the extension must be UTF-8
      {"deck.ppt\xC3\xA9", std::nullopt},
      {"deck.PPT\xE2\x80\xA8X", std::nullopt},
  };
  // Both sides go through describe_class, so a failure prints extensions or "none" rather than raw
  // enum values.
  for (const auto& [path, cls] : rows)
    EXPECT_EQ(describe_class(engine::main_part_class_for_path(path)), describe_class(cls)) << path;
}

TEST(MainPartClass, SaveChoosesAClassOrRefusesToDropMacros) {
  // The rows fix the order of the rules. A path that names no class gives "none" even when the
  // current type is unsupported. After that an unsupported type is an error. An unchanged class
  // gives "none", even for a macro project under pptx. Only then does a macro project block a
  // macro-free target, so pptx with macros saved as potx is refused.
  const struct {
    const char* name;
    std::optional<std::string_view> content_type;
    // Set independently of the content type, so a row can pair a macro-free class with a macro
    // project, or a macro class with none.
    bool macro_project;
    std::string path;
    std::string expected;  // extension of the new class, "none" to keep the class, or the error's debug form
  } rows[] = {
      {"pptx saved as .PPTM", kPptx, false, "out/deck.PPTM", "pptm"},
      {"pptx saved as potx", kPptx, false, "deck.potx", "potx"},
      {"same class", kPptx, false, "deck.pptx", "none"},
      {"same class, other case", kPpsm, true, "deck.PPSM", "none"},
      {"macros kept in another macro class", kPptm, true, "deck.potm", "potm"},
      {"no macro project may go macro-free", kPptm, false, "deck.pptx", "pptx"},
      {"macros dropped", kPptm, true, "/tmp/deck.pptx",
       R"(InvalidPresentationMutation { operation: "save", message: ")" + macro_message("/tmp/deck.pptx") + "\" }"},
      {"macros dropped for a slideshow", kPotm, true, "deck.ppsx",
       R"(InvalidPresentationMutation { operation: "save", message: ")" + macro_message("deck.ppsx") + "\" }"},
      {"macros under a macro-free class stay when the class does not change", kPptx, true, "deck.pptx", "none"},
      {"macros under a macro-free class moving to another macro-free class", kPptx, true, "deck.potx",
       R"(InvalidPresentationMutation { operation: "save", message: ")" + macro_message("deck.potx") + "\" }"},
      {"extension naming no class", kPptm, true, "deck.txt", "none"},
      {"no dot", kPptm, true, "deck", "none"},
      {"only a dot and an extension", kPptm, true, ".pptx", "none"},
      {"unsupported class, no class chosen", std::nullopt, false, "deck.bin", "none"},
      {"unsupported class, class chosen", std::nullopt, false, "deck.pptx",
       R"(UnsupportedPackageClass { content_type: Some("application/xml") })"},
  };
  for (const auto& row : rows) {
    opc::Package p = deck(row.content_type, row.macro_project);
    EXPECT_EQ(describe(engine::choose_save_class(p, kMain, row.path)), row.expected) << row.name;
  }
}

TEST(MainPartClass, MacroRefusalNamesThePathAsGiven) {
  const opc::Package p = deck(kPptm, true);
  // Each pair holds the path passed in and the path the message shows. In the last row the two
  // invalid bytes FF and FE each become one U+FFFD, which is EF BF BD in UTF-8, so two bytes turn
  // into six.
  const std::pair<std::string, std::string> rows[] = {
      {"/srv/decks/Q3 Report.PPTX", "/srv/decks/Q3 Report.PPTX"},
      {"../r\xC3\xA9sum\xC3\xA9.pptx", "../r\xC3\xA9sum\xC3\xA9.pptx"},
      // Bytes that are not UTF-8 are shown as replacement characters.
      {"/tmp/\xFF\xFEx.pptx", "/tmp/\xEF\xBF\xBD\xEF\xBF\xBDx.pptx"},
  };
  for (const auto& [path, shown] : rows) {
    auto r = engine::choose_save_class(p, kMain, path);
    // Stops the test before error() is called, which is undefined on a std::expected that holds a
    // value.
    ASSERT_FALSE(r.has_value()) << path;
    ASSERT_TRUE(r.error().is<KavloError::InvalidPresentationMutation>());
    // message() puts the operation in front as "save failed: ", whereas the debug form in the
    // table above keeps it in a separate field.
    EXPECT_EQ(r.error().message(), "save failed: " + macro_message(shown));
  }
}

TEST(MainPartClass, ChangingTheClassOfACopyLeavesTheOriginal) {
  const opc::Package live = deck(kPptx);
  auto chosen = engine::choose_save_class(live, kMain, "copy.PPTM");
  ASSERT_TRUE(chosen.has_value());
  // Also fails when the optional is empty. Together with the check before it, this makes the
  // double dereference below valid: the first star opens the expected, the second the optional.
  ASSERT_EQ(*chosen, MainPartClass::MacroEnabledPresentation);

  // The class is changed on a copy only. If the copy shared its content-type table with live, the
  // check on live below would see pptm.
  opc::Package written = live;
  engine::set_main_part_class(written, kMain, **chosen);
  EXPECT_EQ(written.content_types.content_type_of(kMain), kPptm);
  EXPECT_EQ(engine::current_main_part_class(live, kMain), MainPartClass::Presentation);
  // A later save under the old extension keeps the live class.
  EXPECT_EQ(describe(engine::choose_save_class(live, kMain, "again.pptx")), "none");
}

}  // namespace

}  // namespace main_part_class_test
