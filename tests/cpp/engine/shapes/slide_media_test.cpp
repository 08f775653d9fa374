// Audio and video shapes of a slide in the engine: the refusals of adding,
// replacing and removing media with their exact texts, and what a published
// deck holds after each edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/publish.h"
#include "engine/shapes/slide_media.h"
#include "media/image_format.h"
#include "opc/package_io.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace slide_media_test {

using namespace kavlo;
using namespace kavlo::engine;
using namespace kavlo::engine::shapes;
using namespace deck_fixture;

namespace {

// The explicit length 12 is needed because the text starts with zero bytes, where a plain C string
// would end. The literal is split after \x18 because the f that follows is a hex digit and would
// be read as part of the escape.
const std::string kMp4 = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(200, '\x01');
// Differs from kMp4 in content and length, so extracted bytes tell which of the two a picture
// uses.
const std::string kOtherMp4 = std::string("\0\0\0\x18" "ftypisom", 12) + std::string(300, '\x02');
const std::string kPosterPng(kavlo::media::kDefaultPosterPng);

MediaSource embedded(std::string_view bytes, std::string name, std::string type) {
  MediaSource s;
  s.bytes = bytes;
  s.file_name = std::move(name);
  s.content_type = std::move(type);
  return s;
}

MediaSource linked(std::string target, std::string type) {
  MediaSource s;
  s.linked = true;
  s.target = std::move(target);
  s.content_type = std::move(type);
  return s;
}

// Success becomes "ok", so one EXPECT_EQ against the expected text catches both a wrong message
// and an edit that should have been refused.
std::string error_of(const std::expected<void, KavloError>& r) { return r ? std::string("ok") : r.error().message(); }
template <class T>
std::string error_of(const std::expected<T, KavloError>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Publishes the edited document and gives the reloaded one.
Presentation published(Presentation edited) {
  // The copy is made before edited is moved from. It plays the live document into which the staged
  // one is published, and is what the caller gets back.
  Presentation live = edited;
  auto done = publish_staged_document(live, std::move(edited));
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message());
  return live;
}

// Returns the shape id instead of the index, because an index shifts when an earlier picture is
// removed while the id stays. Poster and frame are the same in each call, so tests can count on
// one shared poster image. A failure is recorded and gives 0.
std::uint32_t added(Presentation& doc, const MediaSource& source, bool video = true, MediaPlaybackOptions options = {}) {
  auto index = add_media(doc, 0, video, source, {kPosterPng, "poster.png"}, 10, 20, 300, 400, options);
  EXPECT_TRUE(index.has_value()) << error_of(index);
  if (!index) return 0;
  return *pml::shape_id(doc.slides[0].slide.get().common_data.shape_tree.children[*index]);
}

// Sorted, so that the expected lists do not depend on the order in which the part map is walked.
std::vector<std::string> media_part_names(const Presentation& doc) {
  std::vector<std::string> out;
  doc.package.parts.for_each([&](const opc::PartMap::Entry& e) {
    if (e.key.starts_with("/ppt/media/")) out.push_back(e.key);
  });
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(SlideMedia, AddRefusalsInOrder) {
  struct Case {
    const char* name;
    std::size_t slide;
    std::uint32_t volume;
    MediaSource source;
    std::string poster;
    std::int64_t width;
    std::string expected;
  };
  // Most cases also carry faults that belong to later checks, so each text proves the order. The
  // first has a bad slide index, volume, type, poster and width, and reports the slide; the second
  // mends the slide alone and reports the volume. The poster case still has width 0, which is
  // reported once the poster is a real image.
  const std::vector<Case> cases = {
      {"slide", 5, 100001, embedded("x", "a", "bad"), "x", 0, "slide index 5 is out of range for 2 slides"},
      {"volume", 0, 100001, embedded("x", "a", "bad"), "x", 0,
       "configure media failed: volume must be between 0 and 100000"},
      {"syntax", 0, 100000, embedded(kMp4, "a.mp4", "video /mp4"), "x", 0,
       "configure media failed: content type must be an explicit MIME value"},
      {"extension", 0, 100000, embedded(kMp4, "clip", "video/mp4"), "x", 0,
       "configure media failed: clip requires a safe filename extension"},
      {"signature", 0, 100000, embedded("ID3....", "a.mp4", "video/mp4"), "x", 0,
       "configure media failed: a.mp4 bytes do not match video/mp4"},
      {"link", 0, 100000, linked("http://a\tb", "video/mp4"), "x", 0,
       "configure media failed: linked target must be non-empty and contain no control characters"},
      {"empty link", 0, 100000, linked("", "video/mp4"), "x", 0,
       "configure media failed: linked target must be non-empty and contain no control characters"},
      {"poster", 0, 100000, embedded(kMp4, "a.mp4", "video/mp4"), "not an image", 0,
       "add media failed: poster still.png has unsupported image bytes"},
      {"size", 0, 100000, embedded(kMp4, "a.mp4", "video/mp4"), kPosterPng, 0,
       "add media failed: media width and height must be positive"},
  };
  Presentation doc = load_deck(basic_deck());
  for (const Case& c : cases) {
    MediaPlaybackOptions options;
    options.volume = c.volume;
    auto r = add_media(doc, c.slide, true, c.source, {c.poster, "still.png"}, 0, 0, c.width, 10, options);
    EXPECT_EQ(error_of(r), c.expected) << c.name;
  }
  // The refusals ran on one document, so a media part left behind by any of them would appear
  // here.
  EXPECT_EQ(media_part_names(doc), std::vector<std::string>{});
  MediaPlaybackOptions full;
  full.volume = 100000;
  // The accepted side of the limits: volume exactly 100000, the smallest positive size, and an
  // extension in capitals. The same bytes that were refused as video/mp4 without an extension pass
  // as audio/mp4 here.
  auto ok = add_media(doc, 0, false, embedded(kMp4, "A.MP4", "audio/mp4"), {kPosterPng, "p.png"}, 0, 0, 1, 1, full);
  EXPECT_EQ(error_of(ok), "ok");
}

TEST(SlideMedia, AddedMediaPublishesAndLists) {
  Presentation doc = load_deck(basic_deck());
  MediaPlaybackOptions options;
  options.trim_end_ms = 4000;
  options.volume = 60000;
  options.looped = true;
  const std::uint32_t video = added(doc, embedded(kMp4, "Clip.MP4", "video/mp4"), true, options);
  const std::uint32_t again = added(doc, embedded(kMp4, "clip.mp4", "video/mp4"));
  const std::uint32_t link = added(doc, linked("https://example.com/a.mp3", "audio/mpeg"), false);
  Presentation live = published(std::move(doc));
  // Three additions give two parts. Equal bytes share media1.mp4 although their file names differ
  // in case, the posters share one image, and the linked audio stores no part at all.
  EXPECT_EQ(media_part_names(live), (std::vector<std::string>{"/ppt/media/image1.png", "/ppt/media/media1.mp4"}));
  auto listed = inspect_slide_media(live, 0);
  ASSERT_TRUE(listed.has_value()) << error_of(listed);
  ASSERT_EQ(listed->size(), 3u);
  const MediaInfo& first = (*listed)[0];
  EXPECT_EQ(first.shape_id, video);
  EXPECT_EQ(first.part_name, "/ppt/media/media1.mp4");
  EXPECT_EQ(first.content_type, "video/mp4");
  EXPECT_EQ(first.trim_end_ms, 4000u);
  EXPECT_EQ(first.volume, 60000u);
  EXPECT_TRUE(first.looped);
  EXPECT_EQ(first.trigger, MediaTrigger::OnClick);
  EXPECT_TRUE(first.diagnostics.empty());
  EXPECT_EQ((*listed)[1].shape_id, again);
  // The posters share a part, but each picture has a relationship of its own to it, so one picture
  // can be removed without breaking the other.
  EXPECT_NE((*listed)[1].poster_relationship_id, first.poster_relationship_id);
  const MediaInfo& third = (*listed)[2];
  EXPECT_EQ(third.shape_id, link);
  EXPECT_FALSE(third.is_video);
  EXPECT_EQ(third.target, "https://example.com/a.mp3");
  EXPECT_EQ(third.part_name, std::nullopt);
  // The result has two levels: the outer one tells whether the shape is a media picture, the inner
  // one whether there are embedded bytes. The linked audio is a success that holds nothing, not an
  // error.
  auto bytes = extract_media(live, 0, video);
  ASSERT_TRUE(bytes.has_value() && *bytes);
  EXPECT_EQ(*opc::payload_view(**bytes), kMp4);
  auto none = extract_media(live, 0, link);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(*none);
}

TEST(SlideMedia, ReplaceAndRemoveRefusals) {
  Presentation doc = load_deck(basic_deck());
  const std::uint32_t video = added(doc, embedded(kMp4, "a.mp4", "video/mp4"));
  const MediaSource good = embedded(kOtherMp4, "b.mp4", "video/mp4");
  // The source is valid here, so the refusal can come from the id alone. The next call turns this
  // round, with a valid id and bytes that do not fit the declared type.
  EXPECT_EQ(error_of(replace_media(doc, 0, 999, good)), "inspect media failed: shape id 999 is not a media picture");
  EXPECT_EQ(error_of(replace_media(doc, 0, video, embedded(kOtherMp4, "b.mp4", "audio/mpeg"))),
            "configure media failed: b.mp4 bytes do not match audio/mpeg");
  EXPECT_EQ(error_of(replace_media(doc, 9, video, good)), "slide index 9 is out of range for 2 slides");
  EXPECT_EQ(error_of(remove_media(doc, 0, 1)), "inspect media failed: shape id 1 is not a media picture");
  EXPECT_EQ(error_of(remove_media(doc, 9, video)), "slide index 9 is out of range for 2 slides");
  EXPECT_EQ(error_of(extract_media(doc, 0, 1)), "inspect media failed: shape id 1 is not a media picture");
  // A missing poster relationship stops the removal before anything changes.
  Presentation broken = published(doc);
  // A copy of the slide's relationships: the erase below has no effect on the package until the
  // set is put back with set_relationship_set.
  opc::RelationshipSet set = *broken.package.relationship_set("/ppt/slides/slide1.xml");
  // The video was the last shape added, so it is the last child. Its poster id is copied out as a
  // string, for use both in the erase and in the expected text.
  const auto* picture = broken.slides[0].slide.get().common_data.shape_tree.children.back().get<pml::Picture>();
  const std::string poster = *picture->non_visual.media->poster_relationship_id;
  set.relationships.erase_if([&](const opc::Relationship& r) { return r.id == poster; });
  broken.package.set_relationship_set("/ppt/slides/slide1.xml", set);
  EXPECT_EQ(error_of(remove_media(broken, 0, video)),
            "/ppt/slides/slide1.xml: relationship " + poster + " is missing");
}

TEST(SlideMedia, ReplaceDropsWhatNothingUses) {
  Presentation doc = load_deck(basic_deck());
  // Both pictures start on the same part, media1.mp4, because their bytes are equal. This lets the
  // test replace one user of a shared part at a time.
  const std::uint32_t first = added(doc, embedded(kMp4, "a.mp4", "video/mp4"));
  const std::uint32_t second = added(doc, embedded(kMp4, "a.mp4", "video/mp4"));
  ASSERT_TRUE(replace_media(doc, 0, first, embedded(kOtherMp4, "b.mp4", "video/mp4")).has_value());
  Presentation live = published(std::move(doc));
  // The second picture still uses the first media part.
  EXPECT_EQ(media_part_names(live),
            (std::vector<std::string>{"/ppt/media/image1.png", "/ppt/media/media1.mp4", "/ppt/media/media2.mp4"}));
  // With the last user gone, media1.mp4 must go too. The new bytes equal those of media2.mp4, so
  // that part is used again and no third one appears.
  ASSERT_TRUE(replace_media(live, 0, second, embedded(kOtherMp4, "b.mp4", "video/mp4")).has_value());
  live = published(std::move(live));
  EXPECT_EQ(media_part_names(live), (std::vector<std::string>{"/ppt/media/image1.png", "/ppt/media/media2.mp4"}));
  for (std::uint32_t id : {first, second}) {
    auto bytes = extract_media(live, 0, id);
    ASSERT_TRUE(bytes.has_value() && *bytes) << error_of(bytes);
    EXPECT_EQ(*opc::payload_view(**bytes), kOtherMp4);
  }
  const opc::RelationshipSet* set = live.package.relationship_set("/ppt/slides/slide1.xml");
  ASSERT_NE(set, nullptr);
  // A relationship that still named the dropped part would leave the slide pointing at a missing
  // target, so the slide's set is searched as well as the part names.
  for (const opc::Relationship& r : set->relationships) EXPECT_EQ(r.target.find("media1.mp4"), std::string::npos);
}

TEST(SlideMedia, RemoveLeavesNoOrphans) {
  Presentation doc = load_deck(basic_deck());
  const std::uint32_t first = added(doc, embedded(kMp4, "a.mp4", "video/mp4"));
  const std::uint32_t second = added(doc, embedded(kOtherMp4, "b.mp4", "video/mp4"));
  // Removed before publishing, so the first media part never shows in the published deck. The
  // remaining one keeps the name media2.mp4; parts are not renumbered to close the gap.
  ASSERT_TRUE(remove_media(doc, 0, first).has_value());
  Presentation live = published(std::move(doc));
  // The poster stays for the second picture; the first media part goes.
  EXPECT_EQ(media_part_names(live), (std::vector<std::string>{"/ppt/media/image1.png", "/ppt/media/media2.mp4"}));
  // The timing must survive while the second picture still needs it, and be gone altogether after
  // the last removal, not left behind as an empty element.
  ASSERT_TRUE(live.slides[0].slide.get().slide_timing);
  ASSERT_TRUE(remove_media(live, 0, second).has_value());
  live = published(std::move(live));
  // The poster image goes along with the last picture that used it, which leaves no media parts.
  EXPECT_EQ(media_part_names(live), std::vector<std::string>{});
  EXPECT_FALSE(live.slides[0].slide.get().slide_timing);
  auto listed = inspect_slide_media(live, 0);
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

}  // namespace slide_media_test
