#include "sinks/recording/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "machine/palette.h"
#include "sinks/recording/frame_change.h"

namespace qel {
namespace {

// Lossless, method 2 at quality 100: within a percent of the smallest libwebp makes of these
// frames at any method, and four times as fast as the slowest (docs/benchmarks.md). Inexact: a
// transparent pixel's colour, which never shows, is the encoder's to choose.
constexpr int kMethod = 2;
constexpr float kQuality = 100;
constexpr int kLongestMs = (1 << 24) - 1;  // a frame's duration field

WebPConfig Config() {
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) throw WebpError("libwebp's version does not match");
  config.lossless = 1;
  config.exact = 0;
  config.quality = kQuality;
  config.method = kMethod;
  return config;
}

int Collect(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  out->insert(out->end(), data, data + size);
  return 1;
}

// The picture's rectangle as a lossless WebP bitstream.
std::vector<uint8_t> Encode(const WebPConfig& config, std::vector<uint32_t>& argb, int width,
                            int height) {
  WebPPicture picture;
  if (WebPPictureInit(&picture) == 0) throw WebpError("libwebp's version does not match");
  picture.use_argb = 1;
  picture.width = width;
  picture.height = height;
  picture.argb = argb.data();  // borrowed
  picture.argb_stride = width;
  std::vector<uint8_t> bytes;
  picture.writer = Collect;
  picture.custom_ptr = &bytes;
  const int ok = WebPEncode(&config, &picture);
  const WebPEncodingError error = picture.error_code;
  WebPPictureFree(&picture);
  if (ok == 0) {
    throw WebpError(error == VP8_ENC_ERROR_OUT_OF_MEMORY
                        ? "out of memory for the WebP encoder"
                        : "libwebp could not encode a frame (error " + std::to_string(error) + ")");
  }
  return bytes;
}

}  // namespace

WebpWriter::WebpWriter(FrameSize size, int threads) : size_(size), workers_(threads) {
  mux_ = WebPMuxNew();
  if (mux_ == nullptr) throw WebpError("out of memory for the WebP encoder");
  const WebPMuxAnimParams loop{0, 0};  // forever; the background never shows
  if (WebPMuxSetAnimationParams(mux_, &loop) != WEBP_MUX_OK ||
      WebPMuxSetCanvasSize(mux_, size.width, size.height) != WEBP_MUX_OK) {
    WebPMuxDelete(mux_);
    throw WebpError("libwebp cannot make a " + std::to_string(size.width) + "x" +
                    std::to_string(size.height) + " animation");
  }
}

// The helpers stop first (the last member), then what their jobs used goes.
WebpWriter::~WebpWriter() { WebPMuxDelete(mux_); }

void WebpWriter::Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t startMs) {
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  auto argb =
      std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(size_.width) * size_.height);
  for (size_t i = 0; i < argb->size(); ++i) (*argb)[i] = 0xFF000000U | rgb[pixels[i]];
  if (last_ != nullptr && *last_ == *argb) return;
  auto frame = std::make_unique<Packed>();
  frame->now = argb;
  frame->before = last_;
  frame->start = startMs;
  last_ = std::move(argb);
  Packed* job = frame.get();
  packing_.push_back(std::move(frame));
  workers_.Run([this, job] { Pack(*job); });
  // A few frames ahead of the file: enough to keep every thread busy, no more in memory.
  while (workers_.given() > static_cast<size_t>(workers_.threads()) + 1) {
    PutOldest(packing_[1]->start);
  }
}

std::vector<uint8_t> WebpWriter::Finish(uint32_t endMs) {
  if (last_ == nullptr) return {};
  while (!packing_.empty()) PutOldest(packing_.size() > 1 ? packing_[1]->start : endMs);
  WebPData data;
  WebPDataInit(&data);
  if (WebPMuxAssemble(mux_, &data) != WEBP_MUX_OK) {
    throw WebpError("libwebp could not put the animation together");
  }
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

// The oldest frame packed, into the file, lasting until `endMs`.
void WebpWriter::PutOldest(uint32_t endMs) {
  const std::unique_ptr<Packed> frame = std::move(packing_.front());
  packing_.pop_front();
  workers_.WaitOldest();
  WebPMuxFrameInfo info{};
  info.bitstream = {frame->bitstream.data(), frame->bitstream.size()};
  info.x_offset = frame->left;
  info.y_offset = frame->top;
  info.duration = static_cast<int>(std::min<uint32_t>(endMs - frame->start, kLongestMs));
  info.id = WEBP_CHUNK_ANMF;
  info.dispose_method = WEBP_MUX_DISPOSE_NONE;
  info.blend_method = frame->blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
  if (WebPMuxPushFrame(mux_, &info, 1) != WEBP_MUX_OK) {
    throw WebpError("out of memory for the WebP file");
  }
}

// On a helper thread: the rectangle that changed (its corner on even pixels, as the file
// places frames), the smaller of its two encodings.
void WebpWriter::Pack(Packed& frame) {
  const int width = size_.width, height = size_.height;
  const std::vector<uint32_t>& now = *frame.now;
  const ChangedRect changed = ChangedSince(now, frame.before.get(), width, height);
  // The corner on even pixels, as the file places frames.
  const int left = changed.left & ~1, top = changed.top & ~1;
  const int right = changed.left + changed.width - 1, bottom = changed.top + changed.height - 1;
  const int w = right - left + 1, h = bottom - top + 1;
  const WebPConfig config = Config();
  std::vector<uint32_t> rect(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(&rect[static_cast<size_t>(y) * w],
                &now[static_cast<size_t>(top + y) * width + left], w * sizeof(uint32_t));
  }
  frame.left = left;
  frame.top = top;
  frame.bitstream = Encode(config, rect, w, h);
  if (frame.before != nullptr) {
    // The same with what did not change transparent: smaller where little changed between
    // the moving parts, larger where the unchanged pixels break up a changing picture.
    const std::vector<uint32_t>& before = *frame.before;
    bool any = false;
    for (int y = 0; y < h; ++y) {
      const size_t from = static_cast<size_t>(top + y) * width + left;
      for (int x = 0; x < w; ++x) {
        if (now[from + x] == before[from + x]) {
          rect[static_cast<size_t>(y) * w + x] = 0;
          any = true;
        }
      }
    }
    if (any) {
      std::vector<uint8_t> blended = Encode(config, rect, w, h);
      if (blended.size() < frame.bitstream.size()) {
        frame.bitstream = std::move(blended);
        frame.blend = true;
      }
    }
  }
  frame.now.reset();  // the frame after holds it as its `before` while it needs it
  frame.before.reset();
  packed_.fetch_add(1);
}

}  // namespace qel
