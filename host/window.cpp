// The window host. The 320x200 indexed picture goes through the DAC into a 320x200 RGB
// texture, which SDL scales with nearest-neighbour sampling onto a 320x240 logical screen,
// so each pixel stands 1.2 times as tall as wide, as on a 4:3 monitor; SDL letterboxes that
// into the window. The window exists from mode 13h to mode 3. Keys reach the machine as a
// VGA-era keyboard sends them: set-1 make and break codes on port 60h, keystrokes in the
// BIOS buffer; F12 and Shift+F12 are the host's own and never reach it.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/display.h"
#include "host/effects.h"
#include "host/palette.h"
#include "host/exit_codes.h"
#include "host/window_keys.h"

namespace qel {
namespace {

// "qel · flat (Esc ends)"
std::string TitleOf(std::string_view program) {
  std::string title = "qel \u00b7 " + std::string(program);
  if (const Effect* effect = FindEffect(program)) {
    title += " (" + std::string(effect->endedBy) + " ends)";
  }
  return title;
}

class WindowDisplay : public Display {
 public:
  explicit WindowDisplay(std::string_view program) : title_(TitleOf(program)) {
    // SDL's own signal handlers would turn Ctrl-C in the terminal into a window close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software renderer is cheap for a 320x200 picture and avoids software OpenGL where
    // there is no GPU; SDL_RENDER_DRIVER in the environment still wins.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a display server SDL would only probe noisily and settle on its offscreen driver.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("SDL_VIDEODRIVER") == nullptr) {
      throw HostUnavailable("no window can be opened: no display (neither DISPLAY nor "
                            "WAYLAND_DISPLAY is set)");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      throw HostUnavailable(std::string("no window can be opened: ") + SDL_GetError());
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
      SDL_Quit();
      throw HostUnavailable("no window can be opened: no display (SDL offers only its " +
                            driver + " driver; is DISPLAY or WAYLAND_DISPLAY set?)");
    }
  }
  ~WindowDisplay() override { Quit(); }
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void ModeSet(const Machine& m) override {
    if (m.mode == 0x13) {
      Open();
    } else {
      Close();
    }
  }

  void Show(const Machine& m) override {
    if (window_ != nullptr) Draw(m);
  }

  void TakeInput(Machine& m) override {
    Pump(m);
    if (noticeUntil_ && std::chrono::steady_clock::now() >= *noticeUntil_) {
      noticeUntil_.reset();
      if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
    }
  }

  std::vector<HostRequest> TakeRequests() override { return std::exchange(requests_, {}); }

  // The title says it for two seconds.
  void Notice(std::string_view text) override {
    if (window_ == nullptr) return;
    // Latin-1 only beside the title: X turns the rest into nothing in a C locale.
    SDL_SetWindowTitle(window_, (std::string(text) + " - " + title_).c_str());
    noticeUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  }

  void Release(const Machine& /*machine*/) override { Quit(); }

 private:
  void Quit() {
    Close();
    if (sdlUp_) {
      SDL_Quit();
      sdlUp_ = false;
    }
  }

  void Open() {
    if (window_ != nullptr) return;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (texture_ == nullptr) {
      std::string why = SDL_GetError();
      Close();
      throw Halt{kNoHostCode, {}, "qel: the window could not be opened: " + why};
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    SDL_RenderSetLogicalSize(renderer_, 320, 240);
  }

  void Close() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  void Draw(const Machine& m) {
    std::array<uint32_t, 256> colours = Rgb8Palette(m.dac);
    for (uint32_t& c : colours) c |= 0xFF000000U;  // opaque
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    const uint8_t* src = m.Picture();
    for (int y = 0; y < 200; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < 320; ++x) row[x] = colours[src[y * 320 + x]];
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
          // Closing the window ends the program as Esc would, and as any key would.
          m.KeyDown(PcKey::kEsc, kEscKeystroke);
          break;
        case SDL_KEYDOWN: KeyDown(m, event.key); break;
        case SDL_KEYUP: {
          if (event.key.keysym.scancode == SDL_SCANCODE_F12) break;  // the host's own key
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
        requests_.push_back((sym.mod & KMOD_SHIFT) != 0 ? HostRequest::kRecordToggle
                                                        : HostRequest::kScreenshot);
      }
      return;
    }
    if ((ctrl && sym.scancode == SDL_SCANCODE_C) || sym.scancode == SDL_SCANCODE_PAUSE) {
      if (ctrl) m.CtrlBreak();
      return;
    }
    const PcKeyPress press = PcKeyOf(sym.scancode, sym.mod);
    if (press.key != PcKey::kNone) m.KeyDown(press.key, press.keystroke);
  }

  std::string title_;
  std::vector<HostRequest> requests_;
  std::optional<std::chrono::steady_clock::time_point> noticeUntil_;
  bool sdlUp_ = true;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(std::string_view program) {
  return std::make_unique<WindowDisplay>(program);
}

}  // namespace qel
