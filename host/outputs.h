// Where qel writes the user's files: each output is checked before the run, and written so
// that nothing is lost, nothing hangs and nothing is written through a link. A file is
// created new under a temporary name beside its target and renamed over it only when whole.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qel {

// An output that cannot be written: the message names the file and the reason.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The folder an output setting names (QEL_CAPTURE, QEL_SHOTS): made when missing, then it
// must be a folder this user can create files in, and not one that another user owns and
// others may write into. Throws SettingError naming `setting` and the reason.
void CheckOutputFolder(std::string_view setting, const std::string& folder);
// The file an output setting names (QEL_TEXT, QEL_RECORD): its folder must take a new file,
// and what stands under its name, if anything, must be a file (not a folder, FIFO or device).
void CheckOutputFile(std::string_view setting, const std::string& path);

// A file written whole or not at all. The temporary is made with O_EXCL and O_NOFOLLOW, so
// no link or FIFO planted under any name is ever written through or waited on; it is removed
// unless Commit renames it into place.
class NewFile {
 public:
  // Throws WriteError.
  explicit NewFile(std::string path);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Every byte or WriteError.
  void Write(std::string_view bytes);
  // Closes the file and puts it in place of `path`. Throws WriteError.
  void Commit();
  // A WriteError for this file and errno: "cannot write PATH: REASON".
  WriteError Failure(int error) const;

 private:
  void Forget();
  std::string path_, temporary_;
  int fd_ = -1;
  int slot_ = -1;  // in the list RemoveTemporariesNow goes through
};

// Ends writes that fail for the file size limit with EFBIG instead of killing the process.
void IgnoreFileSizeSignal();

// Removes the temporaries of every NewFile not yet committed, for an end that runs no
// destructors (a fatal signal, the display lost). Async-signal-safe.
void RemoveTemporariesNow();

}  // namespace qel
