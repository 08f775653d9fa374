// Zero-copy XML pull reader with byte positions.
//
// The reader walks one byte buffer it does not own and hands out events whose
// texts are views into that buffer. A C0 control character other than tab,
// line feed and carriage return, or U+FFFE or U+FFFF, anywhere in what it
// reads is an error (ForbiddenCharacter at its offset), found in the same
// scans that find the ends of text and tags. Nothing is trimmed or normalised: the raw
// bytes of all events, in order, are exactly the input (after a UTF-8
// byte-order mark, which is skipped but counted in every position). Entity
// and character references in character data are events of their own, so a
// text event never holds "&". Self-closing elements are their own event kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/limits.h"
#include "xml/error.h"

namespace kavlo::xml {

enum class EventKind : std::uint8_t {
  StartTag,               // <name attrs>
  EndTag,                 // </name>
  EmptyTag,               // <name attrs/>
  Text,                   // character data between markup and references
  CData,                  // <![CDATA[...]]>
  Comment,                // <!--...-->
  Declaration,            // <?xml ...?>
  ProcessingInstruction,  // <?target ...?>
  DocType,                // <!DOCTYPE ...>
  EntityRef,              // &name;
  CharRef,                // &#...; or &#x...;
  Eof,
};

std::string_view event_kind_name(EventKind kind);

// One attribute of a start tag, as written.
struct Attribute {
  std::string_view name;   // qualified name
  std::string_view value;  // raw value between the quotes, references unresolved
  char quote = '"';
  std::string_view raw;    // from the first byte of the name to the closing quote
};

// Walks the attributes of one tag in source order. With the duplicate check
// on, a name written twice is an error (names compared byte for byte).
class AttributeCursor {
 public:
  AttributeCursor(std::string_view area, const char* base, bool check_duplicates)
      : area_(area), base_(base), check_duplicates_(check_duplicates) {}
  // The next attribute, nothing at the end, or the error of a malformed one.
  // After an error the cursor is at its end.
  std::expected<std::optional<Attribute>, XmlError> next();

 private:
  std::string_view area_;  // the tag's bytes after its name
  const char* base_;       // start of the reader's input, for error offsets
  std::size_t pos_ = 0;
  bool check_duplicates_;
  // The names of a tag of many attributes, in an open-addressing table of
  // 8-byte slots: each holds where a name starts in the tag and part of its
  // hash, so that probing and growing compare and move slots without
  // reading the names again, and a hostile tag of millions of attributes
  // costs about one cache miss per name in a table half the size it would
  // be with pointers and lengths (and no allocation per name). A name ends
  // where "=" or white space follows it, so a slot needs no length.
  class NameTable {
   public:
    // Adds `name`, which lies in `area` after every name added before;
    // false when it was there already.
    bool insert(std::string_view name, std::string_view area);
    bool empty() const { return count_ == 0 && !far_names_; }

   private:
    struct Slot {
      std::uint32_t at = 0;    // one past the name's offset in the tag; 0: free
      std::uint32_t hash = 0;  // the low half of the name's hash
    };
    // The slot holding `name` (whose hash is `hash`), or the free slot where
    // it would go; the table has slots.
    std::size_t slot_of(std::string_view name, std::uint32_t hash, const char* area) const;
    void grow();
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    // Names starting 4 GiB or more into the tag, which a slot cannot place
    // (only in a tag larger than the reader's default token limit). They
    // come after every name in the slots. Made only when one comes, so that
    // a cursor costs nothing to make for it.
    std::optional<std::unordered_set<std::string_view>> far_names_;
  };
  // Whether no attribute before had `name`; records it.
  bool first_of_name(std::string_view name);

