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
        : model_(model.clone()), width_(width), rows_(std::move(rows)), deletions_(deletions)
    {
    }
    ~MemorySource() override
    {
        if (deletions_)
            ++*deletions_;
    }

    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::int64_t bytes = getRowBytes();
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes), 0);
        if (next_ < rows_.size())
            std::memcpy(data.data(), rows_[next_].data(), std::min<std::size_t>(data.size(), rows_[next_].size()));
        std::memcpy(row.buffer(), data.data(), data.size());
        ++next_;
        ++pulls;
    }
    std::int32_t getRowsRemaining() override { return static_cast<std::int32_t>(rows_.size() - next_); }
    Ivra::Size getSize() override { return Ivra::Size{width_, static_cast<std::int32_t>(rows_.size())}; }
    Ivra::DataModel* getDataModel() override { return model_.get(); }
    bool hasClippedRows() override { return false; }
    bool getValidRange(std::int32_t& first, std::int32_t& count) override
    {
        first = 0;
        count = width_;
        return true;
    }
    void relayNotice() override {}
    std::int32_t getValidRangeCount() override { return 1; }
    std::int64_t getRowBytes() override { return Ivra::DataModel::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

    int pulls = 0;

private:
    std::unique_ptr<Ivra::DataModel> model_;
    std::int32_t width_;
    std::vector<std::vector<std::uint8_t>> rows_;
    std::size_t next_ = 0;
    int* deletions_;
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
