// The image store: sniffing, limits and their messages, the PNG and JPEG decoders against
// pixels decoded elsewhere (tests/data/images/make_images.py), the store's replacement rules,
// the img check and intrinsic sizing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doc_helpers.hpp"
#include "platform/boxlayout/style.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/style/computed.hpp"

namespace {

using ulvo::assets::ImageError;
using ulvo::assets::ImageStore;
using Kind = ImageError::Kind;

// A missing fixture is recorded as a failure with its name, but the test goes on with an empty
// vector.
std::vector<std::uint8_t> read(const std::string& name) {
  std::ifstream in(std::string(PEL_TEST_DATA_DIR) + "/images/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// "ok WxH", or the error's kind and text.
std::string outcome(std::span<const std::uint8_t> data) {
  // A new store for each call keeps one case from affecting the next. Only the result of insert is
  // looked at, not the stored pixels.
  ImageStore store;
  auto r = store.insert("x", data);
  if (r) return fmt::format("ok {}x{}", r->width, r->height);
  // Any kind other than Decode and Limit prints as "Unsupported", so a new kind needs its own
  // branch here to be told apart.
  const char* kind = r.error().kind() == Kind::Decode ? "Decode" : r.error().kind() == Kind::Limit ? "Limit" : "Unsupported";
  return fmt::format("{}: {}", kind, r.error().display());
}

TEST(ImageStore, SniffingAndRefusals) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::string expect;
  };
  // The table pairs signatures with near misses. Six bytes of "GIF87a" are enough to name the
  // format, and "GIF8" is not. The last four rows show where sniffing hands over to a decoder:
  // with the full eight-byte PNG signature, or three bytes of JPEG, the message comes from the
  // decoder, while one byte less is an unrecognised format.
  const Case cases[] = {
      {read("stub.gif"), "Unsupported: GIF"},
      {bytes("GIF87a"), "Unsupported: GIF"},
      {bytes("GIF8"), "Decode: unrecognised image format"},
      {read("stub.webp"), "Unsupported: WebP"},
      {bytes("RIFF\x10\0\0\0WEBX"), "Decode: unrecognised image format"},
      {read("stub.bmp"), "Unsupported: BMP"},
      {read("stub_le.tif"), "Unsupported: TIFF"},
      {read("stub_be.tif"), "Unsupported: TIFF"},
      {read("stub.ico"), "Unsupported: ICO"},
      {read("stub.avif"), "Unsupported: AVIF/HEIF"},
      {bytes("\0\0\0\0ftypavi"), "Decode: unrecognised image format"},  // 11 bytes: too short
      {read("stub.svg"), "Unsupported: SVG"},
      {bytes("  <"), "Unsupported: SVG"},
      {bytes("\xef\xbb<"), "Decode: unrecognised image format"},
      {bytes("\v<svg>"), "Decode: unrecognised image format"},  // vertical tab is not skipped
      {bytes(""), "Decode: unrecognised image format"},
      {bytes("\x89PNG\r\n\x1a"), "Decode: unrecognised image format"},
      {bytes("\x89PNG\r\n\x1a\n"), "Decode: PNG: end of stream"},
      {bytes("\xff\xd8\xff"), "Decode: JPEG: Premature end of JPEG file"},
      {bytes("\xff\xd8"), "Decode: unrecognised image format"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.data), c.expect) << std::string(c.data.begin(), c.data.end());
  }
}

// Covers both sides of the limit with one buffer. It is all spaces up to a final '<', so the
// sniffer has to skip the whole run to answer SVG. One more byte makes 67108865, and the length is
// then refused before the format matters.
TEST(ImageStore, EncodedLengthLimit) {
  std::vector<std::uint8_t> big;
  // Room for the extra byte up front, so that push_back does not copy the whole buffer to a larger
  // one.
  big.reserve(ulvo::assets::max_encoded_bytes + 1);
  big.assign(ulvo::assets::max_encoded_bytes, ' ');
  big.back() = '<';
  EXPECT_EQ(outcome(big), "Unsupported: SVG");  // exactly at the limit: sniffed
  big.push_back('x');
  EXPECT_EQ(outcome(big), "Limit: 67108865 encoded bytes, over 67108864");
}

