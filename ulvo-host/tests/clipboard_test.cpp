/*
 * Tests clipboard content and its limits, the clipboard that goes through a system pasteboard, the
 * one held in memory, and the choice between the two. The native tests put a FakePasteboard under
 * a NativeClipboard, arrange its text, HTML and failures, and then check both the result and what
 * the fake holds afterwards. Small helpers build contents and turn results into values that one
 * EXPECT_EQ can compare. The last test uses real SDL drivers instead of the fake; it changes
 * environment variables of the whole process, so it must not run alongside other code that reads
 * them.
 */
#include "ulvo_host/clipboard.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "ulvo_host/services.hpp"

namespace clipboard_test {

using platform::as_bytes;
using ulvo_host::clipboard::ClipboardContent;
using ulvo_host::clipboard::ClipboardError;
using ulvo_host::clipboard::ClipboardFormat;
using ulvo_host::clipboard::ClipboardService;
using ulvo_host::clipboard::MemoryClipboard;
using ulvo_host::clipboard::NativeClipboard;
using ulvo_host::clipboard::PasteboardFailure;
using Formats = std::vector<ClipboardFormat>;

// A pasteboard that holds text and HTML and fails on demand.
struct FakePasteboard final : ulvo_host::clipboard::Pasteboard {
  std::optional<std::string> text;
  std::optional<std::string> html;
  // Lets a test tell a pasteboard with nothing on it from one that cannot hold text at all, as
  // both have no text to return.
  PasteboardFailure empty_failure = PasteboardFailure::NoContent;  // what get_text fails with when empty
  std::deque<PasteboardFailure> get_text_failures;                 // failures of the next reads, in order
  bool refuse_html = false;
  bool refuse_text = false;
  std::function<void()> after_first_read;  // runs once, after the first read of the text
  int reads = 0;
  int writes = 0;
  std::optional<std::string> alternative;  // given with the last HTML written

  // The hook for the first read comes before the queued failures, so when both are set the first
  // read skips the queue and the second read takes from it.
  platform::Result<std::string, PasteboardFailure> get_text() override {
    ++reads;
    if (reads == 1 && after_first_read) {
      // Calling a copy keeps the function alive even if the hook assigns a new one to
      // after_first_read while it runs.
      auto change = after_first_read;
      // Answer the first read with the text as it was, then change it.
      auto was = text;
      change();
      // Looks at the saved value, not at text, which the hook may just have filled: the first read
      // must report the state before the change.
      if (!was) return platform::unexpected(empty_failure);
      return *was;
    }
    // Each queued failure is used up by one read. Once the queue is empty, reads answer from text
    // again.
    if (!get_text_failures.empty()) {
      const auto failure = get_text_failures.front();
      get_text_failures.pop_front();
      return platform::unexpected(failure);
    }
    if (!text) return platform::unexpected(empty_failure);
    return *text;
  }
  std::optional<std::string> get_html() override { return html; }
  // A refused write is still counted but changes nothing, so tests can see the old contents
  // afterwards. A successful one drops the HTML, because the new text replaces the whole
  // pasteboard.
  platform::Result<void, PasteboardFailure> set_text(std::string_view t) override {
    ++writes;
    if (refuse_text) return platform::unexpected(PasteboardFailure::Other);
    text = std::string(t);
    html.reset();
    return {};
  }
  // On success the alternative becomes the plain text, and HTML without an alternative clears the
  // text. A refusal returns before any of this, leaving text as it was for a fallback to set_text.
  platform::Result<void, PasteboardFailure> set_html(std::string_view h, std::optional<std::string_view> alt) override {
    ++writes;
    if (refuse_html) return platform::unexpected(PasteboardFailure::NotSupported);
    html = std::string(h);
    alternative = alt ? std::optional<std::string>(*alt) : std::nullopt;
    text = alternative;
    return {};
  }
};

// A native clipboard over a fake whose state the test keeps a pointer to.
struct Native {
  // Not owned: the object belongs to clipboard and lives as long as it does.
  FakePasteboard* fake;
  NativeClipboard clipboard;
  Native() : Native(std::make_unique<FakePasteboard>()) {}

