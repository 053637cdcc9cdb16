// What an effect shows with an imported picture, as one PNG: frames the effect drew, each
// stretched to 4:3 as a VGA monitor showed 320x200, side by side.
#pragma once

#include <string>
#include <vector>

namespace qel_cmd {

// The frames (320x200 PNG files, as the capture writes them) side by side at 320x240 each,
// 8 pixels of dark grey between them, written whole as `out`; an ImportError names the file that
// cannot be read or written.
void WritePreviewStrip(const std::vector<std::string>& frames, const std::string& out);

}  // namespace qel_cmd
