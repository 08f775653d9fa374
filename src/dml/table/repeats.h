// Cell children that repeat within one table. Tables repeat the same
// a:tcPr (and often the same a:txBody) from cell to cell, byte for byte.
// Reading is a function of the bytes and the namespaces in force, and every
// a:tc of a table stands at the same depth, so a child whose bytes repeat a
// child read before under the same namespaces reads to the same model: the
// reader then shares that model (copy-on-write) and moves past the bytes
// instead of reading them again. Only children that read without error are
// kept, the most recent first.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "dml/table/model.h"
#include "xml/reader.h"

namespace kavlo::dml::table {

template <class T>
class RecentReads {
 public:
  // The kept model whose text the reader's input repeats from `tag` (a start
  // tag the reader has just returned) on; the reader is then moved past that
  // element. Nothing, and the reader untouched, when none is repeated.
  const SharedBox<T>* reuse(xml::Reader& reader, const xml::Event& tag) {
    if (tag.kind != xml::EventKind::StartTag) return nullptr;
    const std::string_view rest = reader.input().substr(tag.start);
    for (std::size_t i = 0; i < count_; ++i) {
      if (!rest.starts_with(entries_[i].text)) continue;
      // Most recent first: a run of equal children finds its text at once.
      for (std::size_t j = i; j > 0; --j) std::swap(entries_[j], entries_[j - 1]);
      reader.skip_read_element(tag.start + entries_[0].text.size());
      return &entries_[0].value;
    }
    return nullptr;
  }
  // Keeps `value`, read from `text` (a whole element of the reader's input).
  void keep(std::string_view text, const SharedBox<T>& value) {
    if (count_ < entries_.size()) ++count_;
    for (std::size_t j = count_ - 1; j > 0; --j) entries_[j] = std::move(entries_[j - 1]);
    entries_[0] = Entry{text, value};
  }

 private:
  struct Entry {
    std::string_view text;
    SharedBox<T> value;
  };
  std::array<Entry, 8> entries_{};
  std::size_t count_ = 0;
};

// What one table read keeps: text bodies (read the same whatever the
// namespaces around them) and cell properties (kept and reused only where
// neither a:tr nor a:tc declares a namespace, so all share the table's).
struct CellRepeats {
  RecentReads<text::TextBody> bodies;
  RecentReads<CellProperties> properties;
};

}  // namespace kavlo::dml::table
