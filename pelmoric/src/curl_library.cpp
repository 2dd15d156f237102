#include "curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include <fmt/format.h>

namespace pelmoric::http {

CurlLibrary curl{};

namespace {

// The library's name as the dynamic loader knows it: the one the headers were built for.
constexpr const char* kSoname = "libcurl.so.4";

template <class F>
bool bind(void* library, const char* name, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

std::optional<std::string> open_once() {
  // Never closed: curl's global state and its TLS library stay for the life of the program.
  void* lib = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return fmt::format("cannot load the network library {} ({})", kSoname, why ? why : "unknown reason");
  }
  CurlLibrary& c = curl;
  std::string missing;
  bind(lib, "curl_global_init", c.global_init, missing);
  bind(lib, "curl_easy_strerror", c.easy_strerror, missing);
  bind(lib, "curl_multi_strerror", c.multi_strerror, missing);
  bind(lib, "curl_url_strerror", c.url_strerror, missing);
  bind(lib, "curl_easy_init", c.easy_init, missing);
  bind(lib, "curl_easy_cleanup", c.easy_cleanup, missing);
  bind(lib, "curl_easy_reset", c.easy_reset, missing);
  bind(lib, "curl_easy_setopt", c.easy_setopt, missing);
  bind(lib, "curl_easy_getinfo", c.easy_getinfo, missing);
  bind(lib, "curl_easy_pause", c.easy_pause, missing);
  bind(lib, "curl_multi_init", c.multi_init, missing);
  bind(lib, "curl_multi_cleanup", c.multi_cleanup, missing);
  bind(lib, "curl_multi_add_handle", c.multi_add_handle, missing);
  bind(lib, "curl_multi_remove_handle", c.multi_remove_handle, missing);
  bind(lib, "curl_multi_perform", c.multi_perform, missing);
  bind(lib, "curl_multi_poll", c.multi_poll, missing);
  bind(lib, "curl_multi_info_read", c.multi_info_read, missing);
  bind(lib, "curl_url", c.url, missing);
  bind(lib, "curl_url_cleanup", c.url_cleanup, missing);
  bind(lib, "curl_url_set", c.url_set, missing);
  bind(lib, "curl_url_get", c.url_get, missing);
  bind(lib, "curl_free", c.free, missing);
  bind(lib, "curl_slist_append", c.slist_append, missing);
  bind(lib, "curl_slist_free_all", c.slist_free_all, missing);
  if (!missing.empty()) return fmt::format("the network library {} has no {} (too old a version)", kSoname, missing);
  if (CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return fmt::format("the network library {} cannot start ({})", kSoname, c.easy_strerror(code));
  return std::nullopt;
}

}  // namespace

const std::optional<std::string>& open_curl() {
  static std::once_flag once;
  static std::optional<std::string> fault;
  std::call_once(once, [] { fault = open_once(); });
  return fault;
}

}  // namespace pelmoric::http
