#pragma once
// The host's one clipboard connection. Contents are a small map from format to bytes with strict
// limits; the service talks to the system pasteboard or, when that cannot be opened, to an
// in-memory clipboard that lives as long as the host and is seen only by this process.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"
#include "ulvo_host/pasteboard.hpp"

namespace ulvo_host::clipboard {

inline constexpr std::size_t MAX_FORMATS = 16;
// Of the name lengths plus the data lengths of all entries together.
inline constexpr std::size_t MAX_BYTES = 4'194'304;
inline constexpr std::size_t MAX_CUSTOM_NAME = 128;

// Ordered: plain text, HTML, then custom formats by name.
class ClipboardFormat {
 public:
  enum class Kind : std::uint8_t { PlainText, Html, Custom };

  static ClipboardFormat plain_text() { return ClipboardFormat(Kind::PlainText, {}); }
  static ClipboardFormat html() { return ClipboardFormat(Kind::Html, {}); }
  // A MIME type name; ClipboardContent::insert checks it.
  static ClipboardFormat custom(std::string name) { return ClipboardFormat(Kind::Custom, std::move(name)); }

  Kind kind() const noexcept { return kind_; }
  // "text/plain", "text/html" or the custom name; its length counts against MAX_BYTES.
  std::string_view name() const noexcept;

  friend auto operator<=>(const ClipboardFormat&, const ClipboardFormat&) = default;
  friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;

 private:
  ClipboardFormat(Kind kind, std::string custom) : kind_(kind), custom_(std::move(custom)) {}

  Kind kind_;
  std::string custom_;
};

struct ClipboardError {
  enum Variant : std::uint8_t {
    TooLarge = 0,        // an entry would exceed MAX_BYTES alone or in sum
    TooManyFormats = 1,  // a 17th format
    InvalidFormat = 2,   // a custom name that is no valid MIME type name, or a text type spelled as custom
    InvalidText = 3,     // text data that is not UTF-8
    Empty = 4,           // nothing to write
    Pasteboard = 5,      // the pasteboard failed in another way
    WriteFailed = 6,     // the pasteboard refused the write
    Changed = 7,         // the pasteboard's text changed while it was read
  };
  Variant variant;

  std::uint8_t value() const noexcept { return variant; }
  std::string display() const;
  friend bool operator==(const ClipboardError&, const ClipboardError&) = default;
};

class ClipboardContent {
 public:
  using Entries = std::map<ClipboardFormat, platform::Bytes>;

  // Adds or replaces one entry, keeping the limits; a failed insert changes nothing.
  platform::Result<void, ClipboardError> insert(ClipboardFormat format, platform::ByteView data);
  // A content holding `text` as plain text.
  static platform::Result<ClipboardContent, ClipboardError> text(std::string_view text);

  // The plain-text entry when present and UTF-8.
  std::optional<std::string_view> plain_text() const;
  const platform::Bytes* get(const ClipboardFormat& format) const;
  const Entries& entries() const noexcept { return entries_; }
  bool empty() const noexcept { return entries_.empty(); }

  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;

 private:
  Entries entries_;
};

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  virtual platform::Result<std::optional<ClipboardContent>, ClipboardError> read() = 0;
  virtual platform::Result<std::optional<std::string>, ClipboardError> read_text() = 0;
  // The formats of the content that were not written.
  virtual platform::Result<std::vector<ClipboardFormat>, ClipboardError> write(const ClipboardContent& content) = 0;
};

// The system pasteboard: plain text and HTML; custom formats are never written.
class NativeClipboard final : public ClipboardBackend {
 public:
  explicit NativeClipboard(std::unique_ptr<Pasteboard> pasteboard);

  // Reads the text twice, around the HTML, and fails with Changed when the two differ.
  platform::Result<std::optional<ClipboardContent>, ClipboardError> read() override;
  platform::Result<std::optional<std::string>, ClipboardError> read_text() override;
  // HTML with the plain text as its alternative; when the pasteboard refuses HTML, the plain
  // text alone (and HTML counts as not written).
  platform::Result<std::vector<ClipboardFormat>, ClipboardError> write(const ClipboardContent& content) override;

 private:
  std::unique_ptr<Pasteboard> pasteboard_;
};

class MemoryClipboard final : public ClipboardBackend {
 public:
  platform::Result<std::optional<ClipboardContent>, ClipboardError> read() override;
  platform::Result<std::optional<std::string>, ClipboardError> read_text() override;
  platform::Result<std::vector<ClipboardFormat>, ClipboardError> write(const ClipboardContent& content) override;

 private:
  std::optional<ClipboardContent> content_;
};

class ClipboardService {
 public:
  // The system pasteboard, or an empty in-memory clipboard when it cannot be opened; the
  // choice is made once.
  static ClipboardService open();
  ClipboardService(std::unique_ptr<ClipboardBackend> backend, bool memory);

  ClipboardBackend& backend() noexcept { return *backend_; }
  // Whether the in-memory clipboard is in use.
  bool memory() const noexcept { return memory_; }

 private:
  std::unique_ptr<ClipboardBackend> backend_;
  bool memory_;
};

}  // namespace ulvo_host::clipboard