  // The names seen so far: the first few inside the cursor, so that a tag
  // of a handful of attributes costs no allocation; the rest in seen_, and
  // all of them in the table once there are many. Only the first
  // seen_count_ of inline_seen_ are ever read, and the union leaves the
  // rest unwritten when a cursor is made (cursors are made per tag).
  static constexpr std::size_t kInlineSeen = 8;
  union {
    std::string_view inline_seen_[kInlineSeen];
  };
  std::size_t seen_count_ = 0;
  std::vector<std::string_view> seen_;
  NameTable seen_set_;
};

struct Event {
  EventKind kind = EventKind::Eof;
  std::size_t start = 0;  // offset of the first byte of the event
  std::size_t end = 0;    // offset just after its last byte
  // The event's bytes, input[start, end).
  std::string_view raw;
  // StartTag: every byte between "<" and ">"; EmptyTag: between "<" and "/>"
  // (white space before "/>" included); EndTag: between "</" and ">";
  // Text: the raw text; CData: between "<![CDATA[" and "]]>"; Comment:
  // between "<!--" and "-->"; Declaration and ProcessingInstruction: between
  // "<?" and "?>"; DocType: between "<!DOCTYPE" and ">"; references: the
  // name between "&" and ";".
  std::string_view content;
  // StartTag, EmptyTag, EndTag: the qualified name (an end tag's name without
  // trailing white space). ProcessingInstruction, Declaration: the target.
  // References: same as content.
  std::string_view name;
  const char* base = nullptr;  // start of the input, for absolute offsets

  bool is_element() const { return kind == EventKind::StartTag || kind == EventKind::EmptyTag; }
  bool is_reference() const { return kind == EventKind::EntityRef || kind == EventKind::CharRef; }
  // The tag's bytes after its name (elements), or after the target (declarations).
  std::string_view attribute_area() const {
    switch (kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
        // The name is a prefix of the content of these events.
        return std::string_view(content.data() + name.size(), content.size() - name.size());
      default:
        return {};
    }
  }
  AttributeCursor attributes(bool check_duplicates = true) const {
    return AttributeCursor(attribute_area(), base, check_duplicates);
  }
  // Absolute offset of a view into the same input.
  std::size_t offset_of(std::string_view inner) const {
    return static_cast<std::size_t>(inner.data() - base);
  }
};

struct ReaderOptions {
  bool check_end_names = true;       // an end tag must name the element it closes
  bool allow_unmatched_end = false;  // an end tag with no open element is accepted
  bool check_comments = false;       // "--" inside a comment is an error
  std::size_t max_depth = base::kMaxXmlDepth;
  std::size_t max_token_bytes = base::kMaxXmlTokenBytes;
  std::size_t max_text_bytes = base::kMaxXmlTextBytes;  // one run of character data
};

// The names of the elements a reader has open. The first few live inside the
// reader itself: most documents never nest deeper, so a reader, and a copy of
// one saved to come back to, costs no allocation for them.
class OpenNames {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view back() const { return size_ > kInline ? deeper_.back() : inline_[size_ - 1]; }
  void push_back(std::string_view name) {
    if (size_ < kInline) inline_[size_] = name;
    else deeper_.push_back(name);
    ++size_;
  }
  void pop_back() {
    --size_;
    if (size_ >= kInline) deeper_.pop_back();
  }

 private:
  static constexpr std::size_t kInline = 16;
  std::string_view inline_[kInline];
  std::vector<std::string_view> deeper_;  // names past the first kInline
  std::size_t size_ = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view input, ReaderOptions options = {});

  // The next event. After the end of input every call gives Eof. After an
  // error the reader stays where it was; calling again repeats the error.
  std::expected<Event, XmlError> next();

  // Byte offset just after the last event (where the next one begins).
  std::size_t position() const { return pos_; }
  // Number of elements open at the current position.
  std::size_t depth() const { return open_.size(); }
  std::string_view input() const { return input_; }
  const ReaderOptions& options() const { return options_; }
  // Length of the byte-order mark skipped at the start (0 or 3).
  std::size_t bom_length() const { return bom_; }

  // A second, independent cursor over the same input at the current position.
  Reader fork() const { return *this; }

  // Called right after a StartTag: reads up to and including the matching end
  // tag and returns that end tag (Eof when the input ends first).
  std::expected<Event, XmlError> skip_to_end();
  // Called right after a StartTag whose element another cursor over the same
  // bytes has already read through without error: moves to `end`, the offset
  // just after its end tag, where skip_to_end() would have left the reader.
  void skip_read_element(std::size_t end);

