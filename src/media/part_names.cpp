/*
 * Parses numbers out of existing part names and issues new ones. An allocator is seeded by running
 * part_name_number over the names of the moment, then changed by each next_free_part_name call. It
 * learns of no names added by other means, so names for one directory and stem should come from
 * one allocator.
 */
#include "media/part_names.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"

namespace kavlo::media {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Wraps to 1, not 0, because part_name_number treats zero as no number.
std::uint64_t after(std::uint64_t n) { return n == kMax ? 1 : n + 1; }

std::string directory_text(std::string_view directory) {
  while (directory.starts_with('/')) directory.remove_prefix(1);
  while (directory.ends_with('/')) directory.remove_suffix(1);
  return "/" + std::string(directory);
}

}  // namespace

std::optional<std::uint64_t> part_name_number(std::string_view name, std::string_view directory,
                                              std::string_view stem) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The root keeps its slash here, matching what directory_text gives for an empty directory.
  const std::string_view folder = slash == 0 ? std::string_view("/") : name.substr(0, slash);
  if (!base::ascii_iequals(folder, directory)) return std::nullopt;
  std::string_view file = name.substr(slash + 1);
  if (file.size() < stem.size() || !base::ascii_iequals(file.substr(0, stem.size()), stem)) return std::nullopt;
  // With the stem "slide", "slide12.xml" leaves "12.xml", while "slideLayout3.xml" leaves
  // "Layout3.xml" and fails at the "L".
  file.remove_prefix(stem.size());
  const auto dot = file.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file.size()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : file.substr(0, dot)) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps: at n = 1844674407370955161 a digit 5 still gives
    // the largest u64, and 6 is refused.
    if (n > (kMax - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (n == 0) return std::nullopt;
  return n;
}

PartNameAllocator new_part_name_allocator(
    std::string_view directory, std::string_view stem,
    const std::function<void(const std::function<void(std::string_view)>&)>& for_each_name) {
  PartNameAllocator allocator;
  allocator.directory = directory_text(directory);
  allocator.stem = std::string(stem);
  std::uint64_t largest = 0;
  for_each_name([&](std::string_view name) {
    if (auto n = part_name_number(name, allocator.directory, allocator.stem)) {
      // The extension plays no part: image7.png and image7.jpeg take the same number, as does
      // image007.png.
      allocator.used.insert(*n);
      largest = std::max(largest, *n);
    }
  });
  allocator.next = largest == 0 ? 1 : after(largest);
  return allocator;
}

std::string next_free_part_name(PartNameAllocator& allocator, std::string_view extension) {
  std::uint64_t n = allocator.next;
  // Every u64 in use cannot happen: the set would not fit in memory.
  while (allocator.used.contains(n)) n = after(n);
  allocator.used.insert(n);
  allocator.next = after(n);
  std::string name = allocator.directory;
  if (name != "/") name += '/';
  name += allocator.stem;
  name += std::to_string(n);
  name += '.';
  name += extension;
  return name;
}

}  // namespace kavlo::media
