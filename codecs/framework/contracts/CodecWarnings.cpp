/*
 * Links the live warning scopes of each thread into a chain through mOuter, with gInnermost at its
 * head. Scopes must end in reverse order of creation, or the head would point to a destroyed one.
 */
#include "codecs/framework/contracts/CodecWarnings.h"

#include <algorithm>

namespace Ivra {

namespace {

thread_local CodecWarningScope* gInnermost = nullptr;

} // namespace

CodecWarningScope::CodecWarningScope() noexcept : mOuter(gInnermost) { gInnermost = this; }

CodecWarningScope::~CodecWarningScope() { gInnermost = mOuter; }

void reportCodecWarning(const char* text) noexcept
{
    CodecWarningScope* scope = gInnermost;
    if (scope == nullptr || text == nullptr)
        return;
    // Counted before anything can throw, so repeats, overflow and failed allocations are included.
    ++scope->mCount;
    try {
        const std::string warning(text);
        if (scope->mWarnings.size() < CodecWarningScope::kKept &&
            std::find(scope->mWarnings.begin(), scope->mWarnings.end(), warning) == scope->mWarnings.end())
            scope->mWarnings.push_back(warning);
    } catch (...) {
        // Out of memory: the warning is counted, not kept.
    }
}

} // namespace Ivra
