#pragma once
// How a long command reports on its way (download progress, SMAPI's install steps): one event at a
// time, named, with a JSON payload. The shell delivers them to the page, wrenfoldctl to stderr.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wrenfold {

/** Sends one event to the page; fails with the shell's text when it cannot be delivered. */
using EventSink = std::function<Status(std::string_view event, const std::string& payload_json)>;

}  // namespace wrenfold
