// The media clips of the application properties: the clip sources a count
// keeps, and the count taken from them after the package changed.
#include "engine/document/app_statistics.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/names.h"
#include "opc/package.h"
#include "opc/relationships.h"

namespace kavlo::engine {
namespace app_statistics_test {
namespace {

const std::string kLayoutType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";

std::string slide_name(int n) { return "/ppt/slides/slide" + std::to_string(n) + ".xml"; }

// Slides on one layout; every tenth holds a video and every fifteenth two
// audio clips, among enough sets that the map spreads over many chunks.
opc::Package clip_package(int count) {
  opc::Package package;
  for (int n = 1; n <= count; ++n) {
    opc::RelationshipSet set = opc::RelationshipSet::fresh();
    opc::add_relationship(set, kLayoutType, "../slideLayouts/slideLayout1.xml");
    if (n % 10 == 0) opc::add_relationship(set, media::kVideoRelationshipType, "../media/media1.mp4");
    if (n % 15 == 0) {
      opc::add_relationship(set, media::kAudioRelationshipType, "../media/media2.mp3");
      opc::add_external_relationship(set, media::kAudioRelationshipType, "https://example.com/a.mp3");
    }
    package.set_relationship_set(slide_name(n), std::move(set));
  }
  return package;
}

// The sources as plain data: set name to clips.
std::map<std::string, std::size_t> flat(const MediaClipSources& sources) {
  std::map<std::string, std::size_t> out;
  for (const auto& [folded, sets] : sources.sources)
    for (const auto& [name, count] : sets) out[name] = count;
  return out;
}

// A count taken from the sources of an earlier map finds what a count of
// the new map alone finds, whatever changed between the two: sets gained or
// lost a clip, were added, removed or stored under another letter case, or
// the map spread over more chunks.
TEST(MediaClipSources, CountedFromEarlierSourcesAsFromScratch) {
  const opc::Package before = clip_package(300);
  const auto first = count_media_clip_sources(before.relationship_sets, nullptr);
  EXPECT_EQ(flat(*first).size(), 40u);
  EXPECT_EQ(flat(*first).at(slide_name(30)), 3u);

  const std::pair<const char*, std::function<void(opc::Package&)>> edits[] = {
      {"nothing", [](opc::Package&) {}},
      {"a clip added",
       [](opc::Package& p) {
         opc::add_relationship(*p.relationship_set_mut(slide_name(7)), media::kVideoRelationshipType, "v.mp4");
       }},
      {"a set with clips taken out", [](opc::Package& p) { p.take_relationship_set(slide_name(20)); }},
      {"a set without clips replaced by one with a clip",
       [](opc::Package& p) {
         opc::RelationshipSet set = opc::RelationshipSet::fresh();
         opc::add_relationship(set, media::kAudioRelationshipType, "a.mp3");
         p.set_relationship_set(slide_name(11), std::move(set));
       }},
      {"a set under another letter case",
       [](opc::Package& p) {
         opc::RelationshipSet set = opc::RelationshipSet::fresh();
         opc::add_relationship(set, media::kVideoRelationshipType, "v.mp4");
         p.set_relationship_set("/ppt/slides/SLIDE301.xml", std::move(set));
       }},
      {"the map grown over more chunks",
       [](opc::Package& p) {
         for (int n = 301; n <= 1500; ++n) {
           opc::RelationshipSet set = opc::RelationshipSet::fresh();
           if (n % 100 == 0) opc::add_relationship(set, media::kVideoRelationshipType, "v.mp4");
           p.set_relationship_set(slide_name(n), std::move(set));
         }
       }},
  };
  for (const auto& [label, edit] : edits) {
    opc::Package now = before;
    edit(now);
    const auto again = count_media_clip_sources(now.relationship_sets, first.get());
    const auto fresh = count_media_clip_sources(now.relationship_sets, nullptr);
    EXPECT_EQ(flat(*again), flat(*fresh)) << label;
    // And so does the next count, taken from these.
    opc::Package later = now;
    opc::add_relationship(*later.relationship_set_mut(slide_name(40)), media::kAudioRelationshipType, "b.mp3");
    EXPECT_EQ(flat(*count_media_clip_sources(later.relationship_sets, again.get())),
              flat(*count_media_clip_sources(later.relationship_sets, nullptr)))
        << label;
  }
}

}  // namespace
}  // namespace app_statistics_test
}  // namespace kavlo::engine
