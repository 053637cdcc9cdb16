// MP4 and MKV recordings through the ffmpeg program: raw rgb24 frames go to its standard
// input, it writes the file. MP4 is H.264 in yuv420p, each pixel a 5x6 block (1600x1200,
// exactly 4:3); MKV is lossless FFV1 at 320x200 with pixels 5:6 (1.2 times as tall as wide),
// so it holds the exact pixels and still plays at 4:3. ffmpeg runs in a process group of its
// own, so a Ctrl-C at the terminal reaches qel only; its last lines of standard error are
// kept to say why, should it fail.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sinks/recording/recording.h"

namespace qel {

// The full name of `program` on PATH, or empty.
std::string FindProgram(std::string_view program);

// The encoder that starts `ffmpeg` at the first frame, writing through `outputFd`.
std::unique_ptr<FrameEncoder> MakeFfmpegEncoder(const std::string& ffmpeg, RecordFormat format,
                                                int fps, int outputFd);

}  // namespace qel
