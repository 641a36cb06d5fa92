/*
 * Computes a SHA-256 digest piece by piece through Windows CNG. The constructor opens the provider
 * and creates a hash on it, update feeds bytes in order, and digest finishes the hash, after which
 * it takes no more data.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace plumbline {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Destroys the hash before the provider it was made on. Either may be null if the constructor
  // threw part way.
  ~State() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    // BCryptHashData takes a 32-bit length, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    const ULONG chunk = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, bytes, chunk, 0))) throw std::runtime_error("SHA-256 failed");
    bytes += chunk;
    size -= chunk;
  }
}

std::array<unsigned char, 32> Sha256::digest() {
  std::array<unsigned char, 32> digest;
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

}  // namespace plumbline
