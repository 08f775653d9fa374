// Fuzz target for the picture element reader and its media references:
// byte 0 bit 0 set, the rest is a whole p:pic read under the fixed
// bindings and p14; clear, the rest stands inside the p:nvPr of a picture.
// A picture that reads writes to text that reads again with the same media
// facts; a media picture retargeted to new ids either fails leaving the
// picture as it was, or names exactly the new ids and still writes and
// reads back; the relationship id lists hold no repeats.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pml/shape_tree/media_picture.h"
#include "pml/shape_tree/read/shape_tree_reader.h"

namespace {

const kavlo::pml::NamespaceBindings kScope = {
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
    {"p14", "http://schemas.microsoft.com/office/powerpoint/2010/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};

bool unique(const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (std::find(ids.begin() + static_cast<std::ptrdiff_t>(i) + 1, ids.end(), ids[i]) != ids.end()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::pml;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = (data[0] & 1) != 0
                               ? rest
                               : "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"M\"/><p:cNvPicPr/><p:nvPr>" + rest +
                                     "</p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId1\"/></p:blipFill>"
                                     "<p:spPr/></p:pic>";
  auto picture = read_picture_element(text, kScope);
  if (!picture) {
    if (picture.error().message().empty()) __builtin_trap();
    return 0;
  }
  if (!unique(media_relationship_ids_of(*picture)) || !unique(media_picture_relationship_ids(*picture)))
    __builtin_trap();
  auto written = serialize_picture(*picture);
  if (!written) return 0;
  auto again = read_picture_element(*written, {});
  if (!again || again->non_visual.media != picture->non_visual.media) __builtin_trap();
  const bool linked = (data[0] & 2) != 0;
  Picture before = *again;
  auto retargeted = retarget_media_picture(*again, "rIdNew1", {linked, "rIdNew2"});
  if (!retargeted) {
    if (!(*again == before)) __builtin_trap();
    return 0;
  }
  const auto& media = again->non_visual.media;
  if (!media || media->standard_media_link != "rIdNew1") __builtin_trap();
  if (!before.non_visual.media->media_relationship_ids.empty() &&
      (media->media_relationship_ids != std::vector<std::string>{"rIdNew2"} || media->relationship_id != "rIdNew2"))
    __builtin_trap();
  auto rewritten = serialize_picture(*again);
  if (!rewritten || !read_picture_element(*rewritten, {})) __builtin_trap();
  return 0;
}
