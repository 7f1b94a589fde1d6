// Fuzzes the reading of KELVEXOR.CFG: the whole configuration from the input
// as a DOS text (also with bare LF line ends), and the number token rule on
// the input's first line, checked against a plain reading of the grammar.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config_fields.h"
#include "run/config.h"
#include "fuzz_util.h"
#include "platform/dos_text.h"

namespace {

// The token rule read the long way: an optional sign, then decimal digits,
// or '$' and hexadecimal digits; the magnitude must fit 32 bits (2^31 - 1
// for positive decimals, 2^31 for negative ones, $FFFFFFFF for hexadecimal
// ones, taken as two's complement). False for anything else.
bool ReferenceNumber(const std::string& token, std::int64_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i++] == '-';
  }
  const bool hex = i < token.size() && token[i] == '$';
  if (hex) ++i;
  const std::string digits = token.substr(i);
  if (digits.empty()) return false;
  const std::string allowed =
      hex ? "0123456789abcdefABCDEF" : std::string("0123456789");
  if (digits.find_first_not_of(allowed) != std::string::npos) return false;
  // Leading zeros carry no value; more than ten digits that remain are
  // beyond 32 bits in either base.
  const std::size_t first = digits.find_first_not_of('0');
  const std::string significant =
      first == std::string::npos ? "0" : digits.substr(first);
  if (significant.size() > (hex ? 8u : 10u)) return false;
  const std::uint64_t magnitude =
      std::stoull(significant, nullptr, hex ? 16 : 10);
  const std::uint64_t limit =
      hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (magnitude > limit) return false;
  std::int64_t v = static_cast<std::int64_t>(magnitude);
  if (hex && v >= 0x80000000ll) v -= 0x100000000ll;
  if (negative) v = -v;
  // A negative hexadecimal token wraps like the 32-bit register it fills.
  if (v < INT32_MIN) v += 0x100000000ll;
  if (v > INT32_MAX) v -= 0x100000000ll;
  *value = v;
  return true;
}

void CheckNumber(const std::string& token) {
  std::int32_t value = 12345;
  const bool ok = ParseConfigNumber(token, &value);
  std::int64_t expected = 0;
  const bool expected_ok = ReferenceNumber(token, &expected);
  if (ok != expected_ok) {
    fuzz::Fail("ParseConfigNumber accepts [" + token +
               "]: " + (ok ? "yes" : "no"));
  }
  if (!ok && value != 0) fuzz::Fail("a refused token leaves a value");
  if (ok && value != expected) {
    fuzz::Fail("ParseConfigNumber [" + token + "] gives " +
               std::to_string(value) + ", not " + std::to_string(expected));
  }
  // What a sysop writes back in decimal reads as the same number.
  if (ok) {
    std::int32_t again = 0;
    if (!ParseConfigNumber(std::to_string(value), &again) || again != value) {
      fuzz::Fail("decimal " + std::to_string(value) + " does not read back");
    }
  }
}

UtilityConfigRecord Parse(const std::string& text) {
  DosTextReader reader;
  reader.OpenText(text);
  return ParseUtilityConfig(reader);
}

// Without a carriage return of its own, a text reads the same with CR LF
// or bare LF line ends.
void CheckLineEnds(const std::string& text, const UtilityConfigRecord& crlf) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lf += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      // dropped: the LF ends the line alone
    } else {
      return;  // a CR alone
    }
  }
  if (!fuzz::SameConfig(Parse(lf), crlf)) {
    fuzz::Fail("the configuration reads otherwise with bare LF line ends");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const UtilityConfigRecord config = Parse(text);
  if (config.LogDirectory.size() > 255) {
    fuzz::Fail("LogDirectory of " + std::to_string(config.LogDirectory.size()) +
               " characters");
  }
  if (config.LogDirectory.find_first_of("\r\n\x1a") != std::string::npos) {
    fuzz::Fail("LogDirectory holds a line end or the end-of-file mark");
  }

  CheckLineEnds(text, config);

  DosTextReader first_line;
  first_line.OpenText(text);
  CheckNumber(first_line.ReadLine());
  return 0;
}
