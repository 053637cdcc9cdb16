/*
 * Writes files so that the target's name appears only once the contents are complete. An
 * OutputFile opens a temporary in the target's own folder, Write gathers bytes and passes them on
 * through Flush, and Commit or CommitUnique closes it and moves it to its final name; an object
 * destroyed before that discards the temporary. Fixed tables shared by the whole process list the
 * open temporaries and the writers' process groups, so that a signal handler can clear both away.
 * The checks for a setting's file or folder try the same path by making a probe that is not
 * committed.
 */
#include "system/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>

#include "settings/settings.h"
#include "system/signals.h"

namespace qel {
namespace {

constexpr size_t kBufferSize = 1 << 16;

// "dir/" and "name" of `path`.
std::pair<std::string, std::string> Split(const std::string& path) {
  // The slash stays with the folder, so the parts join again as they are: "out/a.png" gives "out/"
  // and "a.png", and a plain "a.png" gives "" and "a.png".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A temporary's name: ".NAME.qel-XXXXXX" beside its target, NAME cut short where the whole
// would pass the longest name the folder takes.
constexpr char kTemporaryMark[] = ".qel-";
constexpr size_t kTemporaryLetters = 6;

// The longest name a file in `dir` ("" the current folder) may have.
size_t LongestName(const std::string& dir) {
  // pathconf gives -1 both on failure and where there is no limit; 255 stands in for either.
  const long longest = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : 255;
}

std::string TemporaryStem(const std::string& dir, const std::string& name) {
  // With a limit of 255, 255 - 1 - 5 - 6 leaves 243 bytes for the name: a 250-byte name is cut to
  // 243, and the dot, mark and letters bring the whole to 255 again.
  const size_t room = LongestName(dir) - 1 - (sizeof kTemporaryMark - 1) - kTemporaryLetters;
  return dir + "." + name.substr(0, room) + kTemporaryMark;
}

// Whether a new file can be made in `folder`: the one sure test is to make one (which goes
// again at once).
int CanCreateIn(const std::string& folder);

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "a file";
}

[[noreturn]] void Refuse(std::string_view setting, const std::string& value,
                         const std::string& why) {
  throw SettingError(setting, "cannot write to " + Quoted(value) + ": " + why);
}

// The temporaries not yet committed, as plain bytes a signal handler can read.
constexpr size_t kMaxTemporaries = 8;
constexpr size_t kMaxTemporaryPath = 4096;
char temporaries[kMaxTemporaries][kMaxTemporaryPath];
volatile std::sig_atomic_t temporaryInUse[kMaxTemporaries];

// Gives the slot that Forget later frees, or -1 when the path is too long or all eight slots are
// taken. The temporary still works without a slot, but a fatal signal then leaves it behind.
int Remember(const std::string& path) {
  if (path.size() >= kMaxTemporaryPath) return -1;
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    if (temporaryInUse[i] != 0) continue;
    // The path goes in before the flag, because the handler takes a set flag to mean a whole path.
    std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
    temporaryInUse[i] = 1;
    return static_cast<int>(i);
  }
  return -1;
}

// The writer groups, 0 in a free slot; a signal handler reads them as they stand.
volatile std::sig_atomic_t writerGroups[kMaxTemporaries];
// Keeps two threads from taking the same slot. The handler reads without it, since waiting there
// for a lock the interrupted thread holds would hang.
std::mutex writerGroupsChanging;

}  // namespace

void RemoveTemporariesNow() {
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    // A negative number signals the whole group. Free slots must be skipped, as kill with 0 would
    // reach this process's own group. Writers are stopped before the files are unlinked.
    if (writerGroups[i] > 0) ::kill(-static_cast<pid_t>(writerGroups[i]), SIGKILL);
  }
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    if (temporaryInUse[i] != 0) ::unlink(temporaries[i]);
  }
}

void RememberWriterGroup(pid_t group) {
  const std::lock_guard lock(writerGroupsChanging);
  for (auto& slot : writerGroups) {
    if (slot == 0) {
      slot = group;
      return;
    }
  }
}

