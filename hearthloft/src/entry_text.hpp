#pragma once
// An entry's listing object written straight into a text: the same bytes as
// entry_json(entry).dump(), without building a JSON tree first. The listing of a large catalogue is
// made of hundreds of thousands of these at start-up, where the tree costs more than the text.
#include <string>

#include "catalogue_entry.hpp"

namespace hearthloft {

void append_entry_json(std::string& out, const CatalogueEntry& entry);

}  // namespace hearthloft
