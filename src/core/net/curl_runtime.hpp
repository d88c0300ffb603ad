#pragma once
// libcurl, loaded when the first download starts rather than when the program starts.
//
// libcurl brings some thirty libraries of its own (TLS, Kerberos, LDAP, SSH, IDN, …). Linked
// normally, the dynamic loader maps and relocates all of them before main() in every process,
// which was most of the start-up time of a wrenfoldctl command that never downloads anything.
#include <curl/curl.h>

#include "base/result.hpp"

namespace wrenfold {

/** The libcurl functions the downloads use, resolved from the loaded library. */
struct CurlApi {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
};

/**
 * Loads and initialises libcurl on the first call (from any thread, once); later calls return
 * the same functions. Fails with the loader's reason when the library or a function is missing.
 */
Result<const CurlApi*> curl_api();

}  // namespace wrenfold
