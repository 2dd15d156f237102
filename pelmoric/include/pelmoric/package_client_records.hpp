#pragma once
// The reply records of the package client's own requests: a page of search results and the
// answer to a presence question. Both skip keys they do not list.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pelmoric/hub_storage.hpp"
#include "pelmoric/json_records.hpp"
#include "pelmoric/package_client.hpp"

namespace pelmoric::package_client {

struct SearchPage {
  std::vector<hub_storage::PackagePublication> packages;  // in the hub's order
  std::optional<std::string> next_cursor;                 // none on the last page
};

struct Presence {
  bool present = false;
};

}  // namespace pelmoric::package_client

namespace pelmoric::records {

template <>
struct Table<package_client::SearchPage> {
  using R = package_client::SearchPage;
  static constexpr std::string_view name = "SearchPage";
  static constexpr auto fields = std::tuple(required("packages", &R::packages), optional("next_cursor", &R::next_cursor));
};

template <>
struct Table<package_client::Presence> {
  using R = package_client::Presence;
  static constexpr std::string_view name = "Presence";
  static constexpr auto fields = std::tuple(required("present", &R::present));
};

}  // namespace pelmoric::records

namespace pelmoric::json_records {

template <>
struct Rules<package_client::SearchPage> {
  static constexpr bool skip_unknown = true;
};

template <>
struct Rules<package_client::Presence> {
  static constexpr bool skip_unknown = true;
};

}  // namespace pelmoric::json_records
