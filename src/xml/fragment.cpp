#include "xml/fragment.h"

#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/debug_text.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/utf8.h"

namespace kavlo::xml {

namespace {

using Kind = XmlFragmentError::Kind;
using Result = std::optional<XmlFragmentError>;


Result fail(Kind kind, std::string message = {}) { return XmlFragmentError{kind, std::move(message)}; }

// ---------------------------------------------------------------------------
// Characters

enum class CharScan : std::uint8_t { Ok, InvalidUtf8, Forbidden };

// UTF-8 validity and the XML 1.0 Char class in one pass. A forbidden
// character does not end the scan: invalid UTF-8 further on still wins.
CharScan scan_chars(std::string_view bytes) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  bool forbidden = false;
  auto check_ascii = [&](unsigned char c) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') forbidden = true;
  };
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & kHigh) == 0) {
        // Eight ASCII bytes; only those below U+0020 need a closer look.
        if (((w - kSpaces) & ~w & kHigh) != 0)
          for (std::size_t k = 0; k < 8; ++k) check_ascii(s[i + k]);
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      check_ascii(c);
      ++i;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return CharScan::InvalidUtf8;
    }
    if (n - i <= need) return CharScan::InvalidUtf8;
    for (std::size_t k = 1; k <= need; ++k) {
      const unsigned char d = s[i + k];
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return CharScan::InvalidUtf8;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!is_xml_char(cp)) forbidden = true;
    i += need + 1;
  }
  return forbidden ? CharScan::Forbidden : CharScan::Ok;
}

// ---------------------------------------------------------------------------
// Reader errors

Kind kind_of_reader_error(XmlErrorCode code) {
  switch (code) {
    case XmlErrorCode::UnclosedProcessingInstruction: return Kind::InvalidProcessingInstruction;
    case XmlErrorCode::UnclosedDeclaration:
    case XmlErrorCode::MissingDeclarationVersion:
    case XmlErrorCode::UnknownDeclarationVersion: return Kind::InvalidDeclaration;
    case XmlErrorCode::UnclosedComment: return Kind::InvalidComment;
    case XmlErrorCode::UnclosedReference:
    case XmlErrorCode::InvalidReference: return Kind::InvalidReference;
    default:
      // Every other syntax, ill-formedness, limit and attribute error.
      return Kind::InvalidName;
  }
}

Result reader_failure(const XmlError& e) { return fail(kind_of_reader_error(e.code), e.message()); }

// ---------------------------------------------------------------------------
// Declarations, processing instructions, references

bool is_encoding_name(std::string_view v) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (v.empty() || !letter(v[0])) return false;
  for (char c : v.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  return true;
}

Result check_declaration(const Event& decl) {
  auto version = declaration_version(decl);
  if (!version) return fail(Kind::InvalidDeclaration, version.error().message());
  if (*version == "1.1") return fail(Kind::InvalidDeclaration, "version must be 1.0");
  // version, then encoding, then standalone; each at most once. A syntax
  // error anywhere in the declaration is reported before an order problem.
  enum : std::uint8_t { None, Version, Encoding, Standalone } last = None;
  bool in_order = true;
  AttributeCursor cursor = decl.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return fail(Kind::InvalidDeclaration, a.error().message());
    if (!*a) break;
    if (!in_order) continue;
    const std::string_view name = (*a)->name, value = (*a)->value;
    if (last == None && name == "version") {
      in_order = value == "1.0";
      last = Version;
    } else if (last == Version && name == "encoding") {
      in_order = is_encoding_name(value);
      last = Encoding;
    } else if ((last == Version || last == Encoding) && name == "standalone") {
      in_order = value == "yes" || value == "no";
      last = Standalone;
    } else {
      in_order = false;
    }
  }
  if (!in_order) return fail(Kind::InvalidDeclaration, "attributes are invalid, duplicated, or out of order");
  return std::nullopt;
}

Result check_processing_instruction(const Event& pi) {
  const std::string_view target = pi.name;
  if (!is_xml_name(target)) return fail(Kind::InvalidProcessingInstruction, "name " + std::string(target));
  if (base::ascii_iequals(target, "xml"))
    return fail(Kind::InvalidProcessingInstruction, "reserved XML target");
  return std::nullopt;
}

// "#" and decimal digits, or "#x" and hexadecimal digits.
bool is_char_ref_syntax(std::string_view name) {
  std::string_view digits = name.substr(1);
  const bool hex = digits.starts_with('x');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    const bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok) return false;
  }
  return true;
}

