#include "sinks/recording/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "machine/palette.h"
#include "settings/settings.h"

namespace qel {
namespace {

constexpr uint32_t kMaxDelay = 0xFFFF;  // the GIF's delay field, in cs

// The fewest bits for indices up to `highest`; the GIF's least is 2.
int CodeBits(int highest) {
  int bits = 2;
  while ((1 << bits) <= highest) ++bits;
  return bits;
}

struct ColourMap {
  explicit ColourMap(const std::array<Rgb6, 256>& dac) {
    const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = {static_cast<GifByteType>(rgb[i] >> 16), static_cast<GifByteType>(rgb[i] >> 8),
                    static_cast<GifByteType>(rgb[i])};
    }
    map = GifMakeMapObject(256, colours);
    if (map == nullptr) throw GifError("out of memory for a colour table");
  }
  ~ColourMap() { GifFreeMapObject(map); }
  ColourMap(const ColourMap&) = delete;
  ColourMap& operator=(const ColourMap&) = delete;
  ColorMapObject* map;
};

// Each pixel that may either show itself (its index is unchanged) or be transparent takes
// whichever makes the fewest changes of value along the scan, found by dynamic programming
// over the two choices: long runs of one value are what LZW compresses best.
void FewestChanges(std::vector<uint8_t>& pixels, std::vector<uint8_t>& may, uint8_t transparent) {
  constexpr uint32_t kNever = UINT32_MAX / 2;
  const size_t n = pixels.size();
  auto value = [&](size_t i, int choice) { return choice == 1 ? transparent : pixels[i]; };
  uint32_t cost[2] = {(may[0] & 1) != 0 ? 0 : kNever, (may[0] & 2) != 0 ? 0 : kNever};
  // Bit c of may[i], from bit 2 up: the choice before that led to choice c here.
  for (size_t i = 1; i < n; ++i) {
    uint32_t next[2];
    for (int c = 0; c < 2; ++c) {
      if ((may[i] & (1 << c)) == 0) {
        next[c] = kNever;
        continue;
      }
      const uint32_t fromOwn = cost[0] + (value(i - 1, 0) != value(i, c) ? 1 : 0);
      const uint32_t fromClear = cost[1] + (value(i - 1, 1) != value(i, c) ? 1 : 0);
      const bool clear = fromClear <= fromOwn;
      next[c] = clear ? fromClear : fromOwn;
      if (clear) may[i] |= static_cast<uint8_t>(4 << c);
    }
    cost[0] = next[0];
    cost[1] = next[1];
  }
  int choice = cost[1] <= cost[0] ? 1 : 0;
  for (size_t i = n; i-- > 0;) {
    pixels[i] = value(i, choice);
    choice = (may[i] & (4 << choice)) != 0 ? 1 : 0;
  }
}

}  // namespace

GifClock::GifClock(int fps) : fps_(static_cast<uint32_t>(fps > 0 ? fps : kDefaultFps)) {
  stride_ = std::max<uint32_t>(1, (fps_ + 49) / 50);  // the fewest frames of 2 cs or more
}

uint32_t GifClock::Centiseconds(uint32_t frame) const {
  return static_cast<uint32_t>((uint64_t{frame} * 200 + fps_) / (uint64_t{fps_} * 2));
}

GifWriter::GifWriter(ByteOutput out, FrameSize size, int threads)
    : out_(std::move(out)),
      width_(size.width),
      height_(size.height),
      pixels_(static_cast<size_t>(size.width) * size.height),
      workers_(threads) {
  held_.reserve(2);
}

GifWriter::~GifWriter() {
  int error = 0;
  if (gif_ != nullptr) {
    out_ = [](const uint8_t*, size_t) { return true; };  // an unfinished GIF gets no trailer
    EGifCloseFile(gif_, &error);
  }
}

