#pragma once
// Reading JSON records in both settings, straight from a text and from a parsed tree, for tests
// whose cases must get the same verdict either way.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pelmoric/json_records.hpp"

namespace pelmoric::testing {

// "ok", or the message without its position, read straight from the text.
template <class T>
inline std::string text_verdict(std::string_view json, T* out = nullptr) {
  auto read = json_records::from_text<T>(json);
  if (!read) return read.error().message;
  if (out) *out = std::move(*read);
  return "ok";
}

// The same, converted from the parsed tree; a text that does not parse gives its syntax fault.
template <class T>
inline std::string tree_verdict(std::string_view json, T* out = nullptr) {
  auto doc = platform::json::parse(json);
  if (!doc) return doc.error().message;
  auto read = json_records::from_tree<T>(doc->root());
  if (!read) {
    EXPECT_EQ(read.error().line, 0u) << json;
    return read.error().message;
  }
  if (out) *out = std::move(*read);
  return "ok";
}

// Both settings must agree on the verdict and the record.
template <class T>
inline std::string verdict(std::string_view json, T* out = nullptr) {
  T from_text_record{}, from_tree_record{};
  const std::string text = text_verdict<T>(json, &from_text_record);
  const std::string tree = tree_verdict<T>(json, &from_tree_record);
  EXPECT_EQ(text, tree) << json;
  if constexpr (requires { from_text_record == from_tree_record; }) {
    if (text == "ok") {
      EXPECT_TRUE(from_text_record == from_tree_record) << json;
    }
  }
  if (out) *out = std::move(from_text_record);
  return text;
}

}  // namespace pelmoric::testing
