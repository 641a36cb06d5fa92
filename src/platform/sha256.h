#pragma once
// SHA-256, from the system's own cryptography. Units: platform/*_sha256.cpp.
#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace plumbline {

// A running SHA-256 over bytes fed in pieces.
class Sha256 {
 public:
  Sha256();  // throws std::runtime_error when the system offers no SHA-256
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest of everything fed so far; ends the hash.
  std::array<unsigned char, 32> digest();
  // The same as 64 lowercase hex digits.
  std::string hex() {
    std::string text;
    for (unsigned char byte : digest()) {
      text += "0123456789abcdef"[byte >> 4];
      text += "0123456789abcdef"[byte & 0xf];
    }
    return text;
  }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one block of bytes, as 64 lowercase hex digits.
inline std::string sha256_hex(const void* data, std::size_t size) {
  Sha256 hash;
  hash.update(data, size);
  return hash.hex();
}

}  // namespace plumbline
