#include "qel/pictures.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace qel_cmd {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint32_t BigEndian32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
uint32_t LittleEndian32(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
uint16_t LittleEndian16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

std::string Size(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The size from a header, checked before anything is allocated for the pixels.
void CheckSize(const std::string& path, std::string_view format, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) {
    throw ImportError(path + " is a damaged " + std::string(format) + " picture: its size is " +
                      Size(width, height));
  }
  if (width > kMaxImportSide || height > kMaxImportSide) {
    throw ImportError(path + " is " + Size(width, height) + " pixels; qel import takes at most " +
                      std::to_string(kMaxImportSide) + " on a side");
  }
}

// A picture the decoder holds whole while it is read.
void CheckWhole(const std::string& path, std::string_view what, uint64_t width, uint64_t height,
                std::string_view instead) {
  if (width * height > kMaxWholePixels) {
    throw ImportError(path + " is " + std::string(what) + " of " + Size(width, height) +
                      " pixels; qel import takes at most " + std::to_string(kMaxWholePixels) +
                      " pixels in one " + std::string(instead));
  }
}

// ---- PNG: libpng reports errors by a long jump, so each step below sets its own jump point
// and holds no object with a destructor, and the jump skips nothing that needs undoing.

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = "";
  PngReader() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &Error, &Warning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  static void Error(png_structp png, png_const_charp text) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", text);
    png_longjmp(png, 1);
  }
  static void Warning(png_structp /*png*/, png_const_charp /*text*/) {
  }  // a picture is read as it is
};

// Reads the header chunks and sets every picture up to arrive as 8-bit RGBA; the number of
// interlace passes in `passes`.
bool ReadPngInfo(PngReader& r, FILE* file, int& passes) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_set_user_limits(r.png, kMaxImportSide, kMaxImportSide);
  // Only the pixels and their colours are read: text, colour profiles and every other chunk
  // are skipped unread, so that none (a compressed text of gigabytes) costs time or memory.
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_init_io(r.png, file);
  png_read_info(r.png, r.info);
  png_set_expand(r.png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  png_set_scale_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
  passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return true;
}

bool ReadPngRow(PngReader& r, uint8_t* row) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}

bool ReadPngWhole(PngReader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_read_image(r.png, rows);
  return true;
}

// The size from the IHDR chunk, which a PNG holds first, right after its signature.
void ReadPng(FILE* file, const std::string& path, const uint8_t* start, size_t got,
             PictureRows& out) {
  if (got < 24 || std::memcmp(start + 12, "IHDR", 4) != 0) {
    throw ImportError(path + " is a damaged PNG picture: it has no header");
  }
  CheckSize(path, "PNG", BigEndian32(start + 16), BigEndian32(start + 20));
  PngReader reader;
  if (reader.info == nullptr) throw ImportError("cannot read " + path + ": out of memory");
  auto damaged = [&] {
    return ImportError(path + " is a damaged PNG picture (" + reader.message + ")");
  };
  int passes = 1;
  if (!ReadPngInfo(reader, file, passes)) throw damaged();
  const uint32_t width = png_get_image_width(reader.png, reader.info);
  const uint32_t height = png_get_image_height(reader.png, reader.info);
  if (width != BigEndian32(start + 16) || height != BigEndian32(start + 20) ||
      png_get_rowbytes(reader.png, reader.info) != size_t{width} * 4) {
    throw ImportError(path + " is a damaged PNG picture");
  }
  out.Size(width, height);
  if (passes == 1) {
    std::vector<uint8_t> row(size_t{width} * 4);
    for (uint32_t y = 0; y < height; ++y) {
      if (!ReadPngRow(reader, row.data())) throw damaged();
      out.Row(y, row.data());
    }
    return;
  }
  CheckWhole(path, "an interlaced PNG", width, height,
             "interlaced PNG (save it without interlacing)");
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + size_t{y} * width * 4;
  if (!ReadPngWhole(reader, rows.data())) throw damaged();
  for (uint32_t y = 0; y < height; ++y) out.Row(y, rows[y]);
}

