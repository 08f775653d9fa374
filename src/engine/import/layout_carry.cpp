/*
 * Gives an imported slide that keeps its source formatting a layout in the destination.
 * check_source_formatting_closure vets the layout, its master and what they reach, and prepares
 * the master in the source package; import_source_layout then reuses an equivalent destination
 * layout or master, or copies what has no match. The master is settled before the layout, since
 * the copied layout points to it and is listed in it. A copy changes the stage's package, its
 * relationship sets and its model lists together, and layout_map carries the chosen names from one
 * call to the next.
 */
#include "engine/import/layout_carry.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "base/limits.h"
#include "base/propagate.h"
#include "engine/import/classify.h"
#include "dml/error.h"
#include "dml/text/merge.h"
#include "engine/document/media.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/read/tag_walk.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

std::expected<base::SharedBytes, KavloError> payload_or_missing(const opc::Package& package, std::string_view part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{std::string(part)});
  return *bytes;
}

// Null means either that the part has no relationship set or that no relationship has this type.
// The target mode is not looked at, so callers test for an external target before resolving it.
const opc::Relationship* first_of_type(const opc::Package& package, std::string_view part, std::string_view type) {
  const opc::RelationshipSet* set = package.relationship_set(part);
  return set == nullptr ? nullptr : opc::find_relationship_by_type(set->relationships, type);
}

// The master part of a source layout, through its first slideMaster relationship.
std::expected<std::string, KavloError> master_of(const opc::Package& package, const std::string& layout) {
  const opc::Relationship* r = first_of_type(package, layout, pml::rel::kSlideMaster);
  if (r == nullptr) return std::unexpected(new_rewrite_error(layout, "layout has no slide master relationship"));
  if (opc::is_external_target_mode(*r)) return std::unexpected(KavloError::ExternalRelationship{layout, r->id});
  return opc::resolve_relationship_target(layout, r->target);
}

// The source master with the source presentation's default text style
// merged into each of its text style lists (the master's own levels win).
std::expected<void, KavloError> embed_default_text_style(const Presentation& source, opc::Package& source_package,
                                                         const std::string& master) {
  const auto& defaults = source.presentation->default_text_style;
  // Without a default text style there is nothing to merge, and the master's bytes stay as they
  // were read.
  if (!defaults) return {};
  auto bytes = payload_or_missing(source_package, master);
  KAVLO_TRY(bytes);
  auto model = pml::read_slide_master_part(bytes->view());
  if (!model) return std::unexpected(malformed_part_error(master, model.error()));
  if (!model->text_styles) return {};
  pml::TextStyles& styles = *model->text_styles;
  for (dml::text::ListStyle* list : {&styles.title_style, &styles.body_style, &styles.other_style}) {
    auto merged = dml::text::merge_list_styles(*list, *defaults);
    if (!merged) return std::unexpected(new_rewrite_error(master, dml::format_drawing_error(merged.error())));
    *list = std::move(*merged);
  }
  // The master is read a second time to see whether the merge changed anything. If not, the stored
  // bytes are kept, because writing from the model need not reproduce them and the equivalence
  // test compares text byte for byte.
  if (auto original = pml::read_slide_master_part(bytes->view()); original && *original == *model) return {};
  auto written = pml::write_slide_master_part(*model);
  if (!written) return std::unexpected(malformed_part_error(master, written.error()));
  source_package.set_part_bytes(master, std::move(*written));
  return {};
}

constexpr std::string_view kLayoutType = pml::kSlideLayoutContentType;
constexpr std::string_view kMasterType = pml::kSlideMasterContentType;

// --- Equivalence

KavloError equivalence_bound_error(std::string message) {
  return KavloError::InvalidPresentationMutation{std::string(kImportSlideLabel), std::move(message)};
}

}  // namespace

// What one comparer remembers between calls of test. The verdicts describe the parts as they stood
// when compared, so neither package should change while the same comparer is still in use.
struct PartClosureEquivalence::State {
  std::set<std::pair<std::string, std::string>> assumed;
  std::set<std::pair<std::string, std::string>> different;
  // Runs on over the comparer's whole life and is not reset by test, so the pair limit covers all
  // its tests together.
  std::size_t compared = 0;
};

