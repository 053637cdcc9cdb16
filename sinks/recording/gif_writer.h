// Animated GIFs of what the screen showed, exact to the index: the screen at its own 320x200
// or scaled to a size to share (the frames come scaled), the first frame's DAC
// in 8 bits as the global colour table, looping forever. Each frame after the first is stored
// as the smallest rectangle holding what changed since the frame before, the unchanged
// pixels inside it transparent where that is smaller, and with a colour table of its own only
// when the first frame's would show one of its pixels wrong. giflib does the LZW and the file
// format. What each frame stores is planned in order (it depends on the frame before); its
// two encodings are made and weighed on the recording's helper threads, several frames at
// once, and written in turn.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "machine/machine.h"
#include "settings/settings.h"
#include "sinks/recording/workers.h"

struct GifFileType;  // giflib's, kept out of this header

namespace qel {

// Which frames of a recording at `fps` a GIF keeps, and when each starts. Browsers stretch
// a delay under 2 cs, so a GIF keeps every n-th frame, n the fewest frames lasting 2 cs or
// more (every second frame at 70 fps); starts are whole centiseconds rounded from the
// frame's time, so the delays never drift from the recording's time by more than half a cs.
class GifClock {
 public:
  explicit GifClock(int fps);
  bool Keeps(uint32_t frame) const { return frame % stride_ == 0; }
  // The start of frame `frame` (from 0), in centiseconds; frame n is the end of n frames.
  uint32_t Centiseconds(uint32_t frame) const;

 private:
  uint32_t fps_, stride_;
};

// Where the bytes go; false when they could not be written.
using ByteOutput = std::function<bool(const uint8_t* bytes, size_t size)>;

// giflib's failure, or the output's.
struct GifError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class GifWriter {
 public:
  explicit GifWriter(ByteOutput out, FrameSize size = kScreenSize, int threads = UsableCores());
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // A frame of the writer's size shown from `startCs` on, after the frame before it. A frame the
  // same as the one before is not stored: the one before lasts longer. Throws GifError.
  void Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t startCs);
  // The last frame ends at `endCs`: everything is written. A last frame that would last
  // under 2 cs is left out and the one before lasts to the end. Throws GifError.
  void Finish(uint32_t endCs);
  // Whether a frame has been added: a GIF needs one.
  bool empty() const { return held_.empty() && !started_; }
  // Images packed so far, from any thread.
  uint64_t packed() const { return packed_.load(); }

 private:
  struct Held {
    std::vector<uint8_t> pixels;
    std::array<Rgb6, 256> dac;
    uint32_t start;
  };
  struct Rect {
    int left, top, width, height;
  };
  // One image: planned in order, packed on a helper thread, written in turn.
  struct Image {
    Rect rect;
    std::vector<uint8_t> own;                    // the rectangle's pixels
    std::vector<uint8_t> may;                    // what each may become (see Masks)
    std::optional<std::array<Rgb6, 256>> table;  // a colour table of its own
    int asIs;   // the transparent index when stored as it is, or none
    int clear;  // the one the unchanged pixels may become, or none
    uint32_t delay;
    std::string bytes;  // packed: the image's descriptor, table and LZW data
    int transparent;    // packed: the one it was stored with
  };
  GifFileType* Open(int (*output)(GifFileType*, const uint8_t*, int));
  void Start(const Held& first);
  void Write(const Held& frame, uint32_t delay);
  bool Changed(const Held& frame, int i) const;
  std::optional<Rect> ChangedRect(const Held& frame) const;
  bool Masks(const Held& frame, const Rect& rect, std::array<bool, 256>& used, Image& image) const;
  bool NeedsTable(const Held& frame, const Image& image) const;
  int Transparent(const std::array<bool, 256>& used, Image& image);
  void Pack(Image& image);
  std::string Encode(const Image& image, const uint8_t* pixels, int transparent) const;
  void WriteOldest();
  // A plain image straight into the file, carrying `delay`.
  void Put(const Rect& rect, const uint8_t* pixels, int transparent, uint32_t delay);
  static void PutImage(GifFileType* gif, const Rect& rect, const uint8_t* pixels,
                       const std::array<Rgb6, 256>* colours, int transparent);
  void Check(int result);

  ByteOutput out_;
  const int width_, height_;  // the picture's, fixed for the writer's life
  const size_t pixels_;
  GifFileType* gif_ = nullptr;
  bool started_ = false;
  std::array<Rgb6, 256> global_{};
  // What the GIF shows after the frames planned so far.
  std::vector<uint8_t> canvas_;
  std::array<Rgb6, 256> canvasDac_{};
  // The last two frames added, not yet planned: the last one's delay is not known yet, and
  // the one before may still take over the last one's time.
  std::vector<Held> held_;
  int lastTransparent_ = -1;
  bool sameDac_ = true;  // the frame being planned shows under the canvas's DAC
  std::deque<std::unique_ptr<Image>> packing_;
  std::atomic<uint64_t> packed_{0};
  Workers workers_;  // last: stopped before what its jobs use goes
};

}  // namespace qel