// ---- JPEG: libjpeg too ends a failed step by a long jump, as libpng does. A picture of
// several scans (progressive, or a component a scan) is held whole, as its coefficients, until
// its last scan, and each scan is a pass over all of it: so such a picture is limited in
// pixels as the other held pictures are, and in scans.

// Enough for the coefficients of the largest picture held, far from all memory.
constexpr long kMaxJpegMemory = 768L << 20;

struct JpegReader {
  struct Error {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    unsigned scanned = 0;  // the components that some scan has held, a bit each
  };
  jpeg_decompress_struct info{};
  Error error{};
  jpeg_progress_mgr progress{};
  bool created = false;
  JpegReader() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &Exit;
    error.manager.emit_message = &Message;
    progress.progress_monitor = &Progress;
  }
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  static void Exit(j_common_ptr c) {
    auto* e = reinterpret_cast<Error*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
  }
  // A warning is libjpeg going on over damage (data cut short, scans out of order), making
  // up what is missing: the picture is refused instead.
  static void Message(j_common_ptr c, int level) {
    if (level < 0) Exit(c);
  }
  // Called at least once a scan while the scans are read.
  static void Progress(j_common_ptr c) {
    auto* e = reinterpret_cast<Error*>(c->err);
    const auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxJpegScans) {
      std::snprintf(e->message, sizeof e->message, "it has more than %d scans", kMaxJpegScans);
      std::longjmp(e->jump, 1);
    }
    for (int i = 0; i < d->comps_in_scan; ++i)
      e->scanned |= 1U << d->cur_comp_info[i]->component_index;
  }
  bool SeveralScans() const {
    return info.progressive_mode != 0 || info.comps_in_scan < info.num_components;
  }
  // After the scans of a picture of several: whether every coefficient of every component came
  // to its last bit. A file cut at the end of a scan gives no warning, even when it ends in
  // an end marker.
  bool AllScanned() const {
    if (error.scanned != (1U << info.num_components) - 1) return false;
    if (info.progressive_mode == 0) return true;
    for (int c = 0; c < info.num_components; ++c) {
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (info.coef_bits[c][k] != 0) return false;
      }
    }
    return true;
  }
};

bool StartJpeg(JpegReader& r, FILE* file) {
  if (setjmp(r.error.jump) != 0) return false;
  jpeg_create_decompress(&r.info);
  r.created = true;
  jpeg_stdio_src(&r.info, file);
  r.info.progress = &r.progress;
  jpeg_read_header(&r.info, TRUE);
  return true;
}

// CMYK pictures come as they are stored and are turned into RGB below; every other arrives
// as RGBA.
bool StartJpegPixels(JpegReader& r) {
  if (setjmp(r.error.jump) != 0) return false;
  const bool cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
  r.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  r.info.mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_start_decompress(&r.info);
  return true;
}

bool ReadJpegRow(JpegReader& r, uint8_t* row) {
  if (setjmp(r.error.jump) != 0) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&r.info, rows, 1) == 1;
}

