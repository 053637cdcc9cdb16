// The window host. The 320x200 indexed picture goes through the DAC into a 320x200 RGB
// texture, which SDL scales with nearest-neighbour sampling onto a 320x240 logical screen,
// so each pixel stands 1.2 times as tall as wide, as on a 4:3 monitor; SDL letterboxes that
// into the window. The window exists from mode 13h to mode 3. Keys reach the machine as a
// VGA-era keyboard sends them: set-1 make and break codes on port 60h, keystrokes in the
// BIOS buffer.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "host/hosts.h"

namespace qel {
namespace {

// PC scan code set 1 for the keys of an AT keyboard; 0 where there is none.
uint8_t MakeCode(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return kLetters[key - SDL_SCANCODE_A];
  }
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return 0x02 + (key - SDL_SCANCODE_1);
  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return 0x3B + (key - SDL_SCANCODE_F1);
  switch (key) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_DELETE: return 0x53;
    default: return 0;
  }
}

bool IsModifier(SDL_Scancode key) {
  return key == SDL_SCANCODE_LCTRL || key == SDL_SCANCODE_RCTRL || key == SDL_SCANCODE_LSHIFT ||
         key == SDL_SCANCODE_RSHIFT || key == SDL_SCANCODE_LALT || key == SDL_SCANCODE_RALT ||
         key == SDL_SCANCODE_CAPSLOCK || key == SDL_SCANCODE_LGUI || key == SDL_SCANCODE_RGUI;
}

// The keystroke the BIOS would store: scan code high, character low (0 for keys without one).
Keystroke KeystrokeOf(const SDL_Keysym& key, uint8_t make) {
  uint8_t ch = 0;
  const SDL_Keycode sym = key.sym;
  if (sym >= 32 && sym < 127) {
    ch = static_cast<uint8_t>(sym);
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const bool caps = (key.mod & KMOD_CAPS) != 0;
    if (ch >= 'a' && ch <= 'z' && (shift != caps)) ch = static_cast<uint8_t>(ch - 32);
  } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
    ch = 0x0D;
  } else if (sym == SDLK_ESCAPE) {
    ch = 0x1B;
  } else if (sym == SDLK_BACKSPACE) {
    ch = 0x08;
  } else if (sym == SDLK_TAB) {
    ch = 0x09;
  }
  return static_cast<Keystroke>((make << 8) | ch);
}

class WindowHost : public Host {
 public:
  explicit WindowHost(int fps) : pacer_(fps) {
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
  ~WindowHost() override { WindowHost::Release(); }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void ModeSet(Machine& m) override {
    if (m.mode == 0x13) {
      Open();
    } else {
      Close();
    }
  }

  void KeyboardTest(Machine& m) override {
    if (window_ != nullptr) Show(m);
    Pump(m);
    pacer_.Wait();
  }

  void Release() override {
    Close();
    if (sdlUp_) {
      SDL_Quit();
      sdlUp_ = false;
    }
  }

 private:
  void Open() {
    if (window_ != nullptr) return;
    window_ = SDL_CreateWindow("qel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (texture_ == nullptr) {
      std::string why = SDL_GetError();
      Close();
      throw Halt{kNoWindowCode, {}, "qel: the window could not be opened: " + why};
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

  void Show(const Machine& m) {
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
          m.KeyDown(kEscMake, kEscKeystroke);
          break;
        case SDL_KEYDOWN: KeyDown(m, event.key); break;
        case SDL_KEYUP: {
          const uint8_t make = MakeCode(event.key.keysym.scancode);
          if (make != 0) m.KeyUp(make);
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
    if ((ctrl && sym.scancode == SDL_SCANCODE_C) || sym.scancode == SDL_SCANCODE_PAUSE) {
      if (ctrl) m.CtrlBreak();
      return;
    }
    const uint8_t make = MakeCode(sym.scancode);
    if (make == 0) return;
    m.KeyDown(make, IsModifier(sym.scancode) ? std::nullopt
                                             : std::optional<Keystroke>(KeystrokeOf(sym, make)));
  }

  static constexpr int kNoWindowCode = 69;
  Pacer pacer_;
  bool sdlUp_ = true;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Host> MakeWindowHost(int fps) { return std::make_unique<WindowHost>(fps); }

}  // namespace qel
