#pragma once
// Every operation that can fail returns Result<T>: the value, or the one human-readable failure text.
#include <string>
#include <tl/expected.hpp>

namespace wrenfold {

template <class T>
using Result = tl::expected<T, std::string>;

using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

}  // namespace wrenfold
