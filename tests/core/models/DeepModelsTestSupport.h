/*
 * Supplies the tests with rows held in memory, with models that refuse every conversion, and with
 * helpers that move sample values to and from raw bytes. A test builds a row source from such
 * bytes, puts a converter over it and drains the converter with pullAll, then compares the bytes
 * with an expected row built by the same helpers. Samples are copied with memcpy in the machine's
 * own byte order, so input and expectation agree by construction.
 */
#pragma once

// Row sources and stand-in models for the tests of the deep colour models.

#include "core/base/DataBuffer.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/HalfFloat.h"
#include "core/rows/RowProviderInterface.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Ivra::testing {

// Rows held in memory, handed out in order; counts the rows pulled.
class MemoryRowSource : public RowProviderInterface {
public:
    // The model is cloned, so a temporary may be passed. Rows are brought to the length the
    // model's data type demands: short ones are filled with zeros, which lets a test pass {} for a
    // black row, and longer ones are cut.
    MemoryRowSource(const DataModel& model, std::int32_t width, std::vector<std::vector<std::uint8_t>> rows)
        : mModel(model.clone()), mWidth(width), mRows(std::move(rows))
    {
        for (auto& r : mRows)
            r.resize(static_cast<std::size_t>(getRowBytes()));
    }

    void getNextRow(DataBuffer& row) override
    {
        // Pulling past the end starts over at the first row, so a converter that reads too often
        // shows in pulled() and does not crash. The row count is the divisor, so at least one row
        // is needed.
        const auto& r = mRows.at(static_cast<std::size_t>(mPulled % static_cast<std::int32_t>(mRows.size())));
        std::memcpy(row.buffer(), r.data(), r.size());
        ++mPulled;
    }
    // Drops below zero after too many pulls: two rows and three pulls give -1.
    std::int32_t getRowsRemaining() override { return static_cast<std::int32_t>(mRows.size()) - mPulled; }
    Size getSize() override { return Size{mWidth, static_cast<std::int32_t>(mRows.size())}; }
    DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return DataModel::rowBytes(mWidth, mModel->dataType()); }

    std::int32_t pulled() const { return mPulled; }

private:
    std::unique_ptr<DataModel> mModel;
    std::int32_t mWidth;
    std::vector<std::vector<std::uint8_t>> mRows;
    std::int32_t mPulled = 0;
};

// A colour model that is nothing but its kind: the target or source of contract queries.
class KindOnlyModel : public DataModel, public ColorModelInterface {
public:
    // The bit count is derived from the data type, so clone() needs to pass on just the kind and
    // the data type to get an equal model.
    explicit KindOnlyModel(std::uint32_t kind, std::uint32_t dataType = 1)
        : DataModel(kind, 3, dataType, DataModel::bitsOfDataType(dataType))
    {
    }
    DataModel* clone() const override { return new KindOnlyModel(modelKind(), dataType()); }
    bool canConvertTo(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterTo(ColorModelInterface*, RowProviderInterface* input) override
    {
        // Handing back the input means that no converter was made and the caller still owns it.
        return input;
    }
    bool canConvertFrom(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(ColorModelInterface*, RowProviderInterface* input) override
    {
        return input;
    }
};

// A colour side without a data model.
class NotAModel : public ColorModelInterface {
public:
    // There is no DataModel base here, so a cast from this interface to DataModel yields null.
    bool canConvertTo(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterTo(ColorModelInterface*, RowProviderInterface* input) override
    {
        return input;
    }
    bool canConvertFrom(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(ColorModelInterface*, RowProviderInterface* input) override
    {
        return input;
    }
};

// Pulls every row of a provider; the rows' bytes, getRowBytes() each.
inline std::vector<std::vector<std::uint8_t>> pullAll(RowProviderInterface& provider)
{
    std::vector<std::vector<std::uint8_t>> out;
    const auto bytes = static_cast<std::size_t>(provider.getRowBytes());
    DataBuffer row(static_cast<std::int64_t>(bytes));
    while (provider.getRowsRemaining() > 0) {
        // The buffer is reused for each row; the fill makes bytes that the provider left unwritten
        // stand out as 0xEE instead of showing the previous row's data.
        std::memset(row.buffer(), 0xEE, bytes);
        provider.getNextRow(row);
        out.emplace_back(row.buffer(), row.buffer() + bytes);
    }
    return out;
}

// T must be trivially copyable, since its bytes are copied as they lie in memory.
template <class T> std::vector<std::uint8_t> bytesOfValues(std::initializer_list<T> values)
{
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// With a braced list this gives bytes; the overload with four separate floats gives a Samples16
// pixel.
inline std::vector<std::uint8_t> halves(std::initializer_list<float> values)
{
    std::vector<std::uint16_t> bits;
    for (float v : values)
        bits.push_back(halfBitsOf(v));
    std::vector<std::uint8_t> out(bits.size() * 2);
    std::memcpy(out.data(), bits.data(), out.size());
    return out;
}

inline std::vector<std::uint8_t> floats(std::initializer_list<float> values) { return bytesOfValues<float>(values); }

inline std::vector<std::uint8_t> head(const std::vector<std::uint8_t>& row, std::size_t n)
{
    // n must not exceed the row's size. Tests use this to compare just the leading bytes they have
    // expectations for.
    return std::vector<std::uint8_t>(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
}

// Whole pixels of the deep models, for the tests of their row routines.
inline std::vector<std::uint8_t> bytesOf(const Samples16& px)
{
    std::vector<std::uint8_t> v(8);
    std::memcpy(v.data(), &px, 8);
    return v;
}

inline std::vector<std::uint8_t> bytesOf(const Samples32f& px)
{
    std::vector<std::uint8_t> v(16);
    std::memcpy(v.data(), &px, 16);
    return v;
}

inline Samples16 halves(float a, float b, float c, float d)
{
    return {{halfBitsOf(a), halfBitsOf(b), halfBitsOf(c), halfBitsOf(d)}};
}

inline Samples32f floatsAt(const std::uint8_t* p)
{
    // Copied instead of cast, because p points into a byte buffer and need not be aligned for
    // float.
    Samples32f px;
    std::memcpy(&px, p, 16);
    return px;
}

inline Samples16 samplesAt(const std::uint8_t* p)
{
    Samples16 px;
    std::memcpy(&px, p, 8);
    return px;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace Ivra::testing
