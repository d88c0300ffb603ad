#pragma once
// Which start of the operating system this is. Data written through the page cache and not yet
// synced survives a crash of the program but not one of the system (a power cut, a panic); a
// record made in an earlier boot tells the next command that such data may be lost. Each system
// names this differently; this file is the only place that knows how.
#include <string>

namespace wrenfold {

/** An identity of the current boot, the same for every process until the system restarts; empty when unknown. */
std::string current_boot_id();

}  // namespace wrenfold