void ReadJpeg(FILE* file, const std::string& path, PictureRows& out) {
  JpegReader reader;
  auto damaged = [&] {
    return ImportError(path + " is a damaged JPEG picture (" + reader.error.message + ")");
  };
  if (!StartJpeg(reader, file)) throw damaged();
  const uint32_t width = reader.info.image_width, height = reader.info.image_height;
  CheckSize(path, "JPEG", width, height);
  const bool severalScans = reader.SeveralScans();  // told by the first scan
  if (severalScans) {
    const bool progressive = reader.info.progressive_mode != 0;
    CheckWhole(path, progressive ? "a progressive JPEG" : "a JPEG of several scans", width, height,
               progressive ? "progressive JPEG" : "JPEG of several scans");
  }
  if (!StartJpegPixels(reader)) throw damaged();
  // A picture of several scans has been read whole by now.
  if (severalScans && !reader.AllScanned()) {
    throw ImportError(path + " is a damaged JPEG picture: it ends before its last scan");
  }
  if (reader.info.output_width != width || reader.info.output_height != height ||
      reader.info.output_components != 4) {
    throw ImportError(path + " is a damaged JPEG picture");
  }
  // Adobe's CMYK pictures, the common kind, hold the inks inverted.
  const bool cmyk = reader.info.out_color_space == JCS_CMYK;
  const bool inverted = reader.info.saw_Adobe_marker != 0;
  out.Size(width, height);
  std::vector<uint8_t> row(size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    if (!ReadJpegRow(reader, row.data())) throw damaged();
    if (cmyk) {
      for (size_t x = 0; x < width; ++x) {
        uint8_t* p = &row[4 * x];
        const int k = inverted ? p[3] : 255 - p[3];
        for (int i = 0; i < 3; ++i) {
          const int ink = inverted ? p[i] : 255 - p[i];
          p[i] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
        p[3] = 255;
      }
    }
    out.Row(y, row.data());
  }
}

// ---- WebP: the file is held whole, and its pixels too, so both are limited

struct WebpDemuxFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

void ReadWebp(FILE* file, const std::string& path, uint64_t size, PictureRows& out) {
  if (size > kMaxWebpFile) {
    throw ImportError(path + " is a WebP file of " + std::to_string(size) +
                      " bytes; qel import takes at most " + std::to_string(kMaxWebpFile));
  }
  std::vector<uint8_t> data(size);
  if (std::fread(data.data(), 1, data.size(), file) != data.size()) {
    throw ImportError("cannot read " + path + ": " + std::strerror(errno));
  }
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) {
    throw ImportError(
        path + " is a damaged WebP picture" +
        (status == VP8_STATUS_NOT_ENOUGH_DATA ? std::string(": it ends too soon") : ""));
  }
  CheckSize(path, "WebP", static_cast<uint32_t>(features.width),
            static_cast<uint32_t>(features.height));
  CheckWhole(path, "a WebP", static_cast<uint32_t>(features.width),
             static_cast<uint32_t>(features.height), "WebP");
  const auto width = static_cast<uint32_t>(features.width),
             height = static_cast<uint32_t>(features.height);
  if (features.has_animation != 0) {
    // The first frame of an animation, on its canvas.
    WebPData whole{data.data(), data.size()};
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) throw ImportError("libwebp failed to start");
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, WebpDemuxFree> decoder(WebPAnimDecoderNew(&whole, &options));
    WebPAnimInfo info{};
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 ||
        info.canvas_width != width || info.canvas_height != height ||
        WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) == 0) {
      throw ImportError(path + " is a damaged WebP picture");
    }
    out.Size(width, height);
    for (uint32_t y = 0; y < height; ++y) out.Row(y, frame + size_t{y} * width * 4);
    return;
  }
  int w = 0, h = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> pixels(WebPDecodeRGBA(data.data(), data.size(), &w, &h),
                                                   &WebPFree);
  if (!pixels || static_cast<uint32_t>(w) != width || static_cast<uint32_t>(h) != height) {
    throw ImportError(path + " is a damaged WebP picture");
  }
  out.Size(width, height);
  for (uint32_t y = 0; y < height; ++y) out.Row(y, pixels.get() + size_t{y} * width * 4);
}

// ---- GIF: the first frame, read a line at a time onto its canvas

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

int ReadGifBytes(GifFileType* gif, GifByteType* bytes, int count) {
  return static_cast<int>(
      std::fread(bytes, 1, static_cast<size_t>(count), static_cast<FILE*>(gif->UserData)));
}

