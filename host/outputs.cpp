/*
 * Checks whether output folders and files can be written, and writes files through a temporary
 * that is renamed over the target. Both checks throw through Refuse at the first obstacle and
 * prove a folder writable by creating a probe file there. NewFile opens its temporary, records it
 * in a fixed table and takes it out again on Commit or destruction. RemoveTemporariesNow deletes
 * whatever the table still lists, without needing the objects.
 */
#include "host/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

#include "host/settings.h"

namespace qel {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside `path` that nothing else uses: ".NAME.XXXXXX".
std::string TemporaryBeside(const std::string& path) {
  static std::mt19937_64 names{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kLetters[names() % (sizeof kLetters - 1)];
  const std::string folder = FolderOf(path);
  // The root folder adds nothing here, so "/a.png" gives "/.a.png." and six letters or digits, not
  // a double slash.
  return (folder == "/" ? "" : folder) + "/." + NameOf(path) + "." + suffix;
}

// Opens a new file at `path`: never an existing name, never through a link, never waiting
// on a FIFO. -1 with errno on failure.
int CreateNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0666);
}

// Whether a new file can be made in `folder`: the one sure test is to make one.
int CanCreateIn(const std::string& folder) {
  const std::string probe = TemporaryBeside(folder + "/probe");
  const int fd = CreateNew(probe);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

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
  throw SettingError(std::string(setting) + ": cannot write to " + Quoted(value) + ": " + why);
}

// The temporaries not yet committed, as plain bytes a signal handler can read.
constexpr size_t kMaxTemporaries = 8;
constexpr size_t kMaxTemporaryPath = 4096;
char temporaries[kMaxTemporaries][kMaxTemporaryPath];
volatile std::sig_atomic_t temporaryInUse[kMaxTemporaries];

int Remember(const std::string& path) {
  // The terminating zero must fit too, so 4095 characters is the longest path. A longer one, or a
  // ninth file at once, gets -1 and is left to NewFile's destructor alone.
  if (path.size() >= kMaxTemporaryPath) return -1;
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    if (temporaryInUse[i] != 0) continue;
    // The path goes in before the flag is raised, because a raised flag tells RemoveTemporariesNow
    // to use the bytes.
    std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
    temporaryInUse[i] = 1;
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// Keeps to flag reads and unlink, which a signal handler may call: no allocation, no lock, no
// change to the table.
void RemoveTemporariesNow() {
  for (size_t i = 0; i < kMaxTemporaries; ++i) {
    if (temporaryInUse[i] != 0) ::unlink(temporaries[i]);
  }
}

void CheckOutputFolder(std::string_view setting, const std::string& folder) {
  // An existing name is let through here; the checks below decide whether it is a usable folder.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    Refuse(setting, folder, std::string("the folder cannot be made: ") + std::strerror(errno));
  }
  struct stat s {};
  if (::lstat(folder.c_str(), &s) != 0) Refuse(setting, folder, std::strerror(errno));
  // lstat sees the link itself; this stat then overwrites s, so the type and owner tests below
  // judge the folder it points to.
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
  struct stat s {};
  // A name not yet in use passes, since stat fails; an existing target is refused unless it is a
  // regular file.
  if (::stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
    Refuse(setting, path, std::string("it is ") + KindOf(s.st_mode));
  }
  const std::string folder = FolderOf(path);
  if (const int error = CanCreateIn(folder)) {
    Refuse(setting, path, "no file can be made in " + folder + ": " + std::strerror(error));
  }
}

NewFile::NewFile(std::string path) : path_(std::move(path)) {
  for (int tries = 0; tries < 8 && fd_ < 0; ++tries) {
    temporary_ = TemporaryBeside(path_);
    fd_ = CreateNew(temporary_);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw Failure(errno);
  slot_ = Remember(temporary_);
  // The data is ours to wait for: only the opening had to refuse to block.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  Forget();
}

void NewFile::Forget() {
  if (slot_ >= 0) temporaryInUse[slot_] = 0;
  slot_ = -1;
}

void NewFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Failure(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void NewFile::Commit() {
  const int fd = fd_;
  // Given up before closing, so that when close fails the destructor does not close the same
  // number again; temporary_ is still set, so the destructor removes the file.
  fd_ = -1;
  if (::close(fd) != 0) throw Failure(errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw Failure(errno);
  temporary_.clear();
  Forget();
}

WriteError NewFile::Failure(int error) const {
  return WriteError("cannot write " + path_ + ": " + std::strerror(error));
}

// With the signal ignored, a write past the size limit fails with EFBIG and reaches Write's throw
// instead of killing the process.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qel
