/*
 * Checks the SHA-256 hex digests of an empty, a three-byte and a million-byte input, the last in
 * one call and in pieces.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace plumbline {
namespace {

// The standard's own examples, and a digest fed in pieces.
TEST(Sha256, GivesTheKnownDigests) {
  EXPECT_EQ(sha256_hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  EXPECT_EQ(sha256_hex(million.data(), million.size()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  Sha256 pieces;
  // 1000 bytes are 15 blocks of 64 and 40 over, so pieces end inside a block and the rest must
  // carry over.
  for (int i = 0; i < 1000; ++i) pieces.update(million.data(), 1000);
  EXPECT_EQ(pieces.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace plumbline
