/*
 * Builds the table of libcurl functions at run time: load() tries the library names in order,
 * looks up each function and runs the global initialisation, and curl_api() keeps the outcome in a
 * static for its callers.
 */
#include "core/net/curl_runtime.hpp"

#include <dlfcn.h>

#include <string>

namespace wrenfold {

namespace {

#if defined(__APPLE__)
constexpr const char* kLibraryNames[] = {"libcurl.4.dylib", "libcurl.dylib"};
#else
constexpr const char* kLibraryNames[] = {"libcurl.so.4", "libcurl.so"};
#endif

// The cast takes its type from `out`, and dlsym checks no signature, so each pointer must be
// declared exactly as libcurl defines the function.
template <typename Function>
bool resolve(void* library, const char* name, Function*& out, std::string& missing) {
  out = reinterpret_cast<Function*>(::dlsym(library, name));
  if (!out) missing = name;
  return out != nullptr;
}

Result<CurlApi> load() {
  void* library = nullptr;
  std::string reason;
  for (const char* name : kLibraryNames) {
    // Never closed: the functions stay in use until the process ends.
    library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    // The first name's error is kept; a later fallback's does not replace it.
    if (const char* error = ::dlerror(); error && reason.empty()) reason = error;
  }
  if (!library) return fail("Could not load the HTTP client library: " + reason);
  CurlApi api{};
  CURLcode (*global_init)(long) = nullptr;
  std::string missing;
  // && stops at the first absent function, so `missing` names that one.
  const bool complete = resolve(library, "curl_global_init", global_init, missing) &&
                        resolve(library, "curl_easy_init", api.easy_init, missing) &&
                        resolve(library, "curl_easy_cleanup", api.easy_cleanup, missing) &&
                        resolve(library, "curl_easy_setopt", api.easy_setopt, missing) &&
                        resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing) &&
                        resolve(library, "curl_easy_perform", api.easy_perform, missing) &&
                        resolve(library, "curl_easy_strerror", api.easy_strerror, missing);
  if (!complete) return fail("The HTTP client library has no " + missing);
  // Must succeed before easy_init is handed out to callers.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("Could not initialise the HTTP client library");
  return api;
}

}  // namespace

Result<const CurlApi*> curl_api() {
  // Initialised once, by whichever thread asks first; read-only afterwards.
  static const Result<CurlApi> loaded = load();
  if (!loaded) return fail(loaded.error());
  // Points into the static. A failed load is kept as well, so later calls return its error without
  // trying again.
  return &*loaded;
}

}  // namespace wrenfold
