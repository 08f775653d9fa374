// Signature bookkeeping: the inventory of the signature structure, safe
// target resolution, attribute scanning in signature XML, and the marker
// that records signatures no longer matching an edited package.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/document/signatures.h"
#include "opc/package_io.h"

namespace signatures_test {

using namespace kavlo;
using engine::KavloError;

namespace {

constexpr std::string_view kOrigin = opc::kSignatureOriginRelationshipType;
constexpr std::string_view kSignature = opc::kSignatureRelationshipType;
constexpr std::string_view kMarker = engine::kSignatureInvalidationMarkerType;
// Part names start with a slash, while most targets in these tests leave it out and are resolved
// against the folder of their source.
constexpr std::string_view kOriginPart = "/_xmlsignatures/origin.sigs";
constexpr std::string_view kSigPart = "/_xmlsignatures/sig1.xml";
// A type that has nothing to do with signatures, used where a plain relationship is needed.
const std::string kImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

opc::Relationship rel(std::string id, std::string_view type, std::string target,
                      std::optional<std::string> mode = std::nullopt) {
  return opc::Relationship{std::move(id), std::string(type), std::move(target), std::move(mode)};
}

// The modes are matched by index, so the set must hold the entries in the order of the list. Tests
// that need two entries with one id push them onto a list directly instead of passing them here.
opc::RelationshipSet set_of(std::vector<opc::Relationship> list) {
  opc::RelationshipSet s = opc::RelationshipSet::fresh();
  for (auto& r : list) opc::put_relationship(s, r.id, r.type, r.target);
  // put_relationship makes every relationship internal; restore the modes.
  for (std::size_t i = 0; i < list.size(); ++i) s.relationships.at_mut(i).target_mode = list[i].target_mode;
  return s;
}

// An unsigned deck: a main part with a slide.
opc::Package unsigned_package() {
  opc::Package p;
  p.package_relationships =
      set_of({rel("rId1", opc::kOfficeDocumentRelationshipType, "ppt/presentation.xml")});
  p.set_part_bytes("/ppt/presentation.xml", std::string("<p:presentation/>"));
  p.set_part_bytes("/ppt/slides/slide1.xml", std::string("<p:sld/>"));
  p.set_part_bytes("/ppt/media/image1.png", std::string("png"));
  p.set_relationship_set("/ppt/presentation.xml",
                         set_of({rel("rId1", "http://schemas.openxmlformats.org/officeDocument/2006/"
                                             "relationships/slide",
                                     "slides/slide1.xml")}));
  // Relative to /ppt/slides/, so this resolves to /ppt/media/image1.png.
  p.set_relationship_set("/ppt/slides/slide1.xml", set_of({rel("rId1", kImage, "../media/image1.png")}));
  p.content_types.defaults.assign("xml", "application/xml");
  p.content_types.defaults.assign("png", "image/png");
  // Registered even for the unsigned deck, so signed_package has just parts and relationships to
  // add.
  p.content_types.defaults.assign("sigs", "application/vnd.openxmlformats-package.digital-signature-origin");
  return p;
}

// The same deck signed once: origin rId2 at /_xmlsignatures/origin.sigs
// with one signature part.
opc::Package signed_package() {
  opc::Package p = unsigned_package();
  // This becomes entry 1 of the package relationships, which the tests edit as v[1].
  opc::put_relationship(p.package_relationships, "rId2", kOrigin, "_xmlsignatures/origin.sigs");
  // The origin carries no content of its own. Its part must exist all the same, or the inventory
  // reports it missing.
  p.set_part_bytes(kOriginPart, std::string());
  p.set_part_bytes(kSigPart, std::string("<Signature/>"));
  // The target is relative to the origin's folder, giving /_xmlsignatures/sig1.xml. It is entry 0
  // of the origin's set, edited below as v[0].
  p.set_relationship_set(kOriginPart, set_of({rel("rId1", kSignature, "sig1.xml")}));
  return p;
}

// Turns the three outcomes into one string: an error with its variant name, "unsigned" when there
// is no value, or the origin followed by its signatures in the order given. A wrong order
// therefore shows up as a different string.
std::string describe(const std::expected<std::optional<engine::EmbeddedInventory>, KavloError>& r) {
  if (!r) return std::string(r.error().variant_name()) + ": " + r.error().message();
  if (!*r) return "unsigned";
  const engine::EmbeddedInventory& inv = **r;
  std::string out = "origin " + inv.origin.relationship_id + " " + inv.origin.part_name;
  for (const auto& s : inv.signatures) out += "; " + s.origin_part_name + " -> " + s.part_name;
  return out;
}

std::string describe(const std::expected<std::string, KavloError>& r) {
  return r ? *r : std::string(r.error().variant_name()) + ": " + r.error().message();
}

// The text describe gives for signed_package: the origin's relationship id and part name, then one
// arrow per signature.
const std::string kSigned = "origin rId2 /_xmlsignatures/origin.sigs; /_xmlsignatures/origin.sigs -> /_xmlsignatures/sig1.xml";
// After this prefix a message usually names the source that holds the bad relationship, then the
// problem. A lone slash as source means the package itself.
const std::string kInventoryFailed = "InvalidEmbeddedMutation: inventory embedded content failed: ";
const std::string kResolveFailed = "InvalidEmbeddedMutation: resolve embedded content failed: ";

// The origin's set must be present, as the pointer is dereferenced directly. The reference lets a
// row change the set in place.
opc::RelationshipSet& origin_set(opc::Package& p) { return *p.relationship_set_mut(kOriginPart); }

// Rows hold a builder instead of a package, so a row's changes stay in a package of its own.
struct InventoryRow {
  const char* name;
  std::function<opc::Package()> build;
  std::string expected;
};

TEST(SignatureInventory, StructureOfSignedAndUnsignedPackages) {
  const InventoryRow rows[] = {
      {"unsigned", unsigned_package, "unsigned"},
      {"signed once", signed_package, kSigned},
      {"two signatures, in relationship order",
       [] {
         auto p = signed_package();
         // Added last but first by name, which tells relationship order from name order.
         p.set_part_bytes("/_xmlsignatures/sig0.xml", std::string("<Signature/>"));
         opc::put_relationship(origin_set(p), "rId7", kSignature, "sig0.xml");
         return p;
       },
       kSigned + "; /_xmlsignatures/origin.sigs -> /_xmlsignatures/sig0.xml"},
      {"absolute origin target",
       [] {
         auto p = signed_package();
         // The leading slash makes the target absolute; it resolves to the same name as before.
         p.package_relationships.relationships.edit([&](auto& v) { v[1].target = "/_xmlsignatures/origin.sigs"; });
         return p;
       },
       kSigned},
      {"origin stored under another letter case",
       [] {
         auto p = signed_package();
         // Just the set moves to the new spelling; the part keeps its old one. The set is still
         // found, so the lookup of sets ignores letter case.
         auto set = *p.take_relationship_set(kOriginPart);
         p.set_relationship_set("/_XmlSignatures/Origin.sigs", set);
         return p;
       },
       kSigned},
      {"signature target climbing back into its folder",
       [] {
         auto p = signed_package();
         // From /_xmlsignatures/ the target goes up to the root, back into the folder and past the
         // dot segment, which gives the same part again.
         origin_set(p).relationships.edit([&](auto& v) { v[0].target = "../_xmlsignatures/./sig1.xml"; });
         return p;
       },
       kSigned},
      {"marker aimed at the origin",
       [] {
         auto p = signed_package();
         // A marker that names the right part leaves the answer unchanged; it is not listed in the
         // inventory.
         opc::put_relationship(p.package_relationships, "rId9", kMarker, "_xmlsignatures/origin.sigs");
         return p;
       },
       kSigned},
      {"duplicate package relationship Id",
       [] {
         auto p = signed_package();
         // The doubled entry is a plain image, yet the package relationships are refused for it.
         // Sets of parts are treated more loosely, as a later row shows.
         p.package_relationships.relationships.push_back(rel("rId1", kImage, "x.png"));
         return p;
       },
       kResolveFailed + "/: duplicate relationship id rId1"},
      {"signature relationship among the package relationships",
       [] {
         auto p = signed_package();
         // The target is the real signature part; what is wrong is the source, as signatures may
         // hang off the origin alone.
         opc::put_relationship(p.package_relationships, "rId3", kSignature, "_xmlsignatures/sig1.xml");
         return p;
       },
       kInventoryFailed + "/: digital-signature relationship is outside an origin part"},
      {"two origins",
       [] {
         auto p = signed_package();
         // Both origins name the same part. The count goes by relationships, not by distinct
         // targets.
         opc::put_relationship(p.package_relationships, "rId3", kOrigin, "_xmlsignatures/origin.sigs");
         return p;
       },
       kInventoryFailed + "/: found 2 digital-signature origins, expected at most one"},
      {"two markers",
       [] {
         auto p = signed_package();
         opc::put_relationship(p.package_relationships, "rId3", kMarker, "_xmlsignatures/origin.sigs");
         opc::put_relationship(p.package_relationships, "rId4", kMarker, "_xmlsignatures/origin.sigs");
         return p;
       },
       kInventoryFailed + "/: found 2 package-signature invalidation markers, expected at most one"},
      {"marker without origin",
       [] {
         auto p = unsigned_package();
         opc::put_relationship(p.package_relationships, "rId3", kMarker, "_xmlsignatures/origin.sigs");
         return p;
       },
       kInventoryFailed + "/: package-signature invalidation marker has no origin"},
      {"signature structure below an unsigned package, first set in name order",
       [] {
         auto p = unsigned_package();
         // Two sets are bad and the slide's is changed first, but the report names
         // presentation.xml, which sorts before slides/. Without a package origin, an origin
         // relationship below a part gets the same wording as a signature.
         opc::put_relationship(*p.relationship_set_mut("/ppt/slides/slide1.xml"), "rId2", kSignature, "s.xml");
         opc::put_relationship(*p.relationship_set_mut("/ppt/presentation.xml"), "rId2", kOrigin, "o.sigs");
         return p;
       },
       kInventoryFailed + "/ppt/presentation.xml: misplaced digital-signature relationship"},
      {"marker aimed elsewhere",
       [] {
         auto p = signed_package();
         opc::put_relationship(p.package_relationships, "rId3", kMarker, "ppt/presentation.xml");
         return p;
       },
       kInventoryFailed + "/: package-signature invalidation marker does not target /_xmlsignatures/origin.sigs"},
      {"marker aimed at the origin in another letter case",
       [] {
         auto p = signed_package();
         // Letter case counts in this comparison, unlike in the lookup of the origin's
         // relationship set.
         opc::put_relationship(p.package_relationships, "rId3", kMarker, "_XMLSIGNATURES/origin.sigs");
         return p;
       },
       kInventoryFailed + "/: package-signature invalidation marker does not target /_xmlsignatures/origin.sigs"},
      {"external marker",
       [] {
         auto p = signed_package();
         // put_relationship would make the marker internal, so it is pushed with its mode. The
         // target matches the origin; the mode alone is refused, with its own error variant.
         p.package_relationships.relationships.push_back(
             rel("rId3", kMarker, "_xmlsignatures/origin.sigs", "External"));
         return p;
       },
       "ExternalRelationship: /: relationship rId3 has an external target"},
      {"origin relationship below a part",
       [] {
         auto p = signed_package();
         // In a signed package an origin relationship below a part has its own wording, unlike in
         // the unsigned row above.
         opc::put_relationship(*p.relationship_set_mut("/ppt/slides/slide1.xml"), "rId2", kOrigin, "o.sigs");
         return p;
       },
       kInventoryFailed + "/ppt/slides/slide1.xml: misplaced digital-signature origin relationship"},
      {"signature relationship below a part other than the origin",
       [] {
         auto p = signed_package();
         // This resolves to the existing sig1.xml, so the refusal rests on the source of the
         // relationship.
         opc::put_relationship(*p.relationship_set_mut("/ppt/slides/slide1.xml"), "rId2", kSignature,
                               "../../_xmlsignatures/sig1.xml");
         return p;
       },
       kInventoryFailed + "/ppt/slides/slide1.xml: misplaced digital-signature relationship"},
      {"duplicate Id in a set holding signature relationships",
       [] {
         auto p = signed_package();
         auto& s = *p.relationship_set_mut("/ppt/slides/slide1.xml");
         // rId1 is already taken by the image. Ids are checked before placement, so the duplicate
         // is reported rather than the misplaced signature.
         s.relationships.push_back(rel("rId1", kSignature, "x.xml"));
         return p;
       },
       kResolveFailed + "/ppt/slides/slide1.xml: duplicate relationship id rId1"},
      {"duplicate Id in a set without signature relationships is not inspected",
       [] {
         auto p = signed_package();
         auto& s = *p.relationship_set_mut("/ppt/slides/slide1.xml");
         // The same duplicate with an image type goes unnoticed, since this set holds nothing
         // about signatures.
         s.relationships.push_back(rel("rId1", kImage, "x.png"));
         return p;
       },
       kSigned},
      {"duplicate Id in the origin set",
       [] {
         auto p = signed_package();
         // Id and target are both doubled; the id is reported because it is checked first.
         origin_set(p).relationships.push_back(rel("rId1", kSignature, "sig1.xml"));
         return p;
       },
       kResolveFailed + "/_xmlsignatures/origin.sigs: duplicate relationship id rId1"},
      {"origin part absent",
       [] {
         auto p = signed_package();
         // The relationship set under the origin's name stays, so the missing bytes are what is
         // reported.
         p.take_part_bytes(kOriginPart);
         return p;
       },
       "MissingPart: package part is missing: /_xmlsignatures/origin.sigs"},
      {"origin without relationship set",
       [] {
         auto p = signed_package();
         p.take_relationship_set(kOriginPart);
         return p;
       },
       kInventoryFailed + "/_xmlsignatures/origin.sigs: digital-signature origin has no relationship set"},
      {"origin with an unrelated relationship",
       [] {
         auto p = signed_package();
         // Nothing but signature relationships may leave the origin, even if the target exists.
         opc::put_relationship(origin_set(p), "rId2", kImage, "../ppt/media/image1.png");
         return p;
       },
       kInventoryFailed + "/_xmlsignatures/origin.sigs: digital-signature origin has unrelated relationship rId2"},
      {"origin without signatures",
       [] {
         auto p = signed_package();
         // An empty set is a case apart from an absent one and has its own message.
         origin_set(p).relationships.edit([&](auto& v) { v.clear(); });
         return p;
       },
       kInventoryFailed + "/_xmlsignatures/origin.sigs: digital-signature origin has no signature relationship"},
      {"two signatures with the same target",
       [] {
         auto p = signed_package();
         // Absolute and with a dot segment, this still resolves to sig1.xml: duplicates are found
         // by resolved name, not by target text.
         opc::put_relationship(origin_set(p), "rId2", kSignature, "/_xmlsignatures/./sig1.xml");
         return p;
       },
       kInventoryFailed + "duplicate digital-signature target /_xmlsignatures/sig1.xml"},
      {"signature part absent",
       [] {
         auto p = signed_package();
         // The first signature is intact, but one missing part fails the whole inventory.
         opc::put_relationship(origin_set(p), "rId2", kSignature, "sig2.xml");
         return p;
       },
       "MissingPart: package part is missing: /_xmlsignatures/sig2.xml"},
      {"origin target above the root",
       [] {
         auto p = signed_package();
         // The package root has no folder above it, so the climb is refused rather than ignored.
         p.package_relationships.relationships.edit([&](auto& v) { v[1].target = "../origin.sigs"; });
         return p;
       },
       kResolveFailed + "/: relationship rId2 has an unsafe internal target ../origin.sigs"},
      {"external signature, mode in capitals",
       [] {
         auto p = signed_package();
         // The mode is compared without regard to case, here in capitals and in the next row in
         // small letters.
         origin_set(p).relationships.edit([&](auto& v) { v[0].target_mode = "EXTERNAL"; });
         return p;
       },
       "ExternalRelationship: /_xmlsignatures/origin.sigs: relationship rId1 has an external target"},
      {"external origin",
       [] {
         auto p = signed_package();
         p.package_relationships.relationships.edit([&](auto& v) { v[1].target_mode = "external"; });
         return p;
       },
       "ExternalRelationship: /: relationship rId2 has an external target"},
  };
  for (const InventoryRow& row : rows) {
    const opc::Package p = row.build();
    EXPECT_EQ(describe(engine::inventory_embedded_content(p)), row.expected) << row.name;
  }
}

// A changed copy of an unsigned package is told unsigned from what it does
// not share, and agrees with its full inventory whenever it is told so.
TEST(SignatureInventory, ChangedCopyOfAnUnsignedPackage) {
  const opc::Package base = unsigned_package();
  struct Case {
    std::string name;
    std::function<void(opc::Package&)> change;
    // The answer wanted from inventory_stays_unsigned. False means the shortcut cannot tell, not
    // that the package is signed.
    bool stays;
  };
  // The last case adds a harmless relationship and still expects false: a change to the package
  // relationships is enough to lose the shortcut.
  const std::vector<Case> cases = {
      {"nothing", [](opc::Package&) {}, true},
      {"a plain relationship added",
       [](opc::Package& p) {
         opc::add_relationship(*p.relationship_set_mut("/ppt/slides/slide1.xml"), kImage, "../media/x.png");
       },
       true},
      {"a set added", [](opc::Package& p) { p.set_relationship_set("/ppt/slides/slide2.xml", set_of({})); }, true},
      {"a signature relationship in a set",
       [](opc::Package& p) {
         opc::add_relationship(*p.relationship_set_mut("/ppt/slides/slide1.xml"), opc::kSignatureRelationshipType,
                               "../x.psdsxs");
       },
       false},
      {"an origin relationship in a new set",
       [](opc::Package& p) {
         // The set is new, so base has no counterpart to compare with and its content decides.
         p.set_relationship_set("/ppt/other.xml",
                                set_of({rel("rId1", opc::kSignatureOriginRelationshipType, "/x.sigs")}));
       },
       false},
      {"a package relationship added",
       [](opc::Package& p) { opc::add_relationship(p.package_relationships, "urn:x", "x.xml"); }, false},
  };
  for (const Case& c : cases) {
    opc::Package changed = base;
    c.change(changed);
    EXPECT_EQ(engine::inventory_stays_unsigned(base, changed), c.stays) << c.name;
    auto full = engine::inventory_embedded_content(changed);
    if (c.stays) {
      // Checked in one direction: true must agree with the inventory, while false leaves the
      // result open.
      EXPECT_TRUE(full && !*full) << c.name;
    }
  }
}

// The package as a fresh build of the same content: its map remembers
// nothing, so its inventory is read from every set.
opc::Package rebuilt(const opc::Package& p) {
  opc::Package out = p;
  // The copied map is dropped and refilled entry by entry under the stored keys, so content and
  // spelling match while nothing remembered is carried over.
  out.relationship_sets = {};
  p.relationship_sets.for_each(
      [&](const opc::RelationshipSetMap::Entry& e) { out.relationship_sets.insert_exact(e.key, e.value); });
  return out;
}

// One package asked again and again while it changes in place, among many
// sets: every answer is the one a fresh package with the same content gives.
TEST(SignatureInventory, AnswersFollowChangesOfTheSamePackage) {
  opc::Package p = unsigned_package();
  // Slides 2 to 399 join slide 1 and the presentation, giving 400 sets. Slide 200 sits among them,
  // so a change there has to be found in the middle.
  for (int i = 2; i < 400; ++i)
    p.set_relationship_set("/ppt/slides/slide" + std::to_string(i) + ".xml",
                           set_of({rel("rId1", kImage, "../media/image1.png")}));
  const std::string slide = "/ppt/slides/slide200.xml";
  auto add_to_slide = [&](std::string_view type) {
    opc::add_relationship(*p.relationship_set_mut(slide), type, "../x.psdsxs");
  };
  // Relies on the relationship added last being at the end of the list.
  auto drop_last_of_slide = [&] { p.relationship_set_mut(slide)->relationships.edit([&](auto& v) { v.pop_back(); }); };
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  // Serves both kinds of relationship while the package is unsigned, where they share one wording,
  // and the signature kind once it is signed.
  const std::string misplaced = kInventoryFailed + slide + ": misplaced digital-signature relationship";
  // The steps build on one another and must run in this order: a bad relationship is taken out
  // before the next change, so one problem is present at a time.
  const Step steps[] = {
      {"as built", [] {}, "unsigned"},
      {"a signature relationship in a slide set", [&] { add_to_slide(opc::kSignatureRelationshipType); }, misplaced},
      {"taken out again", drop_last_of_slide, "unsigned"},
      {"an origin relationship in a slide set",
       [&] { add_to_slide(opc::kSignatureOriginRelationshipType); }, misplaced},
      {"the slide set replaced", [&] { p.set_relationship_set(slide, set_of({})); }, "unsigned"},
      {"signed",
       [&] {
         // The same four edits as in signed_package, made in place on a package that has already
         // been asked several times.
         opc::put_relationship(p.package_relationships, "rId2", kOrigin, "_xmlsignatures/origin.sigs");
         p.set_part_bytes(kOriginPart, std::string());
         p.set_part_bytes(kSigPart, std::string("<Signature/>"));
         p.set_relationship_set(kOriginPart, set_of({rel("rId1", kSignature, "sig1.xml")}));
       },
       kSigned},
      {"an unrelated relationship from the origin",
       [&] { opc::add_relationship(origin_set(p), kImage, "../ppt/media/image1.png"); },
       kInventoryFailed + std::string(kOriginPart) + ": digital-signature origin has unrelated relationship rId2"},
      {"taken out again", [&] { origin_set(p).relationships.edit([&](auto& v) { v.pop_back(); }); }, kSigned},
      {"a signature relationship in a slide set of the signed package",
       [&] { add_to_slide(opc::kSignatureRelationshipType); }, misplaced},
      {"the slide set removed", [&] { p.take_relationship_set(slide); }, kSigned},
      {"the origin set removed", [&] { p.take_relationship_set(kOriginPart); },
       kInventoryFailed + std::string(kOriginPart) + ": digital-signature origin has no relationship set"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(describe(engine::inventory_embedded_content(p)), step.expected) << step.name;
    // The rebuilt package remembers nothing from earlier steps, so a stale answer from p shows as
    // a difference between these two checks.
    EXPECT_EQ(describe(engine::inventory_embedded_content(rebuilt(p))), step.expected) << step.name;
    // A copy changed after the question does not change the original's answer.
    opc::Package copy = p;
    // No step touches slide 10, so its set is there to change. Its name also sorts before
    // slide200.xml, so the copy's report names slide 10 even while slide 200 is at fault.
    opc::add_relationship(*copy.relationship_set_mut("/ppt/slides/slide10.xml"), opc::kSignatureRelationshipType,
                          "../y.psdsxs");
    EXPECT_NE(describe(engine::inventory_embedded_content(copy)), step.expected) << step.name;
    EXPECT_EQ(describe(engine::inventory_embedded_content(p)), step.expected) << step.name;
  }
}

TEST(SignatureInventory, ResolvesTargetsSafely) {
  // A relative target starts in the folder of the source, and each .. leaves one folder. From the
  // root, ./a/../b.xml enters a, leaves it and gives /b.xml, while a/../../b.xml would go on to
  // leave the root and is refused.
  const struct {
    std::string_view source;
    std::string target;
    std::optional<std::string> mode;
    // Control characters count as unsafe too and appear escaped in the message, while the UTF-8
    // bytes of a letter beyond ASCII pass unchanged.
    std::string expected;
  } rows[] = {
      {"/", "_xmlsignatures/origin.sigs", std::nullopt, "/_xmlsignatures/origin.sigs"},
      {"/", "./a/../b.xml", std::nullopt, "/b.xml"},
      {"/", "../origin.sigs", std::nullopt, kResolveFailed + "/: relationship rId5 has an unsafe internal target ../origin.sigs"},
      {"/", "a/../../b.xml", std::nullopt, kResolveFailed + "/: relationship rId5 has an unsafe internal target a/../../b.xml"},
      {"/", "/_xmlsignatures/origin.sigs", std::nullopt, "/_xmlsignatures/origin.sigs"},
      {"/_xmlsignatures/origin.sigs", "sig.xml", std::nullopt, "/_xmlsignatures/sig.xml"},
      {"/_xmlsignatures/origin.sigs", "../x.xml", std::nullopt, "/x.xml"},
      {"/_xmlsignatures/origin.sigs", "../../x.xml", std::nullopt,
       kResolveFailed + "/_xmlsignatures/origin.sigs: relationship rId5 has an unsafe internal target ../../x.xml"},
      // An absolute target starts at the root, whatever the source.
      {"/_xmlsignatures/origin.sigs", "/../x.xml", std::nullopt,
       kResolveFailed + "/_xmlsignatures/origin.sigs: relationship rId5 has an unsafe internal target /../x.xml"},
      // Empty segments of the source count as folders.
      {"/a//b.xml", "../../x.xml", std::nullopt, "/x.xml"},
      {"/a//b.xml", "../../../x.xml", std::nullopt,
       kResolveFailed + "/a//b.xml: relationship rId5 has an unsafe internal target ../../../x.xml"},
      {"/", "sig\x1F.xml", std::nullopt, kResolveFailed + "/: relationship rId5 has an unsafe internal target sig\\u{1f}.xml"},
      {"/", "sig\x7F.xml", std::nullopt, kResolveFailed + "/: relationship rId5 has an unsafe internal target sig\\u{7f}.xml"},
      {"/", "sig\xC3\xA9.xml", std::nullopt, "/sig\xC3\xA9.xml"},
      {"/", "x.xml", "eXtErNaL", "ExternalRelationship: /: relationship rId5 has an external target"},
      // External wins over an unsafe target.
      {"/", "../x", "External", "ExternalRelationship: /: relationship rId5 has an external target"},
      {"/", "x.xml", "Internal", "/x.xml"},
  };
  for (const auto& row : rows) {
    // The target part is not looked up, so the rows need no package; rId5 is there to be named in
    // the errors.
    auto r = engine::resolve_embedded_content(row.source, rel("rId5", kSignature, row.target, row.mode));
    EXPECT_EQ(describe(r), row.expected) << row.source << " + " << row.target;
  }
}

TEST(SignatureInventory, RelationshipIdsMustBeUnique) {
  // Ids are compared by letter case, so rId1 and RID1 may stand together. In rId1, rId2, rId1,
  // rId2 the first repeat in list order is rId1, so that one is named. Two empty ids are
  // duplicates as well, which leaves the message ending after the space.
  const struct {
    std::vector<std::string> ids;
    std::string expected;
  } rows[] = {
      {{}, "ok"},
      {{"rId1", "rId2", "RID1"}, "ok"},
      {{"rId1", "rId2", "rId1", "rId2"}, "/p.xml: duplicate relationship id rId1"},
      {{"a", "b", "b"}, "/p.xml: duplicate relationship id b"},
      {{"", ""}, "/p.xml: duplicate relationship id "},
  };
  for (const auto& row : rows) {
    std::vector<opc::Relationship> list;
    for (const auto& id : row.ids) list.push_back(rel(id, kImage, "x"));
    auto r = engine::check_unique_relationship_ids("/p.xml", list);
    std::string got = "ok";
    if (!r) {
      ASSERT_TRUE(r.error().is<KavloError::InvalidEmbeddedMutation>());
      EXPECT_EQ(r.error().get_if<KavloError::InvalidEmbeddedMutation>()->operation, "resolve embedded content");
      // The stored message lacks the prefix about the operation that message() adds, so the two
      // are checked apart.
      got = r.error().get_if<KavloError::InvalidEmbeddedMutation>()->message;
    }
    EXPECT_EQ(got, row.expected);
  }
}

TEST(SignatureInventory, SignatureRelationshipsOfAList) {
  // The type must match in full: rId5 has one slash more and is not a signature.
  const opc::RelationshipList list = std::vector<opc::Relationship>{
      rel("rId1", kSignature, "a.xml"),
      rel("rId2", kSignature, "b.xml"),
      rel("rId3", kImage, "c.png"),
      rel("rId4", kSignature, "d.xml"),
      rel("rId5", std::string(kSignature) + "/", "e.xml"),
  };
  const opc::Relationship* other = engine::first_non_signature_relationship(list);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->id, "rId3");
  std::vector<std::string> ids;
  for (const auto* r : engine::signature_relationships(list)) ids.push_back(r->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"rId1", "rId2", "rId4"}));

