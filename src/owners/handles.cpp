/*
 * Binds element handles to the tokens of the owners they depend on, and later decides from those
 * tokens whether a handle is stale. Capturing looks a path up in the owner table and gathers
 * tokens from the part inwards, followed by the grid, text or child scopes the handle needs.
 * Checking passes while none of these tokens is invalidated, however far the document's revision
 * has moved; an explicit numeric selector is instead held to its exact revision. The token order
 * carries meaning: the search for a path to fetch again reads from the front to the first lost
 * owner, while `handle_owner_token_id` reads from the back for the innermost one.
 */
#include "owners/handles.h"

#include <functional>
#include <string>

#include "owners/labels.h"
#include "owners/resolve.h"

namespace kavlo::owners {

namespace {

// Tokens are compared by address. A repeated token keeps its first place, which preserves the
// order from outer to inner owners, and a null one is left out.
void add_unique(TokenList& tokens, const TokenRef& token) {
  if (!token) return;
  for (const TokenRef& t : tokens)
    if (t.get() == token.get()) return;
  tokens.push_back(token);
}

bool is_part_or_shape(SegmentKind kind) { return is_part_segment(kind) || kind == SegmentKind::Shape; }

// The handle of `path`, bound to `tokens` at `revision`, in the counter's
// document; the tokens are taken as they are.
ElementHandle bound_handle(const OwnerCounter& counter, const OwnerPath& path, TokenList tokens,
                           std::uint64_t revision) {
  // Nothing is checked here, so callers must pass live tokens of this document. `revision` is
  // passed apart from the counter because a capture may be made for a revision other than the
  // counter's.
  ElementHandle handle;
  handle.path = path;
  handle.tokens = std::move(tokens);
  handle.identity = counter.identity;
  handle.creation_revision = revision;
  return handle;
}

// The collection that held an item addressed by a segment of `kind`,
// written after the access path of the item's parent.
std::string_view collection_tail(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::Slide: return ".slides";
    case SegmentKind::SlideLayout: return ".slide_layouts";
    case SegmentKind::SlideMaster: return ".slide_masters";
    case SegmentKind::MasterTextStyle: return ".text_styles";
    case SegmentKind::Shape: return ".shapes";
    case SegmentKind::TableRow: return ".table.rows";
    case SegmentKind::TableColumn: return ".table.columns";
    case SegmentKind::Paragraph: return ".text_frame.paragraphs";
    case SegmentKind::Run: return ".runs";
    case SegmentKind::Body: break;
  }
  // An empty tail makes the hint name the parent itself.
  return {};
}

// Whether `label` names an edit that takes items out of their collection,
// so that what now stands at a removed item's index is another item.
bool removes_items(std::string_view label) {
  using namespace labels;
  for (std::string_view removal : {kSlideCollectionRemove, kSlideLayoutCollectionRemove, kShapeCollectionRemove,
                                   kSlideRemoveMedia, kShapeUngroup, kRowCollectionRemove, kColumnCollectionRemove})
    if (label == removal) return true;
  return false;
}

// Whether the live document has an owner at `path`.
bool has_owner_at(const PresentationState& state, const OwnerPath& path) {
  // A layout is looked up by its slot, not by a keyed path. This holds only for the layout itself;
  // a longer path below one goes through `has_owner`.
  if (path.size() == 1 && path[0].kind == SegmentKind::SlideLayout)
    return state.owners.view().layout_entry(path[0].index).has_value();
  return state.owners.view().has_owner(path, false);
}

// Where a stale handle's object can be fetched again in the live document.
// While every owner the handle is bound to lives, the object is still
// there (only a scope of it changed): its current path, which follows
// moves. When an owner retired, what the handle addressed was replaced or
// removed. A replacement stands where the old object stood, below the
// deepest owner that survived; a removed object, or one whose place is
// gone, is named by the collection it was in, so the hint never names an
// index that fails or another object.
std::string refetch_path(const PresentationState& state, const ElementHandle& handle, std::string_view access_tail) {
  // Without tokens there is nothing to follow, so the path is given as it was recorded.
  if (handle.is_explicit_selector() || !handle.tokens) return render_access_path(handle.path, access_tail);
  std::optional<OwnerPath> kept;
  const OwnerToken* lost = nullptr;
  for (const TokenRef& token : *handle.tokens) {
    // Grid, text and child scopes can change while the object stays in place, so only owner tokens
    // tell whether it is still there.
    if (!token || token->kind() != ScopeKind::Owner) continue;
    // A live token without a record in the table counts as lost too. The walk stops at the first
    // loss, which leaves `kept` at the deepest owner before it, under its current path.
    const auto record = token->live() ? state.owners.find_owner(token->id()) : std::nullopt;
    if (!record) {
      lost = token.get();
      break;
    }
    if (auto slot = record->layout_slot()) kept = OwnerPath{}.with(SegmentKind::SlideLayout, *slot);
    else kept = record->path();
  }
  if (lost == nullptr) {
    // All owners live: the path is resolved again so that the hint follows moves, with the
    // recorded path as the fallback.
    if (auto resolved = resolve_owner_path(state, handle)) return render_access_path(resolved->path, access_tail);
    return render_access_path(handle.path, access_tail);
  }
  // If not even the first owner survived, the parent is the empty path, the document itself.
  const OwnerPath parent = kept.value_or(OwnerPath{});
  // This also guards the index `handle.path[parent.size()]` used further down.
  if (parent.size() >= handle.path.size()) return render_access_path(parent, access_tail);
  const auto cause = lost->invalidation();
  // A loss without a recorded cause or operation is treated as a replacement; the lookup below
  // then decides whether its place still exists.
  const bool removed = cause && cause->operation && removes_items(*cause->operation);
  if (!removed) {
    // The rest of the old path is put below the survivor's current one. Say a handle pointed at
    // slide 2, shape 4, the slide has moved to index 0 and the shape's owner retired: slide 0,
    // shape 4 is tried. If nothing is there, or the shape was removed, the hint becomes slide 0
    // followed by ".shapes".
    OwnerPath in_place = parent;
    for (std::size_t i = parent.size(); i < handle.path.size(); ++i) in_place.push_back(handle.path[i]);
    if (has_owner_at(state, in_place)) return render_access_path(in_place, access_tail);
  }
  return render_access_path(parent, collection_tail(handle.path[parent.size()].kind));
}

// The check shared by both overloads, which differ in how they word the hint. `hint` is a callback
// so that the path is worked out only for a stale handle.
std::expected<void, PendingError> check_handle_with(const DocumentIdentityRef& identity, std::uint64_t revision,
                                                    const ElementHandle& handle, std::string_view kind_label,
                                                    const std::function<std::string()>& hint) {
  // Identity is compared by address and before the tokens are read, so that a handle of another
  // document is reported as foreign and not as stale. Explicit selectors skip this test.
  if (!handle.is_explicit_selector() && handle.identity.get() != identity.get())
    return std::unexpected(pending(PyExc::ValueError, "handle belongs to a different presentation"));

  std::string cause;
  if (handle.is_explicit_selector()) {
    // A selector has no tokens to tell which change matters to it, so any other revision makes it
    // stale.
    if (handle.creation_revision == revision) return {};
    cause = "Causal provenance is unavailable for this explicit numeric selector.";
  } else {
    // Several tokens may be invalidated at different commits, and the message names the first. If
    // the text scope went at serial 9 and the slide at serial 12, serial 9 is reported. Within one
    // commit the scope with the lower enum value wins, so the choice does not depend on token
    // order.
    std::optional<InvalidationCause> earliest;
    for (const TokenRef& token : *handle.tokens) {
      auto c = token->invalidation();
      if (!c) continue;
      if (!earliest || c->serial < earliest->serial ||
          (c->serial == earliest->serial && static_cast<int>(c->scope) < static_cast<int>(earliest->scope)))
        earliest = c;
    }
    // No token was invalidated, so the handle is good even if the revision has changed since its
    // creation.
    if (!earliest) return {};
    if (earliest->operation) {
      cause = "First invalidated by " + std::string(*earliest->operation) + " at committed revision " +
              std::to_string(earliest->serial) + ".";
    } else {
      cause = "Causal provenance is unavailable for this legacy mutation.";
    }
  }
  cause += " Re-fetch it with " + hint() + ".";
  return std::unexpected(pending_package(
      "StaleElementError", "stale " + std::string(kind_label) + " handle was created at document revision " +
                               std::to_string(handle.creation_revision) + ", but the document is now at revision " +
                               std::to_string(revision) + " (a structural change invalidated it). " + cause));
}

}  // namespace

