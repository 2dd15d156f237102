// Secret values masked by grapheme cluster.
#include "ulvo/layout/mask.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>

namespace ulvo::layout {

namespace {

// Ends the process instead of returning, so callers never go on with a partial cluster list or a
// malformed mask.
[[noreturn]] void mask_stop(const char* what) {
  std::fprintf(stderr, "layout: masking: %s\n", what);
  std::abort();
}

// Cluster starts of the text (always at least 0 for a non-empty text).
std::vector<std::size_t> cluster_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  if (text.empty()) return starts;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
  // One test covers all three ICU calls: ubrk_open does nothing when handed a failed status, and
  // ubrk_setUText is then skipped.
  if (U_FAILURE(status)) mask_stop("the grapheme iterator did not open");
  // Offsets of a UText over UTF-8 are byte offsets.
  for (std::int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it))
    if (static_cast<std::size_t>(at) < text.size()) starts.push_back(static_cast<std::size_t>(at));
  ubrk_close(it);
  utext_close(ut);
  return starts;
}

}  // namespace

Masked mask_secret(std::string_view text, char32_t mask) {
  // The range keeps the mask at three UTF-8 bytes, which the encoding below and the reserve rely
  // on: U+2022 becomes E2 80 A2.
  if (mask < 0x2000 || mask > 0x2FFF) mask_stop("the mask character is outside U+2000 to U+2FFF");
  const char bytes[3] = {static_cast<char>(0xE0 | (mask >> 12)), static_cast<char>(0x80 | ((mask >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (mask & 0x3F))};
  Masked out;
  const std::vector<std::size_t> starts = cluster_starts(text);
  out.text.reserve(starts.size() * 3);
  out.map.reserve(starts.size() + 1);
  for (std::size_t start : starts) {
    // Pairs a cluster's byte offset in the source with its offset in the masked text; "ab" gives
    // (0, 0) and (1, 3).
    out.map.emplace_back(start, out.text.size());
    out.text.append(bytes, 3);
  }
  // The closing pair maps end to end, (2, 6) for "ab", so even an empty text has one entry.
  out.map.emplace_back(text.size(), out.text.size());
  return out;
}

}  // namespace ulvo::layout
