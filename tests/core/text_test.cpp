#include "core/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

namespace corvina {
namespace {

// Letters stay, control bytes become spaces, and the high half becomes the characters a DOS
// screen shows: accented letters, box drawing, Greek and symbols.
TEST(Cp437Test, Conversions) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Plain title 1!", "Plain title 1!"},
      {std::string("a\0b\tc\x1f\x7f", 7), "a b c  "},
      {"Caf\x82 \x81"
       "ber",
       "Café über"},
      {"\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},         // box drawing
      {"\xB0\xB1\xB2\xDB", "░▒▓█"},                   // shades
      {"\xE1\xE0\xE3\xF8\xFD\xFF", "ßαπ°²\xC2\xA0"},  // last byte: no-break space
      {"\x9E\xFB", "₧√"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.in), c.out) << c.in;
}

// Every high byte gives the same character as the C library's own code page 437 converter.
TEST(Cp437Test, HighHalfAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP437 converter here";
  for (int b = 128; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(b))),
              std::string(out, sizeof out - outLeft))
        << "byte " << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace corvina
