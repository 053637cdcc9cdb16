// Start-up and exit in the web build, in place of start/native.cpp: the settings come from the
// page's URL parameters (those the settings table gives one) through the same reader as the
// environment's, the display is the page's, and the end (the exit code, the error stop's line
// and its detail) is reported to the page as well as to the browser's console.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "displays/web/web_display.h"
#include "frontend/frontend.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/settings.h"
#include "start/run.h"

namespace qel {
namespace {

// The JavaScript inside EM_JS is the page's, kept as JavaScript is written.
// clang-format off
// The length of the page's parameter `name`, or -1 when it is not given; then its text.
EM_JS(int, WebParameterLength, (const char* name),
      { return Module.qel.parameterLength(UTF8ToString(name)); });
EM_JS(void, WebParameter, (const char* name, char* out, int size),
      { stringToUTF8(Module.qel.parameter(UTF8ToString(name)), out, size); });
EM_JS(void, WebEnded, (int code, const char* report, const char* detail),
      { Module.qel.ended(code, UTF8ToString(report), UTF8ToString(detail)); });
// The page's own settings, for its recordings, screenshots and display (web/record.js).
EM_JS(void, WebShare, (int width, int height, int lastSeconds, int osd, const char* format),
      { Module.qel.share(width, height, lastSeconds, osd !== 0, UTF8ToString(format)); });
// clang-format on

std::optional<std::string> PageParameter(std::string_view name) {
  const std::string named(name);
  const int length = WebParameterLength(named.c_str());
  if (length < 0) return std::nullopt;
  std::string value(static_cast<size_t>(length) + 1, '\0');
  WebParameter(named.c_str(), value.data(), static_cast<int>(value.size()));
  value.resize(static_cast<size_t>(length));
  return value;
}

// The settings that have a page parameter in the table, read from the page's URL; the others
// have no meaning on a page.
Settings ReadPageSettings() {
  std::vector<std::string> given;
  given.reserve(SettingTable().size());  // the values stay where they are while read
  return ReadSettingsFrom([&given](const SettingRow& row) -> std::optional<std::string_view> {
    if (row.parameter.empty()) return std::nullopt;
    auto value = PageParameter(row.parameter);
    if (!value) return std::nullopt;
    // A URL can carry a NUL (%00), which would cut the value short unseen: refused whole.
    if (value->find('\0') != std::string::npos) {
      throw SettingError(row.id, "a value cannot hold a NUL byte, got " + Quoted(*value));
    }
    return given.emplace_back(std::move(*value));
  });
}

// The end told on the console, as natively, and to the page.
void Ended(const Halt& end) {
  TellEnd(end);
  WebEnded(end.code, end.report.c_str(), end.detail.c_str());
}

}  // namespace

int RunProgram(std::string_view name, ProgramMain main) {
  Settings s;
  try {
    s = ReadPageSettings();
    if (!s.keyFormat.empty() && s.keyFormat != "gif" && s.keyFormat != "png") {
      throw SettingError(
          SettingId::kKeyFormat,
          "expected gif or png (an animated PNG) on a page, got " + Quoted(s.keyFormat));
    }
  } catch (const SettingError& e) {
    const Halt refused = Refused(e, Audience::kPage);
    Ended(refused);
    return refused.code;
  }
  s.audience = Audience::kPage;
  // data=none runs the program without its data file, to show how it stops then.
  const Effect* effect = FindEffect(name);
  if (effect != nullptr && !effect->dataFile.empty() && PageParameter("data") == "none") {
    ::unlink(std::string(effect->dataFile).c_str());
  }

  const FrameSize size = s.size.value_or(kPictureSize);
  WebShare(size.width, size.height, s.lastSeconds, s.osd ? 1 : 0,
           s.keyFormat.empty() ? "gif" : s.keyFormat.c_str());

  Machine& m = StartMachine(s);
  // The display paces the beat, yielding to the browser; the frontend's own pacer would block.
  HostFrontend frontend(MakeWebDisplay(m, s.fps.value_or(kDefaultFps)), nullptr, 0);
  if (s.fps.value_or(kDefaultFps) > 0) frontend.SpeedWithoutPace();
  frontend.Script(s.keys);
  const Halt end = RunToEnd(m, frontend, main, s, name);
  Ended(end);
  return end.code;
}

}  // namespace qel