void GifWriter::Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t startCs) {
  if (!held_.empty() && held_.back().dac == dac &&
      std::memcmp(held_.back().pixels.data(), pixels, pixels_) == 0) {
    return;
  }
  Held frame{{}, dac, startCs};
  if (held_.size() == 2) {
    // The first held frame is not the last: its delay stands.
    Write(held_[0], held_[1].start - held_[0].start);
    frame.pixels = std::move(held_[0].pixels);  // its buffer serves again
    held_.erase(held_.begin());
  }
  frame.pixels.assign(pixels, pixels + pixels_);
  held_.push_back(std::move(frame));
}

void GifWriter::Finish(uint32_t endCs) {
  if (held_.size() == 2 && endCs - held_[1].start < 2) held_.pop_back();
  for (size_t i = 0; i < held_.size(); ++i) {
    const uint32_t end = i + 1 < held_.size() ? held_[i + 1].start : endCs;
    Write(held_[i], end - held_[i].start);
  }
  held_.clear();
  while (!packing_.empty()) WriteOldest();
  if (gif_ == nullptr) return;
  int error = 0;
  const int result = EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (result == GIF_ERROR) throw GifError(GifErrorString(error));
}

void GifWriter::Check(int result) {
  if (result == GIF_ERROR) throw GifError(GifErrorString(gif_->Error));
}

GifFileType* GifWriter::Open(int (*output)(GifFileType*, const GifByteType*, int)) {
  int error = 0;
  GifFileType* gif = EGifOpen(this, output, &error);
  if (gif == nullptr) throw GifError(GifErrorString(error));
  EGifSetGifVersion(gif, true);
  const ColourMap global(global_);
  if (EGifPutScreenDesc(gif, width_, height_, 8, 0, global.map) == GIF_ERROR) {
    const std::string why = GifErrorString(gif->Error);
    EGifCloseFile(gif, &error);
    throw GifError(why);
  }
  return gif;
}

void GifWriter::Start(const Held& first) {
  global_ = first.dac;
  gif_ = Open([](GifFileType* file, const GifByteType* bytes, int size) {
    auto* self = static_cast<GifWriter*>(file->UserData);
    return self->out_(bytes, static_cast<size_t>(size)) ? size : 0;
  });
  started_ = true;
  // The application extension browsers read as "loop forever".
  static constexpr uint8_t kLoop[] = {1, 0, 0};
  GifFileType* gif = gif_;
  Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
  Check(EGifPutExtensionBlock(gif, sizeof kLoop, kLoop));
  Check(EGifPutExtensionTrailer(gif));
}

// The frame planned in order: a frame after the first holds only the rectangle that changed,
// the rest left as it was. Its packing goes to a helper; the oldest packed are written out,
// a few frames behind, so that every helper has one.
void GifWriter::Write(const Held& frame, uint32_t delay) {
  auto image = std::make_unique<Image>();
  image->delay = delay;
  image->asIs = image->clear = NO_TRANSPARENT_COLOR;
  if (!started_) {
    Start(frame);
    image->rect = {0, 0, width_, height_};
    image->own = frame.pixels;
  } else {
    sameDac_ = frame.dac == canvasDac_;
    const std::optional<Rect> rect = ChangedRect(frame);
    if (!rect) {
      // Nothing shows differently (a DAC change of colours not on the screen): one pixel left
      // as it is carries the delay.
      image->rect = {0, 0, 1, 1};
      image->own = {canvas_[0]};
      image->asIs = canvas_[0];
    } else {
      image->rect = *rect;
      std::array<bool, 256> used{};
      const bool anyUnchanged = Masks(frame, *rect, used, *image);
      if (NeedsTable(frame, *image)) image->table = frame.dac;
      if (anyUnchanged) image->clear = Transparent(used, *image);
    }
  }
  canvas_ = frame.pixels;
  canvasDac_ = frame.dac;
  Image* job = image.get();
  packing_.push_back(std::move(image));
  workers_.Run([this, job] { Pack(*job); });
  while (workers_.given() > static_cast<size_t>(workers_.threads()) + 1) WriteOldest();
}

