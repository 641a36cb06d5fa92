// The settings file as the program reads it at start-up, with any content. Whatever loads
// must also survive a save and a load again with the same values and kinds.
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "memory_file.h"
#include "settings.h"

using plumbline::Settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const plumbline::fuzzing::MemoryFile file(data, size);
  Settings loaded = Settings::load_from(file.path());

  const std::string text = loaded.text();
  const plumbline::fuzzing::MemoryFile saved(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  Settings again = Settings::load_from(saved.path());
  for (const char* key : {"deviation_threshold_degrees", "bad_posture_hold_seconds", "good_posture_hold_seconds",
                          "calibration_seconds"}) {
    if (!same(*loaded.field(key), *again.field(key))) {
      std::fprintf(stderr, "%s does not read back as saved:\n%s\n", key, text.c_str());
      std::abort();
    }
  }
  return 0;
}