 private:
  // Members are initialised in the order they are declared, so fake must stay declared before
  // clipboard. The other way round, f would already be moved from and f.get() would give null.
  explicit Native(std::unique_ptr<FakePasteboard> f) : fake(f.get()), clipboard(std::move(f)) {}
};

// A refused entry fails the test without stopping it, so the returned content then simply lacks
// that entry.
ClipboardContent content_of(std::initializer_list<std::pair<ClipboardFormat, std::string>> entries) {
  ClipboardContent c;
  for (const auto& [format, data] : entries) EXPECT_TRUE(c.insert(format, as_bytes(data))) << format.name();
  return c;
}

// Success becomes nullopt, so a single EXPECT_EQ can check for either no error or one particular
// error.
std::optional<ClipboardError> insert_error(ClipboardContent& c, ClipboardFormat format, std::string_view data) {
  auto r = c.insert(std::move(format), as_bytes(data));
  if (r) return std::nullopt;
  return r.error();
}

// The value of a result that must hold one.
template <class T>
T ok(platform::Result<T, ClipboardError> result) {
  // The error may be asked for only when there is no value, hence the check inside the message as
  // well. The failure does not end the test; the caller goes on with a default-made T.
  EXPECT_TRUE(result) << (result ? "" : result.error().display());
  return result ? std::move(*result) : T{};
}

const ClipboardError TOO_LARGE{ClipboardError::TooLarge};
const ClipboardError INVALID_FORMAT{ClipboardError::InvalidFormat};

TEST(ClipboardError, ValuesAndTexts) {
  // Pins the number of each variant along with its text, so reordering the variants shows up here.
  // The size in the first text is 4 x 1024 x 1024.
  struct Case {
    ClipboardError::Variant variant;
    int value;
    const char* text;
  } cases[] = {
      {ClipboardError::TooLarge, 0, "clipboard content larger than 4194304 bytes"},
      {ClipboardError::TooManyFormats, 1, "clipboard content with more than 16 formats"},
      {ClipboardError::InvalidFormat, 2, "invalid clipboard format name"},
      {ClipboardError::InvalidText, 3, "clipboard text is not UTF-8"},
      {ClipboardError::Empty, 4, "nothing to write to the clipboard"},
      {ClipboardError::Pasteboard, 5, "the pasteboard failed"},
      {ClipboardError::WriteFailed, 6, "the pasteboard refused the write"},
      {ClipboardError::Changed, 7, "the clipboard changed while it was read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipboardError{c.variant}.value(), c.value);
    EXPECT_EQ(ClipboardError{c.variant}.display(), c.text);
  }
}

TEST(ClipboardContent, CustomFormatNamesAreMimeTypes) {
  // A custom name needs exactly one slash with something on both sides, no capitals, spaces or
  // parameters, and at most 128 bytes. The names text/plain and text/html are well formed but
  // refused, since they have formats of their own; text/plain+x passes, so only the exact names
  // are reserved.
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"application/vnd.example+json", true},
      {"a/b", true},
      {"x-a!#$&^_.+-/0-9", true},
      {"a/" + std::string(126, 'b'), true},  // 128 bytes
      {"a/" + std::string(127, 'b'), false},  // 129 bytes
      {"Application/json", false},
      {"application/JSON", false},
      {"applicationjson", false},
      {"/json", false},
      {"application/", false},
      {"a/b/c", false},
      {"a/b c", false},
      {"a/b;q=1", false},
      {"text/plain", false},
      {"text/html", false},
      {"text/plain+x", true},
      {"", false},
  };
  for (const auto& c : cases) {
    ClipboardContent content;
    EXPECT_EQ(insert_error(content, ClipboardFormat::custom(c.name), "x"),
              c.valid ? std::nullopt : std::optional(INVALID_FORMAT))
        << c.name;
  }
}

TEST(ClipboardContent, TextFormatsHoldUtf8) {
  ClipboardContent c;
  // The byte C3 opens a two-byte sequence that is cut off here; with A9 after it, the same text is
  // accepted below. FF never occurs in UTF-8. Data of a custom format is not checked as text.
  EXPECT_EQ(insert_error(c, ClipboardFormat::plain_text(), "caf\xC3"), ClipboardError{ClipboardError::InvalidText});
  EXPECT_EQ(insert_error(c, ClipboardFormat::html(), "<b>\xFF</b>"), ClipboardError{ClipboardError::InvalidText});
  EXPECT_EQ(insert_error(c, ClipboardFormat::custom("application/octet-stream"), "\xFF\x00"), std::nullopt);
  EXPECT_EQ(insert_error(c, ClipboardFormat::plain_text(), "caf\xC3\xA9"), std::nullopt);
  EXPECT_EQ(c.plain_text(), "caf\xC3\xA9");
  EXPECT_FALSE(ClipboardContent::text("\xC3"));
}