// The byte count is width * height * 4. 8192 x 2048 gives 67108864, exactly the limit, and passes;
// one more row adds 32768 bytes and is refused. The side limit is inclusive too: 8192 passes and
// 8193 does not.
TEST(ImageStore, CheckSize) {
  struct Case {
    std::uint32_t w, h;
    const char* expect;
  };
  const Case cases[] = {
      {0, 5, "zero-sized image (0x5)"},
      {5, 0, "zero-sized image (5x0)"},
      {8193, 1, "8193x1 exceeds 8192 px per side"},
      {1, 8193, "1x8193 exceeds 8192 px per side"},
      {8192, 2049, "8192x2049 decodes to 67141632 bytes, over 67108864"},
      {8192, 2048, ""},
      {1, 1, ""},
  };
  for (const auto& c : cases) {
    auto r = ulvo::assets::check_size(c.w, c.h);
    // An empty string stands for success, so accepted sizes can share the table with the messages.
    EXPECT_EQ(r ? std::string() : r.error().display(), c.expect) << c.w << "x" << c.h;
    if (!r) {
      // A zero side counts as a malformed image, not as one that is too large, so its kind is
      // Decode.
      EXPECT_EQ(r.error().kind(), c.w == 0 || c.h == 0 ? Kind::Decode : Kind::Limit);
    }
  }
}

// Files that must be refused with an exact kind and message. The first two expect the same wording
// as the check_size cases, which ties insert to those limits. The others pin the text of decoder
// errors, so a change in how those are worded shows up here.
TEST(ImageStore, HostileFiles) {
  struct Case {
    const char* file;
    const char* expect;
  };
  const Case cases[] = {
      {"header_8193x1.png", "Limit: 8193x1 exceeds 8192 px per side"},
      {"header_8192x2049.png", "Limit: 8192x2049 decodes to 67141632 bytes, over 67108864"},
      {"crc_error.png", "Decode: PNG: invalid chunk checksum"},
      {"truncated.png", "Decode: PNG: end of stream"},
      {"truncated.jpg", "Decode: JPEG: Premature end of JPEG file"},
      {"tables_only.jpg", "Decode: JPEG: no frame header"},
      {"cmyk.jpg", "Decode: JPEG: CMYK and YCCK images are not supported"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read(c.file)), c.expect) << c.file;
}

// Small files that would make the decoders hold a lot: refused at the decoders' ceilings, or,
// within every limit, decoded.
TEST(ImageStore, Bombs) {
  EXPECT_EQ(outcome(read("ztxt_bomb.png")), "Limit: PNG decoder allocation limit");
  EXPECT_EQ(outcome(read("progressive_8192x2048_head.jpg")), "Limit: JPEG decoder memory limit");
  // This size decodes to exactly 67108864 bytes, so the decoders' own ceilings must leave room for
  // the largest image that check_size accepts.
  EXPECT_EQ(outcome(read("zeros_8192x2048.png")), "ok 8192x2048");
}

// A progressive JPEG may take at most 500 scans: each one costs a pass over the whole image.
TEST(ImageStore, ProgressiveScanLimit) {
  // The two files lie on either side of the limit: 450 scans must decode, and 896 must be refused.
  ImageStore store;
  ASSERT_TRUE(store.insert("ok", read("scans_450.jpg")));
  std::vector<std::uint8_t> grey;
  // 64 opaque grey pixels of four bytes each. Comparing the whole vector also fixes the image's
  // size at 256 bytes, so an image cut short cannot pass.
  for (int i = 0; i < 64; ++i) grey.insert(grey.end(), {128, 128, 128, 255});
  EXPECT_EQ(store.get("ok")->pixels, grey);
  EXPECT_EQ(outcome(read("scans_896.jpg")), "Limit: JPEG: more than 500 scans");
}