std::expected<void, PendingError> check_handle(const DocumentIdentityRef& identity, std::uint64_t revision,
                                               const ElementHandle& handle, std::string_view kind_label,
                                               std::string_view access_tail) {
  // No document state is at hand here, so the hint repeats the recorded path and cannot follow
  // moves or removals.
  return check_handle_with(identity, revision, handle, kind_label,
                           [&] { return render_access_path(handle.path, access_tail); });
}

// With the live state the hint can name where the object is now, or the collection it was taken
// from.
std::expected<void, PendingError> check_handle(const PresentationState& state, const ElementHandle& handle,
                                               std::string_view kind_label, std::string_view access_tail) {
  return check_handle_with(state.counter.identity, state.counter.revision, handle, kind_label,
                           [&] { return refetch_path(state, handle, access_tail); });
}

// The checked way to make a handle, for tokens that do not come from the table. Two passes keep
// the errors in order: a list with a retired token followed by a foreign one reports the foreign
// one. A null token counts as foreign.
std::expected<ElementHandle, PendingError> new_element_handle(const OwnerCounter& counter, const OwnerPath& path,
                                                              TokenList tokens) {
  for (const TokenRef& t : tokens)
    if (!t || t->identity() != counter.identity.get())
      return std::unexpected(transaction_error(TransactionFault::ForeignScope));
  for (const TokenRef& t : tokens)
    if (!t->live()) return std::unexpected(transaction_error(TransactionFault::RetiredScope));
  return bound_handle(counter, path, std::move(tokens), counter.revision);
}

