// Which parts are XML, and where an XML part holds a character XML 1.0
// cannot carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "opc/content_types.h"
#include "opc/written_runs.h"

namespace kavlo::opc {

// True for names ending in ".rels" or "[content_types].xml" (any ASCII case),
// and for parts whose content type ends in "xml" (any ASCII case).
bool is_xml_part(const ContentTypes& content_types, std::string_view name);

struct ForbiddenXmlCharacter {
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, in characters
  std::uint32_t code_point = 0;
  friend bool operator==(const ForbiddenXmlCharacter&, const ForbiddenXmlCharacter&) = default;
};

// The first character XML 1.0 forbids. UTF-16 is recognised by its
// byte-order mark or by zero bytes in the first four; anything else is read
// as an ASCII-compatible encoding, where only C0 controls other than tab, LF
// and CR and the encodings of U+FFFE and U+FFFF count.
std::optional<ForbiddenXmlCharacter> find_forbidden_xml_character(std::string_view bytes);

// Whether `bytes` hold no character XML 1.0 forbids, given `clean`, bytes
// that hold none: where the two read alike (their first four bytes, which
// decide how both are read, at least; ASCII-compatible encodings only),
// `bytes` are looked at only from the first byte that differs to the last,
// with the neighbours a character could straddle. Anything else is scanned
// whole.
bool xml_clean_beside(std::string_view clean, std::string_view bytes);
// The same where the bytes the two read alike are known: the first `front`
// and the last `back` bytes of `bytes` are those of `clean` (front + back
// at most the size of either).
bool xml_clean_outside(std::string_view bytes, std::size_t front, std::size_t back);
// The same for bytes that may be held in pieces: only the bytes that decide
// the encoding and the stretch between the kept ends are joined to be read.
bool xml_clean_outside(const base::SharedBytes& bytes, std::size_t front, std::size_t back);

// Whether the lines written anew into an entry made by editing `runs.from`
// (a clean UTF-8 entry of the writer's own ASCII-compatible form) hold only
// UTF-8 and no character XML 1.0 forbids: then the entry as a whole does.
bool written_runs_clean_utf8(const WrittenRuns& runs);

// Appends ` name="value"` exactly as xml::append_attribute does; a value
// with nothing to escape (the usual part name, type or target) is copied in
// one piece instead of character by character. `known_plain`, when given,
// holds the last value of a run of calls found to need no escaping (a view
// the caller keeps valid), so that a value repeated through a list (a
// content type, a relationship type) is compared rather than scanned.
void append_xml_attribute(std::string& out, std::string_view name, std::string_view value,
                          std::string_view* known_plain = nullptr);

}  // namespace kavlo::opc
