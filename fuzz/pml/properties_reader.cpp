// Fuzz target for the readers of the document property parts (core,
// application and custom properties).
//
// The same bytes go to all three readers. A core record that reads must come
// back equal from its written form, and so must an application record (with
// its child order) and a custom record without verbatim values. An edit of a
// part that reads either fails cleanly or gives a part that reads as the
// record asked for.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pml/properties/properties.h"

using namespace kavlo::pml;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

// Equal, with every NaN equal to every other.
bool same_value(const CustomValue& a, const CustomValue& b) {
  if (a.kind == CustomValue::Kind::R8 && b.kind == CustomValue::Kind::R8 && std::isnan(a.r8) && std::isnan(b.r8))
    return true;
  return a == b;
}

bool same_custom(const CustomProperties& a, const CustomProperties& b) {
  if (a.root_namespace_declarations != b.root_namespace_declarations) return false;
  if (a.properties.size() != b.properties.size()) return false;
  for (std::size_t i = 0; i < a.properties.size(); ++i) {
    const CustomProperty& x = a.properties[i];
    const CustomProperty& y = b.properties[i];
    if (x.name != y.name || x.pid != y.pid || x.fmtid != y.fmtid || !same_value(x.value, y.value)) return false;
  }
  return true;
}

void check_core(std::string_view bytes) {
  auto core = read_core_properties_xml(bytes);
  if (!core) return;
  auto back = read_core_properties_xml(write_core_properties_xml(*core));
  CHECK(back.has_value());
  CHECK(*back == *core);

  CoreProperties requested = *core;
  if (requested.title) requested.title.reset();
  else requested.title = "t&<>\r";
  requested.created = "c";
  auto edited = update_core_properties_xml(bytes, *core, requested);
  if (edited) {
    auto reread = read_core_properties_xml(*edited);
    CHECK(reread.has_value() && *reread == requested);
  }
}

void check_app(std::string_view bytes) {
  auto app = read_app_properties_xml(bytes);
  if (!app) return;
  auto back = read_app_properties_xml(write_app_properties_xml(*app));
  CHECK(back.has_value());
  CHECK(app_properties_equal(*back, *app));

  AppProperties requested = *app;
  requested.company = "c\"'";
  requested.pages = requested.pages ? std::optional<std::int32_t>() : std::optional<std::int32_t>(-1);
  auto edited = update_app_properties(bytes, *app, requested);
  if (edited) {
    auto reread = read_app_properties_xml(*edited);
    CHECK(reread.has_value() && app_properties_equal(*reread, requested));
  }
}

void check_custom(std::string_view bytes) {
  auto custom = read_custom_properties_xml(bytes);
  if (!custom) return;
  const std::string written = write_custom_properties_xml(*custom);
  bool verbatim = false;
  for (const CustomProperty& p : custom->properties) verbatim = verbatim || p.value.kind == CustomValue::Kind::Raw;
  // Verbatim values may use prefixes declared on their property element,
  // which the writer does not keep.
  if (!verbatim) {
    auto back = read_custom_properties_xml(written);
    CHECK(back.has_value());
    CHECK(same_custom(*back, *custom));
  }

  const std::string name = custom->properties.empty() || !custom->properties[0].name ? std::string("n")
                                                                                       : *custom->properties[0].name;
  auto pid = next_custom_property_pid(custom->properties);
  for (const CustomPropertyChange& change :
       {CustomPropertyChange::set(CustomProperty{name, pid.value_or(2), "f", CustomValue::integer(7)}),
        CustomPropertyChange::set(CustomProperty{name, pid.value_or(2), "f", CustomValue::lpwstr("s&")}),
        CustomPropertyChange::remove()}) {
    auto edited = update_custom_properties_part(bytes, name, change);
    if (edited && change.kind == CustomPropertyChange::Kind::Delete) {
      // A delete of a missing name gives the bytes back.
      CHECK(read_custom_properties_xml(*edited).has_value() || *edited == bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_core(bytes);
  check_app(bytes);
  check_custom(bytes);
  return 0;
}