PartClosureEquivalence::PartClosureEquivalence(const opc::Package& source, const opc::Package& destination)
    : source_(source), destination_(destination), state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, because the owning pointer needs the full type to
// delete it.
PartClosureEquivalence::~PartClosureEquivalence() = default;

std::size_t PartClosureEquivalence::compared() const { return state_->compared; }

namespace {

// Leaves out a master's links to its layouts, as two decks may use the same master with different
// layouts. A master with eleven layouts and one theme is thus compared on one relationship. The
// order of the set is kept, and compare relies on it.
std::vector<opc::Relationship> comparable_relationships(const opc::Package& package, const std::string& part,
                                                        bool master) {
  std::vector<opc::Relationship> out;
  if (const opc::RelationshipSet* set = package.relationship_set(part))
    for (const opc::Relationship& r : set->relationships)
      if (!master || r.type != pml::rel::kSlideLayout) out.push_back(r);
  return out;
}

// An absent part gives empty text with `present` false rather than an error, so it can be told
// apart from a part that is there but empty.
std::expected<std::string, KavloError> comparable_payload(const opc::Package& package, const std::string& part,
                                                          bool master, bool& present) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  present = bytes != nullptr;
  if (!present) return std::string();
  if (!master) return std::string(bytes->view());
  auto list = read_source_master_layouts(bytes->view());
  if (!list) return std::unexpected(malformed_part_error(part, list.error()));
  std::string text(bytes->view());
  // Cuts out the layout list to match the relationships left out above. In a master without a
  // list, start and end are the same position and nothing is erased.
  text.erase(list->start, list->end - list->start);
  return text;
}

}  // namespace

std::expected<bool, KavloError> PartClosureEquivalence::test(std::string_view source_part,
                                                             std::string_view destination_part) {
  return test_at(std::string(source_part), std::string(destination_part), 0);
}

std::expected<bool, KavloError> PartClosureEquivalence::test_at(const std::string& s, const std::string& d,
                                                                std::size_t depth) {
  State& st = *state_;
  auto pair = std::make_pair(s, d);
  // A pair already found different is answered at once and does not count towards the pair limit.
  if (st.different.contains(pair)) return false;
  // A pair met again while it is being compared (a cycle), or found equal
  // before, holds.
  if (!st.assumed.insert(pair).second) return true;
  auto answer = compare(s, d, depth);
  if (!answer || !*answer) st.assumed.erase(pair);
  // Only a finished comparison that said no is remembered as a difference; an error leaves no
  // verdict.
  if (answer && !*answer) st.different.insert(std::move(pair));
  return answer;
}

