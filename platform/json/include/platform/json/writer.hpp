#pragma once
// A writer of pretty-printed JSON: two blanks of indentation per level, every object member
// ("key": value) and every array element on a line of its own, empty objects and arrays as {} and
// [], and no line break after the last closing bracket.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace platform::json {

// Calls must form exactly one value: inside an object each value follows its key(). A broken
// sequence of calls is a program fault and aborts.
class Writer {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view key);

  void null();
  void boolean(bool value);
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void string(std::string_view value);

  // The text written. Fails when a key or string was not valid UTF-8, which JSON cannot hold.
  Result<std::string, JsonError> finish();

 private:
  void before_value();
  void close(bool object);
  void write_quoted(std::string_view text);

  struct Level {
    bool object;
    bool empty = true;
    bool key_written = false;
  };
  std::string out_;
  std::vector<Level> levels_;
  bool done_ = false;
  bool bad_utf8_ = false;
};

}  // namespace platform::json
