// A file the user will find under a name of their choosing, written whole or not at all: the
// bytes go to a fresh temporary beside the target, which takes the target's name only once
// it is complete. Until then an existing file of that name stays as it was, and a file never
// completed leaves nothing behind.
#pragma once

#include <string>
#include <vector>

namespace qel {

class OutputFile {
 public:
  // Creates the temporary beside `path`; throws std::system_error saying why it cannot.
  explicit OutputFile(std::string path);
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

  std::string path_, temporary_;
  int fd_ = -1;
  int error_ = 0;
  std::vector<char> buffer_;
};

}  // namespace qel