void ReadGif(FILE* file, const std::string& path, PictureRows& out) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(file, &ReadGifBytes, &error));
  auto damaged = [&](int code) {
    const char* why = GifErrorString(code);
    return ImportError(path + " is a damaged GIF picture" +
                       (why != nullptr ? std::string(" (") + why + ")" : ""));
  };
  if (!gif) throw damaged(error);
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) throw damaged(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) throw ImportError(path + " is a GIF with no picture in it");
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) throw damaged(gif->Error);
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) throw damaged(gif->Error);
    // The graphic control block before the frame names its see-through colour.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      transparent = (block[1] & 1) != 0 ? block[4] : -1;
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) throw damaged(gif->Error);
    }
  }
  // The canvas, from the screen descriptor, then the frame, which giflib reads next.
  CheckSize(path, "GIF", static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight));
  if (DGifGetImageDesc(gif.get()) != GIF_OK) throw damaged(gif->Error);
  const GifImageDesc& frame = gif->Image;
  // Every line of the frame is decoded, also those beyond the canvas: so the frame's own size
  // is limited too.
  if (frame.Width > static_cast<int>(kMaxImportSide) ||
      frame.Height > static_cast<int>(kMaxImportSide)) {
    throw ImportError(path + "'s first frame is " + Size(frame.Width, frame.Height) +
                      " pixels; qel import takes at most " + std::to_string(kMaxImportSide) +
                      " on a side");
  }
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (frame.Width <= 0 || frame.Height <= 0 || colours == nullptr)
    throw damaged(D_GIF_ERR_WRONG_RECORD);
  // A frame beyond the canvas is cut to it.
  const auto width = static_cast<uint32_t>(gif->SWidth),
             height = static_cast<uint32_t>(gif->SHeight);
  out.Size(width, height);
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  std::vector<uint8_t> row(size_t{width} * 4);
  // The order of rows in an interlaced frame: every 8th from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1.
  std::vector<int> order;
  if (frame.Interlace) {
    for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = first; y < frame.Height; y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < frame.Height; ++y) order.push_back(y);
  }
  for (int y : order) {
    if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) throw damaged(gif->Error);
    const int64_t canvasY = int64_t{frame.Top} + y;
    if (canvasY < 0 || canvasY >= height) continue;
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < frame.Width; ++x) {
      const int64_t canvasX = int64_t{frame.Left} + x;
      const int index = line[static_cast<size_t>(x)];
      if (canvasX < 0 || canvasX >= width || index == transparent || index >= colours->ColorCount)
        continue;
      const GifColorType c = colours->Colors[index];
      uint8_t* p = &row[4 * static_cast<size_t>(canvasX)];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = 255;
    }
    out.Row(static_cast<uint32_t>(canvasY), row.data());
  }
}

// ---- BMP: the Windows bitmap, read here: uncompressed (1, 4, 8, 16, 24 or 32 bits a pixel)
// or with bit fields (16 or 32 bits), a row at a time; run-length (8 or 4 bits) held whole

struct Bitfield {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit Bitfield(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1) != 0) ++bits;
  }
  uint8_t Level(uint32_t v, uint8_t none) const {
    if (mask == 0) return none;
    const uint64_t raw = (v & mask) >> shift;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((raw * 255 + top / 2) / top);
  }
};

using ColourTable = std::array<std::array<uint8_t, 3>, 256>;

// Run-length pixels (8 or 4 bits), bottom row first: runs of one entry (of two alternating
// for 4 bits), stretches stored as they are, line ends and jumps. The picture is held whole
// as entries, since a jump may leave rows out; what no run reaches shows entry 0.
void ReadBmpRuns(FILE* file, const std::string& path, bool four, uint32_t w, uint32_t h,
                 const ColourTable& table, PictureRows& out) {
  auto damaged = [&](const std::string& why) {
    return ImportError(path + " is a damaged BMP picture: " + why);
  };
  CheckWhole(path, "a run-length BMP", w, h, "run-length BMP");
  std::vector<uint8_t> entries(size_t{w} * h, 0);
  auto next = [&]() -> int {
    const int c = std::fgetc(file);
    if (c == EOF) throw damaged("its pixels are cut short");
    return c;
  };
  // y counts from the bottom; x stops one past the row, where what is put is dropped.
  uint32_t x = 0, y = 0;
  auto put = [&](int entry) {
    if (x < w && y < h) entries[size_t{h - 1 - y} * w + x] = static_cast<uint8_t>(entry);
    x = std::min(x + 1, w);
  };
  while (y < h) {
    const int count = next(), value = next();
    if (count > 0) {
      for (int i = 0; i < count && x < w; ++i)
        put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      x = std::min(x + static_cast<uint32_t>(next()), w);
      y += static_cast<uint32_t>(next());
    } else {
      int last = 0;
      for (int i = 0; i < value; ++i) {
        if (!four || i % 2 == 0) last = next();
        put(four ? (i % 2 == 0 ? last >> 4 : last & 15) : last);
      }
      const int bytes = four ? (value + 1) / 2 : value;
      if (bytes % 2 != 0) next();  // stretches end on a 16-bit boundary
    }
  }
  out.Size(w, h);
  std::vector<uint8_t> row(size_t{w} * 4);
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t i = 0; i < w; ++i) {
      const auto& c = table[entries[size_t{r} * w + i]];
      row[4 * size_t{i}] = c[0];
      row[4 * size_t{i} + 1] = c[1];
      row[4 * size_t{i} + 2] = c[2];
      row[4 * size_t{i} + 3] = 255;
    }
    out.Row(r, row.data());
  }
}

