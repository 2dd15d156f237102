#pragma once
// libcurl, opened when the first HTTP client is built rather than when the program starts: a
// program that shows a window before it makes any request (the installer) does not load curl and
// the two dozen libraries under it (TLS, HTTP/2, IDN, Kerberos, LDAP, SSH) on its way to the first
// frame. Calls go through `curl`, the table of the library's functions (curl.easy_init() for
// curl_easy_init()). Nothing here links against libcurl, so a curl function called directly
// fails the link.
#include <curl/curl.h>

#include <optional>
#include <string>

namespace pelmoric::http {

// curl's functions this library calls, each with the type of its declaration in curl's headers.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Opens libcurl and runs its global initialisation, the first time it is called (from any
// thread); afterwards, and when it succeeded, `curl` holds its functions. The result is
// why the library cannot be used, or nothing.
const std::optional<std::string>& open_curl();

// Filled once open_curl() succeeded; every curl handle comes from it, so code that holds one may
// call through it.
extern CurlLibrary curl;

}  // namespace pelmoric::http
