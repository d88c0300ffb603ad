#pragma once
// Read buffers that connections hand back when they fall idle, for the next request to take.
// Without them every request on a kept-alive connection would allocate and fault in a fresh
// buffer, and the allocator would give the pages back to the system each time (on several
// threads, a flush of every core's address cache). A few are kept, of the size ordinary requests
// use; one that grew for a fast upload is let go. Used on the event loop's thread only.
#include <cstddef>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>

namespace hearthloft {

class ReadBuffers {
 public:
  /** Buffers kept at most, and the largest capacity kept. */
  static constexpr std::size_t kKept = 16;
  static constexpr std::size_t kLargestKept = 128 * 1024;

  /** An empty buffer holding at most `limit` bytes; one handed back when there is one. */
  boost::beast::flat_buffer take(std::size_t limit);
  /** Takes a buffer back (its bytes are dropped). */
  void give(boost::beast::flat_buffer buffer);

 private:
  std::vector<boost::beast::flat_buffer> spare_;
};

}  // namespace hearthloft