void ReadBmp(FILE* file, const std::string& path, uint64_t fileSize, PictureRows& out) {
  auto damaged = [&](const std::string& why) {
    return ImportError(path + " is a damaged BMP picture: " + why);
  };
  std::array<uint8_t, 14 + 124> header{};
  const size_t got = std::fread(header.data(), 1, header.size(), file);
  if (got < 14 + 12) throw damaged("it has no header");
  const uint32_t pixelsAt = LittleEndian32(&header[10]);
  const uint32_t infoSize = LittleEndian32(&header[14]);
  if (infoSize != 12 && infoSize < 40) throw damaged("its header is of an unknown kind");
  if (got < 14 + std::min<size_t>(infoSize, 124)) throw damaged("its header is cut short");
  const uint8_t* info = &header[14];
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, used = 0;
  if (infoSize == 12) {
    width = LittleEndian16(info + 4);
    height = LittleEndian16(info + 6);
    bits = LittleEndian16(info + 10);
  } else {
    width = static_cast<int32_t>(LittleEndian32(info + 4));
    height = static_cast<int32_t>(LittleEndian32(info + 8));
    bits = LittleEndian16(info + 14);
    compression = LittleEndian32(info + 16);
    used = LittleEndian32(info + 32);
  }
  const bool topDown = height < 0;
  const int64_t rows = topDown ? -height : height;
  if (width < 0) throw damaged("its width is " + std::to_string(width));
  CheckSize(path, "BMP", static_cast<uint64_t>(width), static_cast<uint64_t>(rows));
  // Bit fields: in the header from its version 4 on, else in the twelve bytes after it.
  Bitfield red(0x00FF0000), green(0x0000FF00), blue(0x000000FF), alpha;
  if (bits == 16 && compression == 0)
    red = Bitfield(0x7C00), green = Bitfield(0x03E0), blue = Bitfield(0x001F);
  if (compression == 3 || compression == 6) {
    std::array<uint8_t, 16> masks{};
    if (infoSize >= 52) {
      std::memcpy(masks.data(), info + 40, infoSize >= 56 ? 16 : 12);
    } else if (got >= 14 + 40 + 12) {
      std::memcpy(masks.data(), &header[14 + 40], 12);
    } else {
      throw damaged("its bit fields are missing");
    }
    red = Bitfield(LittleEndian32(&masks[0]));
    green = Bitfield(LittleEndian32(&masks[4]));
    blue = Bitfield(LittleEndian32(&masks[8]));
    alpha = Bitfield(compression == 6 || infoSize >= 56 ? LittleEndian32(&masks[12]) : 0);
    if (bits != 16 && bits != 32)
      throw damaged("bit fields at " + std::to_string(bits) + " bits a pixel");
  } else if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
             compression > 3) {
    throw ImportError(path +
                      " is a BMP picture of a compression qel import does not read (save "
                      "it uncompressed, or as PNG)");
  } else if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    throw damaged("it has " + std::to_string(bits) + " bits a pixel");
  }
  // The colour table of a picture of 8 bits or fewer, after the header and any bit fields.
  ColourTable table{};
  if (bits <= 8) {
    const uint32_t entry = infoSize == 12 ? 3 : 4;
    const uint32_t count = used != 0 && used < (1U << bits) ? used : 1U << bits;
    if (std::fseek(file, 14 + static_cast<long>(infoSize), SEEK_SET) != 0)
      throw damaged("its colours are missing");
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t c[4] = {};
      if (std::fread(c, 1, entry, file) != entry) throw damaged("its colours are cut short");
      table[i] = {c[2], c[1], c[0]};
    }
  }
  const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(rows);
  if (compression == 1 || compression == 2) {
    if (topDown) throw damaged("a run-length picture cannot be stored top down");
    if (pixelsAt > fileSize || std::fseek(file, static_cast<long>(pixelsAt), SEEK_SET) != 0) {
      throw damaged("its pixels are missing");
    }
    ReadBmpRuns(file, path, compression == 2, w, h, table, out);
    return;
  }
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  if (pixelsAt > fileSize || stride * static_cast<uint64_t>(rows) > fileSize - pixelsAt) {
    throw damaged("its pixels are cut short");
  }
  if (std::fseek(file, static_cast<long>(pixelsAt), SEEK_SET) != 0)
    throw damaged("its pixels are missing");
  out.Size(w, h);
  std::vector<uint8_t> stored(stride), row(size_t{w} * 4);
  for (uint32_t i = 0; i < h; ++i) {
    if (std::fread(stored.data(), 1, stored.size(), file) != stored.size())
      throw damaged("its pixels are cut short");
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &row[4 * size_t{x}];
      if (bits <= 8) {
        const size_t bit = size_t{x} * bits;
        const int index = (stored[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        p[0] = table[index][0];
        p[1] = table[index][1];
        p[2] = table[index][2];
        p[3] = 255;
      } else if (bits == 24) {
        p[0] = stored[3 * size_t{x} + 2];
        p[1] = stored[3 * size_t{x} + 1];
        p[2] = stored[3 * size_t{x}];
        p[3] = 255;
      } else {
        const uint8_t* s = &stored[(bits / 8) * size_t{x}];
        const uint32_t v = bits == 16 ? LittleEndian16(s) : LittleEndian32(s);
        p[0] = red.Level(v, 0);
        p[1] = green.Level(v, 0);
        p[2] = blue.Level(v, 0);
        p[3] = alpha.Level(v, 255);
      }
    }
    out.Row(topDown ? i : h - 1 - i, row.data());
  }
}

}  // namespace

