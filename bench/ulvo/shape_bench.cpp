// Shaping and wrapping 100 KB of mixed-script paragraphs (Latin with Hebrew, Arabic, Devanagari
// and Thai, each script in its own Noto face as a styled page names it) into lines of 600 px at
// 16 px, through buffers, with every shaped word forgotten before each round (new text: neither
// the buffers nor the shaper's word cache keep anything). Baseline: hb_shape alone, once for each
// run of one font and direction in the text the package shaped (same fonts, directions and
// bytes), with one reused buffer. Then the same paragraphs
// again from the shape cache: each buffer taken by its key and put back, as a relayout of an
// unchanged page does.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumbra_text/buffer.hpp"
#include "lumbra_text/font/font.hpp"
#include "lumbra_text/font/system.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/text/cache.hpp"
#include "ulvo/text/system.hpp"

namespace {

using namespace lumbra_text;

struct Script {
  const char* file;
  const char* family;
  const char* words;  // a sentence in the script
};

const Script SCRIPTS[] = {
    {"NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew",
     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D \xD7\x96\xD7\x94\xD7\x95 \xD7\x98\xD7\xA7\xD7\xA1"
     "\xD7\x98 \xD7\x91\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA"},
    {"NotoNaskhArabic-Regular.ttf", "Noto Naskh Arabic",
     "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 \xD9\x87\xD8\xB0"
     "\xD8\xA7 \xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
    {"NotoSansDevanagari-Regular.ttf", "Noto Sans Devanagari",
     "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8"
     "\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE \xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82\xE0\xA4\xA6\xE0\xA5\x80"},
    {"NotoSansThai-Regular.ttf", "Noto Sans Thai",
     "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8\xB1\xE0\xB8"
     "\x9A \xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
};
const char* LATIN =
    "The quick brown fox jumps over the lazy dog, office affine flow; pack my box with five dozen liquor jugs. ";

struct Paragraph {
  std::vector<std::pair<std::string, attrs::Attrs>> pieces;
  std::string text;
  ulvo::text::cache::ShapeKey key;
};

struct Page {
  ulvo::text::TextSystem ts;
  std::vector<std::string> families;
  std::vector<Paragraph> paragraphs;
  attrs::Attrs latin;
  // The runs the shaper was handed, for the baseline: paragraph, bytes, font, direction.
  struct Run {
    std::size_t paragraph, start, end;
    std::shared_ptr<const font::Font> font;
    bool rtl;
  };
  std::vector<Run> runs;

  Page() {
    const std::string dir = "/usr/share/fonts/truetype/noto/";
    ts.add_font(platform::fs::read_file(dir + "NotoSans-Regular.ttf", 64u << 20).value()).value();
    for (const auto& s : SCRIPTS) ts.add_font(platform::fs::read_file(dir + s.file, 64u << 20).value()).value();
    latin.family = attrs::Family::Name("Noto Sans");
    std::size_t bytes = 0;
    for (std::size_t n = 0; bytes < 100000; ++n) {
      const Script& s = SCRIPTS[n % 4];
      Paragraph p;
      attrs::Attrs other;
      other.family = attrs::Family::Name(s.family);
      for (int k = 0; k < 4; ++k) {
        p.pieces.emplace_back(std::string(LATIN).substr(0, 40 + 13 * ((n + k) % 5)) + " ", latin);
        p.pieces.emplace_back(std::string(s.words) + " ", other);
      }
      for (const auto& piece : p.pieces) p.text += piece.first;
      p.key.text = p.text;
      p.key.fonts.push_back(ulvo::text::cache::FontKey{"Noto Sans", 16, 20, 0, 400, 0});
      p.key.fonts.push_back(ulvo::text::cache::FontKey{s.family, 16, 20, 0, 400, 0});
      std::uint32_t at = 0;
      for (std::size_t k = 0; k < p.pieces.size(); ++k) {
        auto len = static_cast<std::uint32_t>(p.pieces[k].first.size());
        p.key.spans.push_back(ulvo::text::cache::SpanKey{at, at + len, std::uint32_t(k % 2), 0,
                                                         ulvo::text::cache::SpanKind::Text});
        at += len;
      }
      bytes += p.text.size();
      paragraphs.push_back(std::move(p));
    }
    // Record the runs once from the shaped words: consecutive words of one span in one font
    // make one run, as HarfBuzz alone would be handed the text.
    auto& fs = ts.font_system();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      Buffer b = shaped(i);
      const shape::ShapeLine* line = b.line_shape(fs, 0);
      for (const auto& span : line->spans) {
        std::optional<Run> run;
        for (const auto& w : span.words) {
          const auto glyphs = span.glyphs_of(w);
          if (glyphs.empty()) continue;
          std::size_t lo = SIZE_MAX, hi = 0;
          for (const auto& g : glyphs) lo = std::min<std::size_t>(lo, g.start), hi = std::max<std::size_t>(hi, g.end);
          auto font = fs.get_font(glyphs[0].font_id, 400);
          const bool rtl = (span.level & 1) != 0;
          if (run && run->font == font && run->rtl == rtl) {
            run->start = std::min(run->start, lo);
            run->end = std::max(run->end, hi);
            continue;
          }
          if (run) runs.push_back(*run);
          run = Run{i, lo, hi, font, rtl};
        }
        if (run) runs.push_back(*run);
      }
    }
  }

  using Buffer = buffer::Buffer;
  // Sets paragraph i into the buffer (reusing its storage) and shapes and wraps it.
  void shape_into(Buffer& b, std::size_t i) {
    b.set_size(600.0f, std::nullopt);
    std::vector<std::pair<std::string_view, attrs::Attrs>> spans;
    for (const auto& piece : paragraphs[i].pieces) spans.emplace_back(piece.first, piece.second);
    b.set_rich_text(spans, latin, shape::Shaping::Advanced, std::nullopt);
    b.shape_until_scroll(ts.font_system(), false);
  }
  Buffer shaped(std::size_t i) {
    Buffer b = Buffer::new_empty(buffer::Metrics{16, 20});
    shape_into(b, i);
    return b;
  }
};

Page& page() {
  static Page p;
  return p;
}

// Each paragraph keeps its buffer from one round to the next, as a relayout does; setting the
// text again makes every result stale, and the shaper's word cache is emptied (timer paused), so
// all of it is shaped and wrapped anew.
void BM_ShapeAndWrap(benchmark::State& state) {
  Page& p = page();
  std::vector<buffer::Buffer> buffers(p.paragraphs.size(), buffer::Buffer::new_empty(buffer::Metrics{16, 20}));
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.ts.font_system().shape_buffer().forget_shaped_runs();
    state.ResumeTiming();
    for (std::size_t i = 0; i < p.paragraphs.size(); ++i) {
      p.shape_into(buffers[i], i);
      lines += buffers[i].lines()[0].layout_opt().get().size();
    }
  }
  state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 100000);
}