TEST(ClipboardContent, SizeLimitCountsNamesAndData) {
  const std::size_t plain_fits = ulvo_host::clipboard::MAX_BYTES - 10;  // "text/plain" is 10 bytes
  ClipboardContent c;
  // With the 10 bytes of the name this comes to 4194305, one over the limit. The refused insert
  // must leave no entry behind.
  EXPECT_EQ(insert_error(c, ClipboardFormat::plain_text(), std::string(plain_fits + 1, 'a')), TOO_LARGE);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(insert_error(c, ClipboardFormat::plain_text(), std::string(plain_fits, 'a')), std::nullopt);
  // Replacing an entry does not count the old one.
  EXPECT_EQ(insert_error(c, ClipboardFormat::plain_text(), std::string(plain_fits, 'b')), std::nullopt);
  EXPECT_EQ(c.plain_text()->front(), 'b');
  // Full: even an empty entry's name does not fit.
  EXPECT_EQ(insert_error(c, ClipboardFormat::html(), ""), TOO_LARGE);

  ClipboardContent sum;
  EXPECT_EQ(insert_error(sum, ClipboardFormat::plain_text(), std::string(4'194'000, 'a')), std::nullopt);
  // The first entry takes 4194000 + 10 bytes, which leaves 294. The name a/b uses 3 of them, so
  // 291 bytes of data fit exactly and 292 are one too many.
  EXPECT_EQ(insert_error(sum, ClipboardFormat::custom("a/b"), std::string(292, 'x')), TOO_LARGE);
  EXPECT_EQ(insert_error(sum, ClipboardFormat::custom("a/b"), std::string(291, 'x')), std::nullopt);
  // Data alone beyond the limit, whatever else is there.
  ClipboardContent alone;
  EXPECT_EQ(insert_error(alone, ClipboardFormat::custom("a/b"), std::string(ulvo_host::clipboard::MAX_BYTES + 1, 'x')),
            TOO_LARGE);
  // Text of the whole limit as one content.
  EXPECT_TRUE(ClipboardContent::text(std::string(plain_fits, 'a')));
  EXPECT_EQ(ClipboardContent::text(std::string(plain_fits + 1, 'a')).error(), TOO_LARGE);
}

TEST(ClipboardContent, SixteenFormatsAtMost) {
  ClipboardContent c;
  EXPECT_EQ(insert_error(c, ClipboardFormat::plain_text(), "t"), std::nullopt);
  EXPECT_EQ(insert_error(c, ClipboardFormat::html(), "h"), std::nullopt);
  // Together with text and HTML these 14 custom formats reach the limit of 16.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(insert_error(c, ClipboardFormat::custom("a/f" + std::to_string(i)), "x"), std::nullopt);
  EXPECT_EQ(c.entries().size(), 16u);
  const auto before = c;
  EXPECT_EQ(insert_error(c, ClipboardFormat::custom("a/extra"), "x"), ClipboardError{ClipboardError::TooManyFormats});
  EXPECT_EQ(c, before);
  // Replacing a format that is already there adds no entry, so it works even when the content is
  // full.
  EXPECT_EQ(insert_error(c, ClipboardFormat::custom("a/f3"), "replaced"), std::nullopt);
}

TEST(ClipboardContent, FormatsAreOrderedTextHtmlCustom) {
  // Each entry's data is its expected place. The entries go in as 4, 2, 3, 1, so insertion order
  // cannot pass the test; custom formats are sorted by name, with a/z before b/b.
  const auto c = content_of({{ClipboardFormat::custom("b/b"), "4"},
                             {ClipboardFormat::html(), "2"},
                             {ClipboardFormat::custom("a/z"), "3"},
                             {ClipboardFormat::plain_text(), "1"}});
  std::string order;
  for (const auto& [format, data] : c.entries()) order += platform::as_text(data);
  EXPECT_EQ(order, "1234");
}

TEST(NativeClipboard, ReadsTextAndHtmlAndChecksTheTextTwice) {
  {
    Native n;
    n.fake->text = "hello";
    n.fake->html = "<b>hello</b>";
    auto read = n.clipboard.read();
    // Two layers: the outer result says whether the read worked, the inner optional whether
    // anything was there. An empty clipboard is a success holding nullopt.
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, content_of({{ClipboardFormat::plain_text(), "hello"}, {ClipboardFormat::html(), "<b>hello</b>"}}));
    // The text is fetched a second time to notice a change made in the meantime; the cases in
    // ReadErrors depend on this.
    EXPECT_EQ(n.fake->reads, 2);
  }
  {
    Native n;  // nothing there
    auto read = n.clipboard.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::nullopt);
  }
  {
    Native n;  // a pasteboard that cannot hold text: nothing, not an error
    n.fake->empty_failure = PasteboardFailure::NotSupported;
    n.fake->html = "<i>x</i>";
    auto read = n.clipboard.read();
    ASSERT_TRUE(read && *read);
    // The HTML still comes through, so a pasteboard without text support loses only the text.
    EXPECT_EQ((*read)->plain_text(), std::nullopt);
  }
  {
    Native n;  // HTML that is not UTF-8 is left out
    n.fake->text = "t";
    n.fake->html = "\xFF";
    auto read = n.clipboard.read();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, content_of({{ClipboardFormat::plain_text(), "t"}}));
  }
}

