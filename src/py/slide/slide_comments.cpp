/*
 * Connects the comment members of a Python slide and presentation to the engine's document. The
 * reading members copy modern and then classic entries into plain records under shared claims,
 * give the claims back, and only then build Python objects. The editing members turn their
 * arguments into C++ values, resolve the slide's index where there is one, and pass a small lambda
 * to run_comment_edit, the one route here by which a document changes. That lambda works on a
 * staged copy, so a refused argument or a failed engine edit leaves the live document as it was.
 */
#include "py/slide/slide_comments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/comments/classic_comments_read.h"
#include "engine/comments/comments.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/transaction.h"
#include "pml/parts/comments.h"
#include "py/slide/slide_access.h"
#include "py/text/text_access.h"

namespace kavlo::py {

namespace {

// KavloError "invalid value: ..." for an argument the part could not hold.
PendingError invalid_value(std::string message) { return pending_package("KavloError", "invalid value: " + message); }

// The label goes in front of the fixed wording, so "comment author" with the id abc gives "invalid
// value: comment author id is not a braced GUID: abc".
Status check_guid(std::string_view label, const std::string& id) {
  if (pml::is_braced_guid(id)) return {};
  return invalid_value(std::string(label) + " id is not a braced GUID: " + id);
}

// The checker's message already starts with "invalid value: ", which is 15 characters long, and
// invalid_value adds that prefix again, so substr(15) keeps it from appearing twice. The offset
// depends on that exact prefix: if the checker's wording changes, this number must change too, and
// a message shorter than 15 characters would make substr throw.
Status check_timestamp(const std::string& created) {
  if (auto ok = pml::check_comment_timestamp(created); !ok) return invalid_value(ok.error().message().substr(15));
  return {};
}

// ValueError naming the first character XML 1.0 cannot carry and where it
// stands; tab, line feed and carriage return pass.
Status check_characters(std::string_view label, std::string_view text) {
  // The helper returns the finished message, or nothing when the text passes, so the message
  // reaches Python unchanged.
  if (auto refused = forbidden_xml_character(label, text)) return pending(PyExc::ValueError, *refused);
  return {};
}

// The same test for the texts of a comment author, refused as the author's
// other arguments are: KavloError "invalid value: ...".
Status check_author_characters(std::string_view label, std::string_view text) {
  // Only the exception differs from check_characters: a bad character in a comment's text raises
  // ValueError, the same character in an author's name raises KavloError.
  if (auto refused = forbidden_xml_character(label, text)) return invalid_value(*refused);
  return {};
}

// Runs `edit` on a staged copy of the presentation's document, publishes
// the copy and commits it under `label`.
template <class Edit>
Status run_comment_edit(PyObject* presentation, std::string_view label, Edit edit) {
  // The exclusive claim comes before the document is read or copied and lasts until
  // commit_staged_edit gives it back, so the copy and the document it replaces belong to the same
  // state.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // The state below is reached through the Python object, so a reference of our own keeps that
  // object alive until this function returns.
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  // The edit is called exactly once, which is what allows the callers' lambdas to move their
  // comment, reply or author into the engine. Calling it a second time would pass on moved-from
  // values.
  if (auto edited = edit(staged); !edited) return owners::core_error_pending(edited.error());
  engine::PublishOptions publish;
  // Publication is told which live document the copy was made from. The pointer is valid here
  // because the commit that replaces this document comes later.
  publish.staged_from = state.document.get();
  if (auto published = engine::republish_document(staged, std::nullopt, publish); !published)
    return owners::core_error_pending(published.error());
  // The proofs are taken from the owner table as it stands before the commit, and after the edit
  // and the publication have both succeeded, so a failure in either returns without reaching this
  // step.
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  return commit_staged_edit(*claim, state, std::move(staged), label, proofs);
}

// The fields are filled by position, so their order here must follow the declaration of
// CommentReplyRecord. The text body is reduced to plain text.
CommentReplyRecord reply_record(const pml::ModernCommentReply& reply) {
  return CommentReplyRecord{reply.id, reply.author_id, reply.status, reply.created,
                            pml::comment_plain_text(reply.text_body)};
}

// The braces at the end start the record with no replies; the loop then appends them in document
// order, which is the order in which Python sees them.
CommentRecord comment_record(const pml::ModernComment& comment) {
  CommentRecord record{comment.id, comment.author_id, comment.status, comment.created,
                       pml::comment_plain_text(comment.text_body), {}};
  for (const pml::ModernCommentReply& reply : comment.replies) record.replies.push_back(reply_record(reply));
  return record;
}

// The slide's index under a shared claim on the slide object.
Result<std::size_t> slide_index(SlidePayload& self) {
  // No claim is taken here. The callers already hold a shared claim on the slide object, and it
  // must still be held when this is called.
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();
  return static_cast<std::size_t>(*index);
}

// The four keyword-only values a comment and a reply are each made of, as
// given and as strings.
struct EntryArgs {
  // A null pointer means that the keyword was not given. An explicit None is not null, so it
  // passes require_entry and is left to arg_str.
  PyObject* id = nullptr;
  PyObject* author = nullptr;
  PyObject* created = nullptr;
  PyObject* text = nullptr;
};
// Owned strings, which the callers move into the engine's comment or reply once the checks have
// passed.
struct EntryValues {
  std::string id, author, created, text;
};

// Refuses a missing one, in the order id, author_id, created, text.
Status require_entry(const EntryArgs& args, const char* method) {
  // The argument parser treats these four as optional, so this is where a missing one is refused.
  // The method name is passed along for the message.
  if (Status s = require_keyword(args.id, method, "id"); !s) return s;
  if (Status s = require_keyword(args.author, method, "author_id"); !s) return s;
  if (Status s = require_keyword(args.created, method, "created"); !s) return s;
  return require_keyword(args.text, method, "text");
}

// The four as strings, refused in the same order.
Result<EntryValues> entry_values(const EntryArgs& args) {
  // The first failure returns at once, so with both a bad id and a bad text the caller hears only
  // about the id.
  Result<std::string> id = arg_str(args.id, "id");
  if (!id) return std::move(id).error();
  Result<std::string> author = arg_str(args.author, "author_id");
  if (!author) return std::move(author).error();
  Result<std::string> created = arg_str(args.created, "created");
  if (!created) return std::move(created).error();
  Result<std::string> text = arg_str(args.text, "text");
  if (!text) return std::move(text).error();
  return EntryValues{std::move(*id), std::move(*author), std::move(*created), std::move(*text)};
}

// The entry's ids and timestamp: `kind` names it in the messages ("comment"
// or "comment reply").
Status check_entry(const EntryValues& entry, const std::string& kind) {
  // The author's label is built from kind, so a reply with a bad author id is reported as "comment
  // reply author id is not a braced GUID". The timestamp is looked at only when both ids are well
  // formed.
  if (Status ok = check_guid(kind, entry.id); !ok) return ok;
  if (Status ok = check_guid(kind + " author", entry.author); !ok) return ok;
  return check_timestamp(entry.created);
}

}  // namespace

// The records are used after the block below has ended, so they must hold their own values and
// never point into the document.
PyResult slide_comments(SlidePayload& self) {
  std::vector<CommentRecord> records;
  {
    // Claims the slide object first and the presentation second. Both claims live in read, and the
    // document pointer may be used only while read exists.
    Result<OwnReading> read = read_own(self, &resolve_slide_handle);
    if (!read) return std::move(read).error();
    const auto& slides = read->document->slides;
    // The resolved index is compared with the live slide list before it is used as a subscript; an
    // index of 5 in a deck of 5 slides is refused.
    if (read->at.index >= slides.size())
      return owners::core_error_pending(
          engine::KavloError::UnknownSlideIndex{static_cast<std::size_t>(read->at.index), slides.size()});
    const engine::SlideEntry& slide = slides[read->at.index];
    // A slide without a comments part adds nothing here and goes on to the classic comments.
    if (slide.comments)
      for (const pml::ModernComment& comment : slide.comments->comments.comments)
        records.push_back(comment_record(comment));
    // The classic comments of an older deck follow the modern ones: their
    // id is "{authorId},{idx}", their author id the classic author's
    // number, and they carry no status and no replies.
    auto classic = engine::read_slide_classic_comments(*read->document, static_cast<std::size_t>(read->at.index));
    if (!classic) return owners::core_error_pending(classic.error());
    // For example, author 2 with index 5 becomes the id "2,5" with the author id "2". That author
    // id matches the one presentation_comment_authors gives for the same classic author.
    for (const pml::ClassicComment& comment : *classic)
      records.push_back(CommentRecord{std::to_string(comment.author_id) + "," + std::to_string(comment.index),
                                      std::to_string(comment.author_id), std::nullopt, comment.created, comment.text,
                                      {}});
  }
  // The claims are gone by now, so no claim on the slide or the presentation is held while Python
  // objects are created.
  std::vector<PyRef> items;
  for (CommentRecord& record : records) {
    items.push_back(make_comment(std::move(record)));
    // A null item means that the object could not be made and the Python error is already set; the
    // items built so far go with the vector.
    if (!items.back()) return error_set;
  }
  return made(tuple_of(std::move(items)));
}

// The refusals have a fixed order: missing keywords, wrong argument types, a slide that no longer
// resolves, malformed ids or timestamp, an incomplete text range, and last the characters of the
// text. Moving a check changes which error a caller sees when several apply.
PyResult slide_add_comment(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"id", "author_id", "created", "text", "shape_id", "text_start", "text_length",
                                         nullptr};
  EntryArgs given;
  // These three start as None, so leaving one out is the same as passing None.
  PyObject *shape_arg = Py_None, *start_arg = Py_None, *length_arg = Py_None;
  if (!parse_arguments(args, kwargs, "|$OOOOOOO:add_comment", keywords, &given.id, &given.author, &given.created,
                       &given.text, &shape_arg, &start_arg, &length_arg))
    return error_set;
  if (Status s = require_entry(given, "add_comment"); !s) return std::move(s).error();
  // This claim is on the slide object, not on the presentation, and is held until the member
  // returns. The presentation is claimed separately in run_comment_edit.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<EntryValues> entry = entry_values(given);
  if (!entry) return std::move(entry).error();
  Result<std::optional<std::uint32_t>> shape = arg_optional_u32(shape_arg, "shape_id");
  if (!shape) return std::move(shape).error();
  Result<std::optional<std::uint64_t>> start = arg_optional_u64(start_arg, "text_start");
  if (!start) return std::move(start).error();
  Result<std::optional<std::uint64_t>> length = arg_optional_u64(length_arg, "text_length");
  if (!length) return std::move(length).error();
  Result<std::size_t> index = slide_index(self);
  if (!index) return std::move(index).error();
  if (Status ok = check_entry(*entry, "comment"); !ok) return std::move(ok).error();
  // These tests ask whether a value was given, not whether it is nonzero, so a text_start of 0
  // counts. A shape_id alone passes; start 4 with length 3 but no shape_id is refused, and so is
  // start 4 without a length.
  if (start->has_value() != length->has_value() || (start->has_value() && !shape->has_value()))
    return pending(PyExc::ValueError, "text_start and text_length require each other and shape_id");
  if (Status ok = check_characters("comment text", entry->text); !ok) return std::move(ok).error();