std::expected<bool, KavloError> PartClosureEquivalence::compare(const std::string& s, const std::string& d,
                                                                std::size_t depth) {
  State& st = *state_;
  // Depth is the number of relationships followed from the part given to test, which itself stands
  // at 0. A part exactly at the limit is still compared.
  if (depth > base::kMaxPartClosureDepth)
    return std::unexpected(equivalence_bound_error(s + " is reached through more than " +
                                                   std::to_string(base::kMaxPartClosureDepth) + " relationships"));
  if (++st.compared > base::kMaxPartEquivalencePairs)
    return std::unexpected(equivalence_bound_error("comparing the parts " + s + " reaches takes more than " +
                                                   std::to_string(base::kMaxPartEquivalencePairs) + " part pairs"));
  const auto s_type = source_.content_types.content_type_of(s);
  const auto d_type = destination_.content_types.content_type_of(d);
  // Two parts that both lack a content type may still be equal, but a type on one side only is a
  // difference.
  if (s_type.has_value() != d_type.has_value() || (s_type && *s_type != *d_type)) return false;
  // The types are equal at this point, so the source's type decides for both sides.
  const bool master = s_type && *s_type == kMasterType;
  bool s_present = false, d_present = false;
  auto s_text = comparable_payload(source_, s, master, s_present);
  KAVLO_TRY(s_text);
  auto d_text = comparable_payload(destination_, d, master, d_present);
  KAVLO_TRY(d_text);
  if (!s_present || !d_present) return false;
  const auto s_rels = comparable_relationships(source_, s, master);
  const auto d_rels = comparable_relationships(destination_, d, master);
  if (s_rels.size() != d_rels.size()) return false;
  // With no relationships on either side there are no Ids to translate, and plain text equality
  // settles it.
  if (s_rels.empty()) return *s_text == *d_text;
  auto s_refs = pml::collect_relationship_references(*s_text);
  if (!s_refs) return std::unexpected(malformed_part_error(s, s_refs.error()));
  auto d_refs = pml::collect_relationship_references(*d_text);
  if (!d_refs) return std::unexpected(malformed_part_error(d, d_refs.error()));
  if (s_refs->size() != d_refs->size()) return false;
  // Pairs the Ids by their place in the two texts, in both directions so that the match is one to
  // one. For source references rId1, rId2 against rId5, rId5, `forward` alone would accept both;
  // `backward` already ties rId5 to rId1 and rejects the second.
  std::unordered_map<std::string, std::string> forward, backward;
  for (std::size_t i = 0; i < s_refs->size(); ++i) {
    const std::string& a = (*s_refs)[i];
    const std::string& b = (*d_refs)[i];
    auto [f, f_new] = forward.emplace(a, b);
    auto [g, g_new] = backward.emplace(b, a);
    if (f->second != b || g->second != a) return false;
  }
  // With the source Ids renamed to the destination's, the rest must match byte for byte. Markup
  // that means the same but is spaced differently counts as different.
  auto renamed = xml::remap_payload_relationship_ids(*s_text, forward, false);
  if (!renamed) return std::unexpected(malformed_part_error(s, renamed.error()));
  if (*renamed != *d_text) return false;
  // Relationships correspond in order, one to one.
  for (std::size_t i = 0; i < s_rels.size(); ++i) {
    const opc::Relationship& a = s_rels[i];
    const opc::Relationship& b = d_rels[i];
    // Ids used in the text must sit at the same place in both relationship lists. An Id the text
    // never mentions, as is usual for a master's theme, is in neither map and may differ.
    if (auto f = forward.find(a.id); f != forward.end() && f->second != b.id) return false;
    if (auto g = backward.find(b.id); g != backward.end() && g->second != a.id) return false;
    if (a.type != b.type || a.target_mode != b.target_mode) return false;
    if (opc::is_external_target_mode(a)) {
      // An external target has no part to descend into, so its text is compared as written.
      if (a.target != b.target) return false;
      continue;
    }
    // Each target is resolved against its own part, so the parts reached may have different names
    // and still be equal; their content decides.
    auto inner = test_at(opc::resolve_relationship_target(s, a.target), opc::resolve_relationship_target(d, b.target),
                         depth + 1);
    KAVLO_TRY(inner);
    if (!*inner) return false;
  }
  return true;
}

namespace {

// --- Copies

struct Carrier {
  Presentation& stage;
  const opc::Package& source;
  // Handed to each copy_part_closure call of this Carrier, so the copies made for the master and
  // for the layout work with one map.
  PartNameMap closure;

