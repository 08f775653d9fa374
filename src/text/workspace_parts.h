// The parts of a LayoutWorkspace, for the layout steps that use them. Only
// the text layer's sources include this header.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/utext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/fonts/font_database.h"
#include "text/item_shaping.h"
#include "text/layout_workspace.h"
#include "text/line_builder.h"
#include "text/text_run.h"

namespace kavlo::text {

// A stretch of a run's text in itemisation: bytes [start, end) with its
// class, level, face, and for items their size and capitals treatment.
struct ItemSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  ScriptClass script = ScriptClass::Common;
  std::uint8_t level = 0;
  FontId font = 0;
  double size = 0;
  bool smcp = false;
  bool uppercase = false;
};

struct LayoutWorkspace::Parts {
  Parts();
  ~Parts();
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  // The break iterators, made on first use; null when ICU cannot make one.
  icu::BreakIterator* graphemes();
  icu::BreakIterator* lines();
  icu::BreakIterator* words();

  // ICU's text object over `text`, copied into `segment_units` as UTF-16
  // (ICU's own form, which its iterators read without converting) and
  // opened again in place; null when ICU refuses it. `byte_of_unit` holds
  // the byte offset in `text` of every UTF-16 unit, and the text's length
  // after the last one. Iterators given it copy what they need.
  UText* utf16_text(std::string_view text);
  std::vector<UChar> segment_units;
  std::vector<std::uint32_t> byte_of_unit;

  // The bidirectional analysis object, opened on first use (it grows to the
  // longest text it is given); null when ICU cannot open one.
  UBiDi* bidi();

  // The text of a bidirectional analysis as UTF-16, with the UTF-16 index
  // of every byte's character.
  std::vector<UChar> utf16;
  std::vector<std::int32_t> unit_of_byte;

  // Itemisation: the shaping of a group of items and of an item alone, and
  // the working lists of one run.
  ShapedText together;
  ShapedText alone;
  std::vector<std::size_t> bounds;
  std::vector<std::size_t> breaks;
  std::vector<std::size_t> cuts;
  std::vector<ItemSpan> segments;
  std::vector<ItemSpan> face_runs;
  std::vector<ItemSpan> items;
  std::vector<std::uint32_t> owners;
  std::vector<std::size_t> edges;
  std::vector<std::size_t> owner_starts;
  std::string upper;

  // Line breaking's lists of one paragraph.
  LineBreakingLists line_breaking;
  // The line break positions of a text, for the steps that read them once.
  std::vector<std::size_t> line_breaks;

 private:
  struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
  };
  std::unique_ptr<icu::BreakIterator> graphemes_;
  std::unique_ptr<icu::BreakIterator> lines_;
  std::unique_ptr<icu::BreakIterator> words_;
  UText text_ = UTEXT_INITIALIZER;
  bool text_open_ = false;
  std::unique_ptr<UBiDi, BidiCloser> bidi_;
};

}  // namespace kavlo::text
