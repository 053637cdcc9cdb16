#include "common/platform.h"

namespace qel {

uint16_t DosOpen(std::string_view /*name*/, FileHandle& handle) {
  handle = -1;
  return 2;
}
uint16_t DosSeek(FileHandle /*handle*/, uint32_t /*position*/) { return 6; }
uint16_t DosRead(FileHandle /*handle*/, void* /*buffer*/, uint16_t /*count*/, uint16_t& read) {
  read = 0;
  return 6;
}
uint16_t DosClose(FileHandle /*handle*/) { return 6; }

}  // namespace qel