TEST(NativeClipboard, ReadErrors) {
  // Each setup prepares a fresh fake for one failing read. Changes between the two reads are made
  // by after_first_read, and the 5,000,000 bytes of the size case are above the limit of 4194304.
  struct Case {
    const char* what;
    std::function<void(FakePasteboard&)> setup;
    ClipboardError::Variant want;
  } cases[] = {
      {"the text changed between the reads",
       [](FakePasteboard& f) {
         f.text = "one";
         f.after_first_read = [&f] { f.text = "two"; };
       },
       ClipboardError::Changed},
      {"text appeared between the reads",
       [](FakePasteboard& f) { f.after_first_read = [&f] { f.text = "new"; }; }, ClipboardError::Changed},
      {"text went away between the reads",
       [](FakePasteboard& f) {
         f.text = "old";
         // The second read now fails with NoContent. After a first read that found text, that
         // counts as a change and not as a pasteboard failure.
         f.after_first_read = [&f] { f.text.reset(); };
       },
       ClipboardError::Changed},
      {"the first read failed",
       [](FakePasteboard& f) {
         f.text = "x";
         f.get_text_failures = {PasteboardFailure::Other};
       },
       ClipboardError::Pasteboard},
      {"the second read failed",
       [](FakePasteboard& f) {
         f.text = "x";
         // The failure is queued only after the first read has its answer, so it strikes the
         // second one.
         f.after_first_read = [&f] { f.get_text_failures = {PasteboardFailure::Other}; };
       },
       ClipboardError::Pasteboard},
      {"text beyond the limit", [](FakePasteboard& f) { f.text = std::string(5'000'000, 'a'); }, ClipboardError::TooLarge},
      {"text that is not UTF-8", [](FakePasteboard& f) { f.text = "\xC0\xAF"; }, ClipboardError::InvalidText},
  };
  for (const auto& c : cases) {
    // The hook runs only while the fake's read count is 1, so every case needs a fake that has not
    // been read yet.
    Native n;
    c.setup(*n.fake);
    auto read = n.clipboard.read();
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), ClipboardError{c.want}) << c.what;
  }
}

TEST(NativeClipboard, ReadText) {
  Native n;
  EXPECT_EQ(ok(n.clipboard.read_text()), std::optional<std::string>());
  n.fake->text = "abc";
  EXPECT_EQ(ok(n.clipboard.read_text()), std::optional<std::string>("abc"));
  // The text "abc" is still there, but a queued failure goes first, so the read reports an error
  // and not the text.
  n.fake->get_text_failures = {PasteboardFailure::Other};
  EXPECT_EQ(n.clipboard.read_text().error(), ClipboardError{ClipboardError::Pasteboard});
}

