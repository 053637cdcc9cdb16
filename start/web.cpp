// Start-up and exit in the web build, in place of start/native.cpp: the settings come from the
// page's URL parameters (fps, seed, keys, heap, size) through the same reader as the environment's,
// the display is the page's, and the end (the exit code, the error stop's line and its
// detail) is reported to the page as well as to the browser's console.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "displays/web/web_display.h"
#include "frontend/frontend.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/settings.h"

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

// The host settings the page's parameters stand for; the others have no meaning on a page.
struct Parameter {
  const char* variable;
  const char* parameter;
};
constexpr std::array<Parameter, 5> kParameters = {{{"QEL_FPS", "fps"},
                                                   {"QEL_SEED", "seed"},
                                                   {"QEL_KEYS", "keys"},
                                                   {"QEL_HEAP", "heap"},
                                                   {"QEL_SIZE", "size"}}};

// What only the page has: the seconds of what was shown it keeps to save (last=N, 0 keeps
// none), its on-screen display (osd=0 turns it off) and the format it records in.
struct PageOwn {
  int lastSeconds = 10;
  bool osd = true;
  std::string format = "gif";
};
constexpr int kMostLastSeconds = 60;  // 64,768 bytes a frame: 60 s at 70 fps is 272 MB

std::optional<std::string> PageParameter(const char* name) {
  const int length = WebParameterLength(name);
  if (length < 0) return std::nullopt;
  std::string value(static_cast<size_t>(length) + 1, '\0');
  WebParameter(name, value.data(), static_cast<int>(value.size()));
  value.resize(static_cast<size_t>(length));
  return value;
}

Settings ReadPageSettings() {
  std::map<std::string, std::string> given;
  const Environment env = [&given](const char* variable) -> const char* {
    for (const Parameter& p : kParameters) {
      if (std::string_view(p.variable) != variable) continue;
      auto value = PageParameter(p.parameter);
      if (!value) return nullptr;
      // A URL can carry a NUL (%00), which would cut the value short unseen: refused whole.
      if (value->find('\0') != std::string::npos) {
        throw SettingError(std::string(variable) + ": a value cannot hold a NUL byte, got " +
                           Quoted(*value));
      }
      return given.insert_or_assign(variable, std::move(*value)).first->second.c_str();
    }
    return nullptr;
  };
  try {
    return ReadSettings(env);
  } catch (const SettingError& e) {
    // The message names the variable; the page's visitor set the parameter.
    std::string message = e.what();
    for (const Parameter& p : kParameters) {
      const std::string prefix = std::string(p.variable) + ":";
      if (message.starts_with(prefix)) message = p.parameter + message.substr(prefix.size() - 1);
    }
    throw SettingError(message);
  }
}

PageOwn ReadPageOwn() {
  PageOwn own;
  if (auto v = PageParameter("last")) {
    int seconds = v->empty() || v->size() > 2 ? -1 : 0;
    for (char c : *v)
      seconds = seconds >= 0 && c >= '0' && c <= '9' ? seconds * 10 + (c - '0') : -1;
    if (seconds < 0 || seconds > kMostLastSeconds) {
      throw SettingError("last: expected the seconds to keep, 0 (none) to " +
                         std::to_string(kMostLastSeconds) + ", got " + Quoted(*v));
    }
    own.lastSeconds = seconds;
  }
  if (auto v = PageParameter("osd")) {
    if (*v != "0" && *v != "1") throw SettingError("osd: expected 0 (off) or 1, got " + Quoted(*v));
    own.osd = *v == "1";
  }
  if (auto v = PageParameter("format")) {
    if (*v != "gif" && *v != "png") {
      throw SettingError("format: expected gif or png (an animated PNG), got " + Quoted(*v));
    }
    own.format = *v;
  }
  return own;
}

void Ended(const Halt& end) {
  if (!end.report.empty()) std::printf("%s\n", end.report.c_str());
  if (!end.detail.empty()) std::fprintf(stderr, "%s\n", end.detail.c_str());
  std::fflush(stdout);
  WebEnded(end.code, end.report.c_str(), end.detail.c_str());
}

}  // namespace

int RunProgram(std::string_view name, ProgramMain main) {
  Settings s;
  PageOwn own;
  try {
    s = ReadPageSettings();
    own = ReadPageOwn();
  } catch (const SettingError& e) {
    Ended({kSettingErrorCode, {}, std::string("qel: ") + e.what()});
    return kSettingErrorCode;
  }
  // data=none runs the program without its data file, to show how it stops then.
  const Effect* effect = FindEffect(name);
  if (effect != nullptr && !effect->dataFile.empty() && PageParameter("data") == "none") {
    ::unlink(std::string(effect->dataFile).c_str());
  }

  const FrameSize size = s.size.value_or(kPictureSize);
  WebShare(size.width, size.height, own.lastSeconds, own.osd ? 1 : 0, own.format.c_str());

  Machine& m = ResetMachine();
  m.seed = s.seed;
  m.heapLimit = s.heap;
  // The display paces the beat, yielding to the browser; the frontend's own pacer would block.
  HostFrontend frontend(MakeWebDisplay(m, s.fps.value_or(kDefaultFps)), nullptr, 0);
  if (s.fps.value_or(kDefaultFps) > 0) frontend.SpeedWithoutPace();
  frontend.Script(s.keys);
  Halt end = RunOn(m, frontend, main);
  const Effect* ran = FindEffect(name);
  if (end.code == 203 && end.detail.empty() && s.heap && ran != nullptr) {
    end.detail = "qel: out of memory: heap is " + std::to_string(*s.heap) +
                 " bytes, this program needs " + std::to_string(ran->heapNeed);
  }
  Ended(end);
  return end.code;
}

}  // namespace qel
