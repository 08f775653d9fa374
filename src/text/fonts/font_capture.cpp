/*
 * Records which faces text resolves to and draws with while a capture is open, and hands those
 * records back scope by scope. begin_font_capture marks positions in one contribution list and one
 * note list shared by nested scopes; take_font_contributions cuts from those marks, so scopes must
 * close innermost first. Passing a record or byte bound empties the list, and that state lasts
 * until the outermost scope closes. The list of used fonts is kept apart from this and grows
 * whether or not a capture is open.
 */
#include "text/fonts/font_capture.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>

#include "base/ascii.h"
#include "base/limits.h"

namespace kavlo::text {

namespace {

constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();

// Ids of capture scopes, unique in the process; the last value is never
// handed out.
std::atomic<std::uint64_t> scope_counter{1};

LayoutError layout_error(const char* message) { return {LayoutErrorKind::Layout, message}; }

LayoutError not_loaded(FontId id) { return font_not_found(debug_font_id(id) + " not loaded"); }

// 32 bytes per reserved slot plus the family bytes; false on overflow.
bool charge(std::uint64_t slots, std::uint64_t bytes, std::uint64_t& out) {
  // Dividing first keeps the product from wrapping. At 32 bytes a slot, 4 slots and 10 family
  // bytes charge 138. On false, out is left untouched.
  if (slots > kLast / base::kCaptureSlotBytes) return false;
  const std::uint64_t slot_bytes = slots * base::kCaptureSlotBytes;
  if (bytes > kLast - slot_bytes) return false;
  out = slot_bytes + bytes;
  return true;
}

// Charges the vector's capacity, not its size, because growth reserves slots beyond those filled.
// A capture must be open.
bool over_budget(const FontDatabase& db) {
  std::uint64_t total = 0;
  return !charge(db.contributions->capacity(), db.contribution_bytes, total) || total > base::kMaxCaptureBytes;
}

// The list is emptied but stays engaged, so open scopes can still be closed in order and learn of
// the overflow from the flag.
void overflow(FontDatabase& db) {
  db.contributions->clear();
  db.contributions->shrink_to_fit();
  db.contribution_bytes = 0;
  db.capture_overflowed = true;
}

void use(FontDatabase& db, FontId id) {
  if (std::find(db.used_fonts.begin(), db.used_fonts.end(), id) == db.used_fonts.end()) db.used_fonts.push_back(id);
}

std::uint64_t family_length(const FontContribution& c) { return c.family ? c.family->size() : 0; }

}  // namespace

namespace detail {
void set_capture_scope_counter(std::uint64_t value) { scope_counter.store(value); }
std::uint64_t capture_scope_counter() { return scope_counter.load(); }
}  // namespace detail

FontCaptureScope begin_font_capture(FontDatabase& db) {
  FontCaptureScope scope;
  bool outermost = false;
  if (!db.contributions) {
    std::uint64_t value = scope_counter.load();
    do {
      // A failed exchange reloads value, so the limit is tested again on each turn. At the limit
      // no capture is opened and the scope goes back unfilled.
      if (value == kLast) return scope;
    } while (!scope_counter.compare_exchange_weak(value, value + 1));
    db.contributions.emplace();
    db.capture_scope_id = value;
    db.capture_depth = 0;
    db.contribution_bytes = 0;
    db.capture_overflowed = false;
    outermost = true;
  } else if (db.capture_overflowed) {
    return scope;
  }
  // A new capture starts at depth 0, so this return can only concern a nested scope and leaves no
  // fresh capture open behind it.
  if (db.capture_depth == kLast) return scope;
  ++db.capture_depth;
  scope.scope_id = db.capture_scope_id;
  scope.contribution_start = db.contributions->size();
  scope.depth = db.capture_depth;
  scope.note_start = db.font_notes.size();
  scope.state = outermost ? FontCaptureScope::State::Outermost : FontCaptureScope::State::Nested;
  return scope;
}

std::expected<std::optional<std::vector<FontContribution>>, LayoutError> take_font_contributions(
    FontDatabase& db, const FontCaptureScope& scope) {
  if (!db.contributions) return std::unexpected(layout_error("font contribution scope no longer active"));
  // Only the innermost open scope passes. With a nested scope open at depth 2, taking the outer
  // one of depth 1 fails and changes nothing.
  if (scope.scope_id != db.capture_scope_id || scope.depth != db.capture_depth)
    return std::unexpected(layout_error("stale or nested font contribution scope"));
  const bool outermost = scope.state == FontCaptureScope::State::Outermost;
  const auto close = [&] {
    if (outermost) {
      db.contributions.reset();
      db.contribution_bytes = 0;
      db.capture_depth = 0;
      db.capture_overflowed = false;
    } else {
      --db.capture_depth;
    }
  };
  // Overflow is reported as success with an empty optional, distinct from an empty list. A nested
  // close keeps the flag set, so the outer scope gets the same answer.
  if (db.capture_overflowed) {
    db.font_notes.resize(std::min<std::size_t>(db.font_notes.size(), scope.note_start));
    close();
    return std::optional<std::vector<FontContribution>>{};
  }
  std::vector<FontContribution>& records = *db.contributions;
  if (records.size() < scope.contribution_start)
    return std::unexpected(layout_error("stale or nested font contribution scope"));
  const auto first = records.begin() + std::ptrdiff_t(scope.contribution_start);
  std::uint64_t bytes = 0, total = 0;
  for (auto it = first; it != records.end(); ++it) bytes += family_length(*it);
  if (!charge(std::uint64_t(records.end() - first), bytes, total) || total > base::kMaxCaptureBytes)
    return std::unexpected(layout_error("font trace capture exceeds byte budget"));
  std::vector<FontContribution> taken;
  taken.reserve(std::size_t(records.end() - first));
  // Charged a second time because reserve may give more capacity than asked for; the first check
  // keeps an oversized request from being reserved at all.
  if (!charge(taken.capacity(), bytes, total) || total > base::kMaxCaptureBytes)
    return std::unexpected(layout_error("font trace capture allocation exceeds budget"));
  // The outermost scope's records are dropped on closing: they are moved
  // out rather than copied.
  if (outermost)
    taken.assign(std::make_move_iterator(first), std::make_move_iterator(records.end()));
  else
    taken.assign(first, records.end());
  // Drops the notes made since the scope began. The min keeps resize from growing the list with
  // blank notes if it is already shorter.
  db.font_notes.resize(std::min<std::size_t>(db.font_notes.size(), scope.note_start));
  if (!outermost) {
    // The nested scope's resolved faces stay with the outer capture; its
    // runs go with the returned list.
    records.erase(std::remove_if(first, records.end(),
                                 [](const FontContribution& c) { return c.kind != FontContribution::Kind::ResolvedFace; }),
                  records.end());
    // Recounted over the whole list, as the erased runs took their family bytes with them. If a
    // nested scope added a run, a face and a run, three records are returned and one stays.
    db.contribution_bytes = 0;
    for (const FontContribution& c : records) db.contribution_bytes += family_length(c);
  }
  close();
  return std::optional<std::vector<FontContribution>>{std::move(taken)};
}

void record_resolved_font(FontDatabase& db, FontId id) {
  if (db.contributions && !db.capture_overflowed) {
    if (db.contributions->size() >= base::kMaxCaptureRecords) {
      overflow(db);
    } else {
      db.contributions->push_back({FontContribution::Kind::ResolvedFace, std::nullopt, id});
      // Checked after the push, when the vector's real growth is known.
      if (over_budget(db)) overflow(db);
    }
  }
  use(db, id);
}

std::expected<void, LayoutError> lookup_run_face(FontDatabase& db, FontId id, std::optional<std::string_view> family,
                                                 std::size_t text_length) {
  // Empty text draws nothing, so it succeeds before the id is even looked up and marks no font as
  // used.
  if (text_length == 0) return {};
  if (!db.record(id)) return std::unexpected(not_loaded(id));
  if (db.contributions) {
    const std::uint64_t length = family ? family->size() : 0;
    std::uint64_t total = 0;
    const bool bytes_overflow = db.contribution_bytes > kLast - length;
    const std::uint64_t bytes = bytes_overflow ? 0 : db.contribution_bytes + length;
    // Predicts the slots needed before pushing: with size and capacity both 4, it charges 5. The
    // vector may grow further than that, hence the second check after the push.
    const std::uint64_t slots = std::max<std::uint64_t>(db.contributions->capacity(), db.contributions->size() + 1);
    if (bytes_overflow || !charge(slots, bytes, total) || total > base::kMaxCaptureBytes ||
        db.contributions->size() >= base::kMaxCaptureRecords) {
      overflow(db);
    } else if (!db.capture_overflowed) {
      db.contributions->push_back(
          {FontContribution::Kind::Run, family ? std::optional<std::string>(std::string(*family)) : std::nullopt, id});
      db.contribution_bytes += length;
      if (over_budget(db)) overflow(db);
    }
  }
  use(db, id);
  note_approximate_font(db, id, family);
  return {};
}

void note_approximate_font(FontDatabase& db, FontId id, std::optional<std::string_view> family) {
  if (!family) return;
  std::string_view canonical;
  if (base::ascii_iequals(*family, "Aptos"))
    canonical = "Aptos";
  else if (base::ascii_iequals(*family, "Aptos Display"))
    canonical = "Aptos Display";
  else
    return;
  const FaceRecord* record = db.record(id);
  if (!record) return;
  // The subtraction relies on record() returning a pointer into face_records itself.
  const std::size_t position = std::size_t(record - db.face_records.data());
  if (face_declares_family(db, position, canonical)) return;
  const std::string prefix = "Font '" + std::string(canonical) + "' is approximate: ";
  // One note per name is enough. The prefix includes the closing quote, so a note for 'Aptos
  // Display' does not suppress one for 'Aptos'.
  for (const std::string& note : db.font_notes)
    if (note.starts_with(prefix)) return;
  db.font_notes.push_back(prefix + "selected '" + record->family_name + "' for contributing text");
}

// Changes nothing, so a caller can test a whole list before replaying it.
std::expected<void, LayoutError> check_contribution_replay(const FontDatabase& db,
                                                           const std::vector<FontContribution>& records) {
  std::uint64_t bytes = 0;
  for (const FontContribution& c : records) {
    if (!db.record(c.font_id)) return std::unexpected(not_loaded(c.font_id));
    if (bytes > kLast - family_length(c)) return std::unexpected(layout_error("font trace byte count overflow"));
    bytes += family_length(c);
  }
  const LayoutError refused = layout_error("font contribution replay exceeds trace budget");
  std::uint64_t count = records.size(), total = 0;
  bool fits = false;
  if (db.contributions) {
    count += db.contributions->size();
    // The open capture's records count as well: with 5 held in a capacity of 8, replaying 2 gives
    // a count of 7 but charges 8 slots.
    const std::uint64_t slots = std::max<std::uint64_t>(db.contributions->capacity(), count);
    fits = db.contribution_bytes <= kLast - bytes && charge(slots, db.contribution_bytes + bytes, total) &&
           !db.capture_overflowed;
  } else {
    fits = charge(count, bytes, total);
  }
  if (!fits || count > base::kMaxCaptureRecords || total > base::kMaxCaptureBytes) return std::unexpected(refused);
  return {};
}

}  // namespace kavlo::text
