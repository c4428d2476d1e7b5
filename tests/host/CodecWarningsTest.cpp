// The road of a codec library's warning to the host: the innermost scope of the thread keeps it.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/framework/contracts/CodecWarnings.h"

namespace {

TEST(CodecWarnings, TheInnermostScopeKeepsDistinctTextsAndCountsAll)
{
    Ivra::reportCodecWarning("before any scope"); // dropped
    Ivra::CodecWarningScope outer;
    Ivra::reportCodecWarning("Premature end of JPEG file");
    {
        Ivra::CodecWarningScope inner;
        Ivra::reportCodecWarning("Corrupt JPEG data: 3 extraneous bytes");
        Ivra::reportCodecWarning("Corrupt JPEG data: 3 extraneous bytes");
        Ivra::reportCodecWarning(nullptr);
        EXPECT_EQ(inner.warnings(), std::vector<std::string>{"Corrupt JPEG data: 3 extraneous bytes"});
        EXPECT_EQ(inner.count(), 2u);
    }
    for (int i = 0; i < 20; ++i)
        Ivra::reportCodecWarning(("warning " + std::to_string(i)).c_str());
    EXPECT_EQ(outer.warnings().size(), Ivra::CodecWarningScope::kKept);
    EXPECT_EQ(outer.warnings().front(), "Premature end of JPEG file");
    EXPECT_EQ(outer.count(), 21u);

    // Another thread's warnings never reach this thread's scope.
    std::thread([] { Ivra::reportCodecWarning("elsewhere"); }).join();
    EXPECT_EQ(outer.count(), 21u);
}

} // namespace
