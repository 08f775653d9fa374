#include "opc/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/fork_safety.h"
#include "base/limits.h"
#include "base/utf8.h"

namespace kavlo::opc {

namespace {

using Step = AtomicFileProbe::Step;

AtomicFileProbe* g_probe = nullptr;

constexpr unsigned kStagingAttempts = 128;
constexpr std::size_t kMaxWritePiece = 2147483647;

// The errno the installed probe makes this call of `step` fail with.
std::optional<int> injected(Step step) {
  AtomicFileProbe* p = g_probe;
  if (p == nullptr || !p->fault || p->fault->step != step || p->fault->times == 0) return std::nullopt;
  --p->fault->times;
  return p->fault->error;
}

// Write faults can let some bytes through first, shortening the piece so the
// failure lands exactly after them.
std::optional<int> injected_write(std::size_t done, std::size_t& piece) {
  AtomicFileProbe* p = g_probe;
  if (p != nullptr && p->before_write != nullptr) p->before_write(done);
  if (p == nullptr || !p->fault || p->fault->step != Step::Write || p->fault->times == 0) return std::nullopt;
  if (done < p->fault->after_bytes) {
    piece = std::min(piece, p->fault->after_bytes - done);
    return std::nullopt;
  }
  return injected(Step::Write);
}

FileError nul_in_path() {
  return FileError::custom(FileError::Kind::InvalidInput, "file name contained an unexpected NUL byte");
}

std::unexpected<FileError> os_error(int err) { return std::unexpected(FileError::from_errno(err)); }

// The path as a C string, or the error a system call would give for it.
std::expected<std::string, FileError> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(nul_in_path());
  return std::string(path);
}

// Metadata with or without following links; every caller drops the error.
std::optional<struct stat> metadata(std::string_view path, bool follow) {
  auto p = c_path(path);
  if (!p) return std::nullopt;
  struct stat st;
  if ((follow ? ::stat(p->c_str(), &st) : ::lstat(p->c_str(), &st)) != 0) return std::nullopt;
  return st;
}

std::expected<std::string, FileError> read_link(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(p.error());
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(p->c_str(), buf.data(), buf.size());
    if (n < 0) return os_error(errno);
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);  // possibly cut: try again with more room
  }
}

std::expected<int, FileError> open_file(std::string_view path, int flags, mode_t mode,
                                        std::optional<Step> step = std::nullopt) {
  auto p = c_path(path);
  if (!p) return std::unexpected(p.error());
  for (;;) {
    std::optional<int> fault = step ? injected(*step) : std::nullopt;
    int fd = fault ? -1 : ::open(p->c_str(), flags, mode);
    int err = fault ? *fault : errno;
    if (fd >= 0) return fd;
    if (err != EINTR) return os_error(err);
  }
}

std::expected<void, FileError> set_mode(int fd, mode_t mode) {
  for (;;) {
    std::optional<int> fault = injected(Step::SetMode);
    int rc = fault ? -1 : ::fchmod(fd, mode);
    int err = fault ? *fault : errno;
    if (rc == 0) return {};
    if (err != EINTR) return os_error(err);
  }
}

