// Fuzz target for the reader of "[Content_Types].xml".
//
// A table that reads must hold no two keys of one map that match ignoring
// ASCII case; it must come back as its source bytes while unchanged, and its
// generated form must read back to the same table. Lookups must agree with
// the entries, and the edits must keep the keys distinct.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opc/content_types.h"
#include "opc/package.h"

using namespace kavlo::opc;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

bool has_duplicates(const ContentTypes& t) {
  return t.defaults.first_folded_duplicate().has_value() || t.overrides.first_folded_duplicate().has_value();
}

void check_lookups(const ContentTypes& t) {
  t.overrides.for_each([&](const ContentTypes::Map::Entry& e) {
    auto got = t.content_type_of(e.key);
    CHECK(got && *got == e.value);
  });
  t.defaults.for_each([&](const ContentTypes::Map::Entry& e) {
    if (e.key.find('.') != std::string::npos) return;
    const std::string name = "/x." + e.key;
    auto got = t.content_type_of(name);
    CHECK(got);
    if (t.overrides.find(name) == nullptr) CHECK(*got == e.value);
  });
}

void check_edits(ContentTypes t) {
  std::vector<std::string> keys;
  t.overrides.for_each([&](const ContentTypes::Map::Entry& e) { keys.push_back(e.key); });
  for (const std::string& k : keys) {
    const std::string upper = [&] {
      std::string u = k;
      for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return u;
    }();
    t.set_content_type_override(upper, "t");
    CHECK(t.overrides.find_exact(k) != nullptr);  // the stored key is kept
    CHECK(t.content_type_of(k) == "t");
    CHECK(!has_duplicates(t));
  }
  for (const std::string& k : keys) {
    CHECK(t.remove_content_type_override(k).has_value());
    CHECK(!t.remove_content_type_override(k).has_value());
  }
  CHECK(t.overrides.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto table = read_content_types(input);
  if (!table) {
    const OpcError& error = table.error();
    CHECK(error.is<OpcError::Xml>() || error.is<OpcError::XmlAttr>() || error.is<OpcError::InvalidContentTypes>());
    CHECK(!table.error().message().empty());
    return 0;
  }
  CHECK(!has_duplicates(*table));
  check_lookups(*table);

  // Unchanged: the source bytes, shared.
  Package package;
  package.content_types = *table;
  kavlo::base::SharedBytes source{std::string(input)};
  package.content_types_as_read = ContentTypesAsRead{source, *table};
  auto unchanged = write_content_types_xml(package);
  CHECK(unchanged && unchanged->same_buffer(source));

  // Generated: reads back to the same table, and generating again is stable.
  package.content_types_as_read.reset();
  auto generated = write_content_types_xml(package);
  CHECK(generated);
  auto again = read_content_types(generated->view());
  CHECK(again && *again == *table);
  CHECK(generate_content_types_xml(*again) == generated->view());

  check_edits(*table);
  return 0;
}