// A pixel changed when its index did, or, under a new DAC, its colour.
bool GifWriter::Changed(const Held& frame, int i) const {
  const uint8_t now = frame.pixels[i], was = canvas_[i];
  return now != was || (!sameDac_ && !(frame.dac[now] == canvasDac_[was]));
}

std::optional<GifWriter::Rect> GifWriter::ChangedRect(const Held& frame) const {
  int left = width_, right = -1, top = height_, bottom = -1;
  for (int y = 0; y < height_; ++y) {
    const int row = y * width_;
    if (sameDac_ && std::memcmp(&frame.pixels[row], &canvas_[row], width_) == 0) continue;
    int x0 = 0;
    while (x0 < width_ && !Changed(frame, row + x0)) ++x0;
    if (x0 == width_) continue;
    int x1 = width_ - 1;
    while (!Changed(frame, row + x1)) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

// The rectangle's pixels into the image's own, and in its may what each may become: 1 changed
// (its own index only), 3 unchanged (its own or the transparent one). `used` the indices
// changed pixels use; true when some pixel is unchanged.
bool GifWriter::Masks(const Held& frame, const Rect& rect, std::array<bool, 256>& used,
                      Image& image) const {
  const size_t count = static_cast<size_t>(rect.width) * rect.height;
  image.own.resize(count);
  image.may.resize(count);
  bool anyUnchanged = false;
  size_t at = 0;
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    for (int x = rect.left; x < rect.left + rect.width; ++x, ++at) {
      const int i = y * width_ + x;
      image.own[at] = frame.pixels[i];
      if (Changed(frame, i)) {
        used[frame.pixels[i]] = true;
        image.may[at] = 1;
      } else {
        anyUnchanged = true;
        image.may[at] = 3;
      }
    }
  }
  return anyUnchanged;
}

// A table of its own only when the global one would show a pixel here wrong.
bool GifWriter::NeedsTable(const Held& frame, const Image& image) const {
  if (frame.dac == global_) return false;
  std::array<bool, 256> shown{};
  for (const uint8_t index : image.own) shown[index] = true;
  for (int i = 0; i < 256; ++i) {
    if (shown[i] && !(frame.dac[i] == global_[i])) return true;
  }
  return false;
}

// The transparent index: one no changed pixel uses, below the highest one, so the codes need
// no more bits (the last frame's when it still serves); none when every such index is used.
int GifWriter::Transparent(const std::array<bool, 256>& used, Image& image) {
  int highest = 255;
  while (highest > 0 && !used[highest]) --highest;
  const int reach = 1 << CodeBits(highest);
  int transparent = NO_TRANSPARENT_COLOR;
  if (lastTransparent_ >= 0 && lastTransparent_ < reach && !used[lastTransparent_]) {
    transparent = lastTransparent_;
  } else {
    for (int i = reach - 1; i >= 0 && transparent < 0; --i) {
      if (!used[i]) transparent = i;
    }
    if (transparent < 0 && reach < 256) transparent = reach;
  }
  if (transparent >= 0) {
    // An unchanged pixel above the reach is always transparent.
    for (size_t i = 0; i < image.own.size(); ++i) {
      if (image.may[i] == 3 && image.own[i] >= reach) image.may[i] = 2;
    }
    lastTransparent_ = transparent;  // offered again, whichever way this frame is stored
  }
  return transparent;
}

// On a helper: stored as it is, or with the unchanged pixels free to be transparent, whichever
// is smaller: transparency pays where the unchanged pixels break the runs (moving sprites),
// not always where nearly everything changes (a swinging plane).
void GifWriter::Pack(Image& image) {
  image.bytes = Encode(image, image.own.data(), image.asIs);
  image.transparent = image.asIs;
  if (image.clear >= 0) {
    std::vector<uint8_t> clear = image.own;
    FewestChanges(clear, image.may, static_cast<uint8_t>(image.clear));
    std::string bytes = Encode(image, clear.data(), image.clear);
    if (bytes.size() <= image.bytes.size()) {
      image.bytes = std::move(bytes);
      image.transparent = image.clear;
    }
  }
  image.own = {};
  image.may = {};
  packed_.fetch_add(1);
}

// The image's descriptor, its table and its LZW data, as a stream of the picture's own
// would hold them.
std::string GifWriter::Encode(const Image& image, const uint8_t* pixels, int transparent) const {
  std::string bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &bytes,
      [](GifFileType* file, const GifByteType* data, int size) {
        static_cast<std::string*>(file->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        return size;
      },
      &error);
  if (gif == nullptr) throw GifError(GifErrorString(error));
  EGifSetGifVersion(gif, true);
  std::string why;
  try {
    const ColourMap global(global_);
    if (EGifPutScreenDesc(gif, width_, height_, 8, 0, global.map) == GIF_ERROR) {
      throw GifError(GifErrorString(gif->Error));
    }
    bytes.clear();  // the stream's own beginning
    PutImage(gif, image.rect, pixels, image.table ? &*image.table : nullptr, transparent);
  } catch (const GifError& e) {
    why = e.what();
  }
  std::string image_bytes = std::move(bytes);
  EGifCloseFile(gif, &error);  // its trailer goes to a string no longer kept
  if (!why.empty()) throw GifError(why);
  return image_bytes;
}

// The oldest image packed, after its graphics control (delay and transparency).
void GifWriter::WriteOldest() {
  const std::unique_ptr<Image> image = std::move(packing_.front());
  packing_.pop_front();
  workers_.WaitOldest();
  GraphicsControlBlock control{DISPOSE_DO_NOT, false,
                               static_cast<int>(std::min(image->delay, kMaxDelay)),
                               image->transparent};
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));
  if (!out_(reinterpret_cast<const uint8_t*>(image->bytes.data()), image->bytes.size())) {
    throw GifError("failed to write the GIF");
  }
  // Longer than the field holds: a transparent pixel carries the rest.
  if (image->delay > kMaxDelay) {
    const uint8_t keep = 0;
    Put({0, 0, 1, 1}, &keep, keep, image->delay - kMaxDelay);
  }
}
void GifWriter::Put(const Rect& rect, const uint8_t* pixels, int transparent, uint32_t delay) {
  GraphicsControlBlock control{DISPOSE_DO_NOT, false, static_cast<int>(std::min(delay, kMaxDelay)),
                               transparent};
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));
  PutImage(gif_, rect, pixels, nullptr, transparent);
  if (delay > kMaxDelay) Put(rect, pixels, transparent, delay - kMaxDelay);
}

