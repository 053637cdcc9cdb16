// The window display. The 320x200 indexed picture goes through the DAC and is scaled with
// nearest-neighbour sampling to fill the window at 4:3, each pixel 1.2 times as tall as wide
// as on a 4:3 monitor, between black bars (WindowScaler): straight into the window's own
// pixels, of which only the bands that changed are sent after the first frame. Where a
// graphics card does OpenGL, or SDL_RENDER_DRIVER names a renderer, SDL's renderer scales a
// 320x200 texture instead. The window exists from mode 13h to mode 3. Keys reach the machine
// as a VGA-era keyboard sends them: set-1 make and break codes on port 60h, keystrokes in
// the BIOS buffer; F12, Shift+F12 and Pause are the host's own and never reach it. While the
// frontend holds the run, the title says so, with the colour under the mouse.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "displays/window/window.h"
#include "displays/window/window_keys.h"
#include "displays/window/window_scaler.h"
#include "machine/palette.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "system/output_file.h"

namespace qel {
namespace {

// The X server gone, our connection to it killed, or a request of ours refused: Xlib would
// print its own lines and exit 1. One line and the code of a display that is not there
// instead. Once the window is open the loss of the server is survived: Xlib then fails each
// call at once, and the run ends at its next beat (so that what it records is completed);
// before that, nothing is left to give back but the files being written.
[[noreturn]] void DisplayLost(const char* line, size_t length) {
  RemoveTemporariesNow();
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, length);
  ::_exit(kUnavailableCode);
}
std::atomic<bool> serverGone{false}, survivable{false};
extern "C" int OnXIoError(::Display* /*display*/) {
  static constexpr char kLine[] = "qel: the display closed\n";
  if (!survivable) DisplayLost(kLine, sizeof kLine - 1);
  serverGone = true;
  return 0;
}
extern "C" void OnXIoErrorExit(::Display* /*display*/, void* /*data*/) {}  // no exit: go on
extern "C" int OnXError(::Display* /*display*/, XErrorEvent* /*error*/) {
  static constexpr char kLine[] = "qel: the display refused a request of the window\n";
  DisplayLost(kLine, sizeof kLine - 1);
}

// Whether OpenGL here runs on a graphics card rather than on the processor: asked of a hidden
// window's context, and only where the kernel knows of a graphics card at all, since a
// software OpenGL costs tens of megabytes and a noticeable start to find out.
bool HardwareOpenGl() {
  std::error_code ignored;
  const bool card = std::filesystem::exists("/dev/nvidiactl", ignored) ||
                    std::filesystem::exists("/dev/dri/renderD128", ignored);
  if (!card) return false;
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (probe == nullptr) return false;
  bool hardware = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get != nullptr ? get(kGlRenderer) : nullptr;
    if (name != nullptr) {
      std::string renderer(reinterpret_cast<const char*>(name));
      for (char& c : renderer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      hardware = renderer.find("llvmpipe") == std::string::npos &&
                 renderer.find("softpipe") == std::string::npos &&
                 renderer.find("software") == std::string::npos &&
                 renderer.find("swiftshader") == std::string::npos;
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return hardware;
}

// SDL's renderer when the user names one (SDL_RENDER_DRIVER) or a graphics card would do the
// scaling; else the picture is scaled here into the window's own pixels.
bool UseRenderer() {
  static const bool use = std::getenv("SDL_RENDER_DRIVER") != nullptr || HardwareOpenGl();
  return use;
}

// An environment variable's value, or nullptr when it is unset or empty.
const char* Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

class WindowDisplay : public Display {
 public:
  explicit WindowDisplay(std::string_view program) : program_(program), title_(RunTitle(program)) {
    // SDL's own signal handlers would turn Ctrl-C in the terminal into a window close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own pixels, sent by the display server's shared memory where it has it,
    // rather than a renderer on software OpenGL where there is no GPU.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a display server SDL would only probe noisily and settle on its offscreen driver.
    const char* x11 = Named("DISPLAY");
    const char* wayland = Named("WAYLAND_DISPLAY");
    const bool driverChosen = Named("SDL_VIDEODRIVER") != nullptr;
    if (x11 == nullptr && wayland == nullptr && !driverChosen) {
      throw HostUnavailable(
          "no window can be opened: no display (neither DISPLAY nor "
          "WAYLAND_DISPLAY is set)");
    }
    // With one kind of display named, SDL tries that one only, so an unreachable display fails
    // plainly rather than after the other driver's own complaints.
    std::string only;
    if (!driverChosen && (x11 == nullptr) != (wayland == nullptr)) only = x11 ? "x11" : "wayland";
    if (!only.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, only.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::string why = SDL_GetError();
      if (only == "x11") why = std::string("cannot open display ") + x11;
      if (only == "wayland") why = std::string("cannot connect to the Wayland display ") + wayland;
      throw HostUnavailable("no window can be opened: " + why);
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
      SDL_Quit();
      throw HostUnavailable("no window can be opened: no display (SDL offers only its " + driver +
                            " driver; is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    if (driver == "x11") {
      XSetIOErrorHandler(OnXIoError);
      XSetErrorHandler(OnXError);
    }
  }
  ~WindowDisplay() override { Quit(); }
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void ModeSet(const Machine& m) override {
    if (m.mode == kGraphicsMode) {
      Open();
    } else {
      Close();
    }
  }

  void Show(const Machine& m) override {
    if (window_ != nullptr) Draw(m);
    EndIfGone();
  }

  void TakeInput(Machine& m) override {
    Pump(m);
    EndIfGone();
    if (noticeUntil_ && std::chrono::steady_clock::now() >= *noticeUntil_) {
      noticeUntil_.reset();
      if (window_ != nullptr) SDL_SetWindowTitle(window_, (title_ + readout_).c_str());
    }
  }

  std::vector<HostAction> TakeRequests() override { return std::exchange(requests_, {}); }

  // The title says it for two seconds.
  void Notice(std::string_view text) override {
    if (window_ == nullptr) return;
    // Latin-1 only beside the title: X turns the rest into nothing in a C locale.
    SDL_SetWindowTitle(window_, (std::string(text) + " - " + title_).c_str());
    noticeUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  }

  void Release(const Machine& /*machine*/) override { Quit(); }

  void Study(const StudyState& state) override {
    study_ = state;
    title_ = RunTitle(program_, state);
    readout_.clear();
    if (window_ != nullptr && !noticeUntil_) SDL_SetWindowTitle(window_, title_.c_str());
  }

  void Held(const Machine& m) override {
    if (window_ == nullptr) return;
    if (whole_) Draw(m);  // uncovered or resized while held
    ShowReadout(m);
    EndIfGone();
  }

  void Wait(std::chrono::milliseconds longest) override {
    SDL_WaitEventTimeout(nullptr, static_cast<int>(longest.count()));
    EndIfGone();
  }

  bool Lost() const override { return serverGone; }

 private:
  // The server gone: the run ends here, the way it ends when a display cannot start.
  static void EndIfGone() {
    if (serverGone) throw Halt{kUnavailableCode, {}, "qel: the display closed"};
  }

  void Quit() {
    if (serverGone) return;  // nothing to give back, and SDL would ask the server
    Close();
    if (sdlUp_) {
      SDL_Quit();
      sdlUp_ = false;
    }
  }

  void Open() {
    if (window_ != nullptr) return;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960,
                               720, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr && UseRenderer()) {
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
        SDL_RenderSetLogicalSize(renderer_, 320, 240);
      }
    }
    if (window_ == nullptr || (UseRenderer() && texture_ == nullptr)) {
      std::string why = SDL_GetError();
      Close();
      throw Halt{kUnavailableCode, {}, "qel: the window could not be opened: " + why};
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    whole_ = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      XSetIOErrorExitHandler(info.info.x11.display, OnXIoErrorExit, nullptr);
      survivable = true;
    }
  }

  void Close() {
    if (serverGone) {  // what SDL made there went with the server
      texture_ = nullptr;
      renderer_ = nullptr;
      window_ = nullptr;
      return;
    }
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  void Draw(const Machine& m) {
    if (renderer_ != nullptr) {
      DrawWithRenderer(m);
    } else {
      DrawOnSurface(m);
    }
  }

  // The picture scaled straight into the window's own pixels; after the first frame (and
  // after a resize or an expose) only the picture's rectangle is sent.
  void DrawOnSurface(const Machine& m) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    scaler_.Layout(surface->w, surface->h);
    const std::array<uint32_t, 256> rgb = Rgb8Palette(m.dac);
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
      colours[i] = SDL_MapRGB(surface->format, static_cast<uint8_t>(rgb[i] >> 16),
                              static_cast<uint8_t>(rgb[i] >> 8), static_cast<uint8_t>(rgb[i]));
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (whole_) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      scaler_.Forget();
    }
    const std::vector<PictureRect>& bands =
        scaler_.Draw(m.Picture(), colours, static_cast<uint8_t*>(surface->pixels), surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole_) {
      SDL_UpdateWindowSurface(window_);
      whole_ = false;
    } else if (!bands.empty()) {
      rects_.clear();
      for (const PictureRect& b : bands) rects_.push_back({b.x, b.y, b.width, b.height});
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }
  }

  // Through SDL's renderer, which scales the 320x200 texture onto a 320x240 logical screen.
  void DrawWithRenderer(const Machine& m) {
    std::array<uint32_t, 256> colours = Rgb8Palette(m.dac);
    for (uint32_t& c : colours) c |= 0xFF000000U;  // opaque
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    const uint8_t* src = m.Picture();
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < kScreenWidth; ++x) row[x] = colours[src[y * kScreenWidth + x]];
    }
    SDL_UnlockTexture(texture_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect screen{0, 0, 320, 240};
    SDL_RenderCopy(renderer_, texture_, nullptr, &screen);
    SDL_RenderPresent(renderer_);
  }

