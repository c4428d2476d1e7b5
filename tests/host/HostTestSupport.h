/*
 * Helpers shared by the host tests: a recorder of the host's reports, a row source over a block of
 * memory, and a check of a loaded texture against reference pixels. The recorder hooks itself into
 * the host on construction, so it sees just the reports made during its own life.
 * compareTextureLoad puts one around a load and returns its findings as counts and flags, leaving
 * the assertions to the test.
 */
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/devices/PelkDevices.h"
#include "platform/pelk/objects/PelkText.h"

namespace HostTest {

// Captures the host's reports while it lives.
class ReportCapture {
public:
    struct Report {
        int kind;
        std::u16string text;
        // Keeps a null detail apart from an empty one, since the hook stores both as an empty
        // string.
        bool detailNull;
        std::u16string detail;
    };
    // The host holds this object's address as the hook's context, so the object must stay where it
    // is until the destructor clears the hook. The destructor sets null and doesn't restore an
    // earlier hook, so captures should not be nested.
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
    // Takes ownership of the model. The vector must hold height times getRowBytes() bytes, padding
    // included.
    BlockRows(Ivra::DataModel* model, int width, int height, std::vector<unsigned char> rows)
        : mModel(model), mWidth(width), mHeight(height), mRows(std::move(rows)), mLeft(height)
    {
    }
    void getNextRow(Ivra::DataBuffer& row) override
    {
        const std::int64_t bytes = getRowBytes();
        // The row index follows from the count left: with 3 rows and 2 left, row 1 is copied.
        // Callers must stop when getRowsRemaining() reaches 0.
        std::memcpy(row.data(), mRows.data() + (mHeight - mLeft) * bytes, static_cast<std::size_t>(bytes));
        --mLeft;
    }
    std::int32_t getRowsRemaining() override { return mLeft; }
    Ivra::Size getSize() override { return Ivra::Size(mWidth, mHeight); }
    Ivra::DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return Ivra::DataModel::rowBytes(mWidth, mModel->dataType()); }

private:
    std::unique_ptr<Ivra::DataModel> mModel;
    int mWidth;
    int mHeight;
    std::vector<unsigned char> mRows;
    int mLeft;
};

// A file loaded through the host at its own size as B8G8R8A8, compared pixel by pixel with a
// reference of RGBA bytes (alpha 255 expected everywhere when opaque is set).
struct TextureComparison {
    bool loaded = false;
    bool sizeMatches = false;
    bool noReports = false;
    Pelk::Devices::ImageDescription description;
    int wrongColour = 0;
    int wrongAlpha = 0;
    bool fullyTransparent = false; // of the expected alpha
    bool partlyTransparent = false;
};

inline TextureComparison compareTextureLoad(const std::filesystem::path& file,
                                            const std::vector<unsigned char>& reference, bool opaque,
                                            const std::filesystem::path& swapFolder)
{
    auto wide = [](const std::filesystem::path& p) {
        return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
    };
    TextureComparison out;
    Pelk::Devices::IvraImageHandler handler(wide(swapFolder), 0);
    // Declared after the handler, so reports from the handler's construction are not counted.
    ReportCapture reports;
    Pelk::Devices::ImageDescription& d = out.description;
    // A request larger than any fixture is clamped to the file's own size.
    auto* block = handler.LoadTexture(d, wide(file), 65535, 65535, 1, Pelk::Devices::FormatB8G8R8A8, 0);
    out.loaded = block != nullptr;
    // After a failed load the other flags keep their false defaults, noReports too, whatever was
    // reported.
    if (block == nullptr)
        return out;
    // Guards the loop's indexing. When it is false no pixel is compared and both wrong counts stay
    // 0, so test sizeMatches before trusting them.
    out.sizeMatches = std::size_t(4) * d.width * d.height == reference.size() && d.pitch >= 4 * d.width;
    if (out.sizeMatches) {
        const auto* px = static_cast<const unsigned char*>(block->Data());
        for (std::size_t i = 0; i < reference.size() / 4; ++i) {
            const unsigned char* r = &reference[4 * i];
            // Rows may be padded, so the offset goes by pitch: at width 3 and pitch 16, pixel 5 is
            // row 1, column 2, at byte 16 + 8 = 24.
            const unsigned char* p = px + (i / d.width) * d.pitch + 4 * (i % d.width);
            // The block is blue-first and the reference red-first, hence the crossed indices. A
            // pixel counts once however many channels differ.
            out.wrongColour += p[2] != r[0] || p[1] != r[1] || p[0] != r[2];
            const unsigned char alpha = opaque ? 255 : r[3];
            out.wrongAlpha += p[3] != alpha;
            out.fullyTransparent |= alpha == 0;
            out.partlyTransparent |= alpha != 0 && alpha != 255;
        }
    }
    block->Delete();
    out.noReports = reports.reports().empty();
    return out;
}

} // namespace HostTest
