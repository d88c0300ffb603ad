#pragma once
// Receives an upload's multipart/form-data body as it arrives: the "file" part goes straight to a
// temporary file while its SHA-256 is computed (a few fixed buffers, whatever the file's size);
// "name" and "version" are kept as text (up to a bound); other parts are read and dropped.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "catalogue.hpp"
#include "multipart_reader.hpp"

namespace hearthloft {

struct UploadForm {
  std::optional<std::string> name;     // as sent, untrimmed
  std::optional<std::string> version;  // as sent, untrimmed
  bool has_file_part = false;
  std::string file_name;               // the file part's file name as sent (empty: none given)
  std::optional<ReceivedFile> file;    // present when a named file part came within the limit
  bool file_too_large = false;
  bool name_overflow = false;          // a name part far beyond any usable length
  bool version_overflow = false;       // the same for the version
  std::optional<std::string> repeated_part;
};

enum class FormError {
  kMalformed,  // not a readable multipart body, or a client that sent too much past the limit
  kStorage,    // the server could not write the file (the text says why)
  kStopping,   // the server is shutting down: the upload is abandoned
};

struct FormFailure {
  FormError kind;
  std::string text;
};

/** One upload's body, fed in pieces as they arrive (on one thread at a time). */
class UploadReceiver {
 public:
  /** `limit` bytes is the largest file part kept; `boundary` the form's. */
  UploadReceiver(const ModStore& store, std::uint64_t limit, const std::atomic<bool>& stopping, std::string boundary);
  ~UploadReceiver();
  UploadReceiver(const UploadReceiver&) = delete;
  UploadReceiver& operator=(const UploadReceiver&) = delete;

  /** The next bytes of the body; false when reading should stop (finish() says why). */
  bool feed(std::string_view bytes);
  /** The form once the body is in, or why it cannot be used. */
  tl::expected<UploadForm, FormFailure> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hearthloft