  void Pump(Machine& m) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_QUIT:
          // Closing the window ends the program as Esc would, and as any key would; a held
          // run too.
          m.KeyDown(PcKey::kEsc, kEscKeystroke);
          requests_.push_back(HostAction::kClosed);
          break;
        case SDL_MOUSEMOTION:
          mouseX_ = event.motion.x;
          mouseY_ = event.motion.y;
          break;
        case SDL_KEYDOWN: KeyDown(m, event.key); break;
        case SDL_WINDOWEVENT:
          // A new size or a window uncovered: the bars are drawn again with the picture.
          whole_ = whole_ || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SHOWN;
          if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouseX_ = -1;
          break;
        case SDL_KEYUP: {
          if (event.key.keysym.scancode == SDL_SCANCODE_F12 ||
              event.key.keysym.scancode == SDL_SCANCODE_PAUSE) {
            break;  // the host's own keys
          }
          const PcKey key = PcKeyOf(event.key.keysym.scancode, 0).key;
          if (key != PcKey::kNone) m.KeyUp(key);
          break;
        }
        default: break;
      }
    }
  }

  void KeyDown(Machine& m, const SDL_KeyboardEvent& key) {
    const SDL_Keysym& sym = key.keysym;
    const bool alt = (sym.mod & KMOD_ALT) != 0;
    const bool ctrl = (sym.mod & KMOD_CTRL) != 0;
    if (alt && (sym.scancode == SDL_SCANCODE_RETURN || sym.scancode == SDL_SCANCODE_KP_ENTER)) {
      if (key.repeat == 0) {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
      return;  // the host's own key: the program never sees it
    }
    if (sym.scancode == SDL_SCANCODE_F12) {  // the host's own too: a screenshot, a recording
      if (key.repeat == 0) {
        requests_.push_back((sym.mod & KMOD_SHIFT) != 0 ? HostAction::kRecordToggle
                                                        : HostAction::kScreenshot);
      }
      return;
    }
    if ((ctrl && sym.scancode == SDL_SCANCODE_C) || sym.scancode == SDL_SCANCODE_PAUSE) {
      if (ctrl) {
        m.CtrlBreak();
      } else if (key.repeat == 0) {
        requests_.push_back(HostAction::kPause);  // Pause alone: a PC's BIOS kept it too
      }
      return;
    }
    const PcKeyPress press = PcKeyOf(sym.scancode, sym.mod);
    if (press.key != PcKey::kNone) m.KeyDown(press.key, press.keystroke);
  }

  // While held, the title ends with the pixel under the mouse: where, its colour index, its
  // DAC value and the 8-bit colour it shows as.
  void ShowReadout(const Machine& m) {
    std::string readout;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const PictureRect picture = FitWindow(w, h);
    if (study_.held && m.mode == kGraphicsMode && mouseX_ >= picture.x && mouseY_ >= picture.y &&
        mouseX_ < picture.x + picture.width && mouseY_ < picture.y + picture.height) {
      const int x = (mouseX_ - picture.x) * kScreenWidth / picture.width;
      const int y = (mouseY_ - picture.y) * kScreenHeight / picture.height;
      const uint8_t index = m.video[static_cast<size_t>(y) * kScreenWidth + x];
      const Rgb6 c = m.dac[index];
      char text[96];
      std::snprintf(text, sizeof text, " \u00b7 %d,%d colour %u = %u,%u,%u (#%02X%02X%02X)", x, y,
                    unsigned{index}, unsigned{c.red}, unsigned{c.green}, unsigned{c.blue},
                    unsigned{Level8(c.red)}, unsigned{Level8(c.green)}, unsigned{Level8(c.blue)});
      readout = text;
    }
    if (readout == readout_) return;
    readout_ = readout;
    if (!noticeUntil_) SDL_SetWindowTitle(window_, (title_ + readout_).c_str());
  }

  std::string program_;
  std::string title_;
  std::string readout_;
  StudyState study_;
  int mouseX_ = -1, mouseY_ = -1;
  std::vector<HostAction> requests_;
  std::optional<std::chrono::steady_clock::time_point> noticeUntil_;
  bool sdlUp_ = true;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  WindowScaler scaler_;
  std::vector<SDL_Rect> rects_;
  bool whole_ = true;  // the whole window is drawn next, bars and all
};

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(std::string_view program) {
  return std::make_unique<WindowDisplay>(program);
}

}  // namespace qel

// The module's entry (see kWindowMaker): no exception crosses into the program that loads it.
extern "C" __attribute__((visibility("default"))) qel::Display* QelMakeWindowDisplay(
    const char* program, size_t length, std::string* why) {
  static_assert(std::is_same_v<decltype(&QelMakeWindowDisplay), qel::WindowMaker>);
  try {
    return qel::MakeWindowDisplay(std::string_view(program, length)).release();
  } catch (const qel::HostUnavailable& e) {
    *why = e.what();
  }
  return nullptr;
}
