// The digest record beside a downloaded model, with any content: it gives either nothing or
// the record's first 64 characters, and then only lowercase hex digits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "memory_file.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const plumbline::fuzzing::MemoryFile file(data, size);
  const std::string digest = plumbline::read_digest_record(file.path());
  if (digest.empty()) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos ||
      input.substr(0, 64) != digest) {
    std::fprintf(stderr, "read_digest_record gave \"%s\"\n", digest.c_str());
    std::abort();
  }
  return 0;
}
