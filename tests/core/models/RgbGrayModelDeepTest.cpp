#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

namespace Ivra {
namespace {

using testing::halves;
using testing::MemoryRowSource;
using testing::pullAll;

// Taken as it is, an input of another model with narrower rows is read without overrunning
// its row (the converter's row is sized for pixels of its own depth).
TEST(RgbGrayModel32fTest, NarrowInputOfAnotherModelIsReadSafely)
{
    ConvertToGray32f converter(new MemoryRowSource(RgbGrayModel16f(), 5, {halves({1, 1, 1, 1, 1})}), 9);
    EXPECT_EQ(pullAll(converter).size(), 1u);
}

} // namespace
} // namespace Ivra