  pml::ModernComment comment;
  comment.id = std::move(entry->id);
  comment.author_id = std::move(entry->author);
  comment.created = std::move(entry->created);
  comment.text_body = pml::comment_text_body(entry->text);
  comment.text_changed = true;
  // Both engine calls below receive the comment with this anchor; the shape and the range travel
  // as separate arguments.
  comment.anchor_xml = std::string(pml::kUnknownCommentAnchor);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  // The pair is start and length, not start and end: text_start 4 with text_length 3 gives {4, 3}.
  // The check above guarantees that length has a value whenever start has one.
  if (*start) range = std::pair{**start, **length};
  Status done = run_comment_edit(self.presentation.get(), owners::labels::kSlideAddComment,
                                 [&](engine::Presentation& staged) {
                                   // Again a test for presence, so a shape_id of 0 still takes the
                                   // anchored path. Without a shape the range is empty, because a
                                   // range was refused above unless it came with a shape.
                                   if (*shape)
                                     return engine::add_anchored_comment(staged, *index, std::move(comment), **shape,
                                                                         range);
                                   return engine::add_modern_comment(staged, *index, std::move(comment));
                                 });
  if (!done) return std::move(done).error();
  return py_none();
}

// Runs in the same order as slide_add_comment, but without an anchor. The comment_id names the
// thread and is handed to the engine as given; only the reply's own ids go through the GUID check.
PyResult slide_reply_to_comment(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"comment_id", "id", "author_id", "created", "text", nullptr};
  PyObject* comment_arg = nullptr;
  EntryArgs given;
  // The comment_id stands before the bar, so the parser itself requires it and accepts it by
  // position or by name. The other four are keyword-only and are checked by require_entry.
  if (!parse_arguments(args, kwargs, "O|$OOOO:reply_to_comment", keywords, &comment_arg, &given.id, &given.author,
                       &given.created, &given.text))
    return error_set;
  if (Status s = require_entry(given, "reply_to_comment"); !s) return std::move(s).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::string> comment_id = arg_str(comment_arg, "comment_id");
  if (!comment_id) return std::move(comment_id).error();
  Result<EntryValues> entry = entry_values(given);
  if (!entry) return std::move(entry).error();
  Result<std::size_t> index = slide_index(self);
  if (!index) return std::move(index).error();
  if (Status ok = check_entry(*entry, "comment reply"); !ok) return std::move(ok).error();
  if (Status ok = check_characters("comment reply text", entry->text); !ok) return std::move(ok).error();

  pml::ModernCommentReply reply;
  reply.id = std::move(entry->id);
  reply.author_id = std::move(entry->author);
  reply.created = std::move(entry->created);
  reply.text_body = pml::comment_text_body(entry->text);
  reply.text_changed = true;
  // The reply is moved inside the lambda, which relies on run_comment_edit calling it once; index
  // and comment_id are captured by reference and outlive the call.
  Status done = run_comment_edit(self.presentation.get(), owners::labels::kSlideReplyToComment,
                                 [&](engine::Presentation& staged) {
                                   return engine::reply_to_comment(staged, *index, *comment_id, std::move(reply));
                                 });
  if (!done) return std::move(done).error();
  return py_none();
}