  const opc::RelationshipList only = std::vector<opc::Relationship>{rel("rId1", kSignature, "a.xml")};
  // Null means that no other type was found, so an empty list gives null as well.
  EXPECT_EQ(engine::first_non_signature_relationship(only), nullptr);
  const opc::RelationshipList none;
  EXPECT_EQ(engine::first_non_signature_relationship(none), nullptr);
  EXPECT_TRUE(engine::signature_relationships(none).empty());
}

TEST(SignatureXml, ScansOneAttributeOfAStartTag) {
  // Names are matched with their prefix and by letter case, so ds:URI and uri do not answer to
  // URI. Values come back with references resolved: the codes 41 hex and 66 give AB. A doubled Id
  // ahead of URI fails the scan, while a second URI after the match goes unseen.
  const struct {
    std::string tag;
    std::string name;
    std::string expected;  // the value, "none", or the error's display text
  } rows[] = {
      {R"(<Reference URI="/ppt/slides/slide1.xml?ContentType=application/xml&amp;x=1">)", "URI",
       "/ppt/slides/slide1.xml?ContentType=application/xml&x=1"},
      {R"(<Reference Id="r1" URI="#idPackageObject" Type="t"/>)", "URI", "#idPackageObject"},
      {R"(<mdssi:RelationshipReference xmlns:mdssi="urn:x" SourceId="rId3"/>)", "SourceId", "rId3"},
      {R"(<Reference uri="lower" URI="upper">)", "URI", "upper"},
      {R"(<Reference ds:URI="prefixed" URI="plain">)", "URI", "plain"},
      {R"(<Reference ds:URI="prefixed">)", "ds:URI", "prefixed"},
      {R"(<Reference URI='single &#x41;&#66;'>)", "URI", "single AB"},
      {"<Reference URI=\"a\tb\nc\">", "URI", "a\tb\nc"},  // unescaped, not normalised
      {R"(<Reference URI="">)", "URI", ""},
      {R"(<Reference Id="r1">)", "URI", "none"},
      {R"(<Reference>)", "URI", "none"},
      // The first match wins; what follows it is not looked at.
      {R"(<Reference URI="first" URI="second">)", "URI", "first"},
      {R"(<Reference Id="a" Id="b" URI="x">)", "URI",
       "scan embedded XML failed: XML attribute error: "},
      {R"(<Reference URI="a&bogus;b">)", "URI", "scan embedded XML failed: XML error: "},
      {R"(<Reference Id=unquoted URI="x">)", "URI", "scan embedded XML failed: XML attribute error: "},
  };
  for (const auto& row : rows) {
    // Just the first event is read, so the tags need no end tag.
    xml::Reader reader(row.tag);
    auto event = reader.next();
    ASSERT_TRUE(event.has_value()) << row.tag;
    ASSERT_TRUE(event->is_element()) << row.tag;
    auto r = engine::scan_embedded_xml(*event, row.name);
    if (!r) {
      EXPECT_EQ(r.error().variant_name(), "InvalidEmbeddedMutation") << row.tag;
      // The XML error's own text follows the prefix; its wording belongs to the reader.
      EXPECT_TRUE(r.error().message().starts_with(row.expected)) << row.tag << " -> " << r.error().message();
      EXPECT_GT(r.error().message().size(), row.expected.size()) << row.tag;
      continue;
    }
    // An empty value stays an empty string and is thereby told apart from an absent attribute.
    EXPECT_EQ(r->value_or("none"), row.expected) << row.tag;
  }
}

TEST(SignatureMarker, AddedOnceToASignedPackageWhenInvalidated) {
  // Unsigned, or not invalidated: nothing changes.
  using Build = opc::Package (*)();
  // A marker needs both a signature and an invalidation; in these pairs at least one is lacking.
  const std::pair<Build, bool> cases[] = {{unsigned_package, true}, {signed_package, false}, {unsigned_package, false}};
  for (auto [build, invalidated] : cases) {
    opc::Package p = build();
    const auto before = p.package_relationships.relationships;
    ASSERT_TRUE(engine::apply_signature_invalidation_marker(p, invalidated).has_value());
    EXPECT_EQ(p.package_relationships.relationships, before);
    EXPECT_FALSE(engine::has_signature_invalidation_marker(p));
  }

  opc::Package p = signed_package();
  // The second round meets the marker of the first and must leave the list at three entries: the
  // main part, the origin and the marker.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(engine::apply_signature_invalidation_marker(p, true).has_value());
    const auto& list = p.package_relationships.relationships;
    ASSERT_EQ(list.size(), 3u) << "round " << round;
    // The target is written without the leading slash, relative to the package root, and the
    // relationship has no mode.
    EXPECT_EQ(list[2], rel("rId3", kMarker, "_xmlsignatures/origin.sigs"));
    EXPECT_TRUE(engine::has_signature_invalidation_marker(p));
  }
  // The marked package still inventories as signed.
  EXPECT_EQ(describe(engine::inventory_embedded_content(p)), kSigned);
}

