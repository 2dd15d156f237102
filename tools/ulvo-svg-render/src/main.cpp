// ulvo-svg-render FILE.svg --size WxH --scale S -o out.png [--tile N] [--dump] [--dump-capture]
//                 [--font FILE]... [--image NAME=FILE]...
//
// Draws an SVG file as the framework draws an SVG root of that size, and writes the picture as
// a PNG; --dump prints the scene's diagnostics and item tree, --dump-capture the document that
// the capture of the rendered SVG source makes. Text is set in the fonts given (none: no text);
// image elements find the images given under their names.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "platform/support/fs.hpp"
#include "svg_render/render.hpp"
#include "tools_support/png.hpp"
#include "ulvo/svg/export.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

// A regular file's first `limit` bytes mapped read-only, so that reading them costs neither a
// copy nor fresh pages; empty where the file cannot be mapped (the caller then reads it). A file
// cut short by another process while it is mapped stops the tool (SIGBUS).
class MappedFile {
 public:
  MappedFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct ::stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const std::size_t size = std::min(static_cast<std::size_t>(st.st_size), limit);
      void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = data;
        size_ = size;
      }
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { reset(); }

  bool mapped() const { return data_ != nullptr; }
  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }
  void reset() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // The stages run one after another, each freeing what the next no longer needs (the file's
  // bytes, the document's ops and undo records): keep that memory for the later stages instead
  // of handing each large block back to the system and taking fresh pages, which cost a fault
  // each on first touch.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  CLI::App app{"Draw an SVG file through the framework's SVG scene"};
  std::string file, size = "300x150", output;
  float scale = 1;
  std::uint32_t tile = 0;
  bool dump = false, dump_capture = false;
  std::vector<std::string> fonts, images;
  app.add_option("file", file, "the SVG file")->required();
  app.add_option("--size", size, "the viewport, WIDTHxHEIGHT in CSS pixels");
  app.add_option("--scale", scale, "device pixels per CSS pixel");
  app.add_option("-o,--output", output, "the PNG to write");
  app.add_option("--tile", tile, "paint in square tiles of this side");
  app.add_flag("--dump", dump, "print the diagnostics and the item tree");
  app.add_flag("--dump-capture", dump_capture, "print the captured source document");
  app.add_option("--font", fonts, "a font file to set text in (repeatable)");
  app.add_option("--image", images, "NAME=FILE: an image that image elements can name (repeatable)");
  CLI11_PARSE(app, argc, argv);
  double w = 0, h = 0;
  if (std::sscanf(size.c_str(), "%lfx%lf", &w, &h) != 2) {
    fmt::print(stderr, "ulvo-svg-render: --size takes WIDTHxHEIGHT, got {}\n", size);
    return 2;
  }
  constexpr std::size_t limit = 64u << 20;
  // A file beyond the limit is refused as such, not read cut short into a document that then
  // fails to parse where it was cut.
  const auto too_large = [&] {
    fmt::print(stderr, "ulvo-svg-render: {} is larger than {} MiB\n", file, limit >> 20);
    return 1;
  };
  std::error_code size_error;
  if (const std::uintmax_t size = std::filesystem::file_size(file, size_error); !size_error && size > limit)
    return too_large();
  MappedFile mapped(file, limit);
  platform::Bytes bytes;
  if (!mapped.mapped()) {
    auto read = platform::fs::read_file(file, limit + 1);
    if (!read) {
      fmt::print(stderr, "ulvo-svg-render: {}\n", read.error().display());
      return 1;
    }
    if (read->size() > limit) return too_large();
    bytes = std::move(*read);
  }
  ulvo::text::TextSystem text_system;
  svg_render::Assets assets;
  if (!fonts.empty()) {
    if (auto r = svg_render::add_fonts(text_system, fonts); !r) {
      fmt::print(stderr, "ulvo-svg-render: {}\n", r.error());
      return 1;
    }
    assets.text_system = &text_system;
  }
  for (const std::string& spec : images) {
    const auto eq = spec.find('=');
    if (eq == std::string::npos) {
      fmt::print(stderr, "ulvo-svg-render: --image takes NAME=FILE, got {}\n", spec);
      return 2;
    }
    auto image = svg_render::read_image(spec.substr(eq + 1));
    if (!image) {
      fmt::print(stderr, "ulvo-svg-render: {}\n", image.error());
      return 1;
    }
    assets.images[spec.substr(0, eq)] = std::move(*image);
  }
  // The document holds what it needs: the text goes before the styles and the scene are made.
  auto document = ulvo_testing::xml_document(
      mapped.mapped() ? mapped.text() : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  mapped.reset();
  platform::Bytes().swap(bytes);
  if (!document) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", document.error());
    return 1;
  }
  auto loaded = svg_render::load_document(std::move(*document), w, h, assets);
  if (!loaded) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", loaded.error());
    return 1;
  }
  if (dump) fmt::print("{}", svg_render::dump((*loaded)->scene));
  if (dump_capture) {
    const auto& doc = (*loaded)->document;
    fmt::print("{}", svg_render::dump_document(ulvo::svg::export_::capture_source(doc, {*doc.root()})));
  }
  if (output.empty()) return 0;
  // The scene holds everything the picture needs: the document's room goes to the pixels.
  (*loaded)->document = ulvo::document::Document();
  (*loaded)->styles = ulvo::style::StyleMap();
  auto pixmap = svg_render::draw((*loaded)->scene, scale, tile);
  if (!pixmap) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", pixmap.error());
    return 1;
  }
  const auto pixels = svg_render::argb(*pixmap);
  if (auto r = tools_support::write_png(output, pixels, pixmap->width(), pixmap->height(),
                                        tools_support::PngAlpha::Keep);
      !r) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", r.error().display());
    return 1;
  }
  return 0;
}
