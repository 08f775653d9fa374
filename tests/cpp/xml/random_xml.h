// Seeded generator of well-formed XML documents for the reader's property and
// cross-parser tests. Every document it makes is well-formed XML 1.0 without a
// DTD: prefixed and unprefixed names with namespace declarations, attribute
// values with references, literal tabs and line ends, text with references,
// CDATA sections, comments, processing instructions and non-ASCII text.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo::xml::testing {

// Builds a document by appending to one output string, drawing its choices from a single random
// engine, so the text depends on the seed and on the order of the draws. document() writes the
// prolog, then element() recurses for the tree, taking names from name() and filling values and
// content through attribute_value() and text(). The prefixes in scope travel down the recursion as
// a list, which keeps prefixed names bound. Adding, removing or reordering a draw changes what
// existing seeds give, and a second document() call continues from the engine's state instead of
// repeating the first.
class RandomXml {
 public:
  explicit RandomXml(std::uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    if (chance(10)) out += "\xEF\xBB\xBF";
    // The declaration has to be written before misc() runs: XML allows nothing but a byte-order
    // mark in front of it, not even white space.
    if (chance(50)) out += pick({"<?xml version=\"1.0\"?>", "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n"});
    misc(out);
    element(out, 0, {});
    misc(out);
    return out;
  }

 private:
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  // Both ends are included, so upto(2) gives 0, 1 or 2. The standard leaves the distribution's
  // algorithm to the library, so one seed may give other documents on another platform.
  int upto(int n) { return std::uniform_int_distribution<int>(0, n)(rng_); }
  std::string_view pick(std::initializer_list<std::string_view> items) {
    return items.begin()[upto(static_cast<int>(items.size()) - 1)];
  }

  // Comments, processing instructions and white space, allowed around the root.
  void misc(std::string& out) {
    for (int i = upto(2); i > 0; --i) {
      switch (upto(3)) {
        case 0: out += "<!-- note " + std::string(pick({"", "a-b", "<x>&amp;", "\xC3\xA9"})) + " -->"; break;
        case 1: out += "<?" + std::string(pick({"pi", "xml-stylesheet", "app.data"})) + " k=\"v\" ?>"; break;
        default: out += pick({"\n", "\r\n", " \t", "\r"}); break;
      }
    }
  }

  std::string name(const std::vector<std::string>& prefixes) {
    std::string local(pick({"a", "p", "sp", "t", "caf\xC3\xA9", "r-1", "x.y", "_n"}));
    // A prefix comes from the list of those in scope, so none is used undeclared. One redeclared
    // deeper down is listed twice, which just makes it likelier.
    if (!prefixes.empty() && chance(50)) return prefixes[static_cast<std::size_t>(upto(static_cast<int>(prefixes.size()) - 1))] + ":" + local;
    return local;
  }

  void attribute_value(std::string& out, char quote) {
    for (int i = upto(6); i > 0; --i) {
      switch (upto(11)) {
        case 0: out += "&amp;"; break;
        case 1: out += pick({"&lt;", "&gt;", "&apos;", "&quot;"}); break;
        case 2: out += pick({"&#10;", "&#xA;", "&#9;", "&#13;", "&#x20AC;", "&#128512;"}); break;
        case 3: out += "\t"; break;
        case 4: out += "\r\n"; break;
        case 5: out += pick({"\n", "\r", "\n\r"}); break;
        case 6: out += pick({"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}); break;
        // Writes the quote that does not delimit the value; the other one would end it early.
        case 7: out += quote == '"' ? "'" : "\""; break;
        case 8: out += ">"; break;
        default: out += pick({"rId7", "x", "  two  words ", "1.5"}); break;
      }
    }
  }

  void text(std::string& out) {
    for (int i = upto(5); i > 0; --i) {
      switch (upto(9)) {
        case 0: out += pick({"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}); break;
        case 1: out += pick({"&#10;", "&#13;", "&#x9;", "&#65;", "&#xE9;"}); break;
        case 2: out += pick({"\r\n", "\r", "\n", "\t", " "}); break;
        case 3: out += pick({"\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80"}); break;
        // The "]]" choice gives "]]]]>" at the end, where the section closes at the last three
        // bytes and its content is "]]".
        case 4: out += "<![CDATA[" + std::string(pick({"", "<b>&amp;</b>", "x\r\ny", "]]", "a]b>"})) + "]]>"; break;
        case 5: out += "<!--" + std::string(pick({"", " c ", "x-y"})) + "-->"; break;
        case 6: out += "<?pi " + std::string(pick({"", "data", "a?b"})) + "?>"; break;
        default: out += pick({"hello", "a > b", "x'y\"z", "  "}); break;
      }
    }
  }

  void element(std::string& out, int depth, std::vector<std::string> prefixes) {
    std::vector<std::string> declared;
    std::string attrs;
    if (chance(30)) {
      attrs += " xmlns=\"urn:default\"";
    }
    for (std::string_view p : {"p", "r", "a"}) {
      if (chance(20)) {
        attrs += " xmlns:" + std::string(p) + "='urn:" + std::string(p) + std::to_string(depth) + "'";
        declared.emplace_back(p);
      }
    }
    // Must precede the name() calls below, because declarations on a tag also cover its own name
    // and attributes. The list is a by-value parameter, so siblings do not see these additions.
    prefixes.insert(prefixes.end(), declared.begin(), declared.end());
    std::vector<std::string> used;
    for (int i = upto(4); i > 0; --i) {
      std::string n = name(prefixes);
      bool dup = false;
      for (const auto& u : used) dup = dup || u == n;
      // A repeated name would break well-formedness, so the draw is dropped and the tag gets fewer
      // attributes.
      if (dup) continue;
      used.push_back(n);
      char quote = chance(50) ? '"' : '\'';
      attrs += pick({" ", "\n  ", "\t"});
      attrs += n;
      attrs += pick({"=", " = "});
      attrs.push_back(quote);
      attribute_value(attrs, quote);
      attrs.push_back(quote);
    }
    const std::string n = name(prefixes);
    // The root, at depth 0, is not self-closing, and elements at depth 4 always are, which bounds
    // the recursion to five levels.
    if (depth >= 4 || (depth > 0 && chance(25))) {
      out += "<" + n + attrs + std::string(pick({"/>", " />"}));
      return;
    }
    out += "<" + n + attrs + std::string(pick({">", " >"}));
    for (int i = 1 + upto(depth == 0 ? 5 : 3); i > 0; --i) {
      if (chance(40)) text(out);
      else element(out, depth + 1, prefixes);
    }
    out += "</" + n + std::string(pick({">", " >", "\n>"}));
  }

  std::mt19937 rng_;
};

}  // namespace kavlo::xml::testing
