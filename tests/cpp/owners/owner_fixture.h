// Decks for the owner tests: the default template with slides whose shape
// trees the test writes, and helpers that change a staged copy the way an
// edit would (a new shape tree for one slide, a reordered slide list).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "shape_xml.h"
#include "generated_deck.h"
#include "typed_tree.h"
#include "owners/handles.h"
#include "owners/inventory.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/state.h"
#include "owners/transaction.h"

namespace kavlo::owners {
// Readable failures for errors compared in tests.
inline void PrintTo(const PendingError& e, std::ostream* out) {
  *out << "PendingError{" << static_cast<int>(e.kind) << ", " << e.package_class << ", \"" << e.message << "\"}";
}
}  // namespace kavlo::owners

namespace owner_fixture {

using namespace kavlo;
using namespace kavlo::owners;

using namespace shape_xml;

// The template with one slide per entry of `slides` (each the shape-tree
// children of that slide), slide ids 256, 257, ...
inline std::string deck_bytes(const std::vector<std::string>& slides) {
  std::vector<std::string> parts;
  parts.reserve(slides.size());
  for (const std::string& children : slides) parts.push_back(test_support::slide_part(tree(children)));
  return test_support::deck_bytes(parts);
}

inline engine::Presentation open_deck(const std::vector<std::string>& slides) {
  auto doc = engine::open_package_bytes(deck_bytes(slides));
  if (!doc) {
    ADD_FAILURE() << doc.error().message();
    std::abort();
  }
  return std::move(*doc);
}

inline std::unique_ptr<PresentationState> state_of(const std::vector<std::string>& slides) {
  auto state = initialize_owner_inventory(open_deck(slides));
  if (!state) {
    ADD_FAILURE() << state.error().message;
    std::abort();
  }
  return std::move(*state);
}

// A staged copy of the live document.
inline engine::Presentation stage(const PresentationState& state) { return engine::clone_document(*state.document); }

// Gives slide `index` of `doc` the shape-tree children `children`.
inline void set_slide_tree(engine::Presentation& doc, std::size_t index, const std::string& children) {
  doc.slides[index].slide.mut().common_data.shape_tree = test_support::typed_tree(tree(children));
}

// Reorders the slide list as a move from `from` to `to` would.
inline void reorder_slide_list(engine::Presentation& doc, std::size_t from, std::size_t to) {
  auto first = doc.slides.begin();
  const auto f = static_cast<std::ptrdiff_t>(from), t = static_cast<std::ptrdiff_t>(to);
  if (f < t) std::rotate(first + f, first + f + 1, first + t + 1);
  else std::rotate(first + t, first + f, first + f + 1);
}

inline void erase_slide_entry(engine::Presentation& doc, std::size_t index) {
  doc.slides.erase(doc.slides.begin() + static_cast<std::ptrdiff_t>(index));
}

inline OwnerPath path(std::initializer_list<std::pair<SegmentKind, std::uint64_t>> segments) {
  OwnerPath out;
  for (const auto& [k, i] : segments) out.add(k, i);
  return out;
}

constexpr SegmentKind S = SegmentKind::Slide;
constexpr SegmentKind L = SegmentKind::SlideLayout;
constexpr SegmentKind M = SegmentKind::SlideMaster;
constexpr SegmentKind SH = SegmentKind::Shape;
constexpr SegmentKind ROW = SegmentKind::TableRow;
constexpr SegmentKind COL = SegmentKind::TableColumn;
constexpr SegmentKind PARA = SegmentKind::Paragraph;
constexpr SegmentKind RUN = SegmentKind::Run;

// Captures a handle from the live table, failing the test on error.
inline ElementHandle capture(const PresentationState& state, const OwnerPath& p, const CaptureOptions& options = {}) {
  auto h = capture_handle_owner(state, state.slide_inventory, p, options);
  if (!h) {
    ADD_FAILURE() << "capture " << debug_path(p) << ": " << h.error().message;
    return {};
  }
  return std::move(*h);
}

// Reconciles and commits, returning the error message or "".
inline std::string commit(PresentationState& state, engine::Presentation staged, std::string_view label,
                          const OwnerProofs& proofs, InventoryRetirement retire = {}) {
  auto prepared = reconcile_owner_inventory(state, staged, label, proofs, retire);
  if (!prepared) return prepared.error().message;
  auto done = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!done) return done.error().message;
  return "";
}

// The message of a stale or foreign handle, or "" when it is valid.
// A prepared publication as numbers to compare two preparations by: the
// token ids of every record of the new table in inventory order, the ids of
// the retiring tokens and the record count.
inline std::vector<std::uint64_t> prepared_tokens(const PreparedPublication& prepared) {
  std::vector<std::uint64_t> out;
  auto id = [](const TokenRef& t) { return t ? t->id() : ~std::uint64_t{0}; };
  prepared.view().for_each([&](const RecordRef& r) {
    const OwnerRecord& record = r.record();
    out.push_back(record.owner_id);
    for (RecordScope scope : {RecordScope::Owner, RecordScope::Text, RecordScope::XmlChild, RecordScope::Grid})
      out.push_back(id(record.token(scope)));
  });
  for (const TokenRef& t : prepared.tokens.retiring) out.push_back(id(t));
  out.push_back(prepared.record_count);
  return out;
}

inline std::string check(const PresentationState& state, const ElementHandle& handle, std::string_view kind = "shape",
                         std::string_view tail = {}) {
  auto ok = check_handle(state, handle, kind, tail);
  return ok ? "" : ok.error().message;
}

// The resolved path of a handle, or "none".
inline std::string resolved(const PresentationState& state, const ElementHandle& handle) {
  auto r = resolve_owner_path(state, handle);
  return r ? debug_path(r->path) : "none";
}

}  // namespace owner_fixture
