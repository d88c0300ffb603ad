/*
 * Keeps spare buffers as a stack, so the one handed back last is reused first.
 */
#include "read_buffers.hpp"

#include <utility>

namespace hearthloft {

boost::beast::flat_buffer ReadBuffers::take(std::size_t limit) {
  if (spare_.empty()) return boost::beast::flat_buffer(limit);
  boost::beast::flat_buffer buffer = std::move(spare_.back());
  spare_.pop_back();
  // A reused buffer still carries the limit from its previous take.
  buffer.max_size(limit);
  return buffer;
}

void ReadBuffers::give(boost::beast::flat_buffer buffer) {
  if (buffer.capacity() == 0 || buffer.capacity() > kLargestKept || spare_.size() >= kKept) return;
  buffer.clear();
  spare_.push_back(std::move(buffer));
}

}  // namespace hearthloft
