// Fuzz target for namespace frames, attribute collection, the rewrite of
// relationship ids inside a payload, and the fragment check when it is built.
//
// The whole input is the document. Scopes are opened over a frame stack and
// compared with a plain map model for the first elements; the id rewrite is
// run with an empty and a small fixed map, with both flag values, and its
// output is compared attribute by attribute with the input.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/utf8.h"

#if __has_include("xml/fragment.h")
#include "xml/fragment.h"
#define KAVLO_HAVE_FRAGMENT 1
#endif

using namespace kavlo::xml;

#define CHECK(cond)               \
  do {                            \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

using Model = std::map<std::string, std::string>;

// Elements whose frames are also checked against the map model; the model
// copies whole maps, so it is kept to the start of the document.
constexpr std::size_t kModelElements = 32;

bool same_failure(const PartXmlError& a, const PartXmlError& b) {
  return a.value.index() == b.value.index() && a.message() == b.message();
}

void check_scope(const NamespaceFrame& parent, const NamespaceFrame& frame, const Event& ev,
                 const AttributeList& attrs, Model* model) {
  for (const auto& [name, value] : attrs) {
    std::string_view n = name;
    if (n == "xmlns") {
      auto d = frame.default_namespace();
      CHECK(d && *d == value);
    } else if (n.starts_with("xmlns:")) {
      auto u = frame.lookup(n.substr(6));
      CHECK(u && *u == value);
    }
    // Attribute names resolve through their prefix; unprefixed ones have none.
    auto ns = resolve_prefix(frame, n);
    const std::size_t colon = n.find(':');
    if (colon == std::string_view::npos) CHECK(!ns);
    else CHECK(ns == frame.lookup(n.substr(0, colon)));
  }
  const std::size_t colon = ev.name.find(':');
  auto ens = resolve_element_namespace(frame, ev.name);
  if (colon == std::string_view::npos) CHECK(ens == frame.default_namespace());
  else CHECK(ens == frame.lookup(ev.name.substr(0, colon)));

  if (model == nullptr) return;
  // The parent is untouched by the child's declarations.
  CHECK(parent.flatten() == *model);
  for (const auto& [name, value] : attrs) {
    std::string_view n = name;
    if (n == "xmlns") (*model)[""] = value;
    else if (n.starts_with("xmlns:")) (*model)[std::string(n.substr(6))] = value;
  }
  CHECK(frame.flatten() == *model);
  std::vector<std::pair<std::string, std::string>> pairs(model->begin(), model->end());
  CHECK(build_namespace_map(pairs).flatten() == *model);
  // A copy is a value: binding in it never shows in the original.
  NamespaceFrame copy = frame;
  copy.bind("fz", "urn:fuzz");
  copy.set_default("urn:fuzz-default");
  CHECK(frame.flatten() == *model);
  CHECK(copy.lookup("fz") == std::optional<std::string_view>("urn:fuzz"));
}

void check_scopes(std::string_view in) {
  Reader r(in);
  std::vector<NamespaceFrame> frames(1);
  std::vector<Model> models(1);
  bool modelled = true;
  std::size_t elements = 0;
  for (;;) {
    auto ev = r.next();
    if (!ev || ev->kind == EventKind::Eof) break;
    if (ev->kind == EventKind::EndTag) {
      if (frames.size() > 1) frames.pop_back();
      if (modelled && models.size() > 1) models.pop_back();
      continue;
    }
    if (!ev->is_element()) continue;
    auto attrs = collect_attributes(*ev);
    auto scope = open_element_scope(frames.back(), *ev);
    // Both walk the same attributes with the same checks.
    CHECK(attrs.has_value() == scope.has_value());
    if (!attrs) CHECK(same_failure(attrs.error(), scope.error()));
    if (attrs) {
      // "xmlns:" with an empty prefix binds the same key as the default
      // namespace in the flattened form; the model leaves that case alone.
      for (const auto& a : *attrs)
        if (a.first == "xmlns:") modelled = false;
    }
    if (++elements > kModelElements) modelled = false;
    Model next_model = modelled ? models.back() : Model{};
    if (attrs) check_scope(frames.back(), *scope, *ev, *attrs, modelled ? &next_model : nullptr);
    if (ev->kind == EventKind::StartTag) {
      frames.push_back(scope ? std::move(*scope) : frames.back());
      if (modelled) models.push_back(attrs ? std::move(next_model) : models.back());
    }
  }
}

// ---------------------------------------------------------------------------
// Relationship ids

bool is_rid(std::string_view v) {
  if (v.size() < 4 || v.substr(0, 3) != "rId") return false;
  for (char c : v.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

const RelationshipIdMap& fixed_ids() {
  static const RelationshipIdMap ids = {
      {"rId1", "rId7"},  {"rId2", "rId1"}, {"rId3", "a&b<c\"d'e>"},
      {"x", "rId9"},     {"rId10", ""},    {"rId&", "rId11"},
  };
  return ids;
}

// Reads the input and the rewritten output side by side: the same events,
// and in each tag the same attributes, where only the values the map names
// (in the relationships namespace, and of the rId form with `rid_only`)
// differ, and those hold the escaped replacement.
void compare_rewrite(std::string_view in, std::string_view out, const RelationshipIdMap& ids, bool rid_only) {
  Reader a(in), b(out);
  std::vector<NamespaceFrame> frames(1);
  ValueMode mode = ValueMode::Normalize10;
  bool first = true;
  for (;;) {
    auto ea = a.next();
    auto eb = b.next();
    CHECK(ea && eb);  // both were accepted whole
    CHECK(ea->kind == eb->kind);
    if (ea->kind == EventKind::Eof) break;
    if (first && ea->kind == EventKind::Declaration) {
      auto v = declaration_version(*ea);
      CHECK(v.has_value());
      if (*v == "1.1") mode = ValueMode::Normalize11;
    }
    first = false;
    if (ea->kind == EventKind::EndTag) {
      CHECK(ea->raw == eb->raw);
      CHECK(frames.size() > 1);
      frames.pop_back();
      continue;
    }
    if (!ea->is_element()) {
      CHECK(ea->raw == eb->raw);
      continue;
    }
    CHECK(ea->name == eb->name);
    auto frame = open_element_scope(frames.back(), *ea);
    CHECK(frame.has_value());
    AttributeCursor ca = ea->attributes(true), cb = eb->attributes(true);
    for (;;) {
      auto x = ca.next();
      auto y = cb.next();
      CHECK(x && y && x->has_value() == y->has_value());
      if (!*x) break;
      const Attribute& ax = **x;
      const Attribute& ay = **y;
      CHECK(ax.name == ay.name && ax.quote == ay.quote);
      bool rewritten = false;
      auto ns = resolve_prefix(*frame, ax.name);
      if (ns && *ns == kRelationshipsNamespace) {
        auto v = decode_attribute_value(ax.value, mode);
        CHECK(v.has_value());
        auto hit = ids.find(*v);
        if (hit != ids.end() && (!rid_only || is_rid(*v))) {
          rewritten = true;
          CHECK(ay.value == escape_xml_special(hit->second));
        }
      }
      if (!rewritten) CHECK(ax.value == ay.value);
    }
    if (ea->kind == EventKind::StartTag) frames.push_back(std::move(*frame));
  }
}

void check_remap(std::string_view in) {
  const RelationshipIdMap empty;
  auto e0 = remap_payload_relationship_ids(in, empty, false);
  auto e1 = remap_payload_relationship_ids(in, empty, true);
  auto m0 = remap_payload_relationship_ids(in, fixed_ids(), false);
  auto m1 = remap_payload_relationship_ids(in, fixed_ids(), true);
  // Whether a payload is accepted never depends on the map or the flag.
  CHECK(e0.has_value() == e1.has_value() && e0.has_value() == m0.has_value() && e0.has_value() == m1.has_value());
  if (!e0) {
    CHECK(same_failure(e0.error(), e1.error()) && same_failure(e0.error(), m0.error()) &&
          same_failure(e0.error(), m1.error()));
    return;
  }
  CHECK(*e0 == in && *e1 == in);
  for (bool rid_only : {false, true}) {
    const std::string& out = rid_only ? *m1 : *m0;
    // The rewritten payload is itself accepted and unchanged by an empty map.
    auto again = remap_payload_relationship_ids(out, empty, rid_only);
    CHECK(again && *again == out);
    compare_rewrite(in, out, fixed_ids(), rid_only);
  }
}

// ---------------------------------------------------------------------------
// Fragment check

#ifdef KAVLO_HAVE_FRAGMENT
void check_fragment(std::string_view in) {
  auto a = check_xml_fragment(in);
  auto b = check_xml_fragment(in);
  CHECK(a == b);
  // Bytes that are not UTF-8 are refused for that before anything else.
  CHECK(kavlo::base::is_valid_utf8(in) == !(a && a->kind == XmlFragmentError::Kind::InvalidUtf8));
  if (a) {
    if (!has_message(a->kind)) CHECK(a->message.empty());
    std::string shown = debug_string(*a);
    CHECK(shown.starts_with(kind_name(a->kind)));
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  check_scopes(in);
  check_remap(in);
#ifdef KAVLO_HAVE_FRAGMENT
  check_fragment(in);
#endif
  return 0;
}
