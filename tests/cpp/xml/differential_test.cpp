// Cross-checks the reader against expat: for well-formed documents both must
// see the same elements, attributes and character data.
#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_xml.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::xml {
namespace {

// What a document says, as a flat list: "S name", "A name=value", "E name"
// and "T text" (character data merged per run between element boundaries).
using Outline = std::vector<std::string>;

// Gathers the outline across expat's callbacks. Text is buffered instead of being added directly
// because expat may deliver one run of characters in several calls.
struct ExpatState {
  Outline items;
  std::string text;
  // An empty run adds no item, so an element without text gives just its S and E entries.
  void flush() {
    if (!text.empty()) items.push_back("T " + text);
    text.clear();
  }
};

// Nothing when expat rejects the document.
std::optional<Outline> expat_outline(const std::string& doc, std::string* error = nullptr) {
  // This parser does no namespace processing, so names arrive with their prefixes as written.
  XML_Parser p = XML_ParserCreate(nullptr);
  ExpatState state;
  // The handlers are plain C function pointers and cannot capture, so they reach the state through
  // the user data pointer.
  XML_SetUserData(p, &state);
  XML_SetElementHandler(
      p,
      [](void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* s = static_cast<ExpatState*>(ud);
        s->flush();
        s->items.push_back(std::string("S ") + name);
        // The array alternates names and values and ends with a null name, hence the step of two.
        for (int i = 0; atts[i] != nullptr; i += 2) s->items.push_back(std::string("A ") + atts[i] + "=" + atts[i + 1]);
      },
      [](void* ud, const XML_Char* name) {
        auto* s = static_cast<ExpatState*>(ud);
        s->flush();
        s->items.push_back(std::string("E ") + name);
      });
  XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
    static_cast<ExpatState*>(ud)->text.append(s, static_cast<std::size_t>(len));
  });
  // The final flag says that no more input follows, so an element left open counts as an error.
  const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_ERROR;
  if (!ok && error != nullptr)
    *error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at byte " +
             std::to_string(XML_GetCurrentByteIndex(p));
  // The error code and position above must be read before the parser is freed.
  XML_ParserFree(p);
  if (!ok) return std::nullopt;
  // No last flush is needed: the root's end tag has already flushed, and expat reports no
  // character data outside the root.
  return state.items;
}

// The same outline from our events: attribute values with XML 1.0
// normalisation, text events and CDATA with line ends normalised, references resolved.
std::optional<Outline> our_outline(const std::string& doc, std::string* error = nullptr) {
  Reader r(doc);
  Outline items;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) items.push_back("T " + text);
    text.clear();
  };
  auto fail = [&](std::string message) -> std::optional<Outline> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  for (;;) {
    auto e = r.next();
    if (!e) return fail(e.error().message());
    switch (e->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        flush();
        items.push_back("S " + std::string(e->name));
        AttributeCursor cursor = e->attributes();
        for (;;) {
          auto a = cursor.next();
          if (!a) return fail(a.error().message());
          if (!*a) break;
          auto v = decode_attribute_value((*a)->value, ValueMode::Normalize10, e->offset_of((*a)->value));
          if (!v) return fail(v.error().message());
          items.push_back("A " + std::string((*a)->name) + "=" + *v);
        }
        // Expat calls both handlers for a self-closing tag, so one event has to give both entries
        // here.
        if (e->kind == EventKind::EmptyTag) items.push_back("E " + std::string(e->name));
        break;
      }
      case EventKind::EndTag:
        flush();
        items.push_back("E " + std::string(e->name));
        break;
      case EventKind::Text:
        // Whitespace around the root is a text event for the reader, but expat does not pass it to
        // the character handler, so it is dropped at depth 0.
        if (r.depth() > 0) {
          auto t = decode_text_event(*e);
          if (!t) return fail(t.error().message());
          text += normalize_line_ends(*t);
        }
        break;
      // There is no flush here, so CDATA joins the text around it: a<![CDATA[b]]>c gives the
      // single item "T abc".
      case EventKind::CData: text += normalize_line_ends(e->content); break;
      case EventKind::EntityRef:
      case EventKind::CharRef: text += resolve_entity_reference(*e); break;
      case EventKind::Eof: flush(); return items;
      // Other events, such as comments, do not flush either: a<!--x-->b stays "T ab", as on the
      // expat side, where no comment handler is set.
      default: break;
    }
  }
}

std::string show(const Outline& o) {
  std::string out;
  for (const auto& item : o) out += item + "\n";
  return out;
}

TEST(XmlDifferential, RandomDocumentsAgreeWithExpat) {
  // Fixed seeds make a failure repeatable, and the trace prints the document with its seed.
  for (std::uint32_t seed = 1000; seed < 1400; ++seed) {
    const std::string doc = testing::RandomXml(seed).document();
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + doc);
    std::string error;
    auto theirs = expat_outline(doc, &error);
    // A failure here points at the generator, which is expected to write well-formed documents
    // only.
    ASSERT_TRUE(theirs) << "expat: " << error;
    auto ours = our_outline(doc, &error);
    ASSERT_TRUE(ours) << error;
    EXPECT_EQ(show(*ours), show(*theirs));
  }
}

// Damaged documents: whenever expat still accepts one, the reader must accept
// it too and see the same thing.
TEST(XmlDifferential, DamagedDocumentsExpatAcceptsAgree) {
  std::mt19937 rng(77);
  int accepted = 0;
  for (std::uint32_t seed = 2000; seed < 2200; ++seed) {
    const std::string doc = testing::RandomXml(seed).document();
    for (int k = 0; k < 8; ++k) {
      std::string damaged = doc;
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, doc.size() - 1)(rng);
      // Even rounds delete one byte, odd rounds insert one of the 12 characters in the literal.
      if (k % 2 == 0) damaged.erase(at, 1);
      else damaged.insert(at, 1, "<>&;\"' /\r]-?"[rng() % 12]);
      auto theirs = expat_outline(damaged);
      // Only one direction is checked: what expat rejects is skipped, whatever the reader makes of
      // it.
      if (!theirs) continue;
      ++accepted;
      SCOPED_TRACE("damaged:\n" + damaged);
      std::string error;
      auto ours = our_outline(damaged, &error);
      ASSERT_TRUE(ours) << error;
      EXPECT_EQ(show(*ours), show(*theirs));
    }
  }
  // Keeps the test from passing emptily: of the 1600 damaged documents (200 seeds, 8 rounds each),
  // more than 100 must have been compared.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kavlo::xml
