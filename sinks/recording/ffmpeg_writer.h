// MP4 and MKV recordings through the ffmpeg program: frames go to its standard input, it
// writes the file. MP4 is H.264 in yuv420p from raw RGB frames, scaled by blocks to a size
// (1280x960 by default) and shown at 4:3; MKV holds the capture's indexed PNGs as they are,
// at 320x200 with a display aspect of 4:3, so it holds the exact pixels and plays at 4:3. ffmpeg
// runs in a process group of its own, so a Ctrl-C at the terminal reaches qel only; its last lines
// of standard error are kept to say why, should it fail.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sinks/recording/recording.h"

namespace qel {

// The full name of `program` on PATH, or empty.
std::string FindProgram(std::string_view program);

// The encoder that starts `ffmpeg` at the first frame, writing through `outputFd`; `size`
// and `quality` are the MP4's.
std::unique_ptr<FrameEncoder> MakeFfmpegEncoder(const std::string& ffmpeg, RecordFormat format,
                                                int fps, int outputFd, FrameSize size, int quality);

}  // namespace qel
