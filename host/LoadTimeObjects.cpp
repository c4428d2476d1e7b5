// Objects that exist as soon as the module is loaded.
#include <type_traits>

#include "platform/pelk/objects/PelkObjects.h"

namespace {

// The host's version check of this module. A static object, not a heap block: its destructor is
// trivial, so it is made at load and nothing undoes it at unload, and nothing is left to leak.
static_assert(std::is_trivially_destructible_v<Pelk::Objects::DLLVersionCheck>);
[[maybe_unused]] const Pelk::Objects::DLLVersionCheck gVersionCheck(2, 5, 0, 38);

} // namespace
