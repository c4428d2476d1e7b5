#include "core/paging/FrameTileSources.h"

#include <cstring>
#include <vector>

#include "codecs/framework/contracts/DirectTileReadInterface.h"
#include "codecs/framework/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/paging/PagingExceptions.h"

namespace Ivra {

namespace {

// A data buffer laid over the caller's row memory for one read.
class BorrowedRow final : public DataBuffer {
public:
    BorrowedRow(std::int64_t size, void* data) noexcept { setUnowned(size, static_cast<unsigned char*>(data)); }
    ~BorrowedRow() override { detach(); }
};

class IteratorPass final : public RegionRowPass {
public:
    explicit IteratorPass(std::unique_ptr<SubRegionRowIteratorInterface> it) : it_(std::move(it)) {}
    ~IteratorPass() override
    {
        if (begun_) {
            try {
                it_->end();
            } catch (...) {
                // A pass that failed mid-way is abandoned; the codec's own error was reported.
            }
        }
    }
    void setRegion(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                   std::int32_t lastColumn) override
    {
        it_->setRegionStart(firstRow, firstColumn);
        it_->setRegionEnd(lastRow, lastColumn);
    }
    void regionEnd(std::int32_t& lastRow, std::int32_t& lastColumn) override { it_->regionEnd(lastRow, lastColumn); }
    void begin() override
    {
        it_->begin();
        begun_ = true;
    }
    void readRow(void* buffer, std::int64_t bytes) override
    {
        // An iterator wants room for a whole row even when its region is narrower (a strip of a
        // few tiles under a small memory budget): it reads into a row of its own then.
        const std::int64_t need = it_->rowBytes();
        if (need <= bytes) {
            BorrowedRow row(bytes, buffer);
            it_->readRow(row);
            return;
        }
        if (scratch_.size() < static_cast<std::size_t>(need))
            scratch_.assign(static_cast<std::size_t>(need), 0);
        BorrowedRow row(need, scratch_.data());
        it_->readRow(row);
        std::memcpy(buffer, scratch_.data(), static_cast<std::size_t>(bytes));
    }
    void nextRow() override { it_->nextRow(); }
    void end() override
    {
        begun_ = false;
        it_->end();
    }

private:
    std::unique_ptr<SubRegionRowIteratorInterface> it_;
    std::vector<unsigned char> scratch_;
    bool begun_ = false;
};

} // namespace

FrameDelayLoadSource::FrameDelayLoadSource(ReadImageFileFrameInterface* frame, std::unique_ptr<FrameOwner> owner)
    : frame_(frame), owner_(std::move(owner))
{
}

FrameDelayLoadSource::~FrameDelayLoadSource() = default;

std::unique_ptr<RegionRowPass> FrameDelayLoadSource::createRegionPass()
{
    if (frame_ == nullptr)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> it(frame_->createRowIterator());
    auto* sub = dynamic_cast<SubRegionRowIteratorInterface*>(it.get());
    if (sub == nullptr)
        return nullptr;
    it.release();
    return std::make_unique<IteratorPass>(std::unique_ptr<SubRegionRowIteratorInterface>(sub));
}

FrameDirectTileSource::FrameDirectTileSource(DirectTileReadInterface* reader, std::unique_ptr<FrameOwner> owner)
    : reader_(reader), owner_(std::move(owner))
{
}

FrameDirectTileSource::~FrameDirectTileSource() = default;

std::uint32_t FrameDirectTileSource::squareTileSize(std::uint32_t wantedEdge)
{
    if (reader_ == nullptr)
        return 0;
    const std::int32_t edge = reader_->tileSize(static_cast<std::int32_t>(wantedEdge));
    return edge > 0 ? static_cast<std::uint32_t>(edge) : 0;
}

bool FrameDirectTileSource::readTile(std::int32_t tileRow, std::int32_t tileColumn, void* buffer)
{
    return reader_ != nullptr && reader_->readTile(tileRow, tileColumn, static_cast<unsigned char*>(buffer));
}

} // namespace Ivra