Result check_reference(const Event& ref) {
  const std::string_view name = ref.name;
  if (ref.kind == EventKind::CharRef) {
    if (!is_char_ref_syntax(name))
      return fail(Kind::InvalidReference, make_error(XmlErrorCode::InvalidReference, ref.start, name).message());
    // A well-formed number that names no character (zero, a surrogate, past
    // U+10FFFF) is as illegal as one naming a forbidden character.
    auto cp = resolve_reference(name);
    if (!cp || !is_xml_char(*cp)) return fail(Kind::InvalidReference, "character reference is not legal in XML 1.0");
    return std::nullopt;
  }
  if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") return std::nullopt;
  return fail(Kind::InvalidReference, "undeclared entity reference &" + std::string(name) + ";");
}

// ---------------------------------------------------------------------------
// Elements

// Whether a declaration (`qname` is "xmlns" or "xmlns:" and a prefix) may bind `uri`.
bool is_legal_declaration(std::string_view qname, std::string_view uri) {
  if (qname == "xmlns") return uri != kXmlNamespace && uri != kXmlnsNamespace;
  const std::string_view prefix = local_name_of(qname);
  if (prefix == "xml") return uri == kXmlNamespace;
  if (prefix == "xmlns") return false;
  return !uri.empty() && uri != kXmlNamespace && uri != kXmlnsNamespace;
}

struct ExpandedNameHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& n) const {
    std::hash<std::string_view> h;
    return h(n.first) * 31 + h(n.second);
  }
};

class FragmentChecker {
 public:
  FragmentChecker() {
    // The xml prefix is bound in every document without a declaration.
    NamespaceFrame root;
    root.bind("xml", kXmlNamespace);
    frames_.push_back(std::move(root));
  }

  Result run(std::string_view bytes) {
    Reader reader(bytes);
    for (;;) {
      auto ev = reader.next();
      if (!ev) return reader_failure(ev.error());
      Result problem;
      switch (ev->kind) {
        case EventKind::StartTag:
        case EventKind::EmptyTag: problem = check_element(*ev); break;
        case EventKind::EndTag:
          problem = check_element_name(ev->name, frames_.back());
          // The reader pairs every end tag with an open start tag, each of
          // which pushed a frame; the root frame is never popped.
          if (frames_.size() > 1) frames_.pop_back();
          break;
        case EventKind::Declaration: problem = check_declaration(*ev); break;
        case EventKind::ProcessingInstruction: problem = check_processing_instruction(*ev); break;
        case EventKind::EntityRef:
        case EventKind::CharRef: problem = check_reference(*ev); break;
        case EventKind::Text:
        case EventKind::CData:
        case EventKind::Comment:
        case EventKind::DocType: break;
        case EventKind::Eof: return std::nullopt;
      }
      if (problem) return problem;
    }
  }

 private:
  static Result check_element_name(std::string_view name, const NamespaceFrame& scope) {
    if (!is_qname(name)) return fail(Kind::InvalidName, "qualified name " + std::string(name));
    const std::string_view prefix = prefix_of(name);
    if (prefix.empty()) return std::nullopt;  // the default namespace or none
    if (prefix == "xmlns") return fail(Kind::InvalidNamespace, "element uses the reserved xmlns prefix");
    if (!scope.lookup(prefix)) return fail(Kind::InvalidNamespace, "unbound namespace prefix " + std::string(prefix));
    return std::nullopt;
  }

  // The checks of every attribute value, declarations included: no literal
  // "<", references resolvable, the normalised value made of XML characters.
  // Only a reference can make the normalised value fail: the raw text has
  // passed the character scan, and tab, line feed and carriage return become
  // spaces. With `normalised`, the normalised value is stored there whenever
  // it differs from the raw one.
  static Result check_value(const Event& tag, const Attribute& a, std::optional<std::string>* normalised) {
    if (a.value.find('<') != std::string_view::npos)
      return fail(Kind::InvalidReference, "attribute contains a literal less-than sign");
    const bool needs_decoding =
        normalised != nullptr ? a.value.find_first_of("&\t\n\r") != std::string_view::npos
                              : a.value.find('&') != std::string_view::npos;
    if (!needs_decoding) return std::nullopt;
    auto value = decode_attribute_value(a.value, ValueMode::Normalize10, tag.offset_of(a.value));
    if (!value) return fail(Kind::InvalidReference, value.error().message());
    if (scan_chars(*value) != CharScan::Ok) return fail(Kind::ForbiddenLiteralCharacter);
    if (normalised != nullptr) *normalised = std::move(*value);
    return std::nullopt;
  }

