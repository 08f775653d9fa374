/*
 * Works out how the authors and ids of an imported comment list fit into the destination. It first
 * gathers the ids in use there, then the authors the list names, settles each author, and last
 * renews clashing comment and reply ids. One set of upper-cased ids, `used`, runs through all
 * steps and grows with each id claimed, so the order matters. The list itself is not altered: the
 * caller gets maps from old to new ids. Authors added before an error stay in the destination.
 */
#include "engine/import/modern_comments.h"

#include <cstdio>
#include <vector>

#include "base/ascii.h"
#include "base/propagate.h"
#include "engine/document/comment_authors.h"
#include "engine/import/classify.h"
#include "pml/parts/comments.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

// Ids are compared in upper case, so two spellings of one GUID that differ only in case count as
// the same id.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

KavloError comment_import_error(std::string message) {
  return KavloError::InvalidPresentationMutation{std::string(kImportSlideLabel), std::move(message)};
}

// The author ids of a comment's assignedTo attribute, kept among its
// unmodelled start-tag attributes.
std::expected<std::vector<std::string>, KavloError> assigned_authors(const pml::ModernComment& comment) {
  std::vector<std::string> out;
  // Wrapping the raw attribute text in a made-up empty element lets the XML reader parse it. No
  // blank is inserted, so non-empty text must bring its own leading one.
  const std::string record = "<record" + comment.attributes + "/>";
  xml::Reader reader(record);
  auto first = reader.next();
  if (!first) return std::unexpected(comment_import_error(xml::wrap_reader_error(first.error()).message()));
  // Text that closes the tag early, such as one holding a bare ">", gives a start tag here instead
  // of an empty one and is refused.
  if (first->kind != xml::EventKind::EmptyTag)
    return std::unexpected(comment_import_error("invalid value: invalid comment attributes"));
  const auto value = xml::get_attribute_value(*first, "assignedTo");
  if (!value) return out;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \t\r\n");
    const std::string_view token = rest.substr(0, end);
    if (!pml::is_braced_guid(token))
      return std::unexpected(comment_import_error("invalid value: assigned comment author id is not a braced GUID: " +
                                          std::string(token)));
    out.emplace_back(token);
    // The last token has no blank after it; leaving here keeps remove_prefix from being given
    // npos.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return out;
}

// Overwriting the id in a copy lets the type's own equality compare all the rest.
bool same_but_id(const pml::CommentAuthor& a, const pml::CommentAuthor& b) {
  pml::CommentAuthor copy = b;
  copy.id = a.id;
  return copy == a;
}

}  // namespace

std::string next_free_braced_guid(std::unordered_set<std::string>& used) {
  for (std::uint64_t n = 1;; ++n) {
    // Twelve digits and the terminating null. For n = 26 the digits are 00000000001A, already in
    // the upper case that `used` holds.
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012llX", static_cast<unsigned long long>(n));
    std::string id = "{00000000-0000-4000-8000-" + std::string(digits) + "}";
    if (used.insert(id).second) return id;
  }
}

std::expected<ModernCommentIds, KavloError> import_modern_comments(Presentation& destination,
                                                                   const pml::CommentAuthorList* source_authors,
                                                                   const pml::ModernCommentList& list) {
  std::unordered_set<std::string> used;
  if (const auto* authors = destination.parts.get_or_null<CommentAuthorsPart>())
    for (const pml::CommentAuthor& a : authors->get().authors) used.insert(upper(a.id));
  // The imported comments must not be attached to a destination slide yet, or their own ids would
  // count as taken.
  for (const SlideEntry& slide : destination.slides) {
    if (!slide.comments) continue;
    for (const pml::ModernComment& c : slide.comments->comments.comments) {
      used.insert(upper(c.id));
      for (const pml::ModernCommentReply& r : c.replies) used.insert(upper(r.id));
    }
  }

  // Collected in full before the destination is touched, so a malformed assignedTo fails with
  // nothing added. Repeats are harmless, as the next loop skips an author already mapped.
  std::vector<std::string> named;
  for (const pml::ModernComment& c : list.comments) {
    named.push_back(c.author_id);
    for (const pml::ModernCommentReply& r : c.replies) named.push_back(r.author_id);
    auto assigned = assigned_authors(c);
    KAVLO_TRY(assigned);
    for (std::string& a : *assigned) named.push_back(std::move(a));
  }

  ModernCommentIds ids;
  for (const std::string& a : named) {
    if (ids.author_ids.contains(a)) continue;
    const pml::CommentAuthor* source = nullptr;
    if (source_authors != nullptr)
      for (const pml::CommentAuthor& s : source_authors->authors)
        if (s.id == a) {
          source = &s;
          break;
        }
    // With no source author list, any named author ends here, while an empty comment list still
    // succeeds with empty maps.
    if (source == nullptr) return std::unexpected(comment_import_error("modern comment author " + a + " is absent"));
    // Looked up afresh for each author, since the push_back below can move the vector's elements;
    // `equal` is used only before that happens.
    const pml::CommentAuthor* equal = nullptr;
    if (const auto* authors = destination.parts.get_or_null<CommentAuthorsPart>())
      for (const pml::CommentAuthor& d : authors->get().authors)
        if (same_but_id(d, *source)) {
          equal = &d;
          break;
        }
    if (equal != nullptr) {
      ids.author_ids.emplace(a, equal->id);
      continue;
    }
    pml::CommentAuthor copy = *source;
    // The copy keeps its id when that is free, and the insert claims it. If a differing
    // destination author already holds it, the copy gets the first free generated id.
    if (!used.insert(upper(a)).second) copy.id = next_free_braced_guid(used);
    ids.author_ids.emplace(a, copy.id);
    // Has to precede the next line, which dereferences the author part without a null check.
    KAVLO_TRY(register_authors_part(destination));
    destination.parts.get_or_null<CommentAuthorsPart>()->mut().authors.push_back(std::move(copy));
    destination.parts.set_changed<CommentAuthorsPart>();
  }

  for (const pml::ModernComment& c : list.comments) {
    // Runs after the authors are settled, so ids their copies took count as taken too. A free id
    // is claimed and gets no map entry.
    auto renew = [&](const std::string& id) {
      if (!used.insert(upper(id)).second) ids.comment_ids.emplace(id, next_free_braced_guid(used));
    };
    renew(c.id);
    for (const pml::ModernCommentReply& r : c.replies) renew(r.id);
  }
  return ids;
}

}  // namespace kavlo::engine
