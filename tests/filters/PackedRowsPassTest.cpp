// A load chain whose first pass reads three-byte RGB rows gives the rows of the chain that reads
// the widened ones (in the output order asked for), and only where the horizontal pass reads the
// input itself.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DataBuffer.h"
#include "core/models/RgbModel.h"
#include "core/rows/PackedRgbRows.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/ScaleFactory.h"
#include "filters/XResampler.h"

namespace {

using Ivra::PackedRgbOrder;

// Random 24-bit RGB rows, stored in `stored` order, widened into the model's order.
class PackedSource final : public Ivra::RowProviderInterface, public Ivra::PackedRgbRowProvider {
public:
    PackedSource(Ivra::Size size, PackedRgbOrder stored, std::int32_t modelOrder, int* packedReads)
        : mModel(0, modelOrder), mSize(size), mRemaining(size.height), mStored(stored), mPackedReads(packedReads)
    {
        // Seeding from the size alone gives both chains the same bytes, so their outputs can be
        // compared.
        std::mt19937 rng(static_cast<unsigned>(size.width * 31 + size.height));
        std::uniform_int_distribution<int> byte(0, 255), kind(0, 3);
        mPixels.resize(3 * static_cast<std::size_t>(size.width) * size.height);
        for (auto& b : mPixels) {
            const int k = kind(rng);
            // About a quarter of the bytes are 0 and a quarter 255, so sharp steps and both ends
            // of the range come up often, where differences in rounding or clamping would show.
            b = static_cast<std::uint8_t>(k == 0 ? 0 : k == 1 ? 255 : byte(rng));
        }
    }
    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::uint8_t* p = next();
        // Model order 1 is red first. Bytes are swapped just when the stored order and the model's
        // disagree: blue-first bytes under model order 2 go through unchanged.
        const bool swap = (mStored == PackedRgbOrder::kRedFirst) != (mModel.channelOrder() == 1);
        for (std::int32_t x = 0; x < mSize.width; ++x) {
            for (int j = 0; j < 3; ++j)
                row.data()[4 * x + (swap ? 2 - j : j)] = p[3 * x + j];
            row.data()[4 * x + 3] = 255;
        }
    }
    bool packedRgbOrder(PackedRgbOrder& order) override
    {
        order = mStored;
        return true;
    }
    void getNextPackedRow(Ivra::DataBuffer& row) override
    {
        // The buffer must have room for a whole widened row, 4 bytes a pixel, though just 3 bytes
        // a pixel are written.
        ASSERT_GE(row.size(), getRowBytes());
        const std::uint8_t* p = next();
        std::copy(p, p + 3 * mSize.width, row.data());
        ++*mPackedReads;
    }
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Ivra::Size getSize() override { return mSize; }
    Ivra::DataModel* getDataModel() override { return &mModel; }
    std::int64_t getRowBytes() override { return 4 * static_cast<std::int64_t>(mSize.width); }

private:
    // Both read methods take their row from here, so a row is used up whichever way it is read.
    // Call it just while rows remain, since it does not check for the end.
    const std::uint8_t* next()
    {
        // The old count is used before the decrement: with height 121 the first call gives r = 0
        // and leaves 120.
        const std::int32_t r = mSize.height - mRemaining--;
        return mPixels.data() + 3 * static_cast<std::size_t>(mSize.width) * r;
    }

    Ivra::RgbModel mModel;
    Ivra::Size mSize;
    std::int32_t mRemaining;
    PackedRgbOrder mStored;
    // Points at a counter in the test, which must outlive the source.
    int* mPackedReads;
    std::vector<std::uint8_t> mPixels;
};

// Pulls rows until none remain and joins them at their full getRowBytes, so comparing two results
// also covers the row count and the row size.
std::vector<std::uint8_t> drain(Ivra::RowProviderInterface& rows)
{
    std::vector<std::uint8_t> all;
    Ivra::DataBuffer row;
    row.allocate(rows.getRowBytes());
    while (rows.getRowsRemaining() > 0) {
        rows.getNextRow(row);
        all.insert(all.end(), row.data(), row.data() + rows.getRowBytes());
    }
    return all;
}

struct ChainCase {
    Ivra::Size source, target;
    bool packedTaken; // the horizontal pass reads the source itself
};

// Packed reads are expected where the horizontal pass comes first, because that is the pass that
// can take three-byte pixels from the source. In the other chains the source is read through
// getNextRow.
const ChainCase kChains[] = {
    {{199, 121}, {60, 37}, true}, // both passes, horizontal first
    {{199, 121}, {60, 121}, true}, // horizontal alone
    {{60, 300}, {17, 30}, true}, // steeper down than across
    {{199, 121}, {199, 37}, false}, // vertical alone
    {{37, 40}, {130, 12}, false}, // enlarged across: the vertical pass comes first
    {{199, 121}, {180, 110}, false}, // point-sampled
};

TEST(PackedRowsPassTest, ChainRowsEqualTheWidenedRowsChainInTheOrderAsked)
{
    for (const ChainCase& c : kChains) {
        for (PackedRgbOrder stored : {PackedRgbOrder::kRedFirst, PackedRgbOrder::kBlueFirst}) {
            for (std::int32_t modelOrder : {1, 2}) {
                for (std::uint32_t outputOrder : {0u, 1u, 2u}) {
                    int ignored = 0, packedReads = 0;
                    // The reference chain has the same pixels and scaling arguments but is given
                    // no pass options.
                    std::unique_ptr<Ivra::RowProviderInterface> today(
                        Ivra::createScaleFilter(new PackedSource(c.source, stored, modelOrder, &ignored), c.target, 6,
                                                true, false, false, nullptr));
                    Ivra::RgbPassOptions options;
                    options.packedInput = true;
                    options.outputOrder = outputOrder;
                    std::unique_ptr<Ivra::RowProviderInterface> fused(
                        Ivra::createScaleFilter(new PackedSource(c.source, stored, modelOrder, &packedReads), c.target,
                                                6, true, false, false, nullptr, options));
                    ASSERT_TRUE(today && fused);
                    const auto want = drain(*today);
                    auto got = drain(*fused);
                    const std::uint32_t gotOrder = fused->getDataModel()->channelOrder();
                    // Output order 0 keeps the model's order. A requested order takes effect just
                    // where packed rows are read: model 1 with output 2 gives 2 for the first
                    // chain but 1 for the vertical-only one.
                    const std::uint32_t expectOrder =
                        c.packedTaken && outputOrder != 0 ? outputOrder : std::uint32_t(modelOrder);
                    SCOPED_TRACE(testing::Message()
                                 << c.source.width << "x" << c.source.height << " -> " << c.target.width << "x"
                                 << c.target.height << ", stored " << int(stored) << ", model " << modelOrder
                                 << ", output " << outputOrder);
                    EXPECT_EQ(gotOrder, expectOrder);
                    EXPECT_EQ(fused->getDataModel()->bitsPerPixel(), 24u);
                    EXPECT_EQ(packedReads > 0, c.packedTaken);
                    if (c.packedTaken) {
                        // One packed read for each source row shows that the pass did not mix in
                        // widened rows or read a row twice.
                        EXPECT_EQ(packedReads, c.source.height);
                    }
                    if (gotOrder != std::uint32_t(modelOrder)) {
                        // Swapping bytes 0 and 2 brings the result back to the model's order,
                        // which the reference rows use. Writing i + 3 < size avoids the unsigned
                        // wrap that size - 3 would give on an empty result.
                        for (std::size_t i = 0; i + 3 < got.size(); i += 4)
                            std::swap(got[i], got[i + 2]);
                    }
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

} // namespace