namespace {

// The members taking one comment id.
template <class Edit>
PyResult comment_id_edit(SlidePayload& self, PyObject* args, PyObject* kwargs, const char* format,
                         std::string_view label, Edit edit) {
  // The one keyword must fit the format string passed in, which has to take a single object and
  // ends with the member's name.
  static const char* const keywords[] = {"comment_id", nullptr};
  PyObject* comment_arg = nullptr;
  if (!parse_arguments(args, kwargs, format, keywords, &comment_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::string> comment_id = arg_str(comment_arg, "comment_id");
  if (!comment_id) return std::move(comment_id).error();
  Result<std::size_t> index = slide_index(self);
  if (!index) return std::move(index).error();
  // Adapts the caller's three-argument edit to the one-argument form that run_comment_edit
  // expects, adding the slide's index and the comment id.
  Status done = run_comment_edit(self.presentation.get(), label,
                                 [&](engine::Presentation& staged) { return edit(staged, *index, *comment_id); });
  if (!done) return std::move(done).error();
  return py_none();
}

}  // namespace

// Supplies only the format, the label and the engine call; claims, conversion and commit happen in
// comment_id_edit.
PyResult slide_resolve_comment(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  return comment_id_edit(self, args, kwargs, "O:resolve_comment", owners::labels::kSlideResolveComment,
                         [](engine::Presentation& staged, std::size_t slide, const std::string& id) {
                           return engine::resolve_comment(staged, slide, id);
                         });
}

// Takes the same path as slide_resolve_comment, with its own label and engine call.
PyResult slide_remove_comment(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  return comment_id_edit(self, args, kwargs, "O:remove_comment", owners::labels::kSlideRemoveComment,
                         [](engine::Presentation& staged, std::size_t slide, const std::string& id) {
                           return engine::remove_comment(staged, slide, id);
                         });
}

PyResult slide_move_comment(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  // The trailing underscore is needed because from is a reserved word in Python and could not be
  // written as a keyword argument.
  static const char* const keywords[] = {"from_", "to", nullptr};
  PyObject *from_arg = nullptr, *to_arg = nullptr;
  if (!parse_arguments(args, kwargs, "OO:move_comment", keywords, &from_arg, &to_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> from = arg_u64(from_arg, "from_");
  if (!from) return std::move(from).error();
  Result<std::uint64_t> to = arg_u64(to_arg, "to");
  if (!to) return std::move(to).error();
  Result<std::size_t> index = slide_index(self);
  if (!index) return std::move(index).error();
  // Equal positions end here without a transaction, so no new revision is made and the engine
  // never sees the positions. The slide was resolved first, so a handle that no longer resolves is
  // still refused.
  if (*from == *to) return py_none();
  Status done = run_comment_edit(self.presentation.get(), owners::labels::kSlideMoveComment,
                                 [&](engine::Presentation& staged) {
                                   return engine::move_comment(staged, *index, static_cast<std::size_t>(*from),
                                                               static_cast<std::size_t>(*to));
                                 });
  if (!done) return std::move(done).error();
  return py_none();
}

// Moves a reply within the thread named by comment_id; both positions count within that thread's
// replies, not within the slide's comments.
PyResult slide_move_reply(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"comment_id", "from_", "to", nullptr};
  PyObject *comment_arg = nullptr, *from_arg = nullptr, *to_arg = nullptr;
  if (!parse_arguments(args, kwargs, "OOO:move_reply", keywords, &comment_arg, &from_arg, &to_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::string> comment_id = arg_str(comment_arg, "comment_id");
  if (!comment_id) return std::move(comment_id).error();
  Result<std::uint64_t> from = arg_u64(from_arg, "from_");
  if (!from) return std::move(from).error();
  Result<std::uint64_t> to = arg_u64(to_arg, "to");
  if (!to) return std::move(to).error();
  Result<std::size_t> index = slide_index(self);
  if (!index) return std::move(index).error();
  // As in slide_move_comment, equal positions commit nothing. The comment id is not looked up in
  // that case either.
  if (*from == *to) return py_none();
  Status done = run_comment_edit(self.presentation.get(), owners::labels::kSlideMoveReply,
                                 [&](engine::Presentation& staged) {
                                   return engine::move_reply(staged, *index, *comment_id,
                                                             static_cast<std::size_t>(*from),
                                                             static_cast<std::size_t>(*to));
                                 });
  if (!done) return std::move(done).error();
  return py_none();
}

// Follows the pattern of slide_comments: records are filled under a shared claim, and Python
// objects are made after it ends.
PyResult presentation_comment_authors(PresentationPayload& self) {
  std::vector<CommentAuthorRecord> records;
  {
    Result<SharedClaim> claim = claim_shared(borrow_flag_of(self));
    if (!claim) return std::move(claim).error();
    // A document without an authors part gives null and adds no modern authors; the classic ones
    // are still read.
    if (const auto* authors = self.state->document->parts.get_or_null<engine::CommentAuthorsPart>())
      for (const pml::CommentAuthor& a : authors->get().authors)
        records.push_back(CommentAuthorRecord{a.id, a.name, a.initials, a.user_id, a.provider_id});
    // The authors of classic comments follow, their numeric ids as text, so
    // that the author id of a classic comment finds its name.
    auto classic = engine::read_classic_comment_authors(*self.state->document);
    if (!classic) return owners::core_error_pending(classic.error());
    // The list is local to this block, so its strings can be moved out. Empty initials become an
    // absent value, and the user and provider ids, for which nothing is read here, are left empty.
    for (pml::ClassicCommentAuthor& a : *classic)
      records.push_back(CommentAuthorRecord{std::to_string(a.id), std::move(a.name),
                                            a.initials.empty() ? std::nullopt : std::optional(std::move(a.initials)),
                                            std::string(), std::string()});
  }
  std::vector<PyRef> items;
  for (CommentAuthorRecord& record : records) {
    items.push_back(make_comment_author(std::move(record)));
    if (!items.back()) return error_set;
  }
  return made(tuple_of(std::move(items)));
}

// Takes no shared claim on self, unlike the slide members: self is the very presentation that
// run_comment_edit claims exclusively.
PyResult presentation_add_comment_author(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"id", "name", "user_id", "provider_id", "initials", nullptr};
  PyObject *id_arg = nullptr, *name_arg = nullptr, *user_arg = nullptr, *provider_arg = nullptr;
  PyObject* initials_arg = Py_None;
  if (!parse_arguments(args, kwargs, "|$OOOOO:add_comment_author", keywords, &id_arg, &name_arg, &user_arg,
                       &provider_arg, &initials_arg))
    return error_set;
  if (Status s = require_keyword(id_arg, "add_comment_author", "id"); !s) return std::move(s).error();
  if (Status s = require_keyword(name_arg, "add_comment_author", "name"); !s) return std::move(s).error();
  if (Status s = require_keyword(user_arg, "add_comment_author", "user_id"); !s) return std::move(s).error();
  if (Status s = require_keyword(provider_arg, "add_comment_author", "provider_id"); !s) return std::move(s).error();
  Result<std::string> id = arg_str(id_arg, "id");
  if (!id) return std::move(id).error();
  Result<std::string> name = arg_str(name_arg, "name");
  if (!name) return std::move(name).error();
  Result<std::string> user = arg_str(user_arg, "user_id");
  if (!user) return std::move(user).error();
  Result<std::string> provider = arg_str(provider_arg, "provider_id");
  if (!provider) return std::move(provider).error();
  Result<std::optional<std::string>> initials = arg_optional_str(initials_arg, "initials");
  if (!initials) return std::move(initials).error();
  if (Status ok = check_guid("comment author", *id); !ok) return std::move(ok).error();
  if (Status ok = check_author_characters("comment author name", *name); !ok) return std::move(ok).error();
  // Absent initials are checked as empty text; the temporary string lives until the check has
  // returned.
  if (Status ok = check_author_characters("comment author initials", initials->value_or("")); !ok)
    return std::move(ok).error();
  if (Status ok = check_author_characters("comment author user id", *user); !ok) return std::move(ok).error();
  if (Status ok = check_author_characters("comment author provider id", *provider); !ok) return std::move(ok).error();

  pml::CommentAuthor author;
  author.id = std::move(*id);
  author.name = std::move(*name);
  author.initials = std::move(*initials);
  author.user_id = std::move(*user);
  author.provider_id = std::move(*provider);
  // The Python object is recovered from the payload because run_comment_edit claims and keeps
  // alive the object, not the payload.
  Status done = run_comment_edit(object_of(self), owners::labels::kPresentationAddCommentAuthor,
                                 [&](engine::Presentation& staged) {
                                   return engine::add_comment_author(staged, std::move(author));
                                 });
  if (!done) return std::move(done).error();
  return py_none();
}

}  // namespace kavlo::py
