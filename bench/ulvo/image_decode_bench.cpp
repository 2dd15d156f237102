// Decoding a 2048 x 2048 PNG and JPEG through the image store, against libspng and TurboJPEG's
// tjDecompress2 called bare on the same bytes (RGBA out, a fresh buffer each time).
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ulvo/assets/image_store.hpp"

namespace {

constexpr int side = 2048;

// A picture with smooth areas and detail, as screenshots and photos mix them.
std::vector<std::uint8_t> picture() {
  // Starting from std::size_t keeps the product out of int arithmetic. The picture takes 2048 ×
  // 2048 × 3 = 12,582,912 bytes.
  std::vector<std::uint8_t> rgb(std::size_t{side} * side * 3);
  // A fixed start value makes the noise, and so the picture, the same in every run; the unsigned
  // arithmetic wraps by definition.
  std::uint32_t noise = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      noise = noise * 1103515245u + 12345u;
      const std::size_t i = (std::size_t{static_cast<unsigned>(y)} * side + x) * 3;
      // Runs from 0 to 2047 / 8 = 255 across the picture, so this gradient just fits a byte.
      rgb[i] = static_cast<std::uint8_t>(x / 8);
      // A chequerboard of 64 px squares lifts every other square by 40. Near the bottom the sum
      // passes 255 and wraps: 255 + 40 = 295 is stored as 39.
      rgb[i + 1] = static_cast<std::uint8_t>(y / 8 + ((x / 64 + y / 64) % 2) * 40);
      // The product reaches at most 2047 × 2047, well inside int; after the division the value
      // wraps many times in the byte, giving curved bands. The top four noise bits add 0 to 15.
      rgb[i + 2] = static_cast<std::uint8_t>((x * y / 512) + (noise >> 28));
    }
  }
  return rgb;
}

// Encodes the picture on the first call and returns the same bytes afterwards, so calls inside a
// timed loop cost no encoding.
const std::vector<std::uint8_t>& png() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto rgb = picture();
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{side, side, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    if (spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) std::abort();
    std::size_t size = 0;
    int err = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
    std::vector<std::uint8_t> out(data, data + size);
    // The caller owns the buffer libspng hands over, so it is copied and then released with free.
    std::free(data);
    spng_ctx_free(ctx);
    return out;
  }();
  return bytes;
}

const std::vector<std::uint8_t>& jpeg() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto rgb = picture();
    tjhandle tj = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, TurboJPEG allocates the output itself, which is why tjFree
    // releases it. The pitch of 0 means rows without padding; quality is 90 with 4:2:0 chroma.
    if (tjCompress2(tj, rgb.data(), side, 0, side, TJPF_RGB, &data, &size, TJSAMP_420, 90, 0) != 0) std::abort();
    std::vector<std::uint8_t> out(data, data + size);
    tjFree(data);
    tjDestroy(tj);
    return out;
  }();
  return bytes;
}

void store_png(benchmark::State& state) {
  png();  // encoded once, outside the timing
  for (auto _ : state) {
    auto image = ulvo::assets::decode(png());
    if (!image) state.SkipWithError(image.error().display().c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(std::to_string(png().size()) + " bytes");
}

void bare_spng(benchmark::State& state) {
  png();
  for (auto _ : state) {
    // A libspng context serves one image, so each round makes a new one, and its setup and release
    // count in the time.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png().data(), png().size());
    std::size_t size = 0;
    // For RGBA8 this gives 2048 × 2048 × 4 = 16,777,216 bytes, although the PNG itself holds three
    // channels.
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<std::uint8_t> out(size);
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) std::abort();
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out);
  }
}

void store_jpeg(benchmark::State& state) {
  jpeg();
  for (auto _ : state) {
    auto image = ulvo::assets::decode(jpeg());
    if (!image) state.SkipWithError(image.error().display().c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(std::to_string(jpeg().size()) + " bytes");
}

void bare_tjdecompress2(benchmark::State& state) {
  jpeg();
  // Unlike the libspng context, this handle can decode image after image, so it is made once
  // outside the timing.
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    int w = 0, h = 0, sub = 0, space = 0;
    auto* src = const_cast<unsigned char*>(jpeg().data());
    // The header has to be read first, because the output buffer is sized from its width and
    // height. This parse is timed too.
    tjDecompressHeader3(tj, src, jpeg().size(), &w, &h, &sub, &space);
    std::vector<std::uint8_t> out(std::size_t{static_cast<unsigned>(w)} * h * 4);
    if (tjDecompress2(tj, src, jpeg().size(), out.data(), w, 0, h, TJPF_RGBA, 0) != 0) std::abort();
    benchmark::DoNotOptimize(out);
  }
  tjDestroy(tj);
}

BENCHMARK(store_png)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_spng)->Unit(benchmark::kMillisecond);
BENCHMARK(store_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_tjdecompress2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
