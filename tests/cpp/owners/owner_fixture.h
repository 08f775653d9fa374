// Decks for the owner tests: the default template with slides whose shape
// trees the test writes, and helpers that change a staged copy the way an
// edit would (a new shape tree for one slide, a reordered slide list).
#pragma once

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/load.h"
#include "generated_deck.h"
#include "typed_tree.h"
#include "py/owners/handles.h"
#include "py/owners/inventory.h"
#include "py/owners/proofs.h"
#include "py/owners/resolve.h"
#include "py/owners/state.h"
#include "py/owners/transaction.h"

namespace kavlo::py {
// Readable failures for errors compared in tests.
inline void PrintTo(const PendingError& e, std::ostream* out) {
  *out << "PendingError{" << static_cast<int>(e.kind) << ", " << e.package_class << ", \"" << e.message << "\"}";
}
}  // namespace kavlo::py

namespace owner_fixture {

using namespace kavlo;
using namespace kavlo::py;

inline const std::string& kRel = test_support::kRelationshipsNamespace;

// A paragraph from a pattern: r a run, b a line break, f a field.
inline std::string paragraph(std::string_view items, std::string_view text = "t") {
  std::string out = "<a:p>";
  for (char c : items) {
    if (c == 'r') out += "<a:r><a:rPr lang=\"en-US\"/><a:t>" + std::string(text) + "</a:t></a:r>";
    if (c == 'b') out += "<a:br/>";
    if (c == 'f') out += "<a:fld id=\"{0}\" type=\"slidenum\"><a:t>1</a:t></a:fld>";
  }
  return out + "</a:p>";
}

inline std::string text_body(const std::vector<std::string>& paragraphs, std::string_view tag = "p:txBody",
                             std::string_view text = "t") {
  std::string out = "<" + std::string(tag) + "><a:bodyPr/><a:lstStyle/>";
  for (const auto& p : paragraphs) out += paragraph(p, text);
  return out + "</" + std::string(tag) + ">";
}

inline std::string nv(std::string_view element, std::string_view id) {
  // The drawing properties element of each kind: p:cNvSpPr, p:cNvPicPr, ...
  const std::string_view kind = element.substr(2, element.size() - 4);
  return "<p:" + std::string(element) + "><p:cNvPr id=\"" + std::string(id) + "\" name=\"s\"/><p:cNv" +
         std::string(kind) + "Pr/><p:nvPr/></p:" + std::string(element) + ">";
}

// A p:sp with the given id; with paragraphs, a text body.
inline std::string sp(std::string_view id, const std::vector<std::string>& paragraphs = {}, std::string_view text = "t") {
  std::string out = "<p:sp>" + nv("nvSpPr", id) + "<p:spPr/>";
  if (!paragraphs.empty()) out += text_body(paragraphs, "p:txBody", text);
  return out + "</p:sp>";
}
inline std::string pic(std::string_view id) { return "<p:pic>" + nv("nvPicPr", id) + "<p:blipFill/><p:spPr/></p:pic>"; }
inline std::string cxn(std::string_view id) { return "<p:cxnSp>" + nv("nvCxnSpPr", id) + "<p:spPr/></p:cxnSp>"; }
inline std::string grp(std::string_view id, const std::string& children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::string(id) +
         "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + children + "</p:grpSp>";
}
// A graphic frame holding a rows x columns table; cells named in
// `bodiless` ("r,c" pairs) have no text body.
inline std::string table(std::string_view id, int rows, int columns, const std::vector<std::string>& bodiless = {}) {
  std::string out = "<p:graphicFrame>" + nv("nvGraphicFramePr", id) +
                    "<p:xfrm/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\">"
                    "<a:tbl><a:tblGrid/>";
  for (int r = 0; r < rows; ++r) {
    out += "<a:tr h=\"1\">";
    for (int c = 0; c < columns; ++c) {
      const std::string rc = std::to_string(r) + "," + std::to_string(c);
      bool none = false;
      for (const auto& b : bodiless) none = none || b == rc;
      out += none ? "<a:tc><a:tcPr/></a:tc>" : "<a:tc>" + text_body({"r"}, "a:txBody") + "<a:tcPr/></a:tc>";
    }
    out += "</a:tr>";
  }
  return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}
inline std::string chart_frame(std::string_view id) {
  return "<p:graphicFrame>" + nv("nvGraphicFramePr", id) +
         "<p:xfrm/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
         "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId9\"/>"
         "</a:graphicData></a:graphic></p:graphicFrame>";
}
// mc:AlternateContent whose choice holds a chart frame with `id` (none when
// empty) and whose fallback holds a picture.
inline std::string alternate(std::string_view chart_id) {
  std::string choice = chart_id.empty() ? pic("90") : chart_frame(chart_id);
  return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
         "<mc:Choice Requires=\"c14\">" + choice + "</mc:Choice><mc:Fallback>" + pic("91") +
         "</mc:Fallback></mc:AlternateContent>";
}

inline std::string tree(const std::string& children) { return test_support::shape_tree(children); }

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
inline engine::Presentation stage(const PresentationState& state) { return engine::clone_document(state.document); }

// Gives slide `index` of `doc` the shape-tree children `children`.
inline void set_slide_tree(engine::Presentation& doc, std::size_t index, const std::string& children) {
  doc.slides[index].slide.mut().common_data.shape_tree = test_support::typed_tree(tree(children));
}

// Reorders the slide list as a move from `from` to `to` would.
inline void move_slide(engine::Presentation& doc, std::size_t from, std::size_t to) {
  engine::SlideEntry entry = std::move(doc.slides[from]);
  doc.slides.erase(doc.slides.begin() + static_cast<std::ptrdiff_t>(from));
  doc.slides.insert(doc.slides.begin() + static_cast<std::ptrdiff_t>(to), std::move(entry));
}

inline void remove_slide(engine::Presentation& doc, std::size_t index) {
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