 private:
  std::expected<Event, XmlError> read_markup();
  std::expected<Event, XmlError> read_tag(std::size_t lt);
  // The first byte at or after `from` that ends a tag's name (white space,
  // "/", ">", "<", a quote, "=", a control or 0xEF), or the input's size.
  std::size_t scan_tag_name(std::size_t from) const;
  // The offset of the ">" that closes the tag opened at `lt`, scanning from
  // `from` (the end of its name), or the error of the first byte that
  // cannot be there.
  std::expected<std::size_t, XmlError> find_tag_close(std::size_t lt, std::size_t from) const;
  std::expected<Event, XmlError> read_end_tag(std::size_t lt);
  std::expected<Event, XmlError> read_bang(std::size_t lt);
  std::expected<Event, XmlError> read_comment(std::size_t lt);
  std::expected<Event, XmlError> read_cdata(std::size_t lt);
  std::expected<Event, XmlError> read_doctype(std::size_t lt);
  // The offset of the ">" that closes a document type declaration, scanning
  // from `from` (its name) up to `limit`; npos when none comes before.
  std::size_t doctype_close(std::size_t from, std::size_t limit) const;
  // The error of a token opened at `lt` that runs past the token budget.
  XmlError token_limit_error(std::size_t lt) const;
  std::expected<Event, XmlError> read_question(std::size_t lt);
  std::expected<Event, XmlError> read_reference(std::size_t amp);
  Event make(EventKind kind, std::size_t start, std::size_t end, std::string_view content,
             std::string_view name);
  XmlError error(XmlErrorCode code, std::size_t offset, std::string_view detail = {}) const;
  // The error of the first character XML 1.0 forbids in input[from, to).
  std::optional<XmlError> forbidden_in(std::size_t from, std::size_t to) const;
  // Finds `needle` at or after `from`, within the token budget that starts at
  // `token_start`. npos when absent from the rest of the input; sets
  // `over_limit` when the budget ran out first.
  std::size_t find_bounded(std::string_view needle, std::size_t from, std::size_t token_start,
                           bool& over_limit) const;

  std::string_view input_;
  ReaderOptions options_;
  std::size_t pos_ = 0;
  std::size_t bom_ = 0;
  OpenNames open_;  // names of the open elements
};

// The version of an XML declaration: its first pseudo-attribute must be
// version, with the value 1.0 or 1.1.
std::expected<std::string_view, XmlError> declaration_version(const Event& decl);

// Decoding of raw attribute values.
enum class ValueMode : std::uint8_t {
  Raw,          // as written
  Unescape,     // references resolved, nothing else
  Normalize10,  // XML 1.0 attribute-value normalisation (CDATA type)
  Normalize11,  // the same with XML 1.1 line ends (NEL and LINE SEPARATOR)
};

// Whether `raw` holds only ASCII from 0x20 up, without "&": such a value is
// valid UTF-8 and every mode gives it back as written, so a reader may take
// it as it stands without decoding it.
bool is_plain_value(std::string_view raw);

// Decodes a raw value. Invalid UTF-8 and unresolvable references are errors;
// `offset` is the value's position in the input, for the error. In the
// normalising modes literal tab, line feed and carriage return become spaces
// (a CR LF pair one space); the same characters written as character
// references are kept.
std::expected<std::string, XmlError> decode_attribute_value(std::string_view raw, ValueMode mode,
                                                            std::size_t offset = 0);
// The same as a view: `raw` itself when it needs no decoding (nearly every
// value), else the decoded text, written into `scratch` in place of what it
// held. A reader that keeps the value in a form of its own (a shared
// constant, a string it owns already) so makes no copy on the way.
std::expected<std::string_view, XmlError> decode_attribute_view(std::string_view raw, ValueMode mode,
                                                                std::string& scratch, std::size_t offset = 0);

// Resolves a reference name (the text between "&" and ";"): the five
// predefined entities and decimal or hexadecimal character references to a
// character XML 1.0 documents may hold. Nothing when it cannot be resolved.
std::optional<char32_t> resolve_reference(std::string_view name);

// The code point a reference name stands for, whether or not a document may
// hold it (NUL, controls, surrogates, U+FFFE): nothing only when the name is
// neither a predefined entity nor a well-formed number up to U+10FFFF.
// Readers that report which character a refused reference names use it.
std::optional<char32_t> reference_code_point(std::string_view name);

// The line-end normalisation of XML 1.0 (CR LF and CR to LF), for callers
// that compare decoded text with other XML processors.
std::string normalize_line_ends(std::string_view text);

}  // namespace kavlo::xml
