#pragma once
// A broken property stops the fuzzer like a crash, so libFuzzer keeps the input
// that showed it and prints what was expected.
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void FuzzFailure(const std::string& what) {
  std::fprintf(stderr, "\n==== property broken: %s\n", what.c_str());
  std::abort();
}

// The message is built only when the property is broken: the checks run
// millions of times and must cost no more than the code they watch.
#define REQUIRE(holds, message)          \
  do {                                   \
    if (!(holds)) FuzzFailure(message);  \
  } while (false)

// Bytes as C-style escapes, so a message can show binary input readably.
inline std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
