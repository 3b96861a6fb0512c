// StrToInt on arbitrary bytes: either the value the plain reading gives, or
// EConvertError naming the whole text, and never anything else.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert.h"
#include "exceptions.h"
#include "fuzzcheck.h"
#include "referencestrtoint.h"

namespace {

std::string Described(const std::string& text) { return "StrToInt('" + Escaped(text) + "')"; }

// The reference runs first, outside the try, so the handler below only judges StrToInt. An
// exception of another type is not caught here and ends the run as a crash.
void CheckAgainstReference(const std::string& text) {
  const std::optional<int32_t> expected = reference::StrToInt(text);
  try {
    const int32_t got = StrToInt(text);
    // Must precede the comparison below, which dereferences expected and may do so only when it
    // holds a value.
    REQUIRE(expected.has_value(), Described(text) + " gave " + std::to_string(got) +
                                      ", expected EConvertError");
    REQUIRE(got == *expected, Described(text) + " gave " + std::to_string(got) + ", expected " +
                                  std::to_string(*expected));
  } catch (const EConvertError& e) {
    REQUIRE(!expected.has_value(), Described(text) + " raised EConvertError, expected " +
                                       std::to_string(expected.value_or(0)));
    // Built from the raw text, not the escaped one, so zero bytes inside the input must survive in
    // the message too.
    const std::string message = "'" + text + "' is not a valid integer value";
    REQUIRE(e.Message == message, Described(text) + " message '" + Escaped(e.Message) + "'");
    REQUIRE(std::strcmp(e.ClassName(), "EConvertError") == 0, "class name " + std::string(e.ClassName()));
  }
}

// Whatever number the bytes spell, its own decimal and hexadecimal texts read
// back to it.
void CheckRoundTrip(const uint8_t* data, size_t size) {
  // Fewer than four bytes would make the memcpy read past the input; bytes after the fourth are
  // ignored here.
  if (size < 4) return;
  int32_t value;
  std::memcpy(&value, data, sizeof value);
  char hex[16];
  // The cast prints negatives as their 32-bit pattern: -1 becomes $FFFFFFFF, which StrToInt must
  // read back as -1.
  std::snprintf(hex, sizeof hex, "$%X", static_cast<uint32_t>(value));
  for (const std::string& text : {std::to_string(value), std::string(hex)})
    REQUIRE(StrToInt(text) == value, Described(text) + " does not read back " + std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckAgainstReference(std::string(reinterpret_cast<const char*>(data), size));
  CheckRoundTrip(data, size);
  return 0;
}