TEST(NativeClipboard, WritesTextAndHtmlWithTheFallbacks) {
  const auto custom = ClipboardFormat::custom("application/x-thing");
  // A row sets either not_written or error. An empty Formats{} means that the write succeeded and
  // left nothing out, while {} in its place means no list at all, so the write has to fail. Custom
  // formats are reported as not written when there is text beside them, and give Empty when they
  // are all there is.
  struct Case {
    const char* what;
    ClipboardContent content;
    bool refuse_html, refuse_text;
    std::optional<Formats> not_written;  // none: the write fails
    std::optional<ClipboardError::Variant> error;
    std::optional<std::string> text_after;
  } cases[] = {
      {"plain text", content_of({{ClipboardFormat::plain_text(), "p"}}), false, false, Formats{}, {}, "p"},
      {"plain text and a custom format", content_of({{ClipboardFormat::plain_text(), "p"}, {custom, "c"}}), false,
       false, Formats{custom}, {}, "p"},
      {"only a custom format", content_of({{custom, "c"}}), false, false, {}, ClipboardError::Empty, std::nullopt},
      {"HTML with its alternative", content_of({{ClipboardFormat::plain_text(), "p"}, {ClipboardFormat::html(), "<p>"}}),
       false, false, Formats{}, {}, "p"},
      {"HTML refused, the text written", content_of({{ClipboardFormat::plain_text(), "p"}, {ClipboardFormat::html(), "<p>"}}),
       true, false, Formats{ClipboardFormat::html()}, {}, "p"},
      {"HTML refused, no text", content_of({{ClipboardFormat::html(), "<p>"}}), true, false, {},
       ClipboardError::WriteFailed, std::nullopt},
      {"HTML and text refused", content_of({{ClipboardFormat::plain_text(), "p"}, {ClipboardFormat::html(), "<p>"}}), true,
       true, {}, ClipboardError::WriteFailed, std::nullopt},
      {"text refused", content_of({{ClipboardFormat::plain_text(), "p"}}), false, true, {}, ClipboardError::WriteFailed,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Native n;
    n.fake->refuse_html = c.refuse_html;
    n.fake->refuse_text = c.refuse_text;
    auto written = n.clipboard.write(c.content);
    if (c.not_written) {
      ASSERT_TRUE(written) << c.what;
      EXPECT_EQ(*written, *c.not_written) << c.what;
    } else {
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(written.error(), ClipboardError{*c.error}) << c.what;
    }
    // Checked for failed writes too: the fake starts without text, so nullopt shows that none got
    // through. When only the HTML is refused, the plain text must still arrive.
    EXPECT_EQ(n.fake->text, c.text_after) << c.what;
  }
  // The table looks only at the text, so this checks that the HTML itself arrives and that the
  // plain text is handed over with it as its alternative.
  Native n;
  ASSERT_TRUE(n.clipboard.write(content_of({{ClipboardFormat::plain_text(), "alt"}, {ClipboardFormat::html(), "<b>"}})));
  EXPECT_EQ(n.fake->html, "<b>");
  EXPECT_EQ(n.fake->alternative, "alt");
}

TEST(MemoryClipboard, KeepsACopyOfTheLastContent) {
  MemoryClipboard m;
  EXPECT_EQ(ok(m.read()), std::optional<ClipboardContent>());
  EXPECT_EQ(ok(m.read_text()), std::optional<std::string>());
  const auto c = content_of({{ClipboardFormat::html(), "<b>"}, {ClipboardFormat::custom("a/b"), "x"}});
  // The returned list names the formats that were left out, so an empty one means that the custom
  // format was stored as well.
  EXPECT_EQ(ok(m.write(c)), Formats{});  // every format is kept
  EXPECT_EQ(ok(m.read()), std::optional(c));
  EXPECT_EQ(ok(m.read_text()), std::optional<std::string>());  // no plain text in it
  EXPECT_EQ(ok(m.write(*ClipboardContent::text("t"))), Formats{});
  EXPECT_EQ(ok(m.read_text()), std::optional<std::string>("t"));
}

TEST(ClipboardService, FallsBackToMemoryWithoutAPasteboard) {
  // No display for SDL's X11 driver: the pasteboard cannot be opened. SDL's headless drivers
  // open, but keep the text inside the process: no pasteboard either.
  struct Env {
    const char* name;
    std::optional<std::string> saved;
  } env[] = {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}, {"SDL_VIDEODRIVER", {}}};
  // Saves the old values before anything is changed. A variable that was not set keeps an empty
  // optional, which is how the last loop knows to unset it.
  for (auto& e : env)
    if (const char* v = std::getenv(e.name)) e.saved = v;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const char* driver : {"x11", "dummy", "offscreen"}) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    // Must come after setenv, because SDL picks its video driver from the environment when video
    // starts.
    auto services = ulvo_host::HostServices::create();
    EXPECT_TRUE(services.clipboard.memory()) << driver;
    // Every format is kept, which SDL's own clipboard could not do.
    ClipboardContent rich;
    ASSERT_TRUE(rich.insert(ClipboardFormat::html(), as_bytes("<b>copied</b>")));
    ASSERT_TRUE(rich.insert(ClipboardFormat::custom("application/x-thing"), as_bytes("c")));
    auto written = services.clipboard_write(rich);
    ASSERT_TRUE(written) << driver;
    // The outcome of the write also says that it went to memory, so a caller can learn this
    // without asking the clipboard.
    EXPECT_TRUE(written->memory) << driver;
    EXPECT_TRUE(written->not_written.empty()) << driver;
    services.clipboard_set("copied");
    auto read = services.clipboard_read();
    ASSERT_TRUE(read && *read) << driver;
    EXPECT_EQ((*read)->plain_text(), "copied") << driver;
  }
  // The services of each round are destroyed at the end of the loop body, so by now no video
  // subsystem may be left running, not even from the drivers that did open.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // every open let go of SDL again
  for (auto& e : env) {
    if (e.saved) {
      setenv(e.name, e.saved->c_str(), 1);
    } else {
      unsetenv(e.name);
    }
  }
}

}  // namespace clipboard_test
