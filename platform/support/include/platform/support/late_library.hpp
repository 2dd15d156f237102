#pragma once
// Shared libraries a program opens the first time it needs them instead of linking them: a
// library and everything under it then costs nothing until it is used (the installer's window
// shows before its first request, and TLS, HTTP and their two dozen libraries are opened after
// that). Each user keeps a table of the library's functions, filled with bind().
//
// The program may hold the openings for a while (hold()): an opening from any thread but the
// holder's then waits until release(), so that the dynamic loader's lock, which an opening keeps
// for as long as it maps and relocates the libraries, is free while the holder starts.
#include <string>

#include "platform/support/result.hpp"

namespace platform::late_library {

// The names the dynamic loader knows the late libraries by: the versions the headers were built for.
#ifdef __APPLE__
inline constexpr const char* kCurlSoname = "libcurl.4.dylib";
inline constexpr const char* kCryptoSoname = "libcrypto.3.dylib";
#else
inline constexpr const char* kCurlSoname = "libcurl.so.4";
inline constexpr const char* kCryptoSoname = "libcrypto.so.3";
#endif

// The library named `soname`, opened with its functions bound at once and kept open for the life
// of the program; or why it cannot be opened.
Result<void*, std::string> open(const char* soname);

// The function `name` of `library` into `slot`; the first name not found is kept in `missing`.
void* symbol(void* library, const char* name);
template <class F>
void bind(void* library, const char* name, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(symbol(library, name));
  if (!slot && missing.empty()) missing = name;
}

// From hold() until release(), openings from other threads than the one that called hold() wait
// (three seconds at most). Neither nests; release() without a hold does nothing.
void hold();
void release();

}  // namespace platform::late_library
