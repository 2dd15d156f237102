#pragma once
// The validator's core: plain functions over a pointer, a length and flag bits that walk CBOR one
// head at a time and return numeric status codes. Nothing is allocated; the decoder and its fixed
// stack of open containers live wherever the caller puts them. validate.hpp wraps this for C++.
#include <cstddef>
#include <cstdint>

extern "C" {

// Flag bits of cbor_validate.
enum : std::uint32_t {
  CBOR_SEQUENCE = 0x01,       // zero or more top-level items instead of exactly one
  CBOR_UTF8 = 0x02,           // text strings (and text chunks) must be valid UTF-8
  CBOR_PREFERRED = 0x04,      // preferred serialization required
  CBOR_DETERMINISTIC = 0x08,  // deterministic encoding required (implies CBOR_PREFERRED)
  CBOR_LENGTH_FIRST = 0x10,   // with CBOR_DETERMINISTIC: keys ordered by length, then bytewise
};

// Status codes; 0 is success.
enum : int {
  CBOR_OK = 0,
  CBOR_ERR_EOF = 1,
  CBOR_ERR_TRAILING = 2,
  CBOR_ERR_RESERVED_AI = 3,
  CBOR_ERR_SIMPLE_BELOW_32 = 4,
  CBOR_ERR_BAD_CHUNK = 5,
  CBOR_ERR_UNEXPECTED_BREAK = 6,
  CBOR_ERR_BAD_INDEFINITE = 7,
  CBOR_ERR_DEPTH = 8,
  CBOR_ERR_UTF8 = 9,
  CBOR_ERR_DUPLICATE_KEY = 10,
  CBOR_ERR_NOT_PREFERRED = 12,
  CBOR_ERR_NOT_DETERMINISTIC = 13,
  CBOR_END = 19,  // internal: the input is exhausted at top level
};

enum { CBOR_MAX_DEPTH = 128 };

// Frame kinds.
enum : std::uint8_t {
  CBOR_FRAME_ARRAY = 0,
  CBOR_FRAME_MAP = 1,
  CBOR_FRAME_TAG = 2,
  CBOR_FRAME_INDEF_ARRAY = 3,
  CBOR_FRAME_INDEF_MAP = 4,
  CBOR_FRAME_INDEF_BYTES = 5,
  CBOR_FRAME_INDEF_TEXT = 6,
};

// Item types reported by cbor_decoder_next.
enum : std::uint8_t {
  CBOR_ITEM_UNSIGNED = 0,
  CBOR_ITEM_NEGATIVE = 1,
  CBOR_ITEM_BYTES = 2,
  CBOR_ITEM_TEXT = 3,
  CBOR_ITEM_ARRAY = 4,
  CBOR_ITEM_MAP = 5,
  CBOR_ITEM_TAG = 6,
  CBOR_ITEM_SIMPLE = 7,
  CBOR_ITEM_FLOAT = 8,
  CBOR_ITEM_BREAK = 9,
};

// One open container or tag.
struct cbor_frame {
  // Items still expected by a definite array (its count), map (twice its pair count) or tag (1).
  std::uint64_t remaining;
  std::size_t key_start;       // offset of the current map key's first byte
  std::size_t prev_key_start;  // bounds of the previous key's encoding
  std::size_t prev_key_end;
  std::uint8_t kind;          // CBOR_FRAME_*
  std::uint8_t parity;        // indefinite map: set while a key waits for its value
  std::uint8_t has_prev_key;
};

// What cbor_decoder_next reports for each item.
struct cbor_item {
  std::uint8_t type;       // CBOR_ITEM_*
  std::uint8_t low_bits;   // the head's additional information
  std::uint8_t indefinite; // an indefinite-length head
  std::uint8_t chunk;      // a chunk of an indefinite-length string
  std::uint32_t depth;
  std::uint64_t argument;  // integer, length, count, tag number or simple value
  const std::uint8_t* content;  // a string's content
  double real;             // a float widened to double precision
  std::size_t offset;      // the item's first byte
};

struct cbor_decoder {
  const std::uint8_t* start;
  const std::uint8_t* pos;
  const std::uint8_t* end;
  std::uint32_t flags;        // CBOR_DETERMINISTIC already widened to include CBOR_PREFERRED
  std::uint32_t depth_limit;  // CBOR_MAX_DEPTH
  std::uint32_t depth;        // open frames
  std::uint8_t top_seen;
  std::uint8_t bignum_pending;  // the previous item was tag 2 or 3
  cbor_frame frames[CBOR_MAX_DEPTH];
};

// Sets up a walk over `length` bytes at `data` (which may be null when `length` is 0).
void cbor_decoder_init(cbor_decoder* decoder, const std::uint8_t* data, std::size_t length, std::uint32_t flags);

// 0 with the next item in `item`, CBOR_END at the end of a valid input, or a status code. After a
// failure the decoder's position is the offset of the failure.
int cbor_decoder_next(cbor_decoder* decoder, cbor_item* item);

// Validates the whole input; on failure writes the offset into `offset` unless it is null.
int cbor_validate(const std::uint8_t* data, std::size_t length, std::uint32_t flags, std::size_t* offset);

}  // extern "C"
