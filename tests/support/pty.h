// A pseudo-terminal in raw mode for a test to talk through: what is written to `slave` is read
// from `master`, and the other way about; both closed at the end.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace qel::test {

class RawPty {
 public:
  RawPty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
  }
  ~RawPty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  bool Opened() const { return master >= 0; }
  // Everything written to the slave so far: what the master reads until `quiet` ms pass with
  // nothing more.
  std::string Written(int quiet = 50) const {
    std::string written;
    char bytes[256];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, quiet) <= 0) break;
      const ssize_t n = ::read(master, bytes, sizeof bytes);
      if (n <= 0) break;
      written.append(bytes, static_cast<size_t>(n));
    }
    return written;
  }

  int master = -1, slave = -1;
};

}  // namespace qel::test
