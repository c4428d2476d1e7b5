// Objects that exist as soon as the module is loaded.
#include "platform/pelk/objects/PelkObjects.h"

namespace {

// The host's version check of this module; never destroyed.
[[maybe_unused]] Pelk::Objects::DLLVersionCheck* const gVersionCheck =
    new Pelk::Objects::DLLVersionCheck(2, 5, 0, 38);

} // namespace
