#include "text/fonts/font_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/limits.h"
#include "base/utf8.h"
#include "text/fonts/sfnt.h"
#include "base/propagate.h"

namespace kavlo::text {

namespace {

std::string shown(std::string_view path) { return base::utf8_lossy(path); }

std::string system_text(int error_number) { return std::strerror(error_number); }

// The file name joined to the directory as the caller wrote it.
std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The extension after the last dot, unless the only dot is the first
// character; empty when there is none.
std::string_view extension_of(std::string_view name, std::size_t& dot) {
  dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool font_extension(std::string_view extension) {
  if (extension.size() != 3) return false;
  for (const std::string_view known : {"ttf", "otf", "ttc"})
    if (base::ascii_iequals(extension, known)) return true;
  return false;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::optional<std::string>, LayoutError> read_font_file(const std::string& path) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the
  // call; it is then refused by the type check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(font_parse_error("font file " + shown(path) + ": " + system_text(errno)));
  FdCloser closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(font_parse_error("font file " + shown(path) + ": " + system_text(errno)));
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>{};
  if (std::uint64_t(st.st_size) > base::kMaxFontInputBytes)
    return std::unexpected(font_parse_error(font_file_too_large_message(shown(path))));
  std::string bytes;
  bytes.resize(std::size_t(st.st_size));
  std::size_t have = 0;
  for (;;) {
    // A file that grows after it was measured is read up to one byte past
    // the bound, and refused there.
    if (have == bytes.size()) {
      if (have > base::kMaxFontInputBytes)
        return std::unexpected(font_parse_error(font_file_too_large_message(shown(path))));
      bytes.resize(std::min<std::size_t>(std::max<std::size_t>(have * 2, 4096), base::kMaxFontInputBytes + 1));
    }
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(font_parse_error("font file " + shown(path) + ": " + system_text(errno)));
    }
    if (got == 0) break;
    have += std::size_t(got);
  }
  bytes.resize(have);
  return std::optional<std::string>{std::move(bytes)};
}

namespace {

// Examines a directory path, following links.
std::optional<FontDirectoryOsError> examine(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    return FontDirectoryOsError{e, "font directory " + shown(path) + ": " + system_text(e)};
  }
  if (!S_ISDIR(st.st_mode)) return FontDirectoryOsError{ENOTDIR, "font directory " + shown(path) + " is not a directory"};
  return std::nullopt;
}

std::expected<void, LayoutError> scan_directory(const std::string& directory, std::vector<CallerFont>& out) {
  if (auto failure = examine(directory)) return std::unexpected(font_parse_error(std::move(failure->message)));
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return std::unexpected(font_parse_error("font directory " + shown(directory) + ": " + system_text(errno)));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        return std::unexpected(font_parse_error("font directory " + shown(directory) + ": " + system_text(errno)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // Within one directory the paths differ only in their last component, so
  // comparing names by their bytes orders the paths.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::size_t dot = 0;
    const std::string_view extension = extension_of(name, dot);
    if (!base::is_valid_utf8(extension) || !font_extension(extension)) continue;
    const std::string path = join(directory, name);
    struct stat st{};
    // Only regular files are fonts: a FIFO would hold the call, a device
    // would never end.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto bytes = read_font_file(path);
    KAVLO_TRY(bytes);
    if (!*bytes) continue;
    if (const auto face = SfntFace::parse(**bytes, 0); !face)
      return std::unexpected(
          font_parse_error("font file " + shown(path) + ": " + std::string(describe_face_parse_error(face.error()))));
    const std::string_view stem = std::string_view(name).substr(0, dot);
    if (!base::is_valid_utf8(stem))
      return std::unexpected(font_parse_error("font filename " + shown(path) + " is not UTF-8"));
    out.push_back({std::string(stem), base::SharedBytes(std::move(**bytes))});
  }
  return {};
}

}  // namespace

std::string font_file_too_large_message(std::string_view path) {
  return "font file " + std::string(path) + ": exceeds the 64 MiB font size limit";
}

std::expected<std::vector<CallerFont>, FontDirectoryFailure> load_font_directories(
    std::span<const std::string> directories) {
  for (const std::string& directory : directories)
    if (auto failure = examine(directory)) return std::unexpected(std::move(*failure));
  std::vector<CallerFont> fonts;
  for (const std::string& directory : directories)
    KAVLO_TRY(scan_directory(directory, fonts));
  return fonts;
}

}  // namespace kavlo::text
