#include "export/export_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/debug_text.h"
#include "opc/atomic_file.h"
#include "opc/error.h"

namespace kavlo::semantic {

namespace {

constexpr std::string_view kSave = "save";
constexpr std::string_view kAssetPrefix = "image-";
constexpr std::string_view kStagingPrefix = ".kavlo-semantic-";

std::atomic<std::uint64_t> g_save_calls{0};

// The directory and the file name of a path, the way path types read it:
// trailing separators and "." components ignored, repeated separators as
// one. None when the last component is no ordinary name.
struct PathSplit {
  std::string directory;
  std::string name;
};

std::optional<PathSplit> split_path(std::string_view path) {
  std::string_view s = path;
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    if (s.size() >= 2 && s.ends_with("/.")) {
      s.remove_suffix(2);
      if (s.empty()) s = "/";
      continue;
    }
    break;
  }
  const std::size_t slash = s.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view directory = slash == std::string_view::npos ? std::string_view() : s.substr(0, slash);
  while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
  if (slash == 0) directory = "/";
  return PathSplit{directory.empty() ? std::string(".") : std::string(directory), std::string(name)};
}

std::string join(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The components of a path, "." and empty ones dropped, with whether it is
// absolute: paths equal in this form name the same place.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  out.push_back(path.starts_with('/') ? "/" : "");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

enum class Existing : std::uint8_t { Nothing, SameBytes, Other };

// What is at `path` (a link not followed): nothing, a regular file holding
// exactly `bytes`, or anything else.
Existing existing_file(const std::string& path, std::string_view bytes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Existing::Nothing : Existing::Other;
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size()) return Existing::Other;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Existing::Other;
  std::string buffer(std::min<std::size_t>(bytes.size(), 1 << 20), '\0');
  std::size_t done = 0;
  bool same = true;
  while (same && done < bytes.size()) {
    const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), bytes.size() - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || std::string_view(buffer.data(), static_cast<std::size_t>(got)) !=
                        bytes.substr(done, static_cast<std::size_t>(got))) {
      same = false;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  if (same) {
    char extra;
    ssize_t got;
    do got = ::read(fd, &extra, 1);
    while (got < 0 && errno == EINTR);
    same = got == 0;
  }
  ::close(fd);
  return same ? Existing::SameBytes : Existing::Other;
}

// The digits of `text` as a number; none for anything else.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text.size() > 19) return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Removes the staging files that an export into `directory` left behind
// when its process was killed: regular files of this user named
// ".kavlo-semantic-{pid}-{call}-{k}" whose process no longer runs. Nothing
// else is touched; a file that cannot be removed stays.
void remove_stale_staging_files(const std::string& directory) {
  if (directory.find('\0') != std::string::npos) return;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name(entry->d_name);
    if (!name.starts_with(kStagingPrefix)) continue;
    name.remove_prefix(kStagingPrefix.size());
    const std::size_t first = name.find('-');
    const std::size_t second = first == std::string_view::npos ? first : name.find('-', first + 1);
    if (second == std::string_view::npos) continue;
    const auto pid = decimal(name.substr(0, first));
    if (!pid || !decimal(name.substr(first + 1, second - first - 1)) || !decimal(name.substr(second + 1))) continue;
    if (*pid == 0 || *pid > 0x7fffffff) continue;
    const auto process = static_cast<pid_t>(*pid);
    if (process == ::getpid() || ::kill(process, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  for (const std::string& name : stale) {
    const std::string path = join(directory, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlink(path.c_str());
  }
}

ExportError save_refusal(const std::string& message) { return html_export_error(kSave, message); }

}  // namespace

ExportResult<void> write_export_files(std::string_view path, const SemanticExport& result) {
  const std::optional<PathSplit> split = split_path(path);
  if (!split) return std::unexpected(save_refusal("output has no filename"));
  struct Target {
    std::string path;
    std::string_view bytes;
  };
  std::vector<Target> targets;
  targets.reserve(result.assets.size() + 1);
  targets.push_back({join(split->directory, split->name), result.text});
  for (const ExportAsset& asset : result.assets) {
    const std::string_view name = asset.name;
    if (name.size() < kAssetPrefix.size() || !name.starts_with(kAssetPrefix) ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
      return std::unexpected(save_refusal("unsafe asset name"));
    targets.push_back({join(split->directory, name), asset.data.view()});
  }
  // A file already there with the same bytes counts as written (assets are
  // named by their content, so two exports of one deck share them); any
  // other file there is refused, by its path, before anything is written.
  std::vector<std::vector<std::string_view>> seen;
  std::vector<bool> present(targets.size(), false);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& target = targets[i];
    std::vector<std::string_view> parts = components(target.path);
    for (const auto& earlier : seen)
      if (earlier == parts)
        return std::unexpected(save_refusal("output collision: " + base::debug_quoted(target.path) +
                                            " is named twice"));
    if (target.path.find('\0') != std::string::npos)
      return std::unexpected(save_refusal("output collision: " + base::debug_quoted(target.path)));
    switch (existing_file(target.path, target.bytes)) {
      case Existing::Nothing: break;
      case Existing::SameBytes: present[i] = true; break;
      case Existing::Other:
        return std::unexpected(save_refusal("output collision: " + base::debug_quoted(target.path) +
                                            " already holds something else"));
    }
    seen.push_back(std::move(parts));
  }
  remove_stale_staging_files(split->directory);

  const std::string prefix = std::string(kStagingPrefix) + std::to_string(static_cast<std::uint64_t>(::getpid())) + "-" +
                             std::to_string(g_save_calls.fetch_add(1)) + "-";
  // The assets first, the document last: a reader that finds the document
  // finds every image it names.
  std::vector<opc::NewFile> files;
  files.reserve(targets.size());
  for (std::size_t i = 1; i <= targets.size(); ++i) {
    const std::size_t k = i % targets.size();
    if (present[k]) continue;
    files.push_back({targets[k].path, join(split->directory, prefix + std::to_string(k)), targets[k].bytes});
  }
  if (files.empty()) return {};
  if (auto written = opc::publish_new_files(files); !written) {
    const opc::FileError& error = written.error();
    return std::unexpected(ExportError(engine::KavloError(opc::OpcError::io(error.message(), error.os_errno))));
  }
  return {};
}

}  // namespace kavlo::semantic
