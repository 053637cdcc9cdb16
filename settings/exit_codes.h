// The exit codes of the host's own failures, beside the programs' 0, 255 and error stops.
#pragma once

namespace qel {

constexpr int kSettingErrorCode = 64;  // a malformed setting (EX_USAGE)
constexpr int kNoHostCode = 69;        // no display to run on (EX_UNAVAILABLE)
constexpr int kWriteErrorCode = 74;    // an output could not be written (EX_IOERR)

}  // namespace qel
