#pragma once
// A file written under a temporary name beside its final place and renamed over it only once it
// is complete and on stable storage, so that readers see the old content or the new, never a part.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wrenfold {

class TempFile {
 public:
  /**
   * Creates "<folder>/<prefix><16 random hex digits><suffix>" with O_EXCL, mode 0666 less the
   * umask (the umask is never changed).
   */
  static Result<TempFile> create_in(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix = "");
  /** A temporary file named "<name>.tmp-<random>" in the folder of `final_path`. */
  static Result<TempFile> create_beside(const std::filesystem::path& final_path);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  /** Closes the file and removes it unless it was committed. */
  ~TempFile();

  /** The open descriptor, for writers that stream into it; -1 once finished. */
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  /** Writes every byte at the current position. */
  Status write(std::string_view bytes);
  /** Syncs the content to stable storage and closes the descriptor, reporting late write errors. */
  Status finish();
  /** What commit does when the folder cannot be synced after the rename. */
  enum class FolderSync {
    kBestEffort,  // ignored: the new content is in place either way, only less durably
    kReported,    // returned, for callers that must not report the file as stored
  };
  /**
   * Finishes the file when that was not done yet, renames it to `final_path` (replacing a file
   * there) and syncs the folder so the rename is durable. After the rename the destructor leaves
   * the file, even when the folder sync then fails.
   */
  Status commit(const std::filesystem::path& final_path, FolderSync folder_sync = FolderSync::kBestEffort);
  /** Removes the file now. */
  void discard();

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;  // empty once committed or discarded
  int fd_;
};

}  // namespace wrenfold
