#pragma once
// libcurl and the functions of OpenSSL's libcrypto this library calls, opened when the first HTTP
// client is built (or the first certificate bundle parsed) rather than when the program starts:
// a program that shows a window before it makes any request (the installer) does not load curl
// and the two dozen libraries under it (TLS, HTTP/2, IDN, Kerberos, LDAP, SSH) on its way to the
// first frame (platform/support/late_library.hpp). Calls go through `curl` and `crypto`, the
// tables of the libraries' functions (curl.easy_init() for curl_easy_init()). Nothing here links
// against either library, so a function called directly fails the link.
#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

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

// libcrypto's functions the certificate bundle's parse calls.
struct CryptoLibrary {
  decltype(&::ERR_get_error) err_get_error;
  decltype(&::ERR_peek_last_error) err_peek_last_error;
  decltype(&::ERR_clear_error) err_clear_error;
  decltype(&::ERR_error_string_n) err_error_string_n;
  decltype(&::BIO_new_mem_buf) bio_new_mem_buf;
  decltype(&::BIO_new) bio_new;
  decltype(&::BIO_s_mem) bio_s_mem;
  decltype(&::BIO_free) bio_free;
  decltype(&::BIO_ctrl) bio_ctrl;
  decltype(&::PEM_read_bio) pem_read_bio;
  decltype(&::PEM_write_bio_X509) pem_write_bio_x509;
  decltype(&::d2i_X509) d2i_x509;
  decltype(&::X509_free) x509_free;
  decltype(&::CRYPTO_free) crypto_free;
};

// Opens libcrypto, then libcurl, and runs curl's global initialisation, the first time it is
// called (from any thread); afterwards, and when it succeeded, `curl` and `crypto` hold their
// functions. The result is why the libraries cannot be used, or nothing.
const std::optional<std::string>& open_curl();

// Filled once open_curl() succeeded; every curl handle comes from it, so code that holds one may
// call through it.
extern CurlLibrary curl;
extern CryptoLibrary crypto;

}  // namespace pelmoric::http
