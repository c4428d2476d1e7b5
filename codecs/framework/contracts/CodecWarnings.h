#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Ivra {

// Warnings of a codec's library (a truncated file that still decodes, corrupt data skipped): a
// codec hands each one to reportCodecWarning, and the innermost CodecWarningScope of the same
// thread keeps it for its owner (the host reports them after a load). Without a scope they are
// dropped, as before.
void reportCodecWarning(const char* text) noexcept;

class CodecWarningScope {
public:
    CodecWarningScope() noexcept;
    ~CodecWarningScope();
    CodecWarningScope(const CodecWarningScope&) = delete;
    CodecWarningScope& operator=(const CodecWarningScope&) = delete;

    // The distinct texts in the order they came, at most kKept of them.
    const std::vector<std::string>& warnings() const noexcept { return mWarnings; }
    // Every warning handed in, repeats and those past kKept included.
    std::size_t count() const noexcept { return mCount; }

    static constexpr std::size_t kKept = 8;

private:
    friend void reportCodecWarning(const char* text) noexcept;
    CodecWarningScope* mOuter;
    std::vector<std::string> mWarnings;
    std::size_t mCount = 0;
};

} // namespace Ivra
