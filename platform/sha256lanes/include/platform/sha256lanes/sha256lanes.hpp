#pragma once
// SHA-256 of several byte strings at once. A single SHA-256 stream waits on the latency of the
// processor's SHA round instructions; streams of independent inputs interleaved in one loop fill
// those waits, so hashing a few inputs together takes little longer than hashing the longest alone.
#include <span>

#include "platform/support/bytes.hpp"
#include "platform/support/digest.hpp"

namespace platform::sha256lanes {

// out[i] = SHA-256 of inputs[i]; up to four inputs are hashed side by side where the processor
// has SHA extensions, each in turn otherwise. out.size() must equal inputs.size().
void digest_each(std::span<const ByteView> inputs, std::span<digest::Sha256Digest> out);

}  // namespace platform::sha256lanes
