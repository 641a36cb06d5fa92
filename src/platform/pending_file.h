#pragma once
// A file written whole or not at all. Units: platform/*_pending_file.cpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plumbline {

// A new file that takes the place of `target` only once it is complete and on the disk.
//
// While it is written it belongs to this object alone: where the system offers an unnamed file
// (Linux) it has no name until commit, so a process killed meanwhile leaves nothing; elsewhere it
// is named target's file name, ".", `tag`, "-" and a random part ("settings.json.tmp-1f2e...")
// and held exclusively. Creating one first removes such files for the same target and tag that
// no running writer holds, the remains of killed processes.
class PendingFile {
 public:
  // Throws std::system_error with the system's reason when the file cannot be created.
  PendingFile(std::filesystem::path target, std::string_view tag);
  ~PendingFile();  // discards the file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends the bytes. Throws std::system_error.
  void write(const void* data, std::size_t size);

  // Flushes the file to the disk, puts it in the target's place in one step and makes that
  // step durable too (on POSIX by flushing the folder), so that a power cut leaves the old
  // file or the new one, never an empty one. Throws std::system_error; the target is then
  // untouched unless only the last flush failed.
  void commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_;
  std::string tag_;
  std::filesystem::path named_;  // the file's temporary name, when it has one
  std::intptr_t handle_ = -1;
  bool committed_ = false;
};

// Removes the files that PendingFile names for target and tag and that no running writer holds.
void remove_stale_pending_files(const std::filesystem::path& target, std::string_view tag);

}  // namespace plumbline
