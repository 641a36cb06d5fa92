/*
 * Computes SHA-256 through OpenSSL's EVP interface: the constructor starts one context, update
 * feeds it and digest finishes it, each throwing when OpenSSL reports failure.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace plumbline {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The context is null when its allocation failed, so that is tested first; on a throw, state_ is
  // already built and frees it.
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(state_->context, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

std::array<unsigned char, 32> Sha256::digest() {
  std::array<unsigned char, 32> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

}  // namespace plumbline
