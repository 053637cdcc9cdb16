// The host's own keys: what they do is the host's, and the program never sees them. Each
// display maps its keys onto these actions; the frontend carries them out.
#pragma once

namespace qel {

enum class HostAction {
  kScreenshot,    // F12: the screen as shown, saved as a PNG
  kRecordToggle,  // Shift+F12: a GIF recording started or stopped
};

}  // namespace qel
