/*
 * Opens libcrypto and libcurl at run time and fills the two global function tables. open_curl() is
 * the one way in: it runs the opening once for all threads and keeps the outcome, a message on
 * failure or nothing when the tables are ready. libcrypto goes first, and a fault there ends the
 * attempt before curl is opened. An attempt that returned a fault is not repeated, and may leave a
 * table partly filled.
 */
#include "curl_library.hpp"

#include <mutex>

#include <fmt/format.h>

#include "platform/support/late_library.hpp"

namespace pelmoric::http {

// Value-initialised, so every pointer is null until open_curl() has filled it.
CurlLibrary curl{};
CryptoLibrary crypto{};

namespace {

using platform::late_library::bind;
using platform::late_library::kCryptoSoname;
using platform::late_library::kCurlSoname;

std::optional<std::string> open_crypto() {
  auto lib = platform::late_library::open(kCryptoSoname);
  if (!lib) return lib.error();
  CryptoLibrary& c = crypto;
  // Shared by all the binds below and tested once after the last, so one message answers for the
  // whole table.
  std::string missing;
  bind(*lib, "ERR_get_error", c.err_get_error, missing);
  bind(*lib, "ERR_peek_last_error", c.err_peek_last_error, missing);
  bind(*lib, "ERR_clear_error", c.err_clear_error, missing);
  bind(*lib, "ERR_error_string_n", c.err_error_string_n, missing);
  bind(*lib, "BIO_new_mem_buf", c.bio_new_mem_buf, missing);
  bind(*lib, "BIO_new", c.bio_new, missing);
  bind(*lib, "BIO_s_mem", c.bio_s_mem, missing);
  bind(*lib, "BIO_free", c.bio_free, missing);
  bind(*lib, "BIO_ctrl", c.bio_ctrl, missing);
  bind(*lib, "PEM_read_bio", c.pem_read_bio, missing);
  bind(*lib, "PEM_write_bio_X509", c.pem_write_bio_x509, missing);
  bind(*lib, "d2i_X509", c.d2i_x509, missing);
  bind(*lib, "X509_free", c.x509_free, missing);
  bind(*lib, "CRYPTO_free", c.crypto_free, missing);
  if (!missing.empty()) return fmt::format("the library {} has no {} (too old a version)", kCryptoSoname, missing);
  return std::nullopt;
}

std::optional<std::string> open_once() {
  // A value here is a failure message; nullopt means the table is complete.
  if (auto fault = open_crypto()) return fault;
  // Never closed: curl's global state and its TLS library stay for the life of the program.
  auto lib = platform::late_library::open(kCurlSoname);
  if (!lib) return lib.error();
  CurlLibrary& c = curl;
  std::string missing;
  bind(*lib, "curl_global_init", c.global_init, missing);
  bind(*lib, "curl_easy_strerror", c.easy_strerror, missing);
  bind(*lib, "curl_multi_strerror", c.multi_strerror, missing);
  bind(*lib, "curl_url_strerror", c.url_strerror, missing);
  bind(*lib, "curl_easy_init", c.easy_init, missing);
  bind(*lib, "curl_easy_cleanup", c.easy_cleanup, missing);
  bind(*lib, "curl_easy_reset", c.easy_reset, missing);
  bind(*lib, "curl_easy_setopt", c.easy_setopt, missing);
  bind(*lib, "curl_easy_getinfo", c.easy_getinfo, missing);
  bind(*lib, "curl_easy_pause", c.easy_pause, missing);
  bind(*lib, "curl_multi_init", c.multi_init, missing);
  bind(*lib, "curl_multi_cleanup", c.multi_cleanup, missing);
  bind(*lib, "curl_multi_add_handle", c.multi_add_handle, missing);
  bind(*lib, "curl_multi_remove_handle", c.multi_remove_handle, missing);
  bind(*lib, "curl_multi_perform", c.multi_perform, missing);
  bind(*lib, "curl_multi_poll", c.multi_poll, missing);
  bind(*lib, "curl_multi_info_read", c.multi_info_read, missing);
  bind(*lib, "curl_url", c.url, missing);
  bind(*lib, "curl_url_cleanup", c.url_cleanup, missing);
  bind(*lib, "curl_url_set", c.url_set, missing);
  bind(*lib, "curl_url_get", c.url_get, missing);
  bind(*lib, "curl_free", c.free, missing);
  bind(*lib, "curl_slist_append", c.slist_append, missing);
  bind(*lib, "curl_slist_free_all", c.slist_free_all, missing);
  if (!missing.empty()) return fmt::format("the network library {} has no {} (too old a version)", kCurlSoname, missing);
  // Has to follow the check of `missing`, since this call and easy_strerror both go through the
  // table just filled.
  if (CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return fmt::format("the network library {} cannot start ({})", kCurlSoname, c.easy_strerror(code));
  return std::nullopt;
}

}  // namespace

// Threads that arrive during the first call wait in call_once, so none reads `fault` before it is
// written. The returned reference is to a static and stays valid between calls. Should open_once
// throw, the flag stays unset and the next call tries again.
const std::optional<std::string>& open_curl() {
  static std::once_flag once;
  static std::optional<std::string> fault;
  std::call_once(once, [] { fault = open_once(); });
  return fault;
}

}  // namespace pelmoric::http
