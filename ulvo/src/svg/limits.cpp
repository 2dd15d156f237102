/*
 * Compares errors by the text of their code and detail, formats them, and recognises limit errors
 * by their code alone.
 */
#include "ulvo/svg/limits.hpp"

#include <cstring>

#include <fmt/format.h>

namespace ulvo::svg {

bool operator==(const Error& a, const Error& b) {
  return std::strcmp(a.code, b.code) == 0 && std::strcmp(a.detail, b.detail) == 0;
}

std::string Error::display() const { return fmt::format("{}: {}", code, detail); }

bool is_limit(const Error& e) { return std::strcmp(e.code, "svg_limit_exceeded") == 0; }

}  // namespace ulvo::svg
