// Fuzz target for a slide's animation timing and transition. The input up to
// its first NUL byte is a p:timing text, the rest a p:transition text (or an
// mc:AlternateContent around one), both read with p bound as a slide part
// binds it. Each reads or fails with a message, the same way twice. A timing
// that reads keeps its source, which reads again to an equal timing under the
// bindings it recorded. A transition that reads shows settings; configured
// with those settings it either refuses with a message or gives a transition
// that reads back equal from its source and shows the same settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pml/names.h"
#include "pml/parts/slide_part.h"
#include "timing/readers.h"
#include "timing/transition.h"
#include "timing/transition_settings.h"

namespace timing_tree_fuzz {
namespace {

using namespace kavlo;

#define CHECK(cond) \
  do {              \
    if (!(cond)) __builtin_trap(); \
  } while (0)

xml::NamespaceFrame slide_scope() {
  xml::NamespaceFrame scope;
  scope.bind("p", pml::kPresentationMlNamespace);
  return scope;
}

// Two readings of one input agree: both fail with one non-empty message,
// or both read to equal models. True when they read.
template <class Read>
bool read_alike(const Read& read, const Read& again) {
  CHECK(read.has_value() == again.has_value());
  if (!read) {
    CHECK(!read.error().message().empty());
    CHECK(read.error().message() == again.error().message());
    return false;
  }
  CHECK(*read == *again);
  return true;
}

void check_timing(std::string_view text) {
  const xml::NamespaceFrame scope = slide_scope();
  auto read = timing::read_timing(text, scope);
  if (!read_alike(read, timing::read_timing(text, scope))) return;
  auto reread = timing::read_timing(read->source, read->namespaces);
  CHECK(reread.has_value());
  CHECK(*reread == *read);
}

void check_transition(std::string_view text) {
  const xml::NamespaceFrame scope = slide_scope();
  const pml::SlideTransition kept{std::string(text)};
  auto read = timing::read_slide_transition(kept, scope);
  if (!read_alike(read, timing::read_slide_transition(kept, scope))) return;
  const timing::TransitionSettings settings = timing::transition_settings_of(&*read);
  auto configured = timing::configure_transition(settings, &*read);
  if (!configured) {
    CHECK(!configured.error().empty());
    return;
  }
  if (!*configured) return;  // no effect and no advance: the slide drops its transition
  const timing::TransitionModel& written = **configured;
  const xml::NamespaceFrame around = xml::build_namespace_map(written.namespaces);
  auto reread = timing::read_slide_transition(pml::SlideTransition{written.source}, around);
  CHECK(reread.has_value());
  CHECK(*reread == written);
  CHECK(timing::transition_settings_of(&*reread) == settings);
}

}  // namespace
}  // namespace timing_tree_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  timing_tree_fuzz::check_timing(input.substr(0, split));
  if (split != std::string_view::npos) timing_tree_fuzz::check_transition(input.substr(split + 1));
  return 0;
}
