#pragma once
// SHA-256, from the system's own cryptography. Units: platform/*_sha256.cpp.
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
  // The digest of everything fed so far, as 64 lowercase hex digits; ends the hash.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one block of bytes, as 64 lowercase hex digits.
std::string sha256_hex(const void* data, std::size_t size);

}  // namespace plumbline
