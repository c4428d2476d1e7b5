#pragma once

#include <string>
#include <vector>

namespace ivra_tool {

struct LibraryVersion {
    std::string name;
    std::string builtWith; // from the headers the build saw
    std::string running; // what the loaded library answers, and its file
};

// The libraries loaded into the process that the module links, in a fixed order.
std::vector<LibraryVersion> linkedLibraryVersions();

} // namespace ivra_tool
