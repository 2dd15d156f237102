/*
 * Appends JSON text to one buffer as the calls come in, with a stack of levels recording whether
 * each open container is an object, is still empty and has a key waiting for its value. Array
 * values get their separator and indentation from before_value(), object members get theirs from
 * key(). The writer is done when a value ends with no level open, and finish() requires that state
 * before it hands over the text.
 */
#include "platform/json/writer.hpp"

#include <fmt/format.h>

#include "utf8.hpp"

namespace platform::json {

void Writer::before_value() {
  PEL_ASSERT(!done_);
  if (levels_.empty()) return;
  Level& level = levels_.back();
  // key() has already written the line break, indentation and colon, so the value goes straight
  // after it and uses up the key.
  if (level.object) {
    PEL_ASSERT(level.key_written);
    level.key_written = false;
    return;
  }
  out_.append(level.empty ? "\n" : ",\n");
  level.empty = false;
  out_.append(2 * levels_.size(), ' ');
}

void Writer::key(std::string_view key) {
  PEL_ASSERT(!levels_.empty() && levels_.back().object && !levels_.back().key_written);
  Level& level = levels_.back();
  out_.append(level.empty ? "\n" : ",\n");
  level.empty = false;
  level.key_written = true;
  out_.append(2 * levels_.size(), ' ');
  write_quoted(key);
  out_.append(": ");
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back(Level{true});
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back(Level{false});
}

void Writer::end_object() { close(true); }
void Writer::end_array() { close(false); }

void Writer::close(bool object) {
  // The kind must match the innermost level, and a key still waiting for its value can't be closed
  // over.
  PEL_ASSERT(!levels_.empty() && levels_.back().object == object && !levels_.back().key_written);
  bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty) {
    out_.push_back('\n');
    // The level is already popped, so the bracket lines up with the line that opened the
    // container.
    out_.append(2 * levels_.size(), ' ');
  }
  out_.push_back(object ? '}' : ']');
  done_ = levels_.empty();
}

void Writer::null() {
  before_value();
  out_.append("null");
  done_ = levels_.empty();
}

void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
  done_ = levels_.empty();
}

void Writer::unsigned_number(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  done_ = levels_.empty();
}

void Writer::signed_number(std::int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  done_ = levels_.empty();
}

void Writer::string(std::string_view value) {
  before_value();
  write_quoted(value);
  done_ = levels_.empty();
}

void Writer::write_quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  out_.push_back('"');
  const unsigned char* chunk = p;
  while (p < end) {
    unsigned char c = *p;
    // Plain bytes are passed over and later copied as one chunk, up to the next escape or the end.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      int length = detail::utf8_sequence(p, end);
      if (length <= 0) {
        // The fault is only noted, so the calls need no error checks and finish() reports it.
        // Moving on by one byte lets scanning resume at the next one.
        bad_utf8_ = true;
        length = 1;
      }
      p += length;
      continue;
    }
    out_.append(reinterpret_cast<const char*>(chunk), p - chunk);
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      default:
        out_.append("\\u00");
        out_.push_back(hex[c >> 4]);
        out_.push_back(hex[c & 0xF]);
    }
    chunk = ++p;
  }
  out_.append(reinterpret_cast<const char*>(chunk), p - chunk);
  out_.push_back('"');
}

Result<std::string, JsonError> Writer::finish() {
  PEL_ASSERT(done_);
  if (bad_utf8_) return unexpected(JsonError{"string is not valid UTF-8"});
  // Moves the buffer out, so the text can be taken once.
  return std::move(out_);
}

}  // namespace platform::json
