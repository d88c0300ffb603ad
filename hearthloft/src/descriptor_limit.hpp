#pragma once
// Open descriptors: each connection takes one, and systems start processes with a low soft limit
// (often 1024) under a much higher hard one.
#include <cstddef>

namespace hearthloft {

/** Raises the soft limit on open descriptors as far as allowed; returns the limit in force. */
std::size_t raise_descriptor_limit();

}  // namespace hearthloft
