// The window display. The 320x200 indexed picture goes through the DAC and is scaled with
// nearest-neighbour sampling to fill the window at 4:3, each pixel 1.2 times as tall as wide
// as on a 4:3 monitor, between black bars (WindowScaler): straight into the window's own
// pixels, of which only the bands that changed are sent after the first frame. Where a
// graphics card does OpenGL, or SDL_RENDER_DRIVER names a renderer, SDL's renderer scales a
// 320x200 texture instead. The window exists from mode 13h to mode 3. Keys reach the machine
// as a VGA-era keyboard sends them: set-1 make and break codes on port 60h, keystrokes in
// the BIOS buffer; F12 with or without Shift or Ctrl, Pause and Ctrl+Shift+C (the link to the
// run, onto SDL's clipboard) are the host's own and never reach it. While the
// frontend holds the run, the title says so, with the colour under the mouse.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "displays/window/window.h"
#include "displays/window/window_keys.h"
#include "displays/window/window_osd.h"
#include "displays/window/window_scaler.h"
#include "displays/window/window_state.h"
#include "displays/window/window_views.h"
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

// What the window takes from the settings.
struct WindowOptions {
  bool osd = true;
  bool fullscreen = false;
  std::optional<int> stateFile;  // the descriptor the window's state is handed on through
};