  Result check_element(const Event& tag) {
    // The tag's own declarations are in scope for its name and attributes,
    // so they are recorded first, the way a namespace-aware reader records
    // them before handing the tag over: without the duplicate check, and up
    // to the first malformed attribute. A declaration whose value has a
    // problem of its own is bound as written; that problem is reported when
    // the full walk below reaches it.
    std::optional<NamespaceFrame> own;
    // Most tags declare nothing and are passed over without a walk.
    const bool may_declare = tag.attribute_area().find("xmlns") != std::string_view::npos;
    AttributeCursor declarations = tag.attributes(false);
    while (may_declare) {
      auto next = declarations.next();
      if (!next || !*next) break;
      const Attribute& a = **next;
      if (!is_namespace_declaration(a.name) || !is_qname(a.name)) continue;
      std::optional<std::string> normalised;
      std::string_view uri = a.value;
      if (!check_value(tag, a, &normalised)) {
        if (normalised) uri = *normalised;
        if (!is_legal_declaration(a.name, uri)) return fail(Kind::InvalidNamespace, "invalid namespace declaration");
      }
      if (!own) own = frames_.back();
      apply_namespace_declaration(*own, a.name, uri);
    }
    const NamespaceFrame& scope = own ? *own : frames_.back();

    if (auto problem = check_element_name(tag.name, scope)) return problem;

    // Unprefixed attributes never share an expanded name: two of them would
    // share the qualified name (the cursor's duplicate error), and a prefixed
    // one is always in a namespace. So only prefixed attributes are recorded.
    expanded_.clear();
    expanded_set_.clear();
    AttributeCursor cursor = tag.attributes(true);
    for (;;) {
      auto next = cursor.next();
      if (!next) return fail(Kind::InvalidName, next.error().message());
      if (!*next) break;
      const Attribute& a = **next;
      if (!is_qname(a.name)) return fail(Kind::InvalidName, "qualified name " + std::string(a.name));
      if (auto problem = check_value(tag, a, nullptr)) return problem;
      if (is_namespace_declaration(a.name)) continue;
      const std::string_view prefix = prefix_of(a.name);
      if (prefix.empty()) continue;
      auto uri = scope.lookup(prefix);
      if (!uri) return fail(Kind::InvalidNamespace, "unbound namespace prefix " + std::string(prefix));
      if (!record_expanded_name(*uri, local_name_of(a.name))) return fail(Kind::DuplicateExpandedAttribute);
    }

    if (tag.kind == EventKind::StartTag) {
      if (own) {
        frames_.push_back(std::move(*own));
      } else {
        NamespaceFrame inherited = frames_.back();
        frames_.push_back(std::move(inherited));
      }
    }
    return std::nullopt;
  }

  // False when the name was already recorded for this element. A short list
  // is scanned; a long one moves to a hash set so a hostile tag stays linear.
  bool record_expanded_name(std::string_view uri, std::string_view local) {
    std::pair<std::string_view, std::string_view> name{uri, local};
    if (expanded_set_.empty() && expanded_.size() < 16) {
      for (const auto& seen : expanded_)
        if (seen == name) return false;
      expanded_.push_back(name);
      return true;
    }
    if (expanded_set_.empty()) expanded_set_.insert(expanded_.begin(), expanded_.end());
    return expanded_set_.insert(name).second;
  }

  std::vector<NamespaceFrame> frames_;  // the root frame, then one per open element
  // The expanded attribute names of the element being checked; kept between
  // elements to reuse their storage.
  std::vector<std::pair<std::string_view, std::string_view>> expanded_;
  std::unordered_set<std::pair<std::string_view, std::string_view>, ExpandedNameHash> expanded_set_;
};

}  // namespace

std::string_view kind_name(XmlFragmentError::Kind kind) {
  switch (kind) {
    case Kind::InvalidUtf8: return "InvalidUtf8";
    case Kind::InvalidDeclaration: return "InvalidDeclaration";
    case Kind::ForbiddenLiteralCharacter: return "ForbiddenLiteralCharacter";
    case Kind::InvalidName: return "InvalidName";
    case Kind::InvalidNamespace: return "InvalidNamespace";
    case Kind::DuplicateExpandedAttribute: return "DuplicateExpandedAttribute";
    case Kind::InvalidReference: return "InvalidReference";
    case Kind::InvalidProcessingInstruction: return "InvalidProcessingInstruction";
    case Kind::InvalidComment: return "InvalidComment";
  }
  return "?";
}

bool has_message(XmlFragmentError::Kind kind) {
  return kind != Kind::InvalidUtf8 && kind != Kind::ForbiddenLiteralCharacter &&
         kind != Kind::DuplicateExpandedAttribute;
}

std::string debug_string(const XmlFragmentError& error) {
  std::string out(kind_name(error.kind));
  if (!has_message(error.kind)) return out;
  out.push_back('(');
  base::append_debug_quoted(out, error.message);
  out.push_back(')');
  return out;
}

std::optional<XmlFragmentError> check_xml_fragment(std::string_view bytes) {
  switch (scan_chars(bytes)) {
    case CharScan::InvalidUtf8: return fail(Kind::InvalidUtf8);
    case CharScan::Forbidden: return fail(Kind::ForbiddenLiteralCharacter);
    case CharScan::Ok: break;
  }
  return FragmentChecker().run(bytes);
}

}  // namespace kavlo::xml
