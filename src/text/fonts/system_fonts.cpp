/*
 * Finds an installed font for characters that a database's own faces leave uncovered, and loads it
 * into that database. add_system_fallback_face scores the faces by fontconfig's character sets, so
 * no font file is opened until one is chosen; system_face_key then loads that file and turns its
 * face number into a database key. The face list and a bounded set of file bytes are kept for the
 * process, while db.system_files remembers which files one database has tried.
 */
#include "text/fonts/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "base/fork_safety.h"
#include "base/ascii.h"
#include "base/limits.h"
#include "text/fonts/face_loading.h"
#include "text/fonts/font_capture.h"
#include "text/fonts/font_directories.h"

namespace kavlo::text {

namespace {

using base::kMaxKeptSystemFiles;
using base::kMaxSystemFaces;
using base::kMaxSystemFilesPerCall;

struct SystemFace {
  std::string path;
  std::string family;
  FcCharSet* charset = nullptr;  // held for the process's life
  int index = 0;
  bool bold = false;
  bool italic = false;
};

// Relaxed access is enough, since the flag stands alone and publishes no other data.
std::atomic<bool> enabled{true};

// Looks only at the last four characters, ignoring case: "a.TTF" passes and "a.woff2" does not.
bool font_file_name(std::string_view path) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return false;
  const std::string_view extension = path.substr(path.size() - 3);
  for (const std::string_view known : {"ttf", "otf", "ttc"})
    if (base::ascii_iequals(extension, known)) return true;
  return false;
}

// fontconfig's list of the installed TrueType and OpenType faces, ordered by
// path and face number so that the choice does not depend on the order of
// fontconfig's caches.
std::vector<SystemFace> list_system_faces() {
  std::vector<SystemFace> faces;
  if (!FcInit()) return faces;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_CHARSET, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      FcCharSet* charset = nullptr;
      // These values stand when the pattern lacks the property, because the integer lookups below
      // do not have their results checked.
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset) continue;
      // The strings belong to the pattern and are freed with the set, so path and family are
      // copied out.
      const std::string path(reinterpret_cast<const char*>(file));
      if (!font_file_name(path)) continue;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(font, FC_SLANT, 0, &slant);
      // Variable instances share their file's face number with the default
      // instance; the face itself is what is loaded.
      if (index < 0 || index > 0xFFFF) continue;
      SystemFace face;
      face.path = path;
      if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family)
        face.family = reinterpret_cast<const char*>(family);
      face.index = index;
      face.bold = weight >= FC_WEIGHT_DEMIBOLD;
      face.italic = slant != FC_SLANT_ROMAN;
      // Takes a reference of its own; without it the set's destruction below would leave the
      // pointer dangling.
      face.charset = FcCharSetCopy(charset);
      faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  // Bold and italic take part in the order because unique keeps the first entry of each face: when
  // face 0 of a file is listed both as regular and as bold, the regular entry comes first and
  // stays.
  std::sort(faces.begin(), faces.end(), [](const SystemFace& a, const SystemFace& b) {
    return std::tie(a.path, a.index, a.bold, a.italic) < std::tie(b.path, b.index, b.bold, b.italic);
  });
  // One entry per face of a file (fontconfig lists named instances apart).
  faces.erase(std::unique(faces.begin(), faces.end(),
                          [](const SystemFace& a, const SystemFace& b) {
                            return a.path == b.path && a.index == b.index;
                          }),
              faces.end());
  // The cut follows the sort, so which faces survive depends on their paths and not on
  // fontconfig's order.
  if (faces.size() > kMaxSystemFaces) faces.resize(kMaxSystemFaces);
  return faces;
}

const std::vector<SystemFace>& system_faces() {
  // Initialised once, even with several threads arriving together, and never destroyed, so
  // pointers into the list stay valid. A failed or empty listing is kept as well, and fonts
  // installed later are not noticed.
  static const std::vector<SystemFace>& faces = *new std::vector<SystemFace>(list_system_faces());
  return faces;
}