std::expected<void, FileError> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t piece = std::min(bytes.size() - done, kMaxWritePiece);
    std::optional<int> fault = injected_write(done, piece);
    ssize_t n = fault ? (*fault == 0 ? 0 : -1) : ::write(fd, bytes.data() + done, piece);
    int err = fault ? *fault : errno;
    if (n < 0) {
      if (err == EINTR) continue;
      return os_error(err);
    }
    if (n == 0) return std::unexpected(FileError::custom(FileError::Kind::WriteZero, "failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Linux has no F_FULLFSYNC; fsync is its flush to the device, data and metadata.
std::expected<void, FileError> flush_to_device(int fd) {
  for (;;) {
    std::optional<int> fault = injected(Step::Flush);
    int rc = fault ? -1 : ::fsync(fd);
    int err = fault ? *fault : errno;
    if (rc == 0) return {};
    if (err != EINTR) return os_error(err);
  }
}

std::expected<void, FileError> rename_file(const std::string& from, std::string_view to) {
  auto t = c_path(to);
  if (!t) return std::unexpected(t.error());
  if (std::optional<int> fault = injected(Step::Rename)) return os_error(*fault);
  if (::rename(from.c_str(), t->c_str()) != 0) return os_error(errno);
  return {};
}

// The staging files of this process that are being written. A thread may
// still be writing one when the process exits (a daemon thread inside a save
// at interpreter exit): the exit handler then removes them, and no staging
// file is made after it ran, so that an exit never leaves one beside its
// target. Creating a file and recording it happen under one lock, which the
// handler takes too, so none slips between the two. The registry is never
// destroyed: threads still running after the exit handlers may use it.
struct StagingRegistry {
  std::mutex& mutex = base::new_process_lock();
  std::vector<std::string> live;
  bool closed = false;
};

StagingRegistry& staging_registry() {
  static StagingRegistry* registry = new StagingRegistry;
  return *registry;
}

void remove_live_staging_files() {
  StagingRegistry& r = staging_registry();
  std::lock_guard lock(r.mutex);
  r.closed = true;
  for (const std::string& path : r.live) ::unlink(path.c_str());
  r.live.clear();
}

// Registered when the library is loaded, so that the handler is in place
// before any thread can make a staging file.
[[maybe_unused]] const bool g_exit_handler_installed = [] {
  staging_registry();
  return std::atexit(&remove_live_staging_files) == 0;
}();

// One staging file from its creation on: removed (closed and unlinked) when
// it goes out of scope without having been renamed, on every path out of the
// save, an unwind included.
class StagingFile {
 public:
  StagingFile() = default;
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile() { abandon(); }

  // Creates `path` exclusively and records it; an error when it exists or
  // cannot be made, or once the process is exiting.
  std::expected<void, FileError> create(const std::string& path, mode_t mode) {
    StagingRegistry& r = staging_registry();
    std::lock_guard lock(r.mutex);
    if (r.closed) return std::unexpected(FileError::custom(FileError::Kind::Interrupted, "the process is exiting"));
    r.live.reserve(r.live.size() + 1);
    auto created = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode, Step::CreateStaging);
    if (!created) return std::unexpected(created.error());
    fd_ = *created;
    path_ = path;
    r.live.push_back(path_);
    return {};
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closes the descriptor, keeping the file.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The file was renamed over its target: nothing is left to remove.
  void renamed() {
    close();
    forget();
  }

  void abandon() {
    close();
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    forget();
  }

 private:
  void forget() {
    if (path_.empty()) return;
    StagingRegistry& r = staging_registry();
    {
      std::lock_guard lock(r.mutex);
      auto it = std::find(r.live.begin(), r.live.end(), path_);
      if (it != r.live.end()) r.live.erase(it);
    }
    path_.clear();
  }

  int fd_ = -1;
  std::string path_;
};

// A path cut at its last component, the way the standard path types see it:
// separators and "." components at the end are ignored ("a/b/" and "a/b/."
// both name b), repeated separators count as one.
struct PathTail {
  enum class Kind : std::uint8_t { Normal, ParentDir, CurDir, Root, Empty };
  Kind kind = Kind::Empty;
  std::string_view parent;  // without the last component; empty for a bare name
  std::string_view name;    // the last component
};

PathTail split_last(std::string_view path) {
  using Kind = PathTail::Kind;
  if (path.empty()) return {};
  std::string_view s = path;
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    if (s.size() >= 2 && s.ends_with("/.")) {
      s.remove_suffix(1);
      continue;
    }
    break;
  }
  if (s == "/") return {Kind::Root, {}, {}};
  std::size_t slash = s.rfind('/');
  PathTail t;
  t.name = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (slash != std::string_view::npos) {
    t.parent = s.substr(0, slash);
    while (t.parent.size() > 1 && t.parent.back() == '/') t.parent.remove_suffix(1);
    if (t.parent.empty()) t.parent = s.substr(0, 1);  // the root
  }
  t.kind = t.name == ".." ? Kind::ParentDir : t.name == "." ? Kind::CurDir : Kind::Normal;
  return t;
}

// `dir` joined with a relative `name`; an empty dir is the working directory.
std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Follows symbolic links from `path` to the file they finally name. Relative
// link texts are joined to the link's own directory as they stand: ".." is
// left for the system to resolve, since lexical collapsing is wrong across a
// linked directory.
std::expected<std::string, FileError> resolve_links(std::string_view path) {
  std::string current(path);
  for (unsigned followed = 0;; ++followed) {
    auto st = metadata(current, /*follow=*/false);
    if (!st || !S_ISLNK(st->st_mode)) return current;
    if (followed == base::kMaxLinkChain) {
      return std::unexpected(
          FileError::custom(FileError::Kind::InvalidInput, "too many levels of symbolic links"));
    }
    auto text = read_link(current);
    if (!text) return std::unexpected(text.error());
    if (text->starts_with('/')) {
      current = std::move(*text);
    } else {
      current = join(split_last(current).parent, *text);
    }
  }
}

// A pipe, device or socket cannot be renamed over; it gets the bytes directly.
// It is opened without blocking, so that a FIFO nobody reads fails at once
// (ENXIO) instead of waiting for a reader forever; the writes then block as
// usual.
// The digits of `text` as a number; none when it is empty, holds anything
// else or is too long to be a process id or an attempt number.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Removes the staging files an earlier save of `file_name` in `dir` left
// behind when its process was killed: a regular file of ours whose name is
// exactly the staging name this code gives for that target, with the process
// id of a process that no longer runs. Nothing else is touched, and a file
// that cannot be removed is left as it is.
void remove_stale_staging_files(std::string_view dir, std::string_view file_name, std::string_view prefix) {
  const std::string listed = dir.empty() ? std::string(".") : std::string(dir);
  if (listed.find('\0') != std::string::npos) return;
  DIR* stream = ::opendir(listed.c_str());
  if (stream == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name(entry->d_name);
    if (name.size() < 6 || name.front() != '.' || !name.ends_with(".tmp")) continue;
    const std::string_view stem = name.substr(0, name.size() - 4);
    const std::size_t last = stem.rfind('-');
    if (last == std::string_view::npos || last == 0) continue;
    const std::size_t before = stem.rfind('-', last - 1);
    if (before == std::string_view::npos) continue;
    const auto pid = decimal(stem.substr(before + 1, last - before - 1));
    const auto n = decimal(stem.substr(last + 1));
    if (!pid || !n || *n >= kStagingAttempts || *pid == 0 || *pid > 0x7fffffff) continue;
    if (name != staging_file_name(file_name, prefix, *pid, static_cast<unsigned>(*n))) continue;
    const auto process = static_cast<pid_t>(*pid);
    if (process == ::getpid() || ::kill(process, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(name);
  }
  ::closedir(stream);
  for (const std::string& name : stale) {
    const std::string path = join(dir, name);
    const auto st = metadata(path, /*follow=*/false);
    if (!st || !S_ISREG(st->st_mode) || st->st_uid != ::geteuid()) continue;
    ::unlink(path.c_str());
  }
}

std::expected<void, FileError> write_in_place(std::string_view path, std::string_view bytes) {
  auto fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (!fd) return std::unexpected(fd.error());
  const int flags = ::fcntl(*fd, F_GETFL);
  if (flags < 0 || ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int err = errno;
    ::close(*fd);
    return std::unexpected(FileError::from_errno(err));
  }
  auto written = write_all(*fd, bytes);
  ::close(*fd);
  return written;
}

}  // namespace

FileError FileError::from_errno(int err) {
  Kind kind;
  switch (err) {
    case ENOENT: kind = Kind::NotFound; break;
    case EACCES:
    case EPERM: kind = Kind::PermissionDenied; break;
    case EEXIST: kind = Kind::AlreadyExists; break;
    case EINVAL: kind = Kind::InvalidInput; break;
    case EISDIR: kind = Kind::IsADirectory; break;
    case ENOTDIR: kind = Kind::NotADirectory; break;
    case EINTR: kind = Kind::Interrupted; break;
    default: kind = Kind::Other; break;
  }
  return {kind, err, {}};
}

namespace {
// strerror_r comes in a GNU flavour (returns the text) and a POSIX one
// (fills the buffer); accept either.
[[maybe_unused]] const char* strerror_text(const char* r, const char*) { return r; }
[[maybe_unused]] const char* strerror_text(int r, const char* buf) { return r == 0 ? buf : "Unknown error"; }
}  // namespace

std::string FileError::message() const {
  if (os_errno == 0) return detail;
  char buf[256] = {};
  std::string out = strerror_text(::strerror_r(os_errno, buf, sizeof buf), buf);
  out += " (os error " + std::to_string(os_errno) + ")";
  return out;
}

std::string staging_file_name(std::string_view file_name, std::string_view prefix, std::uint64_t pid,
                              unsigned n) {
  std::string suffix = ".";
  suffix.append(prefix);
  suffix += "-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
  // One byte goes to the leading dot.
  const std::size_t room = suffix.size() > base::kMaxFileNameBytes - 1 ? 0 : base::kMaxFileNameBytes - 1 - suffix.size();
  std::string name = ".";
  if (file_name.size() <= room) {
    name.append(file_name);
  } else {
    std::string text = base::utf8_lossy(file_name);
    std::size_t cut = std::min(room, text.size());
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    name.append(text, 0, cut);
  }
  name += suffix;
  return name;
}

std::expected<void, FileError> replace_file_atomically(std::string_view path, std::string_view bytes,
                                                       std::string_view prefix,
                                                       std::string_view invalid_name_message,
                                                       std::string_view exhausted_message) {
  if (auto st = metadata(path, /*follow=*/true); st && !S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) {
    return write_in_place(path, bytes);
  }

  auto resolved = resolve_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  PathTail tail = split_last(target);
  if (tail.kind != PathTail::Kind::Normal) {
    return std::unexpected(FileError::custom(FileError::Kind::InvalidInput, std::string(invalid_name_message)));
  }

  // An existing target lends its mode to the staging file. A regular one must
  // also be writable by us: a read-only file is refused before anything is made.
  std::optional<mode_t> target_mode;
  if (auto st = metadata(target, /*follow=*/true)) {
    if (S_ISREG(st->st_mode)) {
      auto probe = open_file(target, O_WRONLY | O_CLOEXEC, 0);
      if (!probe) return std::unexpected(probe.error());
      ::close(*probe);
    }
    target_mode = st->st_mode & 07777;
  }

  remove_stale_staging_files(tail.parent, tail.name, prefix);
  const auto pid = static_cast<std::uint64_t>(::getpid());
  // From its creation on, a failure or an unwind removes the staging file.
  StagingFile staging;
  for (unsigned n = 0;; ++n) {
    if (n == kStagingAttempts) {
      return std::unexpected(FileError::custom(FileError::Kind::AlreadyExists, std::string(exhausted_message)));
    }
    auto created = staging.create(join(tail.parent, staging_file_name(tail.name, prefix, pid, n)),
                                  target_mode.value_or(0666));
    if (created) break;
    if (created.error().kind != FileError::Kind::AlreadyExists) return std::unexpected(created.error());
  }
  if (g_probe != nullptr) g_probe->staging_path = staging.path();

  if (target_mode) {
    if (auto r = set_mode(staging.fd(), *target_mode); !r) return std::unexpected(r.error());
  }
  if (auto r = write_all(staging.fd(), bytes); !r) return std::unexpected(r.error());
  if (auto r = flush_to_device(staging.fd()); !r) return std::unexpected(r.error());
  staging.close();
  if (auto r = rename_file(staging.path(), target); !r) return std::unexpected(r.error());
  staging.renamed();
  return {};
}

namespace {

// Renames without replacing: a file system that cannot do so in one step
// gets a hard link and the removal of the old name, which fails the same
// way on an existing target.
std::expected<void, FileError> rename_new(const std::string& from, const std::string& to) {
  if (std::optional<int> fault = injected(Step::Rename)) return os_error(*fault);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return os_error(err);
  if (::link(from.c_str(), to.c_str()) != 0) return os_error(errno);
  ::unlink(from.c_str());
  return {};
}

}  // namespace

std::expected<void, FileError> publish_new_files(std::span<const NewFile> files) {
  std::vector<StagingFile> staged(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (const std::string* path : {&files[i].target, &files[i].staging})
      if (path->find('\0') != std::string::npos) return std::unexpected(nul_in_path());
    StagingFile& staging = staged[i];
    if (auto r = staging.create(files[i].staging, 0666); !r) return std::unexpected(r.error());
    if (g_probe != nullptr) g_probe->staging_path = staging.path();
    if (auto r = write_all(staging.fd(), files[i].bytes); !r) return std::unexpected(r.error());
    if (auto r = flush_to_device(staging.fd()); !r) return std::unexpected(r.error());
    staging.close();
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto r = rename_new(staged[i].path(), files[i].target); !r) {
      for (std::size_t k = 0; k < i; ++k) ::unlink(files[k].target.c_str());
      return std::unexpected(r.error());
    }
    staged[i].renamed();
  }
  return {};
}

void set_atomic_file_probe_for_testing(AtomicFileProbe* probe) { g_probe = probe; }

}  // namespace kavlo::opc
