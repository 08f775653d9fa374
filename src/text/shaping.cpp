/*
 * Shapes text with HarfBuzz into glyph ids and advances scaled to the font size, and keeps the
 * results in the font database's shared cache. A SipHash of font, text and size leads through an
 * index to candidate entries, which are then compared in full. Entries sit in insertion order and
 * the oldest leave first when the count or cost limit is reached. One mutex guards the cache and
 * stays locked through lookup, shaping and storing.
 */
#include "text/shaping.h"

#include <bit>
#include <cstring>
#include <exception>

#include "base/limits.h"
#include "text/fonts/hb_handles.h"

namespace kavlo::text {

namespace {

// Needs b between 1 and 63, since b = 0 would shift by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

// Assembles the bytes from the highest down, so the result does not depend on the host's byte
// order: 01 02 followed by six zeros gives 0x0201.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::uint64_t key_hash(FontId font_id, std::string_view text, std::uint64_t size_bits) {
  std::string message;
  message.reserve(4 + text.size() + 1 + 8);
  for (int i = 0; i < 4; ++i) message += char(font_id >> (8 * i) & 0xFF);
  message += text;
  // The byte 0xFF never occurs in well-formed UTF-8, so it marks where the text stops and the size
  // begins.
  message += char(0xFF);
  for (int i = 0; i < 8; ++i) message += char(size_bits >> (8 * i) & 0xFF);
  return siphash13(0, 0, message);
}

// Marks the cache poisoned when an exception leaves the locked section.
struct PoisonOnUnwind {
  bool& poisoned;
  // The count is taken at construction so that only an exception thrown later sets the flag, not
  // one already in flight. Returning an error value leaves the cache unpoisoned.
  int exceptions = std::uncaught_exceptions();
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions) poisoned = true;
  }
};

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(p + i);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The last block holds the length's low byte on top and the leftover bytes below it: for 11
  // bytes, the value 11 in the top byte and the last three bytes in bits 0 to 23.
  std::uint64_t last = std::uint64_t(n & 0xFF) << 56;
  for (std::size_t i = 0; i < n % 8; ++i) last |= std::uint64_t(p[whole + i]) << (8 * i);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The caller holds the mutex. The entry with sequence number s sits at entries_[s -
// first_sequence_], so the base moves past the dropped entries and their numbers are not given out
// again.
void ShapingCache::clear_entries() {
  first_sequence_ += entries_.size();
  entries_.clear();
  index_.clear();
  total_cost_ = 0;
}

void ShapingCache::reset() {
  const std::lock_guard lock(mutex_);
  clear_entries();
  poisoned_ = false;
}

std::size_t ShapingCache::size() {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::uint64_t ShapingCache::total_cost() {
  const std::lock_guard lock(mutex_);
  return total_cost_;
}

bool ShapingCache::poisoned() {
  const std::lock_guard lock(mutex_);
  return poisoned_;
}

std::expected<ShapedRun, LayoutError> shape_text_run(const FontDatabase& db, FontId font_id, std::string_view text,
                                                     double size) {
  // Returns before the font is looked up, so empty text succeeds even with an unknown font id.
  if (text.empty()) return ShapedRun{};
  ShapingCache& cache = *db.shaping_cache;
  const std::uint64_t size_bits = std::bit_cast<std::uint64_t>(size);
  std::string owned(text);
  const std::uint64_t hash = key_hash(font_id, owned, size_bits);

  const std::lock_guard lock(cache.mutex_);
  // Declared after the lock, so it is destroyed first and sets the flag while the mutex is still
  // held.
  const PoisonOnUnwind poison{cache.poisoned_};
  if (cache.poisoned_) {
    cache.clear_entries();
    cache.poisoned_ = false;
  }
  for (auto [at, end] = cache.index_.equal_range(hash); at != end; ++at) {
    // With first_sequence_ at 40, an index value of 42 means entries_[2]. Different keys may share
    // a hash, hence the full comparison. A hit does not move the entry, so eviction goes by age,
    // not by use.
    const auto& entry = cache.entries_[at->second - cache.first_sequence_];
    if (entry.size_bits == size_bits && entry.font_id == font_id && entry.text == owned) return entry.run;
  }

  const FaceRecord* record = db.record(font_id);
  if (!record) return std::unexpected(font_not_found(debug_font_id(font_id) + " not loaded"));
  if (!record->shaping_font) return std::unexpected(shaping_error("failed to read font face: the face has no shaper"));

  const std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> buffer(hb_buffer_create(), hb_buffer_destroy);
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();
  hb_buffer_add_utf8(buffer.get(), owned.data(), int(owned.size()), 0, int(owned.size()));
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();
  // Script and direction from the first character of a specific script.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  unsigned count = 0;
  // Until hb_shape runs, the codepoint fields hold Unicode characters; afterwards they hold glyph
  // indices.
  const hb_glyph_info_t* chars = hb_buffer_get_glyph_infos(buffer.get(), &count);
  hb_direction_t direction = HB_DIRECTION_LTR;
  for (unsigned i = 0; i < count; ++i) {
    const hb_script_t script = hb_unicode_script(unicode, chars[i].codepoint);
    // Digits, spaces and punctuation are mostly Common and decide nothing, so "12 " before a
    // Hebrew word still gives right-to-left. Text without a specific script stays left-to-right.
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) continue;
    hb_buffer_set_script(buffer.get(), script);
    const hb_direction_t d = hb_script_get_horizontal_direction(script);
    if (d != HB_DIRECTION_INVALID) direction = d;
    break;
  }
  hb_buffer_set_direction(buffer.get(), direction);
  hb_shape(record->shaping_font.get(), buffer.get(), nullptr, 0);
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();

  const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  ShapedRun run;
  run.glyph_ids.reserve(count);
  run.advances.reserve(count);
  // At size 12 with 1000 units per em, an advance of 500 becomes 6.
  const double scale = size / record->units_per_em;
  for (unsigned i = 0; i < count; ++i) {
    run.glyph_ids.push_back(std::uint16_t(glyphs[i].codepoint));
    const double advance = double(positions[i].x_advance) * scale;
    run.advances.push_back(advance);
    run.total_advance += advance;
  }

  // Five bytes of text shaped to five glyphs cost 55 plus the fixed overhead.
  const std::uint64_t cost = owned.size() + 10 * std::uint64_t(count) + base::kShapedRunOverheadBytes;
  // A run above the whole budget is returned uncached; storing it would empty the cache and still
  // exceed the limit.
  if (cost > base::kMaxShapingCacheBytes) return run;
  while (cache.entries_.size() > base::kMaxShapingCacheEntries - 1 ||
         (!cache.entries_.empty() && cache.total_cost_ + cost > base::kMaxShapingCacheBytes)) {
    const auto& oldest = cache.entries_.front();
    cache.total_cost_ -= std::min(cache.total_cost_, oldest.cost);
    // Other entries may share the hash, so the index entry is picked by sequence number. This
    // comes before pop_front, which would leave `oldest` dangling.
    for (auto [at, end] = cache.index_.equal_range(oldest.hash); at != end; ++at)
      if (at->second == cache.first_sequence_) {
        cache.index_.erase(at);
        break;
      }
    cache.entries_.pop_front();
    ++cache.first_sequence_;
  }
  // The new entry's number is worked out before push_back changes the size. If push_back then
  // throws, the index names an entry that does not exist, and the poison flag makes the next call
  // that reaches the cache clear both.
  cache.index_.emplace(hash, cache.first_sequence_ + cache.entries_.size());
  cache.total_cost_ += cost;
  cache.entries_.push_back({std::move(owned), size_bits, font_id, run, cost, hash});
  return run;
}

}  // namespace kavlo::text