// The bytes of a system font file, kept for the process once read (within
// the bound on kept files); nothing when it cannot be read.
std::optional<base::SharedBytes> system_file(const std::string& path) {
  static std::mutex& lock = base::new_process_lock();
  static std::map<std::string, base::SharedBytes>& kept = *new std::map<std::string, base::SharedBytes>();
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto found = kept.find(path); found != kept.end()) return found->second;
  }
  // The file is read without the lock so that slow disk access does not hold up other threads. Two
  // threads may then read the same file; emplace keeps the first copy and the other thread goes on
  // with its own.
  auto read = read_font_file(path);
  if (!read || !*read) return std::nullopt;
  base::SharedBytes bytes(std::move(**read));
  const std::lock_guard<std::mutex> guard(lock);
  // Once the bound is reached the bytes are still returned, but the next request for this path
  // reads the file again.
  if (kept.size() < kMaxKeptSystemFiles) kept.emplace(path, bytes);
  return bytes;
}

// The key of face `index` of a system file in the database's index,
// loading the file into the index on first use.
std::optional<FaceKey> system_face_key(FontDatabase& db, const std::string& path, int index) {
  auto known = db.system_files.find(path);
  if (known == db.system_files.end()) {
    // Only a path new to this database is held to the bound; files already tried remain usable.
    if (db.system_files.size() >= kMaxSystemFilesPerCall) return std::nullopt;
    std::vector<FaceKey> keys;
    if (const auto bytes = system_file(path)) {
      // Relies on load appending its entries: with 5 entries before and a collection adding 3, the
      // new keys are those at positions 5, 6 and 7.
      const std::size_t first = db.face_index.entries().size();
      db.face_index.load(*bytes);
      for (std::size_t i = first; i < db.face_index.entries().size(); ++i)
        keys.push_back(db.face_index.entries()[i].key);
    }
    // An unreadable file is stored with an empty key list, so it is not tried again for this
    // database, though it counts towards the bound.
    known = db.system_files.emplace(path, std::move(keys)).first;
  }
  for (const FaceKey key : known->second)
    if (const FaceEntry* entry = db.face_index.find(key); entry && entry->collection_index == std::uint32_t(index))
      return key;
  return std::nullopt;
}

}  // namespace

// Affects later searches only; faces already added to a database stay there.
void set_system_fonts_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

std::optional<std::size_t> add_system_fallback_face(FontDatabase& db, const std::vector<char32_t>& characters,
                                                    bool bold, bool italic, std::size_t covered) {
  if (!enabled.load(std::memory_order_relaxed) || characters.empty()) return std::nullopt;
  const std::vector<SystemFace>& faces = system_faces();
  const SystemFace* best = nullptr;
  // Starting from the database's own best count means that a face must beat it outright to be
  // chosen at all.
  std::size_t best_count = covered;
  bool best_styled = false;
  for (const SystemFace& face : faces) {
    const std::size_t n = std::size_t(std::count_if(characters.begin(), characters.end(), [&](char32_t c) {
      return FcCharSetHasChar(face.charset, FcChar32(c)) != FcFalse;
    }));
    const bool styled = face.bold == bold && face.italic == italic;
    // With covered at 2, an unstyled face covering 3 is taken, then replaced by a styled one
    // covering 3, which a further styled 3 does not displace; a face covering 4 wins whatever its
    // style. Testing best stops a styled face from being taken for merely equalling covered.
    if (n > best_count || (best && n == best_count && styled && !best_styled)) {
      best = &face;
      best_count = n;
      best_styled = styled;
    }
  }
  if (!best) return std::nullopt;
  const auto key = system_face_key(db, best->path, best->index);
  if (!key) return std::nullopt;
  // The style passed on is the one asked for, which can differ from the style of the chosen face.
  const auto loaded = load_face_record(db, *key, best->family, bold, italic);
  if (!loaded) return std::nullopt;
  return loaded->position;
}

}  // namespace kavlo::text