  // The relationships of the copy `copy` of `part`; `master` is the
  // destination master of a copied layout, empty for a copied master.
  std::expected<opc::RelationshipSet, KavloError> carry(const std::string& part, const std::string& copy,
                                                        const std::string& master) {
    opc::RelationshipSet out = opc::RelationshipSet::fresh();
    const opc::RelationshipSet* set = source.relationship_set(part);
    if (set == nullptr) return out;
    // An empty `master` is the sign that a master is being copied; the branches below choose by
    // it.
    const bool layout = !master.empty();
    for (const opc::Relationship& r : set->relationships) {
      auto keep = [&](std::string target) {
        // The source Id is kept, so the references in the copied text stay valid and the payload
        // needs no renaming.
        opc::put_relationship(out, r.id, r.type, target);
        // put_relationship is given no target mode, so the mode is set afterwards on the last
        // entry, the one just added.
        if (r.target_mode) out.relationships.at_mut(out.relationships.size() - 1).target_mode = r.target_mode;
      };
      if (opc::is_external_target_mode(r)) {
        keep(r.target);
        continue;
      }
      const std::string resolved = opc::resolve_relationship_target(part, r.target);
      const std::string_view type = r.type;
      // A copied master starts without layouts. copy_layout adds a link for each layout it brings
      // over, and carrying the source links would point at layouts that were not copied.
      if (type == pml::rel::kSlideLayout && !layout) continue;
      if (type == pml::rel::kSlideMaster && layout) {
        // The copied layout is tied to the destination master chosen for it, which may be a
        // matched one with another part name.
        keep(relative_target(copy, master));
      } else if (type == opc::kImageRelationshipType) {
        KAVLO_TRY(check_transferable_image_part(source, resolved, kImportSlideLabel));
        // Images go through the stage's image store rather than the closure copy, and the
        // relationship takes whatever part name the store returns.
        auto bytes = payload_or_missing(source, resolved);
        KAVLO_TRY(bytes);
        const auto ct = source.content_types.content_type_of(resolved);
        auto stored = store_copied_image_part(stage.image_store, stage.package, bytes->view(), resolved,
                                              ct ? std::optional<std::string_view>(*ct) : std::nullopt);
        KAVLO_TRY(stored);
        keep(relative_target(copy, *stored));
      } else if (is_fragment_target(r.target)) {
        keep(r.target);
      } else if (type == pml::rel::kSlideLayout || type == pml::rel::kSlideMaster) {
        // Reached by a layout that points to another layout or a master that points to another
        // master. The expected pairings were handled above, and neither of these has a place in
        // the copy.
        return std::unexpected(not_carried(part, type));
      } else {
        // Tags, VML drawings, the master's theme and every other kind: the
        // part with its own closure.
        PartNameSet visited;
        // The closure is checked before it is copied, with a fresh visited set, so a refusal for
        // this relationship comes before its parts enter the stage.
        KAVLO_TRY(check_carried_closure(source, part, type, resolved, visited));
        auto copied = copy_part_closure(source, stage.package, stage.image_store, resolved, closure);
        KAVLO_TRY(copied);
        keep(relative_target(copy, *copied));
      }
    }
    return out;
  }
};

// The master text with its layout list emptied (an empty list element in
// its place), so a copied master starts without layouts.
std::expected<std::string, KavloError> without_layout_entries(const std::string& master, std::string_view text) {
  auto list = read_source_master_layouts(text);
  if (!list) return std::unexpected(malformed_part_error(master, list.error()));
  // An empty list name means the master has no layout list, so the text is already what the copy
  // needs.
  if (list->list_name.empty()) return std::string(text);
  std::string out(text.substr(0, list->start));
  // Reusing the tag name as written keeps the master's own prefix: a list named p:sldLayoutIdLst
  // becomes <p:sldLayoutIdLst/>.
  out += "<" + list->list_name + "/>";
  out.append(text.substr(list->end));
  return out;
}

// Appends a layout entry to the master's layout list.
std::expected<std::string, KavloError> with_layout_entry(const std::string& master, std::string_view text,
                                                         std::uint32_t id, const std::string& rel_id) {
  auto list = read_source_master_layouts(text);
  if (!list) return std::unexpected(malformed_part_error(master, list.error()));
  // The entry declares both namespaces itself, so it reads correctly whatever prefixes the master
  // binds.
  const std::string entry = "<p:sldLayoutId xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) +
                            "\" xmlns:r=\"" + std::string(xml::kRelationshipsNamespace) + "\" id=\"" +
                            std::to_string(id) + "\" r:id=\"" + rel_id + "\"/>";
  std::string out;
  // No list yet: start is the position just after the colour map, where the schema's element order
  // puts the layout list.
  if (list->list_name.empty()) {
    out.append(text.substr(0, list->start));
    out += "<p:sldLayoutIdLst xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\">" + entry +
           "</p:sldLayoutIdLst>";
    out.append(text.substr(list->start));
  } else if (list->empty_tag) {
    // A master fresh from without_layout_entries normally comes here for its first layout: the
    // empty tag is opened into a start and end tag around the entry. The next layout then takes
    // the branch below.
    out.append(text.substr(0, list->start));
    out += "<" + list->list_name + ">" + entry + "</" + list->list_name + ">";
    out.append(text.substr(list->end));
  } else {
    // Searching backwards from the last character of the list finds the list's own end tag, so the
    // new entry goes after the existing ones.
    const std::size_t close = text.rfind("</", list->end - 1);
    out.append(text.substr(0, close));
    out += entry;
    out.append(text.substr(close));
  }
  return out;
}

// Copies the master without its layouts and registers it with the presentation. The part name must
// be settled before carry, which writes targets relative to it.
std::expected<std::string, KavloError> copy_master(Presentation& stage, Carrier& carrier,
                                                   const std::string& source_master) {
  auto bytes = payload_or_missing(carrier.source, source_master);
  KAVLO_TRY(bytes);
  // The model is thrown away; this read only makes a malformed source master fail before the stage
  // is touched.
  if (auto read = pml::read_slide_master_part(bytes->view()); !read)
    return std::unexpected(malformed_part_error(source_master, read.error()));
  auto text = without_layout_entries(source_master, bytes->view());
  KAVLO_TRY(text);
  const std::string copy = allocate_part_name_like(stage.package, source_master);
  stage.package.set_part_bytes(copy, std::move(*text));
  stage.package.content_types.set_content_type_override(copy, kMasterType);
  auto rels = carrier.carry(source_master, copy, {});
  KAVLO_TRY(rels);
  stage.package.set_relationship_set(copy, std::move(*rels));
  // Master and layout ids share one number space in a presentation, so both copy functions draw
  // from the same source.
  auto id = next_master_or_layout_id(stage, kImportSlideLabel);
  KAVLO_TRY(id);
  opc::RelationshipSet& main = stage.package.relationship_set_entry(stage.main_part_name);
  const std::string rel_id =
      opc::add_relationship(main, pml::rel::kSlideMaster, relative_target(stage.main_part_name, copy));
  pml::IdListEntry entry;
  entry.id = *id;
  entry.rel_id = rel_id;
  // The main part's master list is changed in the model; its relationship was added to the package
  // above, and the entry's rel_id ties the two together.
  stage.presentation.mut().slide_masters.entries.push_back(std::move(entry));
  // Listed with its model, so that the next id counts its layouts.
  auto model = pml::read_slide_master_part(stage.package.part_bytes(copy)->view());
  if (!model) return std::unexpected(malformed_part_error(copy, model.error()));
  stage.masters.push_back(MasterEntry{copy, SharedModel<pml::SlidePart>(std::move(*model)), *id, false});
  return copy;
}

// Copies a layout and lists it under `master`, which must already be a part of the stage, either
// matched or freshly copied.
std::expected<std::string, KavloError> copy_layout(Presentation& stage, Carrier& carrier,
                                                   const std::string& source_layout, const std::string& master) {
  auto bytes = payload_or_missing(carrier.source, source_layout);
  KAVLO_TRY(bytes);
  auto model = pml::read_slide_layout_part(bytes->view());
  if (!model) return std::unexpected(malformed_part_error(source_layout, model.error()));
  const std::string copy = allocate_part_name_like(stage.package, source_layout);
  // The bytes go over unchanged, because carry keeps the Ids they refer to.
  stage.package.set_part_bytes(copy, *bytes);
  stage.package.content_types.set_content_type_override(copy, kLayoutType);
  auto rels = carrier.carry(source_layout, copy, master);
  KAVLO_TRY(rels);
  stage.package.set_relationship_set(copy, std::move(*rels));
  auto id = next_master_or_layout_id(stage, kImportSlideLabel);
  KAVLO_TRY(id);
  opc::RelationshipSet& master_rels = stage.package.relationship_set_entry(master);
  if (master_rels.next_id == 0) master_rels.next_id = 1;
  const std::string rel_id = opc::add_relationship(master_rels, pml::rel::kSlideLayout, relative_target(master, copy));
  auto master_bytes = payload_or_missing(stage.package, master);
  KAVLO_TRY(master_bytes);
  // `master` may be an existing destination master, so the entry is added to its current text and
  // its other layouts stay listed.
  auto listed = with_layout_entry(master, master_bytes->view(), *id, rel_id);
  KAVLO_TRY(listed);
  // The edited text is read before it is stored, so a text that does not parse never replaces the
  // master's bytes.
  auto master_model = pml::read_slide_master_part(*listed);
  if (!master_model) return std::unexpected(malformed_part_error(master, master_model.error()));
  stage.package.set_part_bytes(master, std::move(*listed));
  // The listed master's model is replaced along with its bytes; a stale one would lack the new
  // layout's id when the next id is chosen.
  for (MasterEntry& m : stage.masters)
    if (m.part_name == master) m.master = SharedModel<pml::SlidePart>(std::move(*master_model));
  stage.layouts.push_back(LayoutEntry{copy, SharedModel<pml::SlidePart>(std::move(*model)), false});
  return copy;
}

}  // namespace

