/*
 * Recognises image formats, hands out unused numbered part names and indexes a package's media by
 * content. The inventory builds the store: it first collects the numbers in use for the image and
 * media names, then files every part below /ppt/media under the hash of its bytes. Lookups hash
 * the wanted bytes the same way and compare them in full within the bucket, so a hash collision
 * can't return the wrong part. The format comes from the leading bytes first, then from the
 * extension.
 */
#include "engine/media.h"
#include "base/ascii.h"

#include <algorithm>

namespace kavlo::engine {

namespace {

using base::ascii_iequals;

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// SVG text: optional byte-order mark and white space, then "<svg", or an XML
// declaration or comment followed (within the first kilobyte) by "<svg".
bool looks_like_svg(std::string_view bytes) {
  // The mark is three bytes long and has to go before the white space is skipped, since it would
  // stop that loop at once.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  bytes.remove_prefix(i);
  if (istarts_with(bytes, "<svg")) return true;
  // Text opening in any other way is refused without a search, so a stray "<svg" inside an HTML
  // page or plain text doesn't count.
  if (!bytes.starts_with("<?xml") && !bytes.starts_with("<!--") && !istarts_with(bytes, "<!doctype")) return false;
  // The kilobyte is counted after the mark and white space have been removed. This search is
  // case-sensitive, unlike the test for a leading "<svg".
  std::string_view head = bytes.substr(0, 1024);
  return head.find("<svg") != std::string_view::npos;
}

}  // namespace

// Reads only the content. Emf and Wmf are never returned from here; they are recognised by
// extension alone.
std::optional<ImageFormat> sniff_image_format(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (b.starts_with("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageFormat::Gif;
  if (b.starts_with("BM")) return ImageFormat::Bmp;
  // The length is given because the signatures contain a zero byte, at which a plain literal would
  // end as a string_view.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return ImageFormat::Tiff;
  // RIFF is a general container, so the form type at offset 8 must agree too. The size test comes
  // first because substr throws when its start lies past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  if (looks_like_svg(b)) return ImageFormat::Svg;
  return std::nullopt;
}

// Expects the extension without its dot, in any ASCII case; ".png" gives no format.
std::optional<ImageFormat> image_format_from_extension(std::string_view e) {
  if (base::ascii_iequals(e, "png")) return ImageFormat::Png;
  if (base::ascii_iequals(e, "jpg") || base::ascii_iequals(e, "jpeg")) return ImageFormat::Jpeg;
  if (base::ascii_iequals(e, "gif")) return ImageFormat::Gif;
  if (base::ascii_iequals(e, "bmp")) return ImageFormat::Bmp;
  if (base::ascii_iequals(e, "tif") || base::ascii_iequals(e, "tiff")) return ImageFormat::Tiff;
  if (base::ascii_iequals(e, "webp")) return ImageFormat::WebP;
  if (base::ascii_iequals(e, "svg")) return ImageFormat::Svg;
  if (base::ascii_iequals(e, "emf")) return ImageFormat::Emf;
  if (base::ascii_iequals(e, "wmf") || base::ascii_iequals(e, "wmz")) return ImageFormat::Wmf;
  return std::nullopt;
}

std::string_view default_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Svg: return "svg";
    case ImageFormat::Emf: return "emf";
    case ImageFormat::Wmf: return "wmf";
  }
  return "png";
}

std::string_view default_media_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "image/png";
    case ImageFormat::Jpeg: return "image/jpeg";
    case ImageFormat::Gif: return "image/gif";
    case ImageFormat::Bmp: return "image/bmp";
    case ImageFormat::Tiff: return "image/tiff";
    case ImageFormat::WebP: return "image/webp";
    case ImageFormat::Svg: return "image/svg+xml";
    case ImageFormat::Emf: return "image/emf";
    case ImageFormat::Wmf: return "image/wmf";
  }
  return "image/png";
}