void ReadPicture(const std::string& path, PictureRows& rows) {
  // Opened without waiting (a FIFO or a device would hold the open until someone wrote),
  // checked to be a file, and only then read as one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ImportError("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ImportError(path + " is not a file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File file(::fdopen(fd, "rb"));
  if (!file) {
    const int error = errno;
    ::close(fd);
    throw ImportError("cannot open " + path + ": " + std::strerror(error));
  }
  if (st.st_size == 0) throw ImportError(path + " is empty");
  uint8_t start[24] = {};
  const size_t got = std::fread(start, 1, sizeof start, file.get());
  std::rewind(file.get());
  const auto size = static_cast<uint64_t>(st.st_size);
  if (got >= 8 && png_sig_cmp(start, 0, 8) == 0) return ReadPng(file.get(), path, start, got, rows);
  if (got >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF)
    return ReadJpeg(file.get(), path, rows);
  if (got >= 12 && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WEBP", 4) == 0) {
    return ReadWebp(file.get(), path, size, rows);
  }
  if (got >= 6 && (std::memcmp(start, "GIF87a", 6) == 0 || std::memcmp(start, "GIF89a", 6) == 0)) {
    return ReadGif(file.get(), path, rows);
  }
  if (got >= 2 && start[0] == 'B' && start[1] == 'M') return ReadBmp(file.get(), path, size, rows);
  throw ImportError(path + " is not a picture qel import reads (PNG, JPEG, WebP, BMP or GIF)");
}

}  // namespace qel_cmd