void BM_HbShapeSameRuns(benchmark::State& state) {
  Page& p = page();
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    for (const auto& r : p.runs) {
      const std::string& text = p.paragraphs[r.paragraph].text;
      hb_buffer_clear_contents(buf);
      hb_buffer_set_direction(buf, r.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_add_utf8(buf, text.data() + r.start, int(r.end - r.start), 0, int(r.end - r.start));
      hb_buffer_guess_segment_properties(buf);
      hb_shape(r.font->shaper_font(), buf, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buf));
    }
  }
  hb_buffer_destroy(buf);
  state.counters["runs"] = double(p.runs.size());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 100000);
}

void BM_FromShapeCache(benchmark::State& state) {
  Page& p = page();
  auto& cache = p.ts.shape_cache();
  for (std::size_t i = 0; i < p.paragraphs.size(); ++i) cache.put(p.paragraphs[i].key, p.shaped(i));
  for (auto _ : state) {
    for (auto& para : p.paragraphs) {
      ulvo::text::cache::ShapeKey key = para.key;  // the key a relayout builds anew
      auto b = cache.take(key);
      if (!b) state.SkipWithError("cache miss");
      b->shape_until_scroll(p.ts.font_system(), false);
      cache.put(std::move(key), std::move(*b));
    }
    cache.sweep();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 100000);
}

BENCHMARK(BM_ShapeAndWrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HbShapeSameRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromShapeCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
