// A file held in memory for a fuzzer's input, opened by its /proc name through the code under
// test as any file would be: the harness writes nothing to disk and leaves the folder alone.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace qel::test {

class MemoryFile {
 public:
  // `name` shows in /proc, as the file the code would open ("goldbob.raw").
  explicit MemoryFile(const char* name)
      : fd_(::memfd_create(name, MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    if (fd_ < 0) std::abort();
  }
  // The file now holds exactly `data`; the name that opens it.
  const std::string& Holding(const uint8_t* data, size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    if (size != 0 && ::pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace qel::test