// Locates the layout list of a master and reads its entries in one pass over the events. With a
// list, start and end span it; without one, both mark the position after the colour map and
// list_name stays empty, which callers use as the test. A master with neither is an error, as
// there is no place to insert a list.
xml::XmlResult<MasterLayoutList> read_source_master_layouts(std::string_view master) {
  MasterLayoutList out;
  bool found_list = false, found_map = false, inside = false;
  std::size_t map_end = 0;
  std::size_t open = 0;  // elements open before the current event
  xml::Reader reader(master);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    KAVLO_TRY(ev);
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      // Lowered before the tests below, so `open` counts the ancestors of the element that is
      // closing. For a child of the root it is 1.
      if (open > 0) --open;
      // The list's own end tag closes an element that stood at depth 2.
      if (inside && open == 1) {
        out.end = ev->end;
        inside = false;
      } else if (open == 1 && !found_map && xml::local_name_of(ev->name) == "clrMap") {
        map_end = ev->end;
        found_map = true;
      }
      continue;
    }
    if (ev->kind != xml::EventKind::StartTag && ev->kind != xml::EventKind::EmptyTag) continue;
    const xml::CursorElement& e = cursor.current();
    const xml::Event& tag = e.tag;
    const std::size_t depth = open + 1;
    // Counted before the namespace filter, since end tags are counted whatever their namespace.
    // Trace: the root start tag has depth 1 and leaves open at 1, the list's start tag has depth 2
    // and leaves 2, its entries have depth 3, and the list's end tag brings open back to 1.
    if (tag.kind == xml::EventKind::StartTag) ++open;
    const auto ns = xml::resolve_element_namespace(e.scope, tag.name);
    if (!ns || *ns != pml::kPresentationMlNamespace) continue;
    const std::string_view local = xml::local_name_of(tag.name);
    if (depth == 2 && local == "clrMap" && tag.kind == xml::EventKind::EmptyTag && !found_map) {
      map_end = tag.end;
      // Only the first list that is a direct child of the root counts.
      found_map = true;
    } else if (depth == 2 && local == "sldLayoutIdLst" && !found_list) {
      found_list = true;
      out.list_name = std::string(tag.name);
      out.start = tag.start;
      if (tag.kind == xml::EventKind::EmptyTag) {
        out.end = tag.end;
        out.empty_tag = true;
      } else {
        inside = true;
      }
    } else if (inside && depth == 3 && local == "sldLayoutId" && tag.kind == xml::EventKind::EmptyTag) {
      std::optional<std::uint32_t> id;
      std::optional<std::string> rel;
      xml::AttributeCursor attributes(tag.attribute_area(), tag.base, true);
      for (;;) {
        auto a = attributes.next();
        if (!a) return std::unexpected(xml::wrap_reader_error(a.error()));
        if (!*a) break;
        // Both `id` and the relationship reference have the local name id; the colon tells them
        // apart, and the prefix must then resolve to the relationships namespace.
        if (xml::local_name_of((*a)->name) != "id") continue;
        if ((*a)->name.find(':') == std::string_view::npos) {
          std::string_view v = (*a)->value;
          // A leading plus sign is accepted, so "+2147483649" gives 2147483649. An empty value or
          // one such as "12a" fails the digit test and leaves the id unset.
          if (v.starts_with('+')) v.remove_prefix(1);
          const bool digits =
              !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
          if (auto n = xml::parse_uint32(v); digits && n) id = *n;
        } else if (auto rns = xml::resolve_prefix(e.scope, (*a)->name); rns && *rns == xml::kRelationshipsNamespace) {
          rel = std::string((*a)->value);
        }
      }
      // An entry lacking a readable id or a relationship reference is left out of `entries`
      // without an error; its bytes still lie inside the list's range.
      if (id && rel) out.entries.emplace_back(*id, std::move(*rel));
    }
  }
  if (found_list) return out;
  if (!found_map) return std::unexpected(xml::PartXmlError::missing_element("p:clrMap"));
  out.start = out.end = map_end;
  return out;
}