class WindowDisplay : public Display {
 public:
  WindowDisplay(std::string_view program, const WindowOptions& options)
      : program_(program), title_(RunTitle(program)), options_(options) {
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
    // The font is found before the program starts, so that a line saying there is none comes
    // before anything the program writes; the window still shows everything in its title.
    if (options_.osd) {
      painter_ = std::make_unique<OsdPainter>();
      if (!painter_->Ready()) {
        std::fprintf(stderr, "qel: the window has no on-screen display: %s\n",
                     painter_->Why().c_str());
        painter_.reset();
      }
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
    Keep(m);
    if (window_ != nullptr) Draw(m);
    EndIfGone();
  }

  void Before(const Machine& m) override { Copy(m, before_); }

  void TakeInput(Machine& m) override {
    Pump(m);
    EndIfGone();
    const auto now = std::chrono::steady_clock::now();
    osd_.Expire(now);
    if (noticeUntil_ && now >= *noticeUntil_) {
      noticeUntil_.reset();
      if (window_ != nullptr) SDL_SetWindowTitle(window_, (title_ + readout_).c_str());
    }
  }

  std::vector<HostAction> TakeRequests() override { return std::exchange(requests_, {}); }

  // The title says it for two seconds, the on-screen display for three; a recording's time
  // the display keeps in its state line instead.
  void Notice(std::string_view text) override {
    if (window_ == nullptr) return;
    // Latin-1 only beside the title: X turns the rest into nothing in a C locale.
    SDL_SetWindowTitle(window_, (std::string(text) + " - " + title_).c_str());
    noticeUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    if (!IsRecordingClock(text)) {
      osd_.Flash(OsdLine::kMessage, std::string(text),
                 std::chrono::steady_clock::now() + OsdText::kMessageTime);
    }
  }

  void Release(const Machine& /*machine*/) override { Quit(); }

  std::string Copy(std::string_view text) override {
    if (SDL_SetClipboardText(std::string(text).c_str()) == 0) return "";
    return SDL_GetError();
  }

  void Study(const StudyState& state) override {
    const bool viewed = Viewing();
    study_ = state;
    title_ = RunTitle(program_, state);
    readout_.clear();
    if (window_ != nullptr && !noticeUntil_) SDL_SetWindowTitle(window_, title_.c_str());
    osd_.Set(OsdLine::kState, OsdState(study_, recording_));
    if (!state.held) osd_.Set(OsdLine::kReadout, "");
    ShowView();
    if (viewed && !Viewing()) scaler_.Forget();  // the picture again, whole
  }

  void Recording(std::optional<int> seconds) override {
    recording_ = seconds;
    osd_.Set(OsdLine::kState, OsdState(study_, recording_));
  }

  void Held(const Machine& m) override {
    if (window_ == nullptr) return;
    ShowReadout(m);
    osd_.Expire(std::chrono::steady_clock::now());
    EndIfGone();
    // Uncovered or resized, a view changed, or the display's words.
    if (whole_ || viewChanged_ || osd_.Version() != osdDrawnVersion_) Draw(m);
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
    painter_.reset();
    if (sdlUp_) {
      SDL_Quit();
      sdlUp_ = false;
    }
  }

  // Opens as the effect before left the window, else as the settings say.
  void Open() {
    if (window_ != nullptr) return;
    std::optional<WindowState> handed;
    if (options_.stateFile) handed = ReadWindowState(*options_.stateFile);
    bool full = options_.fullscreen;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = 960, h = 720;
    if (handed) {
      full = handed->fullscreen;
      if (handed->placed) {
        x = handed->x;
        y = handed->y;
      }
      w = std::max(handed->width, 320);
      h = std::max(handed->height, 240);
      keysShown_ = handed->keysShown;
    }
    const Uint32 flags = SDL_WINDOW_RESIZABLE | (full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(title_.c_str(), x, y, w, h, flags);
    if (window_ != nullptr && UseRenderer()) {
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
      }
    }
    if (window_ == nullptr || (UseRenderer() && texture_ == nullptr)) {
      std::string why = SDL_GetError();
      Close();
      throw Halt{kUnavailableCode, {}, "qel: the window could not be opened: " + why};
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    // Opened fullscreen, the window keeps the place it was handed, or has none until it
    // leaves fullscreen.
    windowed_ = {false, x, y, w, h, false, handed && handed->placed};
    NoteWindowed();
    whole_ = true;
    if (!keysShown_) {
      keysShown_ = true;
      osd_.Flash(OsdLine::kHint, OsdKeys(), std::chrono::steady_clock::now() + OsdText::kHintTime);
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      XSetIOErrorExitHandler(info.info.x11.display, OnXIoErrorExit, nullptr);
      survivable = true;
    }
  }

  void Close() {
    if (serverGone) {  // what SDL made there went with the server
      osdTexture_ = nullptr;
      texture_ = nullptr;
      renderer_ = nullptr;
      window_ = nullptr;
      return;
    }
    if (window_ != nullptr) HandOn();
    if (osdTexture_ != nullptr) SDL_DestroyTexture(osdTexture_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    osdTexture_ = nullptr;
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    osdDrawn_ = {};
  }

  bool Fullscreen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  }

  // The place and size the window has when it does not fill the screen, kept as they change.
  // The place is its frame's, where a window manager puts the frame of a window asked for
  // there, so that the next opens where this one stands.
  void NoteWindowed() {
    if (Fullscreen()) return;
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    windowed_.x -= left;
    windowed_.y -= top;
    SDL_GetWindowSize(window_, &windowed_.width, &windowed_.height);
    windowed_.placed = true;
  }

  // The window's state for the effect after this one, when there is one to hand it to.
  void HandOn() {
    if (!options_.stateFile) return;
    NoteWindowed();
    WindowState state = windowed_;
    state.fullscreen = Fullscreen();
    state.keysShown = keysShown_;
    WriteWindowState(*options_.stateFile, state);
  }

  // The frame shown and the one before it, for the difference view.
  void Keep(const Machine& m) {
    if (shown_.beat != 0 && shown_.beat + 1 == m.keyboardTests) std::swap(before_, shown_);
    Copy(m, shown_);
    if (Viewing()) viewChanged_ = true;
  }
  static void Copy(const Machine& m, ShownFrame& into) {
    into.beat = m.keyboardTests;
    std::memcpy(into.pixels.data(), m.Picture(), kScreenBytes);
    into.colours = Rgb8Palette(m.dac);
  }

  bool Viewing() const { return study_.held && view_ != View::kNone; }

  // The view's line on the display; the view drawn at the next draw.
  void ShowView() {
    osd_.Set(OsdLine::kView, Viewing() ? DescribeView(view_, viewIndex_, study_.beat) : "");
    viewChanged_ = true;
  }

  void Draw(const Machine& m) {
    if (renderer_ != nullptr) {
      DrawWithRenderer(m);
    } else {
      DrawOnSurface(m);
    }
  }

  // The display's band for the window's size now, or nullptr; `place` where it goes.
  SDL_Surface* OsdBand(int width, int height, const PictureRect& picture, OsdPlace& place) {
    if (painter_ == nullptr) return nullptr;
    place = PlaceOsd(width, height, picture);
    SDL_Surface* band = painter_->Paint(osd_, place);
    if (band != nullptr && place.height > 0 && band->h > place.height) {
      place = PlaceOsd(width, height, picture, true);  // too tall for the bar
      band = painter_->Paint(osd_, place);
    }
    return band;
  }

  // The picture scaled straight into the window's own pixels, then the display's band over it;
  // after the first frame (and after a resize or an expose) only what changed is sent.
  void DrawOnSurface(const Machine& m) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    scaler_.Layout(surface->w, surface->h);
    const PictureRect& picture = scaler_.Picture();
    const SDL_Rect pictureRect{picture.x, picture.y, picture.width, picture.height};
    const std::array<uint32_t, 256> rgb = Rgb8Palette(m.dac);
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = Mapped(surface, rgb[i]);

    OsdPlace place;
    SDL_Surface* band = OsdBand(surface->w, surface->h, picture, place);
    const SDL_Rect target =
        band != nullptr ? SDL_Rect{place.x, place.y, band->w, band->h} : SDL_Rect{};
    const bool over = band != nullptr && SDL_HasIntersection(&target, &pictureRect);
    const bool moved =
        whole_ || osd_.Version() != osdDrawnVersion_ || !SDL_RectEquals(&target, &osdDrawn_);
    const bool viewing = Viewing();

    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    rects_.clear();
    auto sent = [this](const SDL_Rect& r) {
      if (r.w > 0 && r.h > 0) rects_.push_back(r);
    };
    if (whole_) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      scaler_.Forget();
    } else if (moved && osdDrawn_.w > 0) {
      // Where the band was: the bars' black, and the picture under it drawn again below.
      SDL_FillRect(surface, &osdDrawn_, SDL_MapRGB(surface->format, 0, 0, 0));
      sent(osdDrawn_);
    }
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    const bool redrawView = viewing && (viewChanged_ || moved);
    if (viewing) {
      if (redrawView) {
        LitPixels(view_, shown_, before_, viewIndex_, lit_);
        ViewColours(shown_, lit_, viewPixels_);
        for (uint32_t& c : viewPixels_) c = Mapped(surface, c);
        scaler_.DrawColours(viewPixels_.data(), pixels, surface->pitch);
        sent(pictureRect);
      }
    } else {
      for (const PictureRect& b : scaler_.Draw(m.Picture(), colours, pixels, surface->pitch)) {
        sent({b.x, b.y, b.width, b.height});
      }
      if (moved && osdDrawn_.w > 0 && osdOver_) {
        scaler_.DrawRows(m.Picture(), colours, pixels, surface->pitch, osdDrawn_.y,
                         osdDrawn_.y + osdDrawn_.h);
      }
    }
    viewChanged_ = false;
    // Over the picture the band is laid again on each frame, on the picture drawn afresh under
    // it; in the bars only when it changes.
    if (band != nullptr && (moved || (over && (!viewing || redrawView)))) {
      if (over && !viewing) {
        scaler_.DrawRows(m.Picture(), colours, pixels, surface->pitch, target.y,
                         target.y + target.h);
      }
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
      SDL_Rect at = target;
      SDL_BlitSurface(band, nullptr, surface, &at);
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
      sent(target);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    osdDrawn_ = target;
    osdOver_ = over;
    osdDrawnVersion_ = osd_.Version();
    if (whole_) {
      SDL_UpdateWindowSurface(window_);
      whole_ = false;
    } else if (!rects_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }
  }

  static uint32_t Mapped(const SDL_Surface* surface, uint32_t rgb) {
    return SDL_MapRGB(surface->format, static_cast<uint8_t>(rgb >> 16),
                      static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
  }

  // Through SDL's renderer: the 320x200 texture scaled onto the picture's place at 4:3, and
  // the display's band over it, every frame.
  void DrawWithRenderer(const Machine& m) {
    std::array<uint32_t, 256> colours = Rgb8Palette(m.dac);
    for (uint32_t& c : colours) c |= 0xFF000000U;  // opaque
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    const uint8_t* src = m.Picture();
    if (Viewing()) {
      LitPixels(view_, shown_, before_, viewIndex_, lit_);
      ViewColours(shown_, lit_, viewPixels_);
    }
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < kScreenWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kScreenWidth + x;
        row[x] = Viewing() ? viewPixels_[i] | 0xFF000000U : colours[src[i]];
      }
    }
    SDL_UnlockTexture(texture_);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const PictureRect picture = FitWindow(w, h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect screen{picture.x, picture.y, picture.width, picture.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &screen);
    OsdPlace place;
    if (SDL_Surface* band = OsdBand(w, h, picture, place)) {
      if (osdTexture_ == nullptr || osd_.Version() != osdDrawnVersion_ || band->w != osdDrawn_.w ||
          band->h != osdDrawn_.h) {
        if (osdTexture_ != nullptr) SDL_DestroyTexture(osdTexture_);
        osdTexture_ = SDL_CreateTextureFromSurface(renderer_, band);
        if (osdTexture_ != nullptr) SDL_SetTextureBlendMode(osdTexture_, SDL_BLENDMODE_BLEND);
      }
      osdDrawn_ = {place.x, place.y, band->w, band->h};
      if (osdTexture_ != nullptr) SDL_RenderCopy(renderer_, osdTexture_, nullptr, &osdDrawn_);
    } else {
      osdDrawn_ = {};
    }
    osdDrawnVersion_ = osd_.Version();
    viewChanged_ = false;
    whole_ = false;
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
        case SDL_MOUSEBUTTONDOWN:
          if (event.button.button == SDL_BUTTON_LEFT) Clicked(event.button.x, event.button.y);
          break;
        case SDL_KEYDOWN: KeyDown(m, event.key); break;
        case SDL_WINDOWEVENT:
          // A new size or a window uncovered: the bars are drawn again with the picture.
          whole_ = whole_ || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SHOWN;
          if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouseX_ = -1;
          if (event.window.event == SDL_WINDOWEVENT_MOVED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            NoteWindowed();
          }
          break;
        case SDL_KEYUP: {
          // The host's own keys: their release is theirs too.
          if (hostKeys_.erase(event.key.keysym.scancode) > 0) break;
          if (event.key.keysym.scancode == SDL_SCANCODE_F12 ||
              event.key.keysym.scancode == SDL_SCANCODE_PAUSE) {
            break;
          }
          const PcKey key = PcKeyOf(event.key.keysym.scancode, 0).key;
          if (key != PcKey::kNone) m.KeyUp(key);
          break;
        }
        default: break;
      }
    }
  }

  // A key of the host's own, pressed: its release never reaches the program either.
  void HostKey(SDL_Scancode scancode) { hostKeys_.insert(scancode); }

  void KeyDown(Machine& m, const SDL_KeyboardEvent& key) {
    const SDL_Keysym& sym = key.keysym;
    const bool alt = (sym.mod & KMOD_ALT) != 0;
    const bool ctrl = (sym.mod & KMOD_CTRL) != 0;
    const bool shift = (sym.mod & KMOD_SHIFT) != 0;
    const bool first = key.repeat == 0;
    if (alt && (sym.scancode == SDL_SCANCODE_RETURN || sym.scancode == SDL_SCANCODE_KP_ENTER)) {
      HostKey(sym.scancode);
      if (first) {
        NoteWindowed();
        SDL_SetWindowFullscreen(window_, Fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
      return;  // the host's own key: the program never sees it
    }
    // The host's own too: a screenshot, a recording, the last seconds.
    if (sym.scancode == SDL_SCANCODE_F12) {
      if (first) {
        requests_.push_back(ctrl    ? HostAction::kSaveLast
                            : shift ? HostAction::kRecordToggle
                                    : HostAction::kScreenshot);
      }
      return;
    }
    if (ctrl && shift && sym.scancode == SDL_SCANCODE_C) {
      HostKey(sym.scancode);
      if (first) requests_.push_back(HostAction::kCopyLink);
      return;
    }
    // Ctrl+C, and Ctrl+Pause, which is a PC keyboard's Break.
    if (ctrl && (sym.scancode == SDL_SCANCODE_C || sym.scancode == SDL_SCANCODE_PAUSE)) {
      HostKey(sym.scancode);
      m.CtrlBreak();
      if (const std::string notice = CtrlBreakNotice(program_); !notice.empty()) Notice(notice);
      return;
    }
    // Pause holds, as a PC's BIOS kept it; so do Ctrl+S, for a keyboard without Pause, and
    // Ctrl+NumLock, which is what a PC keyboard's Pause key sends.
    const bool ctrlOnly = ctrl && !alt && !shift;
    if (sym.scancode == SDL_SCANCODE_PAUSE ||
        (ctrlOnly &&
         (sym.scancode == SDL_SCANCODE_S || sym.scancode == SDL_SCANCODE_NUMLOCKCLEAR))) {
      HostKey(sym.scancode);
      if (first) requests_.push_back(HostAction::kPause);
      return;
    }
    if (study_.held && !ctrl && !alt && !shift && ViewKey(sym.scancode, first)) {
      HostKey(sym.scancode);
      return;
    }
    const PcKeyPress press = PcKeyOf(sym.scancode, sym.mod);
    if (press.key != PcKey::kNone) m.KeyDown(press.key, press.keystroke);
  }

  // While held: X and D show the views, and the arrows choose the x-ray's colour. False for
  // any other key, which goes on to the program (and resumes it).
  bool ViewKey(SDL_Scancode scancode, bool first) {
    int step = 0;
    switch (scancode) {
      case SDL_SCANCODE_X:
      case SDL_SCANCODE_D: {
        if (!first) return true;
        const View which = scancode == SDL_SCANCODE_X ? View::kXray : View::kDifference;
        view_ = view_ == which ? View::kNone : which;
        if (view_ == View::kNone) scaler_.Forget();
        ShowView();
        return true;
      }
      case SDL_SCANCODE_LEFT:
      case SDL_SCANCODE_KP_4: step = -1; break;
      case SDL_SCANCODE_RIGHT:
      case SDL_SCANCODE_KP_6: step = 1; break;
      case SDL_SCANCODE_UP:
      case SDL_SCANCODE_KP_8: step = -16; break;
      case SDL_SCANCODE_DOWN:
      case SDL_SCANCODE_KP_2: step = 16; break;
      default: return false;
    }
    if (view_ != View::kXray) return false;
    viewIndex_ = static_cast<uint8_t>(viewIndex_ + step);
    ShowView();
    return true;
  }

  // The picture's pixel under the window's point, if the point is on the picture.
  std::optional<std::pair<int, int>> PixelAt(int px, int py) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const PictureRect picture = FitWindow(w, h);
    if (px < picture.x || py < picture.y || px >= picture.x + picture.width ||
        py >= picture.y + picture.height) {
      return std::nullopt;
    }
    return std::pair{(px - picture.x) * kScreenWidth / picture.width,
                     (py - picture.y) * kScreenHeight / picture.height};
  }

  // A click chooses the colour the x-ray lights, and while held shows it, as on the page.
  void Clicked(int px, int py) {
    if (window_ == nullptr || shown_.beat == 0) return;
    const auto at = PixelAt(px, py);
    if (!at) return;
    viewIndex_ = shown_.pixels[static_cast<size_t>(at->second) * kScreenWidth + at->first];
    if (study_.held) {
      if (view_ != View::kXray) scaler_.Forget();
      view_ = View::kXray;
      ShowView();
    }
  }

  // While held, the title ends with the pixel under the mouse: where, its colour index, its
  // DAC value and the 8-bit colour it shows as; the on-screen display says the same in the
  // page's words.
  void ShowReadout(const Machine& m) {
    std::string readout, line;
    const auto at = PixelAt(mouseX_, mouseY_);
    if (study_.held && m.mode == kGraphicsMode && mouseX_ >= 0 && at) {
      const auto [x, y] = *at;
      const uint8_t index = m.video[static_cast<size_t>(y) * kScreenWidth + x];
      const Rgb6 c = m.dac[index];
      char text[96];
      std::snprintf(text, sizeof text, " \u00b7 %d,%d colour %u = %u,%u,%u (#%02X%02X%02X)", x, y,
                    unsigned{index}, unsigned{c.red}, unsigned{c.green}, unsigned{c.blue},
                    unsigned{Level8(c.red)}, unsigned{Level8(c.green)}, unsigned{Level8(c.blue)});
      readout = text;
      line = OsdReadout(x, y, index, c);
    }
    osd_.Set(OsdLine::kReadout, line);
    if (readout == readout_) return;
    readout_ = readout;
    if (!noticeUntil_) SDL_SetWindowTitle(window_, (title_ + readout_).c_str());
  }

  std::string program_;
  std::string title_;
  std::string readout_;
  WindowOptions options_;
  StudyState study_;
  std::optional<int> recording_;
  int mouseX_ = -1, mouseY_ = -1;
  std::vector<HostAction> requests_;
  std::set<SDL_Scancode> hostKeys_;  // pressed as the host's own, their release unsent
  std::optional<std::chrono::steady_clock::time_point> noticeUntil_;
  bool sdlUp_ = true;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  WindowScaler scaler_;
  std::vector<SDL_Rect> rects_;
  bool whole_ = true;     // the whole window is drawn next, bars and all
  WindowState windowed_;  // the place and size when not fullscreen
  bool keysShown_ = false;
  // The on-screen display, and the band as last drawn.
  std::unique_ptr<OsdPainter> painter_;
  OsdText osd_;
  SDL_Rect osdDrawn_{};
  bool osdOver_ = false;
  uint64_t osdDrawnVersion_ = ~uint64_t{0};
  SDL_Texture* osdTexture_ = nullptr;
  // The views of a held frame.
  View view_ = View::kNone;
  uint8_t viewIndex_ = 0;
  bool viewChanged_ = false;
  ShownFrame shown_, before_;
  std::vector<uint8_t> lit_;
  std::vector<uint32_t> viewPixels_;
};

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(std::string_view program, const Settings& s) {
  return std::make_unique<WindowDisplay>(program,
                                         WindowOptions{s.osd, s.fullscreen, s.windowState});
}

}  // namespace qel

// The module's entry (see kWindowMaker): no exception crosses into the program that loads it.
extern "C" __attribute__((visibility("default"))) qel::Display* QelMakeWindowDisplay(
    const char* program, size_t length, const qel::Settings* settings, std::string* why) {
  static_assert(std::is_same_v<decltype(&QelMakeWindowDisplay), qel::WindowMaker>);
  try {
    return qel::MakeWindowDisplay(std::string_view(program, length), *settings).release();
  } catch (const qel::HostUnavailable& e) {
    *why = e.what();
  }
  return nullptr;
}
