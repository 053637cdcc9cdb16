/*
 * Writes a file under a random temporary name in the target's folder and moves it into place once
 * complete. Write gathers bytes in a buffer that Flush empties to the descriptor; Commit or
 * CommitUnique then closes and renames. The first failure is kept in error_, after which Write
 * refuses further bytes and neither commit puts the file in place.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace qel {
namespace {

constexpr size_t kBufferSize = 1 << 16;

// "dir/" and "name" of `path`.
std::pair<std::string, std::string> Split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Refused up front, because the rename could not replace a folder and would fail only after
    // all the writing.
    throw std::system_error(EISDIR, std::generic_category());
  }
  const auto [dir, name] = Split(path_);
  std::random_device random;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = dir + "." + name + ".qel-";
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = std::move(candidate);
      buffer_.reserve(kBufferSize);
      return;
    }
    // Only a taken name is worth another draw; any other errno goes straight to the throw below.
    if (errno != EEXIST) break;
  }
  throw std::system_error(errno, std::generic_category());
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Write(const void* bytes, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  const auto* from = static_cast<const char*>(bytes);
  // Held bytes go out first to keep the order: with 65000 held, 1000 more force a flush, then wait
  // in the buffer themselves.
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) {
    buffer_.assign(from, from + size);
    return Flush();
  }
  buffer_.insert(buffer_.end(), from, from + size);
  return true;
}

bool OutputFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC stands for it and error_ cannot stay 0.
      error_ = n < 0 ? errno : ENOSPC;
      buffer_.clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) return error_ == 0;
  // Synced before the rename, so the final name is not given to data still unwritten to disk.
  if (error_ == 0 && Flush() && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_ == 0;
}

bool OutputFile::Commit() {
  if (temporary_.empty()) return false;
  if (!Close() || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    if (error_ == 0) error_ = errno;
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool OutputFile::CommitUnique() {
  if (temporary_.empty()) return false;
  if (!Close()) {
    Discard();
    return false;
  }
  const auto dot = path_.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/shot" has no extension, while
  // "a/shot.png" is next tried as "a/shot-2.png".
  const bool hasExtension = dot != std::string::npos && path_.find('/', dot) == std::string::npos;
  const std::string stem = hasExtension ? path_.substr(0, dot) : path_;
  const std::string extension = hasExtension ? path_.substr(dot) : "";
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? path_ : stem + "-" + std::to_string(n) + extension;
    int result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, candidate.c_str(),
                             RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link never replaces either.
      result = ::link(temporary_.c_str(), candidate.c_str());
      if (result == 0) ::unlink(temporary_.c_str());
    }
    if (result == 0) {
      path_ = candidate;
      temporary_.clear();
      return true;
    }
    if (errno != EEXIST) break;
  }
  // Saved before Discard, whose close and unlink may change errno.
  error_ = errno;
  Discard();
  return false;
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace qel