// A single comparison with its own memory. Callers with several pairs to test do better with one
// PartClosureEquivalence, which keeps its verdicts.
std::expected<bool, KavloError> part_closures_equivalent(const opc::Package& source, std::string_view source_part,
                                                         const opc::Package& destination,
                                                         std::string_view destination_part) {
  PartClosureEquivalence e(source, destination);
  return e.test(source_part, destination_part);
}

// Checks that the layout of source slide `index` can be carried and returns its part name. The two
// sets are filled across calls, so slides sharing a layout or master do not repeat the work. The
// one change made is to `source_package`, where the master receives the default text style.
std::expected<std::string, KavloError> check_source_formatting_closure(const Presentation& source,
                                                                       opc::Package& source_package,
                                                                       std::size_t index, PartNameSet& formatting,
                                                                       PartNameSet& prepared_masters) {
  const std::optional<std::size_t> layout_index = layout_index_of_slide(source, index);
  if (!layout_index || *layout_index >= source.layouts.size())
    return std::unexpected(KavloError::InvalidPresentationMutation{
        std::string(kImportSlideLabel), "the source slide's layout is not reached by its masters"});
  const std::string layout = source.layouts[*layout_index].part_name;
  const opc::Relationship* to_master = first_of_type(source_package, layout, pml::rel::kSlideMaster);
  if (to_master == nullptr || opc::is_external_target_mode(*to_master))
    return std::unexpected(new_rewrite_error(layout, "source layout has no master"));
  const std::string master = opc::resolve_relationship_target(layout, to_master->target);
  // insert reports whether the master is new, so the styles are merged once per master however
  // many slides use it.
  if (prepared_masters.insert(master).second) KAVLO_TRY(embed_default_text_style(source, source_package, master));

  // Work list of formatting owners, the flag true for a layout and false for a master. It starts
  // with the slide's layout and gains its master when that relationship is met.
  std::vector<std::pair<std::string, bool>> stack{{layout, true}};
  while (!stack.empty()) {
    auto [part, is_layout] = std::move(stack.back());
    stack.pop_back();
    const std::string_view expected = is_layout ? kLayoutType : kMasterType;
    const auto type = source_package.content_types.content_type_of(part);
    if (!type || *type != expected)
      return std::unexpected(new_rewrite_error(part, "formatting owner must have content type " + std::string(expected)));
    if (source_package.part_bytes(part) == nullptr) return std::unexpected(KavloError::MissingPart{part});
    // An owner checked for an earlier slide is passed over, along with its relationships.
    if (!formatting.insert(part).second) continue;
    const opc::RelationshipSet* set = source_package.relationship_set(part);
    if (set == nullptr) continue;
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r)) continue;
      const std::string target = opc::resolve_relationship_target(part, r.target);
      const std::string_view t = r.type;
      if (is_fragment_target(r.target)) {
        continue;
      } else if (t == opc::kImageRelationshipType) {
        KAVLO_TRY(check_transferable_image_part(source_package, target, kImportSlideLabel));
      } else if (t == pml::rel::kSlideMaster && is_layout) {
        stack.emplace_back(target, false);
      } else if (t == pml::rel::kTheme && !is_layout) {
        const auto theme_type = source_package.content_types.content_type_of(target);
        if (!theme_type || *theme_type != pml::kThemeContentType)
          return std::unexpected(new_rewrite_error(target, "master theme has an incompatible content type"));
        KAVLO_TRY(check_carried_closure(source_package, part, t, target, formatting));
      } else if (t == pml::rel::kSlideLayout && !is_layout) {
        // The master's other layouts are not carried, so they need only exist; their own
        // relationships are not followed.
        if (source_package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
      } else if (t == pml::rel::kSlideLayout || t == pml::rel::kSlideMaster || t == pml::rel::kTheme) {
        // What is left here is a layout pointing to a layout, a master pointing to a master, or a
        // layout pointing straight to a theme.
        return std::unexpected(not_carried(part, t));
      } else {
        KAVLO_TRY(check_carried_closure(source_package, part, t, target, formatting));
      }
    }
  }
  return layout;
}

