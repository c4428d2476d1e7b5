#pragma once

// A counting row source and two small colour models (8-bit gray, 32-bit RGBA) with converters
// built on the converter base, so the filter base can be tested apart from the real models.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/models/ColorModelConverter.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "core/rows/RowProviderInterface.h"
#include "core/rows/ImageFilter.h"

namespace FilterTest {

// Shared counters, so they outlive the objects they count.
struct Counters {
    int pulls = 0;
    int deletions = 0;
    int relays = 0;
};

// Row r of a source holds bytes (r * 16 + i) & 0xFF.
class CountingSource : public Ivra::RowProviderInterface {
public:
    CountingSource(const Ivra::DataModel& model, Ivra::Size size, Counters* counters)
        : mModel(model.clone()), mSize(size), mRemaining(size.height), mCounters(counters)
    {
    }
    ~CountingSource() override { ++mCounters->deletions; }

    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::int64_t bytes = getRowBytes();
        if (row.size() < bytes)
            throw std::logic_error("row buffer smaller than the row");
        const std::int32_t r = mSize.height - mRemaining;
        for (std::int64_t i = 0; i < bytes; ++i)
            row.data()[i] = static_cast<unsigned char>((r * 16 + i) & 0xFF);
        --mRemaining;
        ++mCounters->pulls;
    }
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Ivra::Size getSize() override { return mSize; }
    Ivra::DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return Ivra::DataModel::rowBytes(mSize.width, mModel->dataType()); }
    void relayNotice() override { ++mCounters->relays; }
    bool isValid() override { return valid; }

    bool valid = true;

private:
    std::unique_ptr<Ivra::DataModel> mModel;
    Ivra::Size mSize;
    std::int32_t mRemaining;
    Counters* mCounters;
};

// A source that declares clipped rows with two spans, to see what a filter forwards.
class ClippedSource : public CountingSource {
public:
    using CountingSource::CountingSource;
    bool hasClippedRows() override { return true; }
    bool getValidRange(std::int32_t& first, std::int32_t& count) override
    {
        first = 3;
        count = 2;
        return false;
    }
    std::int32_t getValidRangeCount() override { return 2; }
};

class TestGrayModel;
class TestRgbModel;

// Gray to RGBA: widens in place, last pixel first. Alpha 255.
class TestGrayToRgb : public Ivra::ColorConverter {
public:
    TestGrayToRgb(Ivra::RowProviderInterface* input, std::uint32_t mode);
    void getNextRow(Ivra::DataBuffer& row) override
    {
        unsigned char* p = pullInto(row);
        for (std::int32_t i = width() - 1; i >= 0; --i) {
            const unsigned char g = p[i];
            p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = g;
            p[4 * i + 3] = 255;
        }
    }
    void convertPixelValue(Ivra::PixelValue& value) override
    {
        if (value.pixelType != Ivra::PixelType::kGray8)
            return;
        const unsigned char g = value.value[0];
        const unsigned char px[4] = {g, g, g, 255};
        value.pixelType = Ivra::PixelType::kRgba8;
        value.setBytes(px);
    }
};

// RGBA to gray: the mean of the three colour bytes, read through the owned row.
class TestRgbToGray : public Ivra::ColorConverter {
public:
    TestRgbToGray(Ivra::RowProviderInterface* input, std::uint32_t mode);
    void getNextRow(Ivra::DataBuffer& row) override
    {
        const unsigned char* in = pullRow();
        for (std::int32_t i = 0; i < width(); ++i)
            row.data()[i] = static_cast<unsigned char>((in[4 * i] + in[4 * i + 1] + in[4 * i + 2]) / 3);
    }
    void convertPixelValue(Ivra::PixelValue& value) override
    {
        if (value.pixelType != Ivra::PixelType::kRgba8)
            return;
        const unsigned char* p = value.data();
        const unsigned char g = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
        value.clear();
        value.pixelType = Ivra::PixelType::kGray8;
        value.value[0] = g;
    }
};

// Converts nothing itself: its conversions live on the RGB side.
class TestGrayModel : public Ivra::DataModel, public Ivra::ColorModelInterface {
public:
    TestGrayModel() : Ivra::DataModel(Ivra::ModelKind::kGray, 3, Ivra::DataType::k8Bit, 8) {}
    std::uint32_t modelKind() const override { return Ivra::ModelKind::kGray; }
    std::uint32_t pixelType() const override { return Ivra::PixelType::kGray8; }
    Ivra::DataModel* clone() const override { return new TestGrayModel(); }