void ForgetWriterGroup(pid_t group) {
  const std::lock_guard lock(writerGroupsChanging);
  for (auto& slot : writerGroups) {
    if (slot == group) slot = 0;
  }
}

// With the signal ignored, a write past the limit fails with EFBIG, which WriteAll returns like
// any other error.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {
SavedSignals beforeRemoving;

extern "C" void RemoveAndEnd(int signal) {
  // Should raise return, the interrupted code may be about to read errno, so it gets back the
  // value it had.
  const int saved = errno;
  RemoveTemporariesNow();
  RestoreSignal(signal, beforeRemoving);
  ::raise(signal);  // the signal now does what it would have done
  errno = saved;
}
}  // namespace

void RemoveTemporariesOnFatalSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveAndEnd;
  // Without SA_NODEFER the signal would stay blocked inside its own handler, and the raise in
  // RemoveAndEnd would wait until that returned.
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  InstallOnEndingSignals(action, Takes::kDefaultOnly, beforeRemoving);
}

void CheckOutputFolder(std::string_view setting, const std::string& folder) {
  // Only the last folder of the path is made; a missing parent is refused here. One already there
  // goes on to the checks below.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    Refuse(setting, folder, std::string("the folder cannot be made: ") + std::strerror(errno));
  }
  struct stat s {};
  if (::lstat(folder.c_str(), &s) != 0) Refuse(setting, folder, std::strerror(errno));
  // For a link, a stat that succeeds overwrites s, so the type and owner checks below judge the
  // folder it leads to.
  if (S_ISLNK(s.st_mode) && ::stat(folder.c_str(), &s) != 0) {
    Refuse(setting, folder, "a link to nowhere");
  }
  if (!S_ISDIR(s.st_mode)) Refuse(setting, folder, std::string("it is ") + KindOf(s.st_mode));
  // Another user's folder that others may write into could hold anything under any name.
  if (s.st_uid != ::geteuid() && s.st_uid != 0 && (s.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Refuse(setting, folder, "the folder belongs to another user and others can write in it");
  }
  if (const int error = CanCreateIn(folder)) {
    Refuse(setting, folder, std::string("no file can be made there: ") + std::strerror(error));
  }
}

void CheckOutputFile(std::string_view setting, const std::string& path) {
  if (path.empty() || path.back() == '/') Refuse(setting, path, "that names a folder");
  const auto [dir, name] = Split(path);
  if (name.size() > LongestName(dir)) {
    Refuse(setting, path,
           "the name is " + std::to_string(name.size()) + " bytes long; the folder takes at most " +
               std::to_string(LongestName(dir)));
  }
  struct stat s {};
  // A path with nothing there passes, and so does a regular file, which a later commit replaces.
  if (::stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
    Refuse(setting, path, std::string("it is ") + KindOf(s.st_mode));
  }
  const std::string folder = Split(path).first.empty() ? "." : Split(path).first;
  if (const int error = CanCreateIn(folder)) {
    Refuse(setting, path, "no file can be made in " + folder + ": " + std::strerror(error));
  }
}

bool SameFile(const std::string& path, const std::string& other) {
  struct stat a {
  }, b{};
  const bool there = ::stat(path.c_str(), &a) == 0, otherThere = ::stat(other.c_str(), &b) == 0;
  // Where either exists, device and inode decide, so two hard links to one file count as the same,
  // and a missing file differs from an existing one.
  if (there || otherThere)
    return there && otherThere && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // With neither there yet, the names are compared once made absolute and resolved: "a.txt" and
  // "./a.txt" match.
  auto resolved = [](const std::string& p) {
    std::error_code ec;
    const std::filesystem::path full =
        std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
    return ec ? std::filesystem::path(p).lexically_normal() : full;
  };
  return resolved(path) == resolved(other);
}