// Returns the destination layout that stands for `source_layout`, trying the cheapest answer
// first: one already in layout_map, then an equivalent layout of the stage, and last a copy under
// a matched or copied master.
std::expected<std::string, KavloError> import_source_layout(Presentation& stage, const opc::Package& source_package,
                                                            const opc::Package& as_read,
                                                            const std::string& source_layout,
                                                            PartNameMap& layout_map) {
  if (auto found = layout_map.find(source_layout); found != layout_map.end()) return found->second;
  std::vector<std::string> candidates;
  // A layout with the same part name is the likeliest match in decks from one template, so it is
  // compared first; the others follow in stage order.
  for (const LayoutEntry& l : stage.layouts)
    if (l.part_name == source_layout) candidates.push_back(l.part_name);
  for (const LayoutEntry& l : stage.layouts)
    if (l.part_name != source_layout) candidates.push_back(l.part_name);
  // A destination part equals the source's as it was read (a deck made from
  // the same template) or as prepared for carrying (one carried by an
  // earlier import).
  PartClosureEquivalence like_read(as_read, stage.package);
  PartClosureEquivalence like_prepared(source_package, stage.package);
  // Two comparers are kept because each remembers verdicts about its own source package. The
  // prepared package is consulted only when the one as read does not match.
  auto equivalent = [&](const std::string& s, const std::string& d) -> std::expected<bool, KavloError> {
    auto same = like_read.test(s, d);
    KAVLO_TRY(same);
    if (*same) return true;
    return like_prepared.test(s, d);
  };
  for (const std::string& candidate : candidates) {
    auto same = equivalent(source_layout, candidate);
    KAVLO_TRY(same);
    if (*same) {
      layout_map.emplace(source_layout, candidate);
      return candidate;
    }
  }
  auto source_master = master_of(source_package, source_layout);
  KAVLO_TRY(source_master);
  Carrier carrier{stage, source_package, {}};
  std::string master;
  // Masters share layout_map with layouts. A hit means an earlier layout already settled this
  // master, and the new layout joins it there.
  if (auto found = layout_map.find(*source_master); found != layout_map.end()) master = found->second;
  if (master.empty()) {
    // The comparisons end before the first copy is made, so both comparers see the stage's package
    // unchanged for as long as they are used.
    for (const MasterEntry& m : stage.masters) {
      auto same = equivalent(*source_master, m.part_name);
      KAVLO_TRY(same);
      if (*same) {
        master = m.part_name;
        break;
      }
    }
  }
  if (master.empty()) {
    auto copied = copy_master(stage, carrier, *source_master);
    KAVLO_TRY(copied);
    master = std::move(*copied);
  }
  // Recorded whether matched or copied, so the next layout of this source master lands under the
  // same destination master instead of a second copy.
  layout_map.emplace(*source_master, master);
  auto copied = copy_layout(stage, carrier, source_layout, master);
  KAVLO_TRY(copied);
  layout_map.emplace(source_layout, *copied);
  return *copied;
}

}  // namespace kavlo::engine