std::expected<ElementHandle, PendingError> capture_handle_owner(const OwnerCounter& counter,
                                                                const OwnerTableView& table,
                                                                const TokenRef& empty_path_token,
                                                                std::uint64_t revision, const OwnerPath& path,
                                                                const CaptureOptions& options) {
  // The empty path has no record to look up, so its token comes from the caller and goes through
  // the checked constructor.
  if (path.empty()) {
    TokenList tokens;
    tokens.push_back(empty_path_token);
    auto handle = new_element_handle(counter, path, std::move(tokens));
    // The constructor stamps the counter's revision; the one asked for replaces it.
    if (handle) handle->creation_revision = revision;
    return handle;
  }
  // Every other token comes from the table's records, which hold only live
  // tokens of this document: a commit lets go of each record whose tokens
  // it retires, and a prepared table holds the live ones and those its
  // commit will mint. So they are bound without reading each token again
  // (with many owners, each read is a miss in memory): see `bound_handle`.
  const OwnerPath key = path.without([](SegmentKind k) { return !is_part_or_shape(k); });
  // A row or a column alone does not make a cell. Its lookup falls back to `key`, the shape that
  // holds the table.
  const bool cell = path.contains(SegmentKind::TableRow) && path.contains(SegmentKind::TableColumn);
  const bool styled = path.contains(SegmentKind::MasterTextStyle);
  const bool textual = !styled && (path.contains(SegmentKind::Paragraph) || path.contains(SegmentKind::Run));
  const OwnerPath cell_or_key =
      cell ? path.without([](SegmentKind k) { return k == SegmentKind::Paragraph || k == SegmentKind::Run; }) : key;
  // For slide 1, shape 3, row 0, column 2, paragraph 0, run 1, `key` is slide 1, shape 3;
  // `cell_or_key` adds the row and the column; `wanted` is the whole path. Without the paragraph
  // and run, `wanted` would be the cell. A master text style is looked up as its master.
  const OwnerPath& wanted = textual ? path : cell_or_key;

  bool virtual_text = false;
  std::optional<RecordRef> base;
  // A cell without a physical text body still shows a first paragraph. Only paragraph 0 qualifies,
  // and the handle is then based on the cell, unless the caller insists on a physical body.
  const bool virtual_candidate = textual && cell && !options.physical_text_body &&
                                 path.back() == Segment{SegmentKind::Paragraph, 0} &&
                                 !table.has_owner(cell_or_key, true);
  if (virtual_candidate) {
    base = table.keyed_or_made(cell_or_key, false);
    virtual_text = base.has_value();
  } else if (wanted.size() == 1 && wanted[0].kind == SegmentKind::SlideLayout && !options.physical_text_body) {
    base = table.layout_entry(wanted[0].index);
  } else {
    base = table.keyed_or_made(wanted, options.physical_text_body);
  }
  if (!base && options.physical_text_body)
    return std::unexpected(pending(PyExc::NotImplementedError,
                                   "TextFrame.element requires an existing physical text body, not a virtual cell "
                                   "or inherited text-style view"));
  if (!base) {
    // The lookup failed, perhaps because the path leads into an AlternateContent shape. Each
    // proper prefix is tried from the outside in; below such a shape the handle is bound to the
    // root token alone, and only when capturing at the counter's own revision.
    for (std::size_t n = 1; n < wanted.size(); ++n) {
      auto r = table.keyed(wanted.prefix(n), false);
      if (r && r->record().identity.kind == IdentityKind::Shape &&
          r->record().identity.shape_kind == engine::ShapeKind::AlternateContent) {
        if (revision != counter.revision) break;
        return bound_handle(counter, path, TokenList{counter.root}, revision);
      }
    }
    return std::unexpected(pending(PyExc::IndexError, "physical XML owner is absent"));
  }

  // The first segment of `key` is the part. A path without any part or shape segment has no part
  // owner and is refused.
  std::optional<RecordRef> part_owner;
  if (!key.empty()) {
    if (key[0].kind == SegmentKind::SlideLayout) part_owner = table.layout_entry(key[0].index);
    else part_owner = table.keyed_or_made(key.prefix(1), false);
  }
  if (!part_owner) return std::unexpected(pending(PyExc::IndexError, "part owner is absent"));

  TokenList tokens;
  // The part's owner goes first, so that the search for a lost owner starts from the outermost
  // one.
  add_unique(tokens, table.token(*part_owner, RecordScope::Owner));
  if (!styled) {
    OwnerPath walked;
    // `walked` grows by one segment a turn, so each lookup is for the owner at that depth.
    for (const Segment& s : path) {
      walked.push_back(s);
      switch (s.kind) {
        case SegmentKind::Shape:
          // Only the innermost shape is bound. For a shape within a group, the group's own path is
          // shorter than `key` and adds no token.
          if (walked == key)
            if (auto r = table.keyed_or_made(walked, false)) add_unique(tokens, table.token(*r, RecordScope::Owner));
          break;
        // With a row before it, the column's path is that of the cell. Rows add no owner token
        // here; the grid token below stands for them.
        case SegmentKind::TableColumn:
        case SegmentKind::Run:
          if (auto r = table.keyed_or_made(walked, false)) add_unique(tokens, table.token(*r, RecordScope::Owner));
          break;
        case SegmentKind::Paragraph:
          // The text body comes before its paragraph, keeping outer owners first. A virtual
          // paragraph has no body to bind and takes the cell's text and child scopes further down
          // instead.
          if (!virtual_text) {
            auto body = table.keyed_or_made(cell_or_key, true);
            if (!body) return std::unexpected(pending(PyExc::IndexError, "text body owner is absent"));
            add_unique(tokens, table.token(*body, RecordScope::Owner));
          }
          if (auto r = table.keyed_or_made(walked, false)) add_unique(tokens, table.token(*r, RecordScope::Owner));
          break;
        default:
          break;
      }
    }
  }
  // Often already in the list, as for a plain shape. It adds something new when a physical text
  // body was asked for on a shape or cell.
  add_unique(tokens, table.token(*base, RecordScope::Owner));

  // Row and cell paths depend on the table's grid even when the caller did not ask for that scope.
  // The token comes from the shape holding the table, not from the cell.
  if (options.requested_scope == ScopeKind::Grid || path.contains(SegmentKind::TableRow)) {
    auto frame = table.keyed_or_made(key, false);
    if (!frame) return std::unexpected(pending(PyExc::IndexError, "table owner is absent"));
    if (!frame->record().has_grid) return std::unexpected(pending(PyExc::ValueError, "owner has no table grid"));
    add_unique(tokens, table.token(*frame, RecordScope::Grid));
  }
  // Styles and virtual paragraphs have no owner of their own in the list, so the text and child
  // scopes of `base` are added to cover them.
  if (options.requested_scope == ScopeKind::Text || styled || virtual_text) add_unique(tokens, table.token(*base, RecordScope::Text));
  if (options.xml_child || styled || virtual_text) add_unique(tokens, table.token(*base, RecordScope::XmlChild));
  return bound_handle(counter, path, std::move(tokens), revision);
}

// Captures in the live document, at its current revision.
std::expected<ElementHandle, PendingError> capture_handle_owner(const PresentationState& state,
                                                                const TokenRef& empty_path_token,
                                                                const OwnerPath& path, const CaptureOptions& options) {
  return capture_handle_owner(state.counter, state.owners.view(), empty_path_token, state.counter.revision, path,
                              options);
}

std::optional<std::uint64_t> handle_owner_token_id(const ElementHandle& handle) {
  if (!handle.tokens) return std::nullopt;
  // Read backwards, since the innermost owner stands last among the owner tokens; the grid, text
  // and child tokens after it are skipped by kind.
  for (std::size_t i = handle.tokens->size(); i-- > 0;) {
    const TokenRef& t = (*handle.tokens)[i];
    if (t && t->kind() == ScopeKind::Owner) return t->id();
  }
  return std::nullopt;
}

}  // namespace kavlo::owners