// The fixture's pixels against the straight RGBA that Python or ImageMagick decoded, premultiplied.
TEST(ImageStore, DecodedPixelsMatchReference) {
  struct Case {
    const char* file;
    const char* reference;
    std::uint32_t w, h;
    // The largest difference allowed in any channel. It is 0 in every row, so the JPEG files must
    // match their references exactly too.
    int tolerance;
  };
  const Case cases[] = {
      {"grey_alpha.png", "grey_alpha.rgba", 5, 3, 0},   {"palette_trns.png", "palette_trns.rgba", 5, 3, 0},
      {"rgba16.png", "rgba16.rgba", 5, 3, 0},           {"grey16_trns.png", "grey16_trns.rgba", 5, 3, 0},
      {"interlaced.png", "interlaced.rgba", 11, 9, 0},  {"interlaced16.png", "interlaced16.rgba", 11, 9, 0},
      {"grey1.png", "grey1.rgba", 10, 3, 0},            {"baseline.jpg", "baseline.rgba", 33, 19, 0},
      {"progressive.jpg", "progressive.rgba", 33, 19, 0}, {"grey.jpg", "grey.rgba", 33, 19, 0},
  };
  for (const auto& c : cases) {
    ImageStore store;
    auto r = store.insert(c.file, read(c.file));
    ASSERT_TRUE(r) << c.file << ": " << r.error().display();
    EXPECT_EQ(*r, (ulvo::assets::Size{c.w, c.h})) << c.file;
    auto image = store.get(c.file);
    ASSERT_TRUE(image);
    const auto ref = read(c.reference);
    // Fatal on purpose: the loop below indexes both buffers with the reference's length, so
    // unequal sizes would read out of bounds.
    ASSERT_EQ(image->pixels.size(), ref.size()) << c.file;
    int worst = 0;
    for (std::size_t i = 0; i < ref.size(); i += 4) {
      const unsigned a = ref[i + 3];
      for (std::size_t k = 0; k < 4; ++k) {
        // The reference holds straight colour and the store premultiplied, so colour is scaled by
        // alpha and rounded to nearest, while alpha is compared as it is. Colour 3 at alpha 128 is
        // 384 / 255, about 1.5; adding 127 first gives 511 / 255, which truncates to 2.
        const int want = k == 3 ? ref[i + k] : static_cast<int>((ref[i + k] * a + 127) / 255);
        // Keeps only the worst difference, so a bad decode reports one number for the file instead
        // of a failure for every channel.
        worst = std::max(worst, std::abs(want - image->pixels[i + k]));
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.file;
  }
}

TEST(ImageStore, PremultipliesWithRounding) {
  // 200 * 128 / 255 is about 100.4 and is stored as 100. At alpha 0 the colour is multiplied away,
  // so the grey 10 becomes 0.
  ImageStore store;
  ASSERT_TRUE(store.insert("p", read("premultiply.png")));
  // Grey 200 at alpha 128, then grey 10 at alpha 0.
  EXPECT_EQ(store.get("p")->pixels, (std::vector<std::uint8_t>{100, 100, 100, 128, 0, 0, 0, 0}));
}

TEST(ImageStore, NamesAreExactAndReplaced) {
  ImageStore store;
  ASSERT_TRUE(store.insert("icon", read("grey_alpha.png")));
  EXPECT_TRUE(store.get("icon"));
  // Lookup neither folds case nor trims spaces.
  EXPECT_FALSE(store.get("Icon"));
  EXPECT_FALSE(store.get("icon "));
  // Raster images and SVGs are looked up separately: a raster's name finds nothing through
  // get_svg.
  EXPECT_FALSE(store.get_svg("icon"));

  // Holding the first image across the replacement is what keeps it alive; the checks on old and
  // on the generation count depend on it.
  auto old = store.get("icon");
  ASSERT_TRUE(store.insert("icon", read("grey1.png")));
  EXPECT_EQ(store.get("icon")->width, 10u);
  EXPECT_EQ(old->width, 5u);  // a holder keeps the image it had
  // Two generations: the new "icon" and the replaced one, which old still holds.
  EXPECT_EQ(store.image_generations(), 2u);
  // Dropping the last holder leaves only the current "icon", so adding "other" brings the count
  // back to 2. It would be 3 if released images were still counted.
  old.reset();
  ASSERT_TRUE(store.insert("other", read("grey1.png")));
  EXPECT_EQ(store.image_generations(), 2u);  // the released one is forgotten

  // A failed insert changes nothing.
  EXPECT_FALSE(store.insert("icon", read("truncated.png")));
  // Width 10 is that of the replacement stored above, so the truncated file did not displace it.
  EXPECT_EQ(store.get("icon")->width, 10u);
  EXPECT_EQ(store.rasters().size(), 2u);
}

// Shared setup for the image check: a test fills the document and the store, then run turns the
// resulting diagnostics into strings of node, code, subject and message.
class ImageCheck : public ::testing::Test {
 protected:
  ulvo::document::Document doc;
  ImageStore store;

  // The list is taken by value because check_images edits it in place. A test can therefore pass
  // the same earlier diagnostics to several runs.
  std::vector<std::string> run(std::vector<ulvo::style::StyleDiagnostic> list = {}) {
    ulvo::assets::check_images(doc, list, store);
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(fmt::format("{} {} {} {}", d.node.value, d.code, d.subject, d.message));
    return out;
  }
};

TEST_F(ImageCheck, ReportsMissingAndUnboundSourcesInDocumentOrder) {
  using namespace doc_helpers;
  // The key must equal the src text of node 6 below, which is why that node is not reported.
  ASSERT_TRUE(store.insert("ok.png", read("grey1.png")));
  ASSERT_EQ(apply(doc, {el(1, "div"), make_root(1), el(2, "img"), append(2, 1), el(3, "img"), set(3, "src", "a\"b\n"),
                        append(3, 1), el(4, "img"), append(4, 1), el(5, "img"), set(5, "src", "a\"b\n"), append(5, 1),
                        el(6, "img"), set(6, "src", "ok.png"), append(6, 1), el(7, "IMG"), append(7, 1),
                        el(8, "p"), append(8, 1)}),
            "");
  // Earlier diagnostics: one at node 8 and one at a node outside the document keep their order
  // among themselves and sort by node.
  std::vector<ulvo::style::StyleDiagnostic> earlier{ulvo::style::StyleDiagnostic::make(id(99), "font-family", "x"),
                                                    ulvo::style::StyleDiagnostic::make(id(8), "font-family", "y"),
                                                    ulvo::style::StyleDiagnostic::make(id(1), "color", "z")};
  // Nodes 2 and 4 each report a missing src, but nodes 3 and 5 share one unbound source and only
  // the first is reported. Node 7 is silent because "IMG" does not match "img". The quote and
  // newline in the source appear escaped in the message. As entries were added, the whole list is
  // sorted, and node 99, which is not in the document, comes last.
  EXPECT_EQ(run(earlier), (std::vector<std::string>{"1 0 color z", "2 14 src img: missing src",
                                                    "3 14 src img: unbound asset \"a\\\"b\\n\"",
                                                    "4 14 src img: missing src", "8 0 font-family y",
                                                    "99 0 font-family x"}));
}

TEST_F(ImageCheck, NothingAddedLeavesTheListAlone) {
  using namespace doc_helpers;
  std::vector<ulvo::style::StyleDiagnostic> earlier{ulvo::style::StyleDiagnostic::make(id(99), "a", "x"),
                                                    ulvo::style::StyleDiagnostic::make(id(1), "b", "y")};
  // The list is deliberately out of order, 99 before 1: when the check adds nothing it must not
  // sort either.
  EXPECT_EQ(run(earlier), (std::vector<std::string>{"99 0 a x", "1 0 b y"}));  // no root
  ASSERT_EQ(apply(doc, {el(1, "div"), make_root(1)}), "");
  // Now there is a root but no img, which must leave the order alone just the same.
  EXPECT_EQ(run(earlier), (std::vector<std::string>{"99 0 a x", "1 0 b y"}));
}

TEST(SizeIntrinsic, PresetsTheEngineStyle) {
  using L = ulvo::style::Length;
  using D = platform::boxlayout::Dimension;
  // Only an auto side is filled in, from the natural ratio. The extras are 14 across (10 + 1 + 3)
  // and 12 down (10 + 2 + 0). A border-box width of 40 leaves 26 of content, so the height is 50 *
  // 26 / 100 + 12 = 25. A width of 4 is less than the extras, so the content counts as 0 and the
  // height is 12. With a percentage on one side and auto on the other, the ratio 2 is set instead.
  struct Case {
    const char* name;
    L width, height;
    bool border_box;
    float w, h;
    // Empty means that size_intrinsic must leave the field as it was: an automatic dimension, or
    // no aspect ratio.
    std::optional<D> ew, eh;
    std::optional<float> ratio;
  };
  // Padding 5 all round (10 each way), borders 1 left, 3 right, 2 top, 0 bottom.
  const Case cases[] = {
      {"both auto, border-box", L::Auto(), L::Auto(), true, 100, 50, D::length(114), D::length(62), {}},
      {"both auto, content-box", L::Auto(), L::Auto(), false, 100, 50, D::length(100), D::length(50), {}},
      {"width 40, border-box", L::Px(40), L::Auto(), true, 100, 50, {}, D::length(50 * 26 / 100.0f + 12), {}},
      {"width 40, content-box", L::Px(40), L::Auto(), false, 100, 50, {}, D::length(20), {}},
      {"width below the extras", L::Px(4), L::Auto(), true, 100, 50, {}, D::length(12), {}},
      {"height 30, border-box", L::Auto(), L::Px(30), true, 100, 50, D::length(100 * 18 / 50.0f + 14), {}, {}},
      {"height 30, content-box", L::Auto(), L::Px(30), false, 100, 50, D::length(60), {}, {}},
      {"height percent", L::Auto(), L::Percent(50), true, 100, 50, {}, {}, 2.0f},
      {"width percent", L::Percent(50), L::Auto(), true, 100, 50, {}, {}, 2.0f},
      {"both given", L::Px(10), L::Px(10), true, 100, 50, {}, {}, {}},
      {"percent and px", L::Percent(10), L::Px(10), true, 100, 50, {}, {}, {}},
      {"no natural width", L::Auto(), L::Auto(), true, 0, 50, {}, {}, {}},
      {"NaN natural height", L::Auto(), L::Auto(), true, 100, std::nanf(""), {}, {}, {}},
  };
  for (const auto& c : cases) {
    ulvo::style::ComputedStyle computed;
    computed.width = c.width;
    computed.height = c.height;
    computed.box_sizing = c.border_box ? ulvo::style::BoxSizing::BorderBox : ulvo::style::BoxSizing::ContentBox;
    computed.padding = ulvo::style::Edges<L>::all(L::Px(5));
    // In the order top, right, bottom, left. The four differ so that a mixed-up side changes the
    // expected sizes.
    computed.border_width = {2, 3, 0, 1};
    platform::boxlayout::Style engine;
    const auto natural = ulvo::assets::size_intrinsic(engine, computed, c.w, c.h);
    // Only the width is compared, since the NaN height of the last case would not equal itself.
    EXPECT_EQ(natural.first, c.w) << c.name;
    EXPECT_EQ(engine.size.width, c.ew.value_or(D::automatic())) << c.name;
    EXPECT_EQ(engine.size.height, c.eh.value_or(D::automatic())) << c.name;
    EXPECT_EQ(engine.aspect_ratio, c.ratio) << c.name;
  }
}

TEST(SizeIntrinsic, PercentagePaddingCountsAsZero) {
  // The worked example: 100 x 50 in a 40px wide border-box with padding 5: height 25.
  ulvo::style::ComputedStyle computed;
  // 40 less 10 of padding leaves 30, which gives a height of 15, plus 10 is 25. A content-box
  // would give 20, so this also relies on border-box being the default of ComputedStyle.
  computed.width = ulvo::style::Length::Px(40);
  computed.padding = ulvo::style::Edges<ulvo::style::Length>::all(ulvo::style::Length::Px(5));
  platform::boxlayout::Style engine;
  ulvo::assets::size_intrinsic(engine, computed, 100, 50);
  EXPECT_EQ(engine.size.height, platform::boxlayout::Dimension::length(25));
  computed.padding.left = ulvo::style::Length::Percent(10);
  // The left padding now counts as 0: 40 - 5 leaves 35, so the height is 17.5 + 10 = 27.5. The
  // same engine style is used again, so the height from the first call must be overwritten.
  ulvo::assets::size_intrinsic(engine, computed, 100, 50);
  EXPECT_EQ(engine.size.height, platform::boxlayout::Dimension::length(50 * 35 / 100.0f + 10));
}

}  // namespace
