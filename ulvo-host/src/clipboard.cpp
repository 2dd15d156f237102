/*
 * Carries clipboard content to and from a pasteboard, or a store in memory when no pasteboard
 * opens. ClipboardContent::insert() holds entries to limits on name, count and size, and both
 * backends exchange content in that form. ClipboardService::open() picks the backend.
 * NativeClipboard reports from write() which formats the pasteboard did not get, while
 * MemoryClipboard keeps the whole content. An empty clipboard is a successful read without a
 * value, not an error.
 */
#include "ulvo_host/clipboard.hpp"

#include "platform/support/utf8.hpp"

namespace ulvo_host::clipboard {

using platform::unexpected;

std::string_view ClipboardFormat::name() const noexcept {
  switch (kind_) {
    case Kind::PlainText: return "text/plain";
    case Kind::Html: return "text/html";
    case Kind::Custom: break;
  }
  return custom_;
}

std::string ClipboardError::display() const {
  switch (variant) {
    case TooLarge: return "clipboard content larger than 4194304 bytes";
    case TooManyFormats: return "clipboard content with more than 16 formats";
    case InvalidFormat: return "invalid clipboard format name";
    case InvalidText: return "clipboard text is not UTF-8";
    case Empty: return "nothing to write to the clipboard";
    case Pasteboard: return "the pasteboard failed";
    case WriteFailed: return "the pasteboard refused the write";
    case Changed: return "the clipboard changed while it was read";
  }
  return "unknown clipboard error";
}

namespace {

bool mime_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// Accepts type/subtype with exactly one slash and text on both sides. The built-in names are
// refused so that one name cannot stand for two kinds. For example image/png passes, image/ and
// /png fail on the slash position, a/b/c fails because mime_char() refuses the second slash, and
// Image/png fails on its capital.
bool valid_custom_name(std::string_view name) {
  if (name.size() > MAX_CUSTOM_NAME || name == "text/plain" || name == "text/html") return false;
  const auto slash = name.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (i != slash && !mime_char(name[i])) return false;
  return true;
}

}  // namespace

// Every check comes before the one change to entries_, so a refused insert leaves the content as
// it was. Custom formats are judged by name and may hold any bytes; the built-in kinds must hold
// UTF-8.
platform::Result<void, ClipboardError> ClipboardContent::insert(ClipboardFormat format, platform::ByteView data) {
  if (format.kind() == ClipboardFormat::Kind::Custom) {
    if (!valid_custom_name(format.name())) return unexpected(ClipboardError{ClipboardError::InvalidFormat});
  } else if (!platform::utf8::valid(platform::as_text(data))) {
    return unexpected(ClipboardError{ClipboardError::InvalidText});
  }
  // Replacing a format already present adds no entry, so it passes even at the limit.
  if (!entries_.contains(format) && entries_.size() >= MAX_FORMATS)
    return unexpected(ClipboardError{ClipboardError::TooManyFormats});
  // The entry about to be replaced is left out: changing a 100 byte text to 120 bytes counts 120,
  // not 220.
  std::size_t others = 0;
  for (const auto& [f, bytes] : entries_)
    if (f != format) others += f.name().size() + bytes.size();
  // Testing the data size alone first keeps the sum with the name length from wrapping. Each
  // accepted insert holds the total within MAX_BYTES, so the subtraction does not go below zero.
  if (data.size() > MAX_BYTES || format.name().size() + data.size() > MAX_BYTES - others)
    return unexpected(ClipboardError{ClipboardError::TooLarge});
  entries_.insert_or_assign(std::move(format), platform::Bytes(data.begin(), data.end()));
  return {};
}

platform::Result<ClipboardContent, ClipboardError> ClipboardContent::text(std::string_view text) {
  ClipboardContent content;
  if (auto inserted = content.insert(ClipboardFormat::plain_text(), platform::as_bytes(text)); !inserted)
    return unexpected(inserted.error());
  return content;
}

const platform::Bytes* ClipboardContent::get(const ClipboardFormat& format) const {
  const auto found = entries_.find(format);
  return found == entries_.end() ? nullptr : &found->second;
}

namespace {

// The view borrows the bytes inside content, so content must outlive it.
std::optional<std::string_view> utf8_entry(const ClipboardContent& content, const ClipboardFormat& format) {
  const platform::Bytes* bytes = content.get(format);
  if (bytes == nullptr || !platform::utf8::valid(platform::as_text(*bytes))) return std::nullopt;
  return platform::as_text(*bytes);
}

bool no_content(PasteboardFailure failure) {
  return failure == PasteboardFailure::NoContent || failure == PasteboardFailure::NotSupported;
}

}  // namespace

std::optional<std::string_view> ClipboardContent::plain_text() const {
  return utf8_entry(*this, ClipboardFormat::plain_text());
}

NativeClipboard::NativeClipboard(std::unique_ptr<Pasteboard> pasteboard) : pasteboard_(std::move(pasteboard)) {}

// Text is read before and after the HTML, and the two texts must agree. If the first read gives
// "a" and the second "b", or text appears or vanishes in between, the result is Changed and the
// caller may read again.
platform::Result<std::optional<ClipboardContent>, ClipboardError> NativeClipboard::read() {
  ClipboardContent content;
  std::optional<std::string> first;
  if (auto text = pasteboard_->get_text()) {
    if (auto inserted = content.insert(ClipboardFormat::plain_text(), platform::as_bytes(*text)); !inserted)
      return unexpected(inserted.error());
    first = std::move(*text);
  } else if (!no_content(text.error())) {
    return unexpected(ClipboardError{ClipboardError::Pasteboard});
  }
  // HTML is optional: if it cannot be read or insert() refuses it, the read goes on with the text
  // alone.
  if (auto html = pasteboard_->get_html()) (void)content.insert(ClipboardFormat::html(), platform::as_bytes(*html));
  // The text again: a clipboard that changed in between would pair text and HTML of two copies.
  if (auto again = pasteboard_->get_text()) {
    if (!first || *again != *first) return unexpected(ClipboardError{ClipboardError::Changed});
  } else if (!no_content(again.error())) {
    return unexpected(ClipboardError{ClipboardError::Pasteboard});
  } else if (first) {
    return unexpected(ClipboardError{ClipboardError::Changed});
  }
  if (content.empty()) return std::nullopt;
  return content;
}

platform::Result<std::optional<std::string>, ClipboardError> NativeClipboard::read_text() {
  auto text = pasteboard_->get_text();
  if (text) return std::optional<std::string>(std::move(*text));
  if (no_content(text.error())) return std::optional<std::string>();
  return unexpected(ClipboardError{ClipboardError::Pasteboard});
}

// The returned list names the formats that did not reach the pasteboard; custom ones are always
// among them. With HTML, text and x/y, an accepted set_html() returns x/y, and a refused one
// followed by an accepted set_text() returns x/y and HTML.
platform::Result<std::vector<ClipboardFormat>, ClipboardError> NativeClipboard::write(const ClipboardContent& content) {
  std::vector<ClipboardFormat> not_written;
  for (const auto& [format, bytes] : content.entries())
    if (format.kind() == ClipboardFormat::Kind::Custom) not_written.push_back(format);
  const auto plain = content.plain_text();
  if (const auto html = utf8_entry(content, ClipboardFormat::html())) {
    if (pasteboard_->set_html(*html, plain)) return not_written;
    if (plain && pasteboard_->set_text(*plain)) {
      not_written.push_back(ClipboardFormat::html());
      return not_written;
    }
    return unexpected(ClipboardError{ClipboardError::WriteFailed});
  }
  // Content holding nothing but custom formats ends here as Empty, and the pasteboard is left
  // untouched.
  if (!plain) return unexpected(ClipboardError{ClipboardError::Empty});
  if (!pasteboard_->set_text(*plain)) return unexpected(ClipboardError{ClipboardError::WriteFailed});
  return not_written;
}

platform::Result<std::optional<ClipboardContent>, ClipboardError> MemoryClipboard::read() { return content_; }

platform::Result<std::optional<std::string>, ClipboardError> MemoryClipboard::read_text() {
  if (!content_) return std::optional<std::string>();
  const auto text = content_->plain_text();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Replaces the former content as a whole. The list is empty because custom formats are kept here
// too.
platform::Result<std::vector<ClipboardFormat>, ClipboardError> MemoryClipboard::write(const ClipboardContent& content) {
  content_ = content;
  return std::vector<ClipboardFormat>{};
}

// Without a pasteboard, copy and paste still work within this service; the true flag records that
// case.
ClipboardService ClipboardService::open() {
  if (auto pasteboard = open_pasteboard())
    return ClipboardService(std::make_unique<NativeClipboard>(std::move(*pasteboard)), false);
  return ClipboardService(std::make_unique<MemoryClipboard>(), true);
}

ClipboardService::ClipboardService(std::unique_ptr<ClipboardBackend> backend, bool memory)
    : backend_(std::move(backend)), memory_(memory) {}

}  // namespace ulvo_host::clipboard