namespace {

int CanCreateIn(const std::string& folder) {
  try {
    // Destroyed at once without a commit, so only a temporary name is briefly there. The folder
    // must not be empty, as its last character is read; CheckOutputFile passes "." for the current
    // one.
    OutputFile probe(folder + (folder.back() == '/' ? "" : "/") + "probe", false);
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

}  // namespace

OutputFile::OutputFile(std::string path, bool durable) : path_(std::move(path)), durable_(durable) {
  // A folder at the target is refused now, since the rename could only fail after all the bytes
  // were written.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw std::system_error(EISDIR, std::generic_category());
  }
  const auto [dir, name] = Split(path_);
  std::random_device random;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryStem(dir, name);
    for (size_t i = 0; i < kTemporaryLetters; ++i)
      candidate += kLetters[random() % (sizeof kLetters - 1)];
    // O_EXCL makes a name already taken, even by a link, fail with EEXIST, and another is drawn.
    // O_CLOEXEC keeps the descriptor from programs started meanwhile.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = std::move(candidate);
      slot_ = Remember(temporary_);
      buffer_.reserve(kBufferSize);
      return;
    }
    if (errno != EEXIST) break;
  }
  throw std::system_error(errno, std::generic_category());
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Write(const void* bytes, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  const auto* from = static_cast<const char*>(bytes);
  // With 65,000 bytes waiting, 1,000 more would pass 65,536, so the 65,000 are written first and
  // the 1,000 wait. A piece of 65,536 or more is written at once, after what was waiting, which
  // keeps the order.
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) {
    buffer_.assign(from, from + size);
    return Flush();
  }
  buffer_.insert(buffer_.end(), from, from + size);
  return true;
}

int WriteAll(int fd, const void* bytes, size_t size) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, from + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error is reported as a full disk; going on could loop
    // forever.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool OutputFile::Flush() {
  const int error = WriteAll(fd_, buffer_.data(), buffer_.size());
  // The bytes are dropped even on failure; error_ stays set, so later calls to Write refuse and
  // the file cannot be committed.
  buffer_.clear();
  if (error != 0) error_ = error;
  return error == 0;
}

bool OutputFile::Close() {
  if (fd_ < 0) return error_ == 0;
  // The first error is the one kept. A durable file is synced here, before the rename, so its name
  // is not given to contents still unsynced.
  if (error_ == 0 && Flush() && durable_ && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_ == 0;
}

bool OutputFile::Commit() {
  if (temporary_.empty()) return false;
  if (!Close() || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // errno belongs to the rename only if Close succeeded; an error from Close is already in
    // error_ and stays.
    if (error_ == 0) error_ = errno;
    Discard();
    return false;
  }
  // An empty temporary_ marks the object as done: the destructor then removes nothing, and another
  // commit returns false.
  temporary_.clear();
  Forget();
  return true;
}

bool OutputFile::CommitUnique() {
  if (temporary_.empty()) return false;
  if (!Close()) {
    Discard();
    return false;
  }
  const auto dot = path_.rfind('.');
  // A dot before the last slash is no extension: "shots/a.png" goes on to "shots/a-2.png", but
  // "out.d/a" to "out.d/a-2".
  const bool hasExtension = dot != std::string::npos && path_.find('/', dot) == std::string::npos;
  const std::string stem = hasExtension ? path_.substr(0, dot) : path_;
  const std::string extension = hasExtension ? path_.substr(dot) : "";
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? path_ : stem + "-" + std::to_string(n) + extension;
    int result =
        ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link never replaces either.
      result = ::link(temporary_.c_str(), candidate.c_str());
      if (result == 0) ::unlink(temporary_.c_str());
    }
    if (result == 0) {
      path_ = candidate;
      temporary_.clear();
      Forget();
      return true;
    }
    // Only a taken name is worth another number; other errors would come back each time.
    if (errno != EEXIST) break;
  }
  error_ = errno;
  Discard();
  return false;
}

// Can be called again without harm, since each part is reset once released.
void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  Forget();
}

int WriteWholeFile(const std::string& path, const void* bytes, size_t size, bool durable) {
  try {
    OutputFile file(path, durable);
    // When either step fails, the file already at the path is left as it was, and the error kept
    // in the object is returned.
    return file.Write(bytes, size) && file.Commit() ? 0 : file.error();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
}

void OutputFile::Forget() {
  if (slot_ >= 0) temporaryInUse[slot_] = 0;
  slot_ = -1;
}

}  // namespace qel
