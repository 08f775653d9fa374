// Cell children that repeat within one table. Tables repeat the same
// a:tcPr (and often the same a:txBody) from cell to cell, byte for byte.
// Reading is a function of the bytes and the namespaces in force, and every
// a:tc of a table stands at the same depth, so a child whose bytes repeat a
// child read before under the same namespaces reads to the same model: the
// reader then shares that model (copy-on-write) and moves past the bytes
// instead of reading them again. Only children that read without error are
// kept, the most recent first.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/utf8.h"

#include "dml/table/model.h"
#include "dml/table/notes.h"
#include "xml/reader.h"

namespace kavlo::dml::table {

// Whether `text` begins with `start`: one comparison of bytes, as kept
// texts are looked up for every cell child.
inline bool begins_with(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && std::memcmp(text.data(), start.data(), start.size()) == 0;
}

template <class T>
class RecentReads {
 public:
  struct Kept {
    SharedBox<T> value;
    TableNotes::Uses uses;  // see TableNotes::pass_over
  };

  // The kept model whose text the reader's input repeats from `tag` (a start
  // tag the reader has just returned) on; the reader is then moved past that
  // element. Nothing, and the reader untouched, when none is repeated.
  const Kept* reuse(xml::Reader& reader, const xml::Event& tag) {
    if (tag.kind != xml::EventKind::StartTag) return nullptr;
    const std::string_view rest = reader.input().substr(tag.start);
    for (std::size_t i = 0; i < count_; ++i) {
      if (!begins_with(rest, entries_[i].text)) continue;
      // Most recent first: a run of equal children finds its text at once.
      for (std::size_t j = i; j > 0; --j) std::swap(entries_[j], entries_[j - 1]);
      reader.skip_read_element(tag.start + entries_[0].text.size());
      return &entries_[0].kept;
    }
    return nullptr;
  }
  // The kept model read from a self-closing tag of the same bytes as `tag`
  // (one the reader has just returned, so already past). Nothing when none
  // was kept.
  const Kept* reuse_tag(const xml::Event& tag) {
    if (tag.kind != xml::EventKind::EmptyTag) return nullptr;
    for (std::size_t i = 0; i < count_; ++i) {
      if (entries_[i].text != tag.raw) continue;
      for (std::size_t j = i; j > 0; --j) std::swap(entries_[j], entries_[j - 1]);
      return &entries_[0].kept;
    }
    return nullptr;
  }
  // Keeps `value`, read from `text` (a whole element of the reader's input,
  // or a self-closing tag), which uses `uses`.
  void keep(std::string_view text, const SharedBox<T>& value, TableNotes::Uses uses = {}) {
    if (count_ < entries_.size()) ++count_;
    for (std::size_t j = count_ - 1; j > 0; --j) entries_[j] = std::move(entries_[j - 1]);
    entries_[0] = Entry{text, Kept{value, std::move(uses)}};
  }

 private:
  struct Entry {
    std::string_view text;
    Kept kept;
  };
  std::array<Entry, 8> entries_{};
  std::size_t count_ = 0;
};

// Borders of cell properties (a:lnL to a:lnB) that repeat within one table.
// A border reads as an a:ln of the same attributes and content, whatever
// its name and the namespaces around it, and the borders of a table all
// stand at the same depth: a border whose bytes after its name repeat those
// of one read before, up to an end tag "</name>" of its own name (of the
// same length), reads to the same line, which is then shared.
class RecentBorders {
 public:
  // The line kept for the border whose start tag `tag` the reader has just
  // returned, when its bytes repeat a kept one's; the reader is then moved
  // past its end tag. Nothing, and the reader untouched, otherwise.
  const SharedBox<LineProperties>* reuse(xml::Reader& reader, const xml::Event& tag) {
    if (tag.kind != xml::EventKind::StartTag || count_ == 0) return nullptr;
    const std::string_view name = tag.name;
    const std::size_t body_at = tag.start + 1 + name.size();
    const std::string_view rest = reader.input().substr(std::min(body_at, reader.input().size()));
    for (std::size_t i = 0; i < count_; ++i) {
      const Entry& entry = entries_[i];
      if (entry.name_size != name.size() || !begins_with(rest, entry.body)) continue;
      const std::string_view end = rest.substr(entry.body.size());
      if (!is_end_tag_of(end, name)) continue;
      // The line is read from the name's bytes too: they must be UTF-8.
      if (!base::is_valid_utf8(name)) return nullptr;
      const std::size_t past = body_at + entry.body.size() + name.size() + 3;
      for (std::size_t j = i; j > 0; --j) std::swap(entries_[j], entries_[j - 1]);
      reader.skip_read_element(past);
      return &entries_[0].line;
    }
    return nullptr;
  }
  // Keeps `line`, read from `text`, a whole border element named `name` of
  // the reader's input; only one that ends in "</name>" is kept.
  void keep(std::string_view text, std::string_view name, const SharedBox<LineProperties>& line) {
    const std::size_t tail = name.size() + 3;
    if (text.size() < 1 + name.size() + tail || !is_end_tag_of(text.substr(text.size() - tail), name)) return;
    if (count_ < entries_.size()) ++count_;
    for (std::size_t j = count_ - 1; j > 0; --j) entries_[j] = std::move(entries_[j - 1]);
    entries_[0] = Entry{text.substr(1 + name.size(), text.size() - 1 - name.size() - tail), name.size(), line};
  }

 private:
  // Whether `text` starts with "</name>".
  static bool is_end_tag_of(std::string_view text, std::string_view name) {
    return text.size() >= name.size() + 3 && text[0] == '<' && text[1] == '/' &&
           text.substr(2, name.size()) == name && text[2 + name.size()] == '>';
  }

  struct Entry {
    std::string_view body;  // from after the start tag's name to before the end tag
    std::size_t name_size = 0;
    SharedBox<LineProperties> line;
  };
  std::array<Entry, 8> entries_{};
  std::size_t count_ = 0;
};

// What one table read keeps: text bodies (read the same whatever the
// namespaces around them), cell properties (kept and reused only where
// neither a:tr nor a:tc declares a namespace, so all share the table's) and
// their borders.
struct CellRepeats {
  RecentReads<text::TextBody> bodies;
  RecentReads<CellProperties> properties;
  RecentBorders borders;
};

}  // namespace kavlo::dml::table