TEST(SignatureMarker, FreshIdAndOriginNameAsResolved) {
  opc::Package p = signed_package();
  // An origin reached through a roundabout target: the marker names the resolved part.
  p.package_relationships.relationships.edit([&](auto& v) { v[1].target = "./ppt/../_xmlsignatures/origin.sigs"; });
  // Takes rId3, so the marker must move on to rId4.
  opc::put_relationship(p.package_relationships, "rId3", kImage, "thumb.png");
  ASSERT_TRUE(engine::apply_signature_invalidation_marker(p, true).has_value());
  EXPECT_EQ(p.package_relationships.relationships.back(), rel("rId4", kMarker, "_xmlsignatures/origin.sigs"));
}

TEST(SignatureMarker, BrokenStructureFailsOnlyWhenInvalidated) {
  auto two_origins = [] {
    auto p = signed_package();
    opc::put_relationship(p.package_relationships, "rId3", kOrigin, "_xmlsignatures/origin.sigs");
    return p;
  };
  auto marker_elsewhere = [] {
    auto p = signed_package();
    opc::put_relationship(p.package_relationships, "rId3", kMarker, "ppt/presentation.xml");
    return p;
  };
  const struct {
    std::function<opc::Package()> build;
    std::string expected;
  } rows[] = {
      {two_origins, kInventoryFailed + "/: found 2 digital-signature origins, expected at most one"},
      {marker_elsewhere,
       kInventoryFailed + "/: package-signature invalidation marker does not target /_xmlsignatures/origin.sigs"},
  };
  for (const auto& row : rows) {
    opc::Package p = row.build();
    const auto before = p.package_relationships.relationships;
    // Without invalidation the broken structure is not reported and the call succeeds.
    EXPECT_TRUE(engine::apply_signature_invalidation_marker(p, false).has_value());
    auto r = engine::apply_signature_invalidation_marker(p, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(std::string(r.error().variant_name()) + ": " + r.error().message(), row.expected);
    EXPECT_EQ(p.package_relationships.relationships, before);
  }
}

TEST(SignatureMarker, SurvivesWritingAndReading) {
  opc::Package p = signed_package();
  ASSERT_TRUE(engine::apply_signature_invalidation_marker(p, true).has_value());
  auto bytes = opc::write_package_zip(p);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  auto read = opc::read_package_from_slice(std::string_view(*bytes));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_TRUE(engine::has_signature_invalidation_marker(*read));
  // The marker must come through the zip as a package relationship, with the signature structure
  // around it still complete.
  EXPECT_EQ(describe(engine::inventory_embedded_content(*read)), kSigned);
  // Marking the reloaded package again adds nothing.
  ASSERT_TRUE(engine::apply_signature_invalidation_marker(*read, true).has_value());
  std::size_t markers = 0;
  // A comparison adds 0 or 1, which counts the markers in the list.
  for (const auto& r : read->package_relationships.relationships) markers += r.type == kMarker;
  EXPECT_EQ(markers, 1u);
}

TEST(SignatureDecision, PublicationInvalidatesOnlySignedPackagesThatChanged) {
  auto broken = [] {
    auto p = signed_package();
    // A signature relationship of the package itself, which the inventory refuses.
    opc::put_relationship(p.package_relationships, "rId3", kSignature, "x.xml");
    return p;
  };
  const struct {
    const char* name;
    bool flag;
    std::function<opc::Package()> build;
    // What the callback returns when it is asked; rows that do not ask leave it unused.
    std::expected<bool, KavloError> changed;
    std::string expected;
    // Pins when the comparison runs: a set flag settles the answer before the structure is looked
    // at, an unsigned or broken package settles it next, and the callback is needed for the signed
    // packages that remain.
    bool asks_for_change;
  } rows[] = {
      {"flag already set, even on a broken structure", true, broken, false, "true", false},
      {"unsigned", false, unsigned_package, true, "false", false},
      {"signed, unchanged", false, signed_package, false, "false", true},
      {"signed, changed", false, signed_package, true, "true", true},
      {"signed, comparison failed", false, signed_package,
       std::unexpected(KavloError(opc::OpcError::io("write failed"))), "Package: I/O error: write failed", true},
      {"broken structure", false, broken, true,
       kInventoryFailed + "/: digital-signature relationship is outside an origin part", false},
  };
  for (const auto& row : rows) {
    const opc::Package p = row.build();
    bool asked = false;
    // An error from the callback is handed on as the result, so a failed comparison reads neither
    // as changed nor as unchanged.
    auto r = engine::decide_signature_invalidation(row.flag, p, [&]() -> std::expected<bool, KavloError> {
      asked = true;
      return row.changed;
    });
    const std::string got =
        r ? (*r ? "true" : "false") : std::string(r.error().variant_name()) + ": " + r.error().message();
    EXPECT_EQ(got, row.expected) << row.name;
    EXPECT_EQ(asked, row.asks_for_change) << row.name;
  }
}

TEST(SignatureVerification, AnUnreadableSignaturePartFailsTheEngineVerification) {
  // Having no signatures is a success with an empty list, not an error.
  auto reports = engine::verify_package_signatures(unsigned_package());
  ASSERT_TRUE(reports.has_value());
  EXPECT_TRUE(reports->empty());
  // The fixture's Signature element has no namespace, so it is not the XML signature element. One
  // such part fails the call as a whole instead of giving a report marked invalid.
  reports = engine::verify_package_signatures(signed_package());
  ASSERT_FALSE(reports.has_value());
  EXPECT_EQ(reports.error().message(),
            "invalid digital signature XML: expected {http://www.w3.org/2000/09/xmldsig#}Signature, found Signature");
}

TEST(SignatureVerification, IntactOnlyWhenEveryReportIsValidAndComplete) {
  using R = engine::SignatureReport;
  // Either flag being false is enough to lose intactness, and one bad report outweighs the good
  // ones. An empty list counts as intact, so the result alone does not tell whether the package is
  // signed.
  const struct {
    std::vector<R> reports;
    bool intact;
  } rows[] = {
      {{}, true},
      {{R{"/s1.xml", true, true}}, true},
      {{R{"/s1.xml", true, true}, R{"/s2.xml", true, true}}, true},
      {{R{"/s1.xml", false, true}}, false},
      {{R{"/s1.xml", true, false}}, false},
      {{R{"/s1.xml", true, true}, R{"/s2.xml", false, false}}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(engine::signatures_intact(row.reports), row.intact);
}

}  // namespace

}  // namespace signatures_test
