#pragma once

// Helpers for the colour-model tests: a row source over bytes held in memory, and pulling every
// row of a provider into byte vectors.

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "core/rows/RowProviderInterface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ModelTest {

// Rows of bytes delivered in order; counts its pulls and its deletion.
class MemorySource : public Ivra::RowProviderInterface {
public:
    MemorySource(const Ivra::DataModel& model, std::int32_t width, std::vector<std::vector<std::uint8_t>> rows,
                 int* deletions = nullptr)
        : mModel(model.clone()), mWidth(width), mRows(std::move(rows)), mDeletions(deletions)
    {
    }
    ~MemorySource() override
    {
        if (mDeletions)
            ++*mDeletions;
    }

    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::int64_t bytes = getRowBytes();
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes), 0);
        if (mNext < mRows.size())
            std::memcpy(data.data(), mRows[mNext].data(), std::min<std::size_t>(data.size(), mRows[mNext].size()));
        std::memcpy(row.buffer(), data.data(), data.size());
        ++mNext;
        ++pulls;
    }
    std::int32_t getRowsRemaining() override { return static_cast<std::int32_t>(mRows.size() - mNext); }
    Ivra::Size getSize() override { return Ivra::Size{mWidth, static_cast<std::int32_t>(mRows.size())}; }
    Ivra::DataModel* getDataModel() override { return mModel.get(); }
    bool hasClippedRows() override { return false; }
    bool getValidRange(std::int32_t& first, std::int32_t& count) override
    {
        first = 0;
        count = mWidth;
        return true;
    }
    void relayNotice() override {}
    std::int32_t getValidRangeCount() override { return 1; }
    std::int64_t getRowBytes() override { return Ivra::DataModel::rowBytes(mWidth, mModel->dataType()); }
    bool isValid() override { return true; }

    int pulls = 0;

private:
    std::unique_ptr<Ivra::DataModel> mModel;
    std::int32_t mWidth;
    std::vector<std::vector<std::uint8_t>> mRows;
    std::size_t mNext = 0;
    int* mDeletions;
};

// Pulls every row of the provider; each row buffer is first filled with `fill` so that bytes the
// provider leaves unwritten show.
inline std::vector<std::vector<std::uint8_t>> pullAll(Ivra::RowProviderInterface& p, std::uint8_t fill = 0xEE)
{
    std::vector<std::vector<std::uint8_t>> out;
    const auto bytes = static_cast<std::size_t>(p.getRowBytes());
    Ivra::DataBuffer row;
    row.allocate(static_cast<std::int64_t>(bytes));
    while (p.getRowsRemaining() > 0) {
        std::memset(row.buffer(), fill, bytes);
        p.getNextRow(row);
        const auto* b = reinterpret_cast<const std::uint8_t*>(row.buffer());
        out.emplace_back(b, b + bytes);
    }
    return out;
}

inline Ivra::PixelValue pixelValue(std::uint32_t type, std::vector<std::uint8_t> bytes)
{
    Ivra::PixelValue v(type);
    std::memcpy(v.value, bytes.data(), std::min<std::size_t>(bytes.size(), 16));
    return v;
}

} // namespace ModelTest
