/*
 * Answers a request for a terminal host by throwing HostUnavailable.
 */
#include "host/hosts.h"

namespace qel {

std::unique_ptr<Host> MakeTerminalHost(int /*fps*/) {
  throw HostUnavailable("the terminal host is not built yet");
}

}  // namespace qel
