/*
 * Checks how the host's services write, read and paste clipboard content, first against a scripted
 * backend and paste target, then with the in-memory clipboard and a real renderer. A paste looks
 * at the target's view, reads the clipboard, and looks at the view again; text is delivered only
 * if document, revision and focus are unchanged. The paste_done flag limits this to one paste per
 * turn, so a test clears it to begin the next turn.
 */
#include "ulvo_host/services.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ulvo/input/state.hpp"
#include "ulvo/renderer.hpp"

namespace services_test {

using platform::as_bytes;
using ulvo::document::NodeId;
using ulvo::document::Revision;
using ulvo_host::HostServices;
using ulvo_host::PasteView;
using ulvo_host::clipboard::ClipboardBackend;
using ulvo_host::clipboard::ClipboardContent;
using ulvo_host::clipboard::ClipboardError;
using ulvo_host::clipboard::ClipboardFormat;
using ulvo_host::clipboard::ClipboardService;

// A backend that answers reads as told, counts calls, and can run something while it is read.
struct FakeBackend final : ClipboardBackend {
  // By default a read succeeds and finds nothing, which is a different answer from an error.
  platform::Result<std::optional<ClipboardContent>, ClipboardError> answer = std::optional<ClipboardContent>();
  std::optional<ClipboardError> write_error;
  // Runs inside read(), before the answer is returned, which lets a test change the target in the
  // middle of a paste.
  std::function<void()> during_read;
  std::vector<ClipboardContent> written;
  int reads = 0;

  platform::Result<std::optional<ClipboardContent>, ClipboardError> read() override {
    ++reads;
    if (during_read) during_read();
    return answer;
  }
  // Finds nothing whatever `answer` holds, so a paste that took its text from here would deliver
  // none.
  platform::Result<std::optional<std::string>, ClipboardError> read_text() override { return std::nullopt; }
  platform::Result<std::vector<ClipboardFormat>, ClipboardError> write(const ClipboardContent& content) override {
    // A refused write is not recorded, so `written` lists only the contents that were accepted.
    if (write_error) return platform::unexpected(*write_error);
    written.push_back(content);
    return std::vector<ClipboardFormat>{};
  }
};

// The service owns the backend, and `backend` is a plain pointer to it for scripting and
// inspection, valid only as long as `services` keeps that backend.
struct Services {
  FakeBackend* backend;
  HostServices services;
  explicit Services(bool memory = false) : Services(std::make_unique<FakeBackend>(), memory) {}

