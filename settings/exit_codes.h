// The exit codes of qel's own failures, beside the programs' 0, 255 and error stops; each
// follows sysexits.h. Header only, so that qel_data, built alone for the web, can use it.
#pragma once

namespace qel {

constexpr int kSettingErrorCode = 64;  // a malformed setting or option (EX_USAGE)
constexpr int kPictureErrorCode = 65;  // a picture that cannot be imported (EX_DATAERR)
constexpr int kNoInputCode = 66;       // a missing input, or no folder holds the data (EX_NOINPUT)
// No display to run on, or a part of qel not where it should be (EX_UNAVAILABLE).
constexpr int kUnavailableCode = 69;
constexpr int kWriteErrorCode = 74;  // an output could not be written (EX_IOERR)

}  // namespace qel
