// JPEG through libjpeg-turbo's libjpeg API, set up as its TurboJPEG layer would be (RGBA output,
// accurate DCT, fancy upsampling, stop on the first warning, at most 500 scans), with one thing
// TurboJPEG cannot do: a ceiling on the decoder's own memory (`max_memory_to_use`), which keeps a
// small progressive file from making the decoder hold whole-image coefficient buffers.
//
// CMYK and YCCK images are refused: libjpeg-turbo has no conversion from them to RGB.
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <fmt/format.h>

#include "assets/decode.hpp"

namespace ulvo::assets::detail {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool limit = false;  // the failure is one of our ceilings
};

[[noreturn]] void fail_here(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (err->base.msg_code == JERR_NO_BACKING_STORE) {
    // The only reason libjpeg wants backing store: max_memory_to_use would be passed.
    err->limit = true;
    std::snprintf(err->message, sizeof err->message, "JPEG decoder memory limit");
  } else {
    (*err->base.format_message)(cinfo, err->message);
  }
  std::longjmp(err->jump, 1);
}

void on_error(j_common_ptr cinfo) { fail_here(cinfo); }

void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) fail_here(cinfo);  // a warning: corrupt or truncated data
}

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > jpeg_scan_limit) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->limit = true;
    std::snprintf(err->message, sizeof err->message, "JPEG: more than %d scans", jpeg_scan_limit);
    std::longjmp(err->jump, 1);
  }
}

enum class Step { Done, Failed, TablesOnly, Cmyk, Layout, Size };

// Everything between setjmp and the last libjpeg call lives here, with no object that has a
// destructor: a longjmp out of libjpeg lands in this frame.
Step run(jpeg_decompress_struct& cinfo, ErrorManager& err, jpeg_progress_mgr& progress,
         std::span<const std::uint8_t> bytes,
         std::vector<std::uint8_t>& out, std::uint32_t& width, std::uint32_t& height,
         platform::Result<void, ImageError>& size_check) {
  if (setjmp(err.jump) != 0) return Step::Failed;
  jpeg_create_decompress(&cinfo);  // clears every field but the error manager
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = static_cast<long>(jpeg_memory_limit);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, FALSE) == JPEG_HEADER_TABLES_ONLY) return Step::TablesOnly;
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) return Step::Cmyk;
  width = cinfo.image_width;
  height = cinfo.image_height;
  size_check = check_size(width, height);
  if (!size_check) return Step::Size;
  cinfo.out_color_space = JCS_EXT_RGBA;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height != height || cinfo.output_components != 4) {
    return Step::Layout;
  }
  // The decoder takes its own memory first: a file whose coefficient buffers pass the ceiling
  // fails before the pixels are allocated.
  jpeg_start_decompress(&cinfo);
  out.assign(std::size_t{width} * height * 4, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = out.data() + std::size_t{first + i} * width * 4;
    jpeg_read_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_decompress(&cinfo);
  return Step::Done;
}

}  // namespace

platform::Result<Decoded, ImageError> decode_jpeg(std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.emit_message = on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;

  Decoded out;
  platform::Result<void, ImageError> size_check;
  const Step step = run(cinfo, err, progress, bytes, out.rgba, out.width, out.height, size_check);
  jpeg_destroy_decompress(&cinfo);
  switch (step) {
    case Step::Done:
      out.opaque = true;
      return out;
    case Step::Failed:
      if (err.limit) return platform::unexpected(ImageError::limit(err.message));
      return platform::unexpected(ImageError::decode(fmt::format("JPEG: {}", err.message)));
    case Step::TablesOnly:
      return platform::unexpected(ImageError::decode("JPEG: no frame header"));
    case Step::Cmyk:
      return platform::unexpected(ImageError::decode("JPEG: CMYK and YCCK images are not supported"));
    case Step::Layout:
      return platform::unexpected(ImageError::decode("JPEG: unexpected output layout"));
    case Step::Size:
      return platform::unexpected(size_check.error());
  }
  return platform::unexpected(ImageError::decode("JPEG: unexpected output layout"));
}

}  // namespace ulvo::assets::detail
