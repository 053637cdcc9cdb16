// Where qel writes the user's files. Each output is checked before the run; a file is
// written whole or not at all: the bytes go to a fresh temporary beside the target (made with
// O_EXCL and O_NOFOLLOW, so no link or FIFO planted under any name is written through or
// waited on), which takes the target's name only once it is complete. Until then an existing
// file of that name stays as it was, and a file never completed leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The folder an output setting names (QEL_CAPTURE, QEL_SHOTS): made when missing, then it
// must be a folder this user can create files in, and not one that another user owns and
// others may write into. Throws SettingError naming `setting` and the reason.
void CheckOutputFolder(std::string_view setting, const std::string& folder);
// The file an output setting names (QEL_TEXT, QEL_RECORD): its folder must take a new file,
// and what stands under its name, if anything, must be a file (not a folder, FIFO or device).
void CheckOutputFile(std::string_view setting, const std::string& path);

// Whether a file written as `path` would replace `other`: the same file (under any name), or,
// when neither is there yet, the same name in the same folder.
bool SameFile(const std::string& path, const std::string& other);

// Ends writes that fail for the file size limit with EFBIG instead of killing the process.
void IgnoreFileSizeSignal();
// Removes the temporaries of every OutputFile not yet put in place, for an end that runs no
// destructors (a fatal signal, the display lost), and ends the process groups writing into
// them (an encoder). Async-signal-safe.
void RemoveTemporariesNow();
// A process group of our own writing into a temporary (ffmpeg), ended with it; forgotten
// once it has ended.
void RememberWriterGroup(pid_t group);
void ForgetWriterGroup(pid_t group);
// From here on, a signal that ends the process removes them first, where nothing else
// handles that signal; the signal then ends the process as it would have.
void RemoveTemporariesOnFatalSignals();

// Writes all of `size` bytes to the blocking descriptor `fd`, again after an interrupted or
// short write: 0, or the errno of the failure (ENOSPC for a write that took nothing).
int WriteAll(int fd, const void* bytes, size_t size);

class OutputFile;

// `size` bytes as the file `path`, through an OutputFile: 0, or the errno of the failure.
int WriteWholeFile(const std::string& path, const void* bytes, size_t size, bool durable = true);

class OutputFile {
 public:
  // Creates the temporary beside `path`; throws std::system_error saying why it cannot.
  // `durable`: synced to the disk before it takes the name (not for a capture's frames,
  // which are many and replace nothing of the user's).
  explicit OutputFile(std::string path, bool durable = true);
  ~OutputFile();  // removes the temporary unless it was put in place
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  // The temporary's descriptor, for a writer of its own (ffmpeg); Write buffers beside it.
  int fd() const { return fd_; }
  // Buffered; false after any failure, with error() its errno.
  bool Write(const void* bytes, size_t size);
  // Writes the buffer out, syncs and closes the temporary, and renames it over the target.
  bool Commit();
  // The same, but never over an existing file: the first of path, stem-2.ext, stem-3.ext…
  // that is free; path() is then the name taken.
  bool CommitUnique();
  // Removes the temporary; the target is left alone.
  void Discard();
  int error() const { return error_; }

 private:
  bool Flush();
  bool Close();

  void Forget();

  std::string path_, temporary_;
  bool durable_;
  int fd_ = -1;
  int error_ = 0;
  int slot_ = -1;  // in the list RemoveTemporariesNow goes through
  std::vector<char> buffer_;
};

}  // namespace qel