// FNV-1a order: XOR the byte in, then multiply, with unsigned wrap-around intended. The loop
// variable is unsigned char so that bytes from 0x80 up aren't sign-extended into the upper bits of
// the hash.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Gets the number out of a name of the form folder/stemN or folder/stemN.ext. With folder
// "/ppt/media" and stem "image", "/ppt/media/image12.png" gives 12, while "image.png" and
// "image12a.png" there give none. Leading zeros are dropped, so "image007.png" gives 7.
std::optional<std::uint64_t> part_name_number(std::string_view name, std::string_view folder, std::string_view stem) {
  if (!istarts_with(name, folder)) return std::nullopt;
  name.remove_prefix(folder.size());
  if (!name.starts_with('/')) return std::nullopt;
  name.remove_prefix(1);
  if (!istarts_with(name, stem)) return std::nullopt;
  name.remove_prefix(stem.size());
  std::size_t digits = 0;
  std::uint64_t n = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    const std::uint64_t d = static_cast<std::uint64_t>(name[digits] - '0');
    // Tests before multiplying whether n * 10 + d still fits in 64 bits. With n =
    // 1844674407370955161 a digit 5 gives exactly the maximum and passes; a digit 6 is refused.
    if (n > (~std::uint64_t{0} - d) / 10) return std::nullopt;
    n = n * 10 + d;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view rest = name.substr(digits);
  if (!rest.empty() && (rest.front() != '.' || rest.find('/') != std::string_view::npos)) return std::nullopt;
  return n;
}

// Collects numbers without regard to the extension, so an existing image3.png also keeps
// image3.jpeg from being handed out.
PartNameAllocator new_part_name_allocator(std::string_view folder, std::string_view stem,
                                          const opc::Package& package) {
  std::unordered_set<std::uint64_t> used;
  package.parts.for_each([&](const opc::PartMap::Entry& e) {
    if (auto n = part_name_number(e.key, folder, stem)) used.insert(*n);
  });
  return PartNameAllocator(std::string(folder), std::string(stem), std::move(used));
}

// next_ only moves forward, past taken numbers. With 1, 2 and 4 taken and next_ at 1, the calls
// give 3, then 5. The name is reserved in the allocator alone; adding the part is up to the
// caller.
std::string PartNameAllocator::allocate(std::string_view extension) {
  while (used_.contains(next_)) ++next_;
  const std::uint64_t n = next_++;
  used_.insert(n);
  std::string name = folder_ + "/" + stem_ + std::to_string(n);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

// The pointer leads into a bucket's list, so adding an entry with the same hash may invalidate it.
const ImageStoreEntry* ImageStore::find(std::string_view bytes) const {
  auto it = by_hash.find(fnv1a64(bytes));
  if (it == by_hash.end()) return nullptr;
  for (const ImageStoreEntry& e : it->second)
    if (e.bytes.view() == bytes) return &e;
  return nullptr;
}

// Counts parts, not buckets: two parts with equal bytes count as two.
std::size_t ImageStore::entry_count() const {
  std::size_t n = 0;
  for (const auto& [hash, list] : by_hash) n += list.size();
  return n;
}

ImageStore inventory_media_parts(const opc::Package& package) {
  ImageStore store;
  store.image_names = new_part_name_allocator("/ppt/media", "image", package);
  store.media_names = new_part_name_allocator("/ppt/media", "media", package);

  std::vector<const opc::PartMap::Entry*> media;
  package.parts.for_each([&](const opc::PartMap::Entry& e) {
    if (e.key.size() > 10 && istarts_with(e.key, "/ppt/media/")) media.push_back(&e);
  });
  // Sorting makes the order in a bucket depend on the names and not on the package's order. When
  // several parts hold the same bytes, find returns the one whose name sorts first.
  std::sort(media.begin(), media.end(), [](const auto* a, const auto* b) { return a->key < b->key; });

  for (const opc::PartMap::Entry* e : media) {
    const std::string_view name = e->key;
    const std::size_t dot = name.rfind('.');
    std::optional<std::string_view> extension;
    if (dot != std::string_view::npos) extension = name.substr(dot + 1);
    std::optional<ImageFormat> format = sniff_image_format(e->value.view());
    // The extension counts only when the bytes say nothing. If both fail, Png stands in, which
    // matters just for the defaults below.
    if (!format && extension) format = image_format_from_extension(*extension);
    const ImageFormat f = format.value_or(ImageFormat::Png);

    ImageStoreEntry entry;
    entry.part_name = e->key;
    entry.bytes = e->value;
    // The part's own extension is kept even where the sniffed format differs; likewise a declared
    // content type wins over the default for the format.
    entry.extension = std::string(extension.value_or(default_extension(f)));
    auto content_type = package.content_types.content_type_of(name);
    entry.content_type = std::string(content_type.value_or(default_media_type(f)));
    store.by_hash[fnv1a64(e->value.view())].push_back(std::move(entry));
  }
  return store;
}

}  // namespace kavlo::engine
