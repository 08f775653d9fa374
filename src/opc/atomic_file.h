// Replacing a file's content so that readers of the path see either the old
// file or the complete new one: a staging file beside the target, flushed to
// the device and renamed over it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifndef KAVLO_NOINLINE
#define KAVLO_NOINLINE __attribute__((noinline))
#endif

namespace kavlo::opc {

// An operating-system error: a kind, and either the errno it came from or a
// fixed message of our own.
struct FileError {
  enum class Kind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    WriteZero,
    IsADirectory,
    NotADirectory,
    Interrupted,
    Other,
  };
  Kind kind = Kind::Other;
  int os_errno = 0;     // 0 when the error did not come from the system
  std::string detail;  // set when os_errno is 0

  // The error of a failed system call; the kind follows the errno.
  static FileError from_errno(int err);
  static FileError custom(Kind kind, std::string message) { return {kind, 0, std::move(message)}; }

  // "Permission denied (os error 13)" for system errors, else the message.
  std::string message() const;
};

// Puts `bytes` at `path` (operating-system path bytes). Symbolic links are
// followed and the file they lead to is replaced; a pipe, device or socket is
// written in place. `prefix` goes into the staging file's name; the two
// messages are the caller's texts for a path without a file name and for
// running out of staging names. On failure the target is left as it was.
std::expected<void, FileError> replace_file_atomically(std::string_view path, std::string_view bytes,
                                                       std::string_view prefix,
                                                       std::string_view invalid_name_message,
                                                       std::string_view exhausted_message);

// One file of a set published together: where it goes, the staging path it
// is written under first, and its bytes.
struct NewFile {
  std::string target;
  std::string staging;
  std::string_view bytes;
};

// Writes a set of new files without ever replacing anything: every staging
// file is created exclusively (permissions 0666 before the umask), written
// and flushed to the device, then each is renamed onto its target in the
// list's order, a rename failing when the target exists. On any failure the
// targets already published and every staging file of the call are
// removed (their removal errors ignored) and the first error is returned.
std::expected<void, FileError> publish_new_files(std::span<const NewFile> files);

// The name of the n-th staging file for the target file name `file_name`:
// ".{file_name}.{prefix}-{pid}-{n}.tmp", the file name cut (as UTF-8, at a
// character start) so that the whole stays within 255 bytes.
std::string staging_file_name(std::string_view file_name, std::string_view prefix, std::uint64_t pid,
                              unsigned n);

// ---------------------------------------------------------------------------
// Test seam. Production code never installs a probe; tests use it to make the
// steps after the staging file's creation fail, and to see which staging path
// was used.

struct AtomicFileProbe {
  enum class Step : std::uint8_t { CreateStaging, SetMode, Write, Flush, Rename };
  struct Fault {
    Step step = Step::Write;
    int error = EIO;              // the errno reported; for Write, 0 makes the write report 0 bytes
    unsigned times = 1;           // calls that fail before the real call runs again
    std::size_t after_bytes = 0;  // Write: bytes written (as a short write) before the first failure
  };
  std::optional<Fault> fault;
  std::string staging_path;  // the last staging file created
  // Called before each write to the staging file (with the bytes written so
  // far), so that a test can hold a save there.
  void (*before_write)(std::size_t done) = nullptr;
};

// Installs `probe` (nullptr removes it). Not thread-safe; tests only.
KAVLO_NOINLINE void set_atomic_file_probe_for_testing(AtomicFileProbe* probe);

}  // namespace kavlo::opc
