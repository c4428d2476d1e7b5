#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"
#include "platform/pelk/devices/PelkDevices.h"

namespace HostTest {

// Captures the host's reports while it lives.
class ReportCapture {
public:
    struct Report {
        int kind;
        std::u16string text;
        bool detailNull;
        std::u16string detail;
    };
    ReportCapture() { Pelk::Devices::Sys::SetReportHook(&ReportCapture::hook, this); }
    ~ReportCapture() { Pelk::Devices::Sys::SetReportHook(nullptr, nullptr); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    const std::vector<Report>& reports() const { return mReports; }
    std::vector<std::u16string> warnings() const { return texts(0); }
    std::vector<std::u16string> errors() const { return texts(1); }
    void clear() { mReports.clear(); }

private:
    std::vector<std::u16string> texts(int kind) const
    {
        std::vector<std::u16string> out;
        for (const Report& r : mReports)
            if (r.kind == kind)
                out.push_back(r.text);
        return out;
    }
    static void hook(int kind, const char16_t* text, const char16_t* detail, void* context)
    {
        static_cast<ReportCapture*>(context)->mReports.push_back(
            {kind, text ? text : u"", detail == nullptr, detail ? detail : u""});
    }
    std::vector<Report> mReports;
};

// Rows of a fixed block in a given model; rows are padded to the library's 8 bytes.
class BlockRows final : public Ivra::RowProviderInterface {
public:
    BlockRows(Ivra::DataModel* model, int width, int height, std::vector<unsigned char> rows)
        : mModel(model), mWidth(width), mHeight(height), mRows(std::move(rows)), mLeft(height)
    {
    }
    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::int64_t bytes = getRowBytes();
        std::memcpy(row.data(), mRows.data() + (mHeight - mLeft) * bytes, static_cast<std::size_t>(bytes));
        --mLeft;
    }
    std::int32_t getRowsRemaining() override { return mLeft; }
    Ivra::Size getSize() override { return Ivra::Size(mWidth, mHeight); }
    Ivra::DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override
    {
        return Ivra::DataModel::rowBytes(mWidth, mModel->dataType());
    }

private:
    std::unique_ptr<Ivra::DataModel> mModel;
    int mWidth;
    int mHeight;
    std::vector<unsigned char> mRows;
    int mLeft;
};

} // namespace HostTest
