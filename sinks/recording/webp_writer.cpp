#include "sinks/recording/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <string>

#include "machine/palette.h"

namespace qel {
namespace {

// Lossless and exact; a middling effort, which keeps a recording ahead of real time.
WebPConfig Config() {
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) throw WebpError("libwebp's version does not match");
  config.lossless = 1;
  config.exact = 1;
  config.quality = 50;
  config.method = 2;
  return config;
}

}  // namespace

WebpWriter::WebpWriter(FrameSize size) : size_(size) {
  WebPAnimEncoderOptions options;
  if (WebPAnimEncoderOptionsInit(&options) == 0)
    throw WebpError("libwebp's version does not match");
  options.anim_params.loop_count = 0;  // forever
  options.allow_mixed = 0;
  encoder_ = WebPAnimEncoderNew(size.width, size.height, &options);
  if (encoder_ == nullptr) throw WebpError("out of memory for the WebP encoder");
}

WebpWriter::~WebpWriter() { WebPAnimEncoderDelete(encoder_); }

void WebpWriter::Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t startMs) {
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  argb_.resize(static_cast<size_t>(size_.width) * size_.height);
  for (size_t i = 0; i < argb_.size(); ++i) argb_[i] = 0xFF000000U | rgb[pixels[i]];
  WebPPicture picture;
  if (WebPPictureInit(&picture) == 0) throw WebpError("libwebp's version does not match");
  picture.use_argb = 1;
  picture.width = size_.width;
  picture.height = size_.height;
  picture.argb = argb_.data();  // borrowed: the encoder copies what it keeps
  picture.argb_stride = size_.width;
  const WebPConfig config = Config();
  if (WebPAnimEncoderAdd(encoder_, &picture, static_cast<int>(startMs), &config) == 0) {
    throw WebpError(std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
  }
  any_ = true;
}

std::vector<uint8_t> WebpWriter::Finish(uint32_t endMs) {
  if (!any_) return {};
  if (WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(endMs), nullptr) == 0) {
    throw WebpError(std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
  }
  WebPData data;
  WebPDataInit(&data);
  if (WebPAnimEncoderAssemble(encoder_, &data) == 0) {
    throw WebpError(std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
  }
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

}  // namespace qel
