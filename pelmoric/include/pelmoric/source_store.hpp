#pragma once
// The error of the content store of package sources.
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/support/fs.hpp"

namespace pelmoric::source_store {

// The 32-byte identity of a stored source.
struct PlaceId {
  std::array<std::uint8_t, 32> bytes{};

  // 64 lower-case hexadecimal digits, first byte first.
  std::string display() const;
  friend bool operator==(const PlaceId&, const PlaceId&) = default;
};

struct SourceStoreError {
  struct MissingSource {
    PlaceId id;
  };
  struct IdentityMismatch {
    PlaceId id;
  };
  struct Access {
    std::string path;
    platform::fs::IoError error;
  };

  using Form = std::variant<MissingSource, IdentityMismatch, Access>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, SourceStoreError>)
  SourceStoreError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

}  // namespace pelmoric::source_store