 private:
  // `backend` is declared before `services` and so is initialised first, while `b` still holds the
  // object. Swapping the two members would read the pointer after the move and store null.
  Services(std::unique_ptr<FakeBackend> b, bool memory)
      : backend(b.get()), services(ClipboardService(std::move(b), memory)) {}
};

struct FakeTarget final : ulvo_host::PasteTarget {
  // An arbitrary starting view; what matters to the tests is whether a later look differs from it.
  PasteView view{7, Revision{3}, NodeId{42}};
  std::vector<std::string> pasted;
  PasteView paste_view() const override { return view; }
  void paste(std::string_view text) override { pasted.emplace_back(text); }
};

// The result is dereferenced without a check, so `t` has to be text that ClipboardContent accepts.
ClipboardContent text(std::string_view t) { return *ClipboardContent::text(t); }

TEST(HostServicesClipboard, WriteReportsWhatWasNotWrittenAndTheMemoryFlag) {
  for (bool memory : {false, true}) {
    Services s(memory);
    auto written = s.services.clipboard_write(text("x"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->not_written.empty());
    EXPECT_EQ(written->memory, memory);
  }
  Services s;
  // Empty content is refused with an error of its own instead of clearing the clipboard.
  EXPECT_EQ(s.services.clipboard_write(ClipboardContent()).error(), ClipboardError{ClipboardError::Empty});
  EXPECT_TRUE(s.backend->written.empty());  // the backend was not asked
  s.backend->write_error = ClipboardError{ClipboardError::WriteFailed};
  EXPECT_EQ(s.services.clipboard_write(text("x")).error(), ClipboardError{ClipboardError::WriteFailed});
}

TEST(HostServicesClipboard, SetWritesPlainTextAndDropsFailures) {
  Services s;
  s.services.clipboard_set("copied");
  ASSERT_EQ(s.backend->written.size(), 1u);
  EXPECT_EQ(s.backend->written[0].plain_text(), "copied");
  s.services.clipboard_set("\xFF");  // no content can hold it: nothing is written
  EXPECT_EQ(s.backend->written.size(), 1u);
  s.backend->write_error = ClipboardError{ClipboardError::WriteFailed};
  // clipboard_set gives the caller no result, so a failing write just has to pass quietly.
  s.services.clipboard_set("ignored");
}

TEST(HostServicesClipboard, ReadTurnsAnEmptyContentIntoNone) {
  Services s;
  s.backend->answer = std::optional(ClipboardContent());
  auto read = s.services.clipboard_read();
  ASSERT_TRUE(read);
  // The read itself succeeds and holds no content, so callers need not tell an empty content from
  // none.
  EXPECT_EQ(*read, std::nullopt);
}

TEST(DispatchPaste, PastesThePlainTextOncePerTurn) {
  Services s;
  s.backend->answer = std::optional(text("a\nb"));
  s.services.paste_requested = true;
  FakeTarget target;
  ulvo_host::dispatch_paste(s.services, target);
  EXPECT_EQ(target.pasted, std::vector<std::string>{"a\nb"});
  EXPECT_FALSE(s.services.paste_requested);
  EXPECT_TRUE(s.services.paste_done);
  EXPECT_FALSE(s.services.redraw_requested);
  // paste_done is still set, so this call stops before the clipboard is touched, and the read
  // count stays at 1.
  ulvo_host::dispatch_paste(s.services, target);  // the same turn: nothing more
  EXPECT_EQ(target.pasted.size(), 1u);
  EXPECT_EQ(s.backend->reads, 1);
  s.services.paste_done = false;  // the next turn
  // paste_requested was cleared by the first paste, yet this one goes through: only paste_done
  // holds a paste back.
  ulvo_host::dispatch_paste(s.services, target);
  EXPECT_EQ(target.pasted.size(), 2u);
}

TEST(DispatchPaste, DropsThePasteWhenTheTargetChangedDuringTheRead) {
  struct Case {
    const char* what;
    std::function<void(PasteView&)> change;
  } cases[] = {
      {"focus moved", [](PasteView& v) { v.focused = NodeId{43}; }},
      {"focus lost", [](PasteView& v) { v.focused.reset(); }},
      {"document patched", [](PasteView& v) { v.revision = Revision{4}; }},
      {"another document", [](PasteView& v) { v.document = 8; }},
  };
  for (const auto& c : cases) {
    Services s;
    FakeTarget target;
    s.backend->answer = std::optional(text("x"));
    // The view is changed while the read is under way, so the look before it and the look after it
    // differ, for example in focus 42 against 43.
    s.backend->during_read = [&] { c.change(target.view); };
    ulvo_host::dispatch_paste(s.services, target);
    EXPECT_TRUE(target.pasted.empty()) << c.what;
    // A dropped paste asks for a redraw, unlike one that found no text.
    EXPECT_TRUE(s.services.redraw_requested) << c.what;
  }
  // Focus that was absent and appears also counts.
  Services s;
  FakeTarget target;
  target.view.focused.reset();
  s.backend->answer = std::optional(text("x"));
  // The focus goes from none to node 1, so an empty focus has to be compared like a value and not
  // skipped.
  s.backend->during_read = [&] { target.view.focused = NodeId{1}; };
  ulvo_host::dispatch_paste(s.services, target);
  EXPECT_TRUE(target.pasted.empty());
}

TEST(DispatchPaste, PastesNothingWithoutPlainText) {
  ClipboardContent html_only;
  ASSERT_TRUE(html_only.insert(ClipboardFormat::html(), as_bytes("<b>x</b>")));
  // Three ways to have no plain text: an empty clipboard, content in HTML only, and a failed read.
  // HTML is not converted to text for the paste.
  const platform::Result<std::optional<ClipboardContent>, ClipboardError> answers[] = {
      std::optional<ClipboardContent>(),
      std::optional(html_only),
      platform::unexpected(ClipboardError{ClipboardError::Changed}),
  };
  for (const auto& answer : answers) {
    Services s;
    s.backend->answer = answer;
    FakeTarget target;
    ulvo_host::dispatch_paste(s.services, target);
    EXPECT_TRUE(target.pasted.empty());
    // The target did not change, so there is nothing to draw again.
    EXPECT_FALSE(s.services.redraw_requested);
  }
}

TEST(DispatchPaste, CopyThenPasteThroughTheMemoryClipboard) {
  HostServices services(ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
  services.clipboard_set("kept in this process");
  FakeTarget target;
  ulvo_host::dispatch_paste(services, target);
  EXPECT_EQ(target.pasted, std::vector<std::string>{"kept in this process"});
}

// The host's paste target over a real renderer: the document's identity and revision and the
// renderer's focus, and the renderer's paste.
struct RendererTarget final : ulvo_host::PasteTarget {
  // Both are references, so the renderer and the document have to outlive the target. The view is
  // built anew on each call, which is how a change between two looks becomes visible.
  ulvo::Renderer& renderer;
  const ulvo::document::Document& doc;
  RendererTarget(ulvo::Renderer& r, const ulvo::document::Document& d) : renderer(r), doc(d) {}
  PasteView paste_view() const override { return {doc.instance(), doc.revision(), renderer.focused()}; }
  void paste(std::string_view t) override { renderer.paste(t); }
};

// Copy, cut and paste between a text input and a text area of a renderer, through the in-memory
// clipboard, as the host's editing shortcuts drive them.
TEST(ClipboardCommands, CopyCutAndPasteBetweenFieldsThroughTheMemoryClipboard) {
  namespace o = ulvo::document::op;
  ulvo::document::Document doc;
  const NodeId box{1}, input{2}, area{3};
  // Elements are created before they are inserted, and `box`, which has no parent, goes in before
  // the two fields that name it as theirs.
  std::vector<o::Op> ops = {o::CreateElement{box, "div"}, o::CreateElement{input, "input"},
                            o::CreateElement{area, "textarea"}, o::Insert{box, {}, {}},
                            o::Insert{input, box, {}}, o::Insert{area, box, {}}};
  ASSERT_TRUE(doc.apply(doc.revision(), ops));
  ulvo::Renderer renderer;
  renderer.render(doc, 200, 100);
  HostServices services(ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
  RendererTarget target(renderer, doc);
  const auto paste = [&] {
    services.paste_done = false;  // a new input turn
    ulvo_host::dispatch_paste(services, target);
  };
  const auto cut = [&] {
    auto text = renderer.selected_text();
    ASSERT_TRUE(text);
    auto content = ClipboardContent::text(text->view());
    ASSERT_TRUE(content);
    // The text reaches the clipboard before the renderer removes it, so a failed write ends the
    // cut with the field untouched.
    ASSERT_TRUE(services.clipboard_write(*content));
    EXPECT_EQ(renderer.cut()->view(), text->view());
  };

  renderer.input().set_focus_with(input, false, false);
  renderer.feed_text("one two");
  renderer.select_all();
  services.clipboard_set(renderer.selected_text()->view());  // copy
  renderer.input().set_focus_with(area, false, false);
  paste();
  // Typing continues after the pasted text, so the area now holds "one two" and "three" on two
  // lines.
  renderer.feed_text("\nthree");
  renderer.select_all();
  cut();
  renderer.input().set_focus_with(input, false, false);
  // With everything selected, the paste replaces the old "one two" instead of adding to it.
  renderer.select_all();
  paste();  // the line break becomes a space in a single-line field

  std::vector<std::string> changes;
  while (auto e = renderer.poll_event()) {
    if (const auto* change = std::get_if<ulvo::document::event::Change>(&e->kind)) {
      changes.push_back(fmt::format("{} {}", e->target.value, change->value.view()));
    }
  }
  // One change per edit, in order: typing into 2, pasting into 3, typing the second line, the cut
  // that leaves 3 empty, and the paste back into 2.
  EXPECT_EQ(changes, (std::vector<std::string>{"2 one two", "3 one two", "3 one two\nthree", "3 ", "2 one two three"}));
  // The clipboard still has the line break, so it was the single-line field that turned it into a
  // space.
  EXPECT_EQ(services.clipboard_read().value()->plain_text(), "one two\nthree");
}

}  // namespace services_test
