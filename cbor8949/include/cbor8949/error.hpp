#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cbor8949::error {

// The first violation found in the input: the status code of the core, its message and the
// offset of the byte where it was found. Displayed as "{message} at offset {offset}".
struct Error {
  std::string_view message;
  int code = 0;
  std::size_t offset = 0;

  std::string display() const;
};

// The message of a status code of the core ("unexpected end of input" for 1, ...).
std::string_view message_for(int code);

}  // namespace cbor8949::error
