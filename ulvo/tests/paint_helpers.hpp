/*
 * Gives tests memory to paint into and doubles that note calls. A PixelBuffer owns its pixels and
 * lends them to a Canvas that starts with a null recorder. Where calls are to be kept, FakeSink
 * sets the canvas's recorder in begin_frame, and the fills, images and rectangles that the
 * FakeRecorder receives are appended to its list in order of arrival. The buffer and the recorder
 * are borrowed, so both must outlive the canvas.
 */
#pragma once
// A small pixel buffer and canvas for the painter's tests, and a recorder that keeps calls.
#include <string>
#include <vector>

#include "ulvo/paint/raster.hpp"
#include "ulvo/paint/sink.hpp"

namespace paint_test {

using ulvo::paint::IntRect;
using ulvo::paint::raster::Canvas;
using ulvo::paint::raster::Colour;
using ulvo::paint::raster::Pixel;

struct PixelBuffer {
  std::uint32_t width, height;
  std::vector<Pixel> pixels;
  // The width is widened before multiplying, so the count is not cut to 32 bits.
  PixelBuffer(std::uint32_t w, std::uint32_t h, Pixel fill = 0) : width(w), height(h), pixels(std::size_t{w} * h, fill) {}
  Canvas canvas(bool alpha = false) { return Canvas{pixels, width, height, alpha, nullptr}; }
  Pixel at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
  // One channel (0 blue, 1 green, 2 red, 3 alpha) of every pixel, row by row.
  std::vector<int> channel(int k) const {
    std::vector<int> out;
    // The pixel 0xFF00FF00 gives 255 for k = 1 and 0 for k = 2.
    for (const Pixel p : pixels) out.push_back(static_cast<int>(p >> (8 * k) & 255));
    return out;
  }
};

inline ulvo::paint::clip::Clip clip_of(const IntRect& r) { return {{}, r}; }

// Keeps what a canvas hands over instead of drawing.
class FakeRecorder : public ulvo::paint::raster::Recording {
 public:
  struct Call {
    std::string what;
    IntRect rect;
    Colour colour;
    std::uint32_t kind = 0;
    std::size_t bytes = 0;
  };
  std::vector<Call> calls;
  bool recording = true;

  bool on() const override { return recording; }
  void switch_off() override { recording = false; }
  void fill(const ulvo::paint::clip::Clip&, const IntRect& rect, const ulvo::paint::raster::FillShape&,
            Colour colour) override {
    calls.push_back({"fill", rect, colour});
  }
  void image(const ulvo::paint::clip::Clip&, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
             std::span<const std::uint8_t> bytes, Colour colour, std::uint32_t kind) override {
    // Only the number of bytes is kept. x + w is computed unsigned and cast back, so x = -5 with w
    // = 10 gives a right edge of 5.
    calls.push_back({"image",
                     {x, y, static_cast<std::int32_t>(x + w), static_cast<std::int32_t>(y + h)},
                     colour,
                     kind,
                     bytes.size()});
  }
  void aa_rect(const ulvo::paint::clip::Clip&, std::array<float, 4>, std::int32_t, std::int32_t,
               Colour colour) override {
    calls.push_back({"aa_rect", {}, colour});
  }
};

// A composition sink that only puts a FakeRecorder on the canvas.
class FakeSink : public ulvo::paint::CompositionSink {
 public:
  explicit FakeSink(FakeRecorder& recorder) : recorder_(recorder) {}
  void begin_frame(ulvo::paint::raster::Canvas& canvas) override { canvas.recorder = &recorder_; }
  void flush(ulvo::paint::raster::Canvas&) override {}
  void begin_group(const IntRect&) override {}
  void end_group(const IntRect&, float) override {}
  void surface(std::shared_ptr<const ulvo::surfaces::pixels::FrameData>, const ulvo::surfaces::view::ResolvedView&,
               bool, const ulvo::paint::clip::Clip&, const IntRect&, std::int32_t, std::int32_t, double,
               std::uint8_t) override {}

 private:
  FakeRecorder& recorder_;
};

}  // namespace paint_test
