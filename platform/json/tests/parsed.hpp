#pragma once
#include <string_view>

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

// The tree of a text that must read.
inline platform::json::Document parsed(std::string_view text) {
  auto doc = platform::json::parse(text);
  EXPECT_TRUE(doc) << text << ": " << doc.error().display();
  return doc ? std::move(*doc) : platform::json::Document();
}
