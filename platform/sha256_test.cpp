/*
 * Checks sha256Hex against expected digests of the empty text, "abc" and 1000 'a's; a mismatch
 * reports the input's size.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input, hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'),
       "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::sha256Hex(c.input), c.hex) << c.input.size();
}

} // namespace
