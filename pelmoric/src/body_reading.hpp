#pragma once
// Reading a body whose large byte strings are left for the caller to copy, so that the copying
// (and the kernel's faulting in of the memory it fills) can run on several threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelmoric/package_records.hpp"
#include "platform/support/bytes.hpp"

namespace pelmoric::package {

// A byte string of at least the asked size, left uncopied: the member it belongs to was left
// empty with room reserved for it at `target`; `source` is the string in the input.
struct LeftBytes {
  const std::uint8_t* target;
  platform::ByteView source;
};

// A byte string of at least the asked size whose bytes are already in a buffer of their own:
// where its payload begins in the input, and those bytes, which the member it belongs to takes
// instead of a copy; `taken` is where they went, null while no member took them.
struct ReadyBytes {
  std::size_t offset = 0;
  platform::Bytes bytes;
  const std::uint8_t* taken = nullptr;
};

// The byte strings whose bytes are ready, sorted by offset; `copied` tells whether a byte string
// of at least the asked size was read that is not one piece of the input (given in chunks or as
// an array), whose bytes were read and copied.
struct ReadyStrings {
  std::vector<ReadyBytes> pieces;
  bool copied = false;
};

// decode_body, with every definite-length byte string of at least `at_least` bytes left in
// `left` instead of copied, or, where `ready` holds its bytes, given those. It succeeds and fails
// exactly where decode_body does, and reads no byte of what it leaves or is given.
platform::Result<Body, DecodeError> decode_body_leaving_bytes(platform::ByteView bytes, std::size_t at_least,
                                                              std::vector<LeftBytes>& left,
                                                              ReadyStrings* ready = nullptr);

// Copies what was left into the file contents it belongs to, on a few threads when there is
// much. A left string is found by the room reserved for it; when the left strings are not each
// the room of exactly one empty file content (a member other than a file content, or one that
// a later duplicate replaced), nothing is copied and false says that the body must be read
// again with decode_body.
bool fill_left_contents(std::vector<FileEntry>& files, const std::vector<LeftBytes>& left);

// Whether the body, with `contents[i]` in place of file i's content wherever that view is not
// empty, encodes to exactly `bytes` (as encodes_to).
bool encodes_to_with_contents(const Body& body, const std::vector<platform::ByteView>& contents,
                              platform::ByteView bytes);

}  // namespace pelmoric::package
