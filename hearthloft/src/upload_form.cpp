#include "upload_form.hpp"

#include <memory>

#include "base/digesting_writer.hpp"

namespace hearthloft {

namespace {

// Name and version are refused beyond 200 code points; a part this long is refused unread.
constexpr std::size_t kTextPartBytes = 16 * 1024;

enum class Part { kFile, kName, kVersion, kIgnored };

/** The state of one body being received. */
struct Receiver {
  Receiver(const ModStore& files, std::uint64_t max_bytes) : store(files), limit(max_bytes) {}
  const ModStore& store;
  std::uint64_t limit;
  UploadForm form;
  Part current = Part::kIgnored;
  std::optional<TempFile> temp;
  std::unique_ptr<wrenfold::DigestingWriter> writer;
  std::uint64_t file_bytes = 0;
  std::uint64_t dropped_bytes = 0;  // read past the limit only so that the client hears the answer
  std::optional<FormFailure> failure;
  bool seen_name = false;
  bool seen_version = false;

  bool repeated(const std::string& part) {
    if (!form.repeated_part) form.repeated_part = part;
    current = Part::kIgnored;
    return true;
  }

  bool on_part(const PartHead& header) {
    stop_writing();
    if (failure) return false;
    if (header.name == "file") {
      if (form.has_file_part) return repeated("file");
      form.has_file_part = true;
      form.file_name = header.filename;
      current = Part::kIgnored;
      if (header.filename.empty()) return true;  // refused later; nothing worth storing
      auto created = store.create_temp();
      if (!created) {
        failure = FormFailure{FormError::kStorage, created.error()};
        return false;
      }
      temp.emplace(std::move(*created));
      writer = std::make_unique<wrenfold::DigestingWriter>(temp->fd());
      current = Part::kFile;
    } else if (header.name == "name") {
      if (seen_name) return repeated("name");
      seen_name = true;
      form.name.emplace();
      current = Part::kName;
    } else if (header.name == "version") {
      if (seen_version) return repeated("version");
      seen_version = true;
      form.version.emplace();
      current = Part::kVersion;
    } else {
      current = Part::kIgnored;
    }
    return true;
  }

  bool on_bytes(const char* data, std::size_t size) {
    switch (current) {
      case Part::kFile:
        file_bytes += size;
        if (file_bytes > limit) {
          form.file_too_large = true;
          writer.reset();
          temp.reset();
          current = Part::kIgnored;
          return drop(file_bytes - limit);
        }
        if (auto appended = writer->append(std::string_view(data, size)); !appended) {
          failure = FormFailure{FormError::kStorage, appended.error()};
          return false;
        }
        return true;
      case Part::kName:
      case Part::kVersion: {
        auto& text = current == Part::kName ? *form.name : *form.version;
        if (text.size() + size > kTextPartBytes) {
          (current == Part::kName ? form.name_overflow : form.version_overflow) = true;
          current = Part::kIgnored;
          return drop(size);
        }
        text.append(data, size);
        return true;
      }
      case Part::kIgnored:
        return drop(size);
    }
    return true;
  }

  /**
   * Reads bytes that will not be kept. Refused uploads are still read to their end, so that a
   * browser, which sends the whole body before it reads the answer, sees the refusal instead of a
   * reset connection; past one more limit's worth the connection is dropped instead.
   */
  bool drop(std::uint64_t size) {
    dropped_bytes += size;
    if (dropped_bytes > limit + kTextPartBytes) {
      failure = FormFailure{FormError::kMalformed, "The upload is far larger than this server accepts."};
      return false;
    }
    return true;
  }

  /** Ends the file part in progress: the digest is final once the writer has finished. */
  void stop_writing() {
    if (!writer) return;
    auto digest = writer->finish();
    writer.reset();
    if (!digest) {
      failure = FormFailure{FormError::kStorage, digest.error()};
      temp.reset();
      return;
    }
    form.file.emplace(ReceivedFile{std::move(*temp), std::move(*digest), file_bytes});
    temp.reset();
  }
};

}  // namespace

struct UploadReceiver::State {
  State(const ModStore& store, std::uint64_t limit, const std::atomic<bool>& stopping_flag, std::string boundary)
      : receiver(store, limit), stopping(stopping_flag), reader(std::move(boundary)) {
    events.on_part = [this](const PartHead& head) { return go_on() && receiver.on_part(head); };
    events.on_bytes = [this](std::string_view bytes) { return go_on() && receiver.on_bytes(bytes.data(), bytes.size()); };
  }
  bool go_on() {
    if (stopping && !receiver.failure) receiver.failure = FormFailure{FormError::kStopping, "The server is stopping."};
    return !receiver.failure;
  }

  Receiver receiver;
  const std::atomic<bool>& stopping;
  MultipartReader reader;
  MultipartReader::Events events;
};

UploadReceiver::UploadReceiver(const ModStore& store, std::uint64_t limit, const std::atomic<bool>& stopping, std::string boundary)
    : state_(std::make_unique<State>(store, limit, stopping, std::move(boundary))) {}

UploadReceiver::~UploadReceiver() = default;

bool UploadReceiver::feed(std::string_view bytes) { return state_->reader.feed(bytes, state_->events) && state_->go_on(); }

tl::expected<UploadForm, FormFailure> UploadReceiver::finish() {
  Receiver& receiver = state_->receiver;
  const bool read = state_->reader.complete();
  if (read) receiver.stop_writing();
  if (receiver.failure) return tl::unexpected(*receiver.failure);
  if (!read) return tl::unexpected(FormFailure{FormError::kMalformed, "The upload is not a readable multipart/form-data body."});
  return std::move(receiver.form);
}

}  // namespace hearthloft