    bool canConvertTo(Ivra::ColorModelInterface*) override { return false; }
    Ivra::RowProviderInterface* createConverterTo(Ivra::ColorModelInterface*,
                                                  Ivra::RowProviderInterface* input) override
    {
        return input;
    }
    bool canConvertFrom(Ivra::ColorModelInterface*) override { return false; }
    Ivra::RowProviderInterface* createConverterFrom(Ivra::ColorModelInterface*,
                                                    Ivra::RowProviderInterface* input) override
    {
        return input;
    }
};

// Converts to gray (asked as the input's model) and from gray (asked as the required model).
class TestRgbModel : public Ivra::DataModel, public Ivra::ColorModelInterface {
public:
    TestRgbModel() : Ivra::DataModel(Ivra::ModelKind::kRgb, 3, Ivra::DataType::k32Bit, 32) {}
    std::uint32_t modelKind() const override { return Ivra::ModelKind::kRgb; }
    std::uint32_t pixelType() const override { return Ivra::PixelType::kRgba8; }
    Ivra::DataModel* clone() const override { return new TestRgbModel(); }

    bool canConvertTo(Ivra::ColorModelInterface* target) override
    {
        const Ivra::DataModel* t = Ivra::dataModelOf(target);
        return t && t->modelKind() == Ivra::ModelKind::kGray;
    }
    Ivra::RowProviderInterface* createConverterTo(Ivra::ColorModelInterface* target,
                                                  Ivra::RowProviderInterface* input) override
    {
        if (!canConvertTo(target))
            return input;
        return Ivra::makeConverter<TestRgbToGray>(input, Ivra::ModelKind::kGray);
    }
    bool canConvertFrom(Ivra::ColorModelInterface* source) override
    {
        const Ivra::DataModel* s = Ivra::dataModelOf(source);
        return s && s->modelKind() == Ivra::ModelKind::kGray;
    }
    Ivra::RowProviderInterface* createConverterFrom(Ivra::ColorModelInterface* source,
                                                    Ivra::RowProviderInterface* input) override
    {
        if (!canConvertFrom(source))
            return input;
        return Ivra::makeConverter<TestGrayToRgb>(input, Ivra::ModelKind::kGray);
    }
};

inline TestGrayToRgb::TestGrayToRgb(Ivra::RowProviderInterface* input, std::uint32_t mode)
    : ColorConverter(input, mode, nullptr)
{
    inputModel(); // throws "No valid inputs" when the input was refused
    finishSetUp(TestRgbModel());
}

inline TestRgbToGray::TestRgbToGray(Ivra::RowProviderInterface* input, std::uint32_t mode)
    : ColorConverter(input, mode, nullptr)
{
    inputModel();
    finishSetUp(TestGrayModel(), 4 * static_cast<std::int64_t>(getInput(0)->getSize().width));
}

// A one-input pass-through filter that needs a given model.
class PassFilter : public Ivra::ImageFilter {
public:
    PassFilter(Ivra::RowProviderInterface* input, const Ivra::DataModel* required = nullptr)
    {
        adoptInput(input, required);
        init(getInput(0)->getSize());
    }
    void getNextRow(Ivra::DataBuffer& row) override { getInput(0)->getNextRow(row); }
    std::int32_t getRowsRemaining() override { return getInput(0)->getRowsRemaining(); }
};

// A filter that connects by hand, for the connection tests.
class BareFilter : public Ivra::ImageFilter {
public:
    void getNextRow(Ivra::DataBuffer&) override {}
    std::int32_t getRowsRemaining() override { return 0; }
};

// Pulls every row; the row buffer is pre-filled with `fill` so unwritten bytes show.
inline std::vector<std::vector<unsigned char>> pullAll(Ivra::RowProviderInterface& p, unsigned char fill = 0xEE)
{
    std::vector<std::vector<unsigned char>> rows;
    const std::int64_t bytes = p.getRowBytes();
    Ivra::DataBuffer row(bytes);
    while (p.getRowsRemaining() > 0) {
        std::memset(row.data(), fill, static_cast<std::size_t>(bytes));
        p.getNextRow(row);
        rows.emplace_back(row.data(), row.data() + bytes);
    }
    return rows;
}

} // namespace FilterTest