void GifWriter::PutImage(GifFileType* gif, const Rect& rect, const uint8_t* pixels,
                         const std::array<Rgb6, 256>* colours, int transparent) {
  const size_t count = static_cast<size_t>(rect.width) * rect.height;
  int result = GIF_OK;
  if (colours != nullptr) {
    const ColourMap local(*colours);
    result = EGifPutImageDesc(gif, rect.left, rect.top, rect.width, rect.height, false, local.map);
  } else {
    // giflib takes the codes' width from the colour table's; the GIF allows fewer bits when
    // the pixels need fewer, so the global table says so for this one image.
    const int highest = std::max<int>(*std::max_element(pixels, pixels + count), transparent);
    gif->SColorMap->BitsPerPixel = CodeBits(highest);
    result = EGifPutImageDesc(gif, rect.left, rect.top, rect.width, rect.height, false, nullptr);
    gif->SColorMap->BitsPerPixel = 8;
  }
  if (result == GIF_ERROR) throw GifError(GifErrorString(gif->Error));
  // giflib masks the line in place, so it gets a copy.
  std::vector<uint8_t> line(pixels, pixels + count);
  const int written = EGifPutLine(gif, line.data(), static_cast<int>(count));
  // giflib keeps its copy of a local table until the next image, which forgets it unfreed
  // when that image has none.
  if (gif->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  if (written == GIF_ERROR) throw GifError(GifErrorString(gif->Error));
}

}  // namespace qel
