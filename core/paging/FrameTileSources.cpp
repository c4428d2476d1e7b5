/*
 * Adapts a read frame's row iterator and a tile reader to the source interfaces that the paging
 * systems read through. A region pass wraps one iterator and expects setRegion, then begin, then
 * readRow and nextRow for the rows, then end. Both sources hold a bare pointer to the frame or
 * reader beside the owner that keeps it open, so a pass has to be gone before its source is
 * destroyed. A missing frame or reader is reported as null, 0 or false instead of an exception.
 */
#include "core/paging/FrameTileSources.h"

#include <cstring>
#include <vector>

#include "core/contracts/DirectTileReadInterface.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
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
    explicit IteratorPass(std::unique_ptr<SubRegionRowIteratorInterface> it) : mIt(std::move(it)) {}
    ~IteratorPass() override
    {
        // Ends a pass that its user left early, for example through an exception from readRow. An
        // exception leaving a destructor would terminate the program, so it is swallowed.
        if (mBegun) {
            try {
                mIt->end();
            } catch (...) {
                // A pass that failed mid-way is abandoned; the codec's own error was reported.
            }
        }
    }
    void setRegion(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                   std::int32_t lastColumn) override
    {
        mIt->setRegionStart(firstRow, firstColumn);
        mIt->setRegionEnd(lastRow, lastColumn);
    }
    void regionEnd(std::int32_t& lastRow, std::int32_t& lastColumn) override { mIt->regionEnd(lastRow, lastColumn); }
    void begin() override
    {
        mIt->begin();
        // Set only after begin has succeeded, so the destructor does not end a pass that never
        // started.
        mBegun = true;
    }
    void readRow(void* buffer, std::int64_t bytes) override
    {
        // An iterator wants room for a whole row even when its region is narrower (a strip of a
        // few tiles under a small memory budget): it reads into a row of its own then.
        const std::int64_t need = mIt->rowBytes();
        if (need <= bytes) {
            BorrowedRow row(bytes, buffer);
            mIt->readRow(row);
            return;
        }
        if (mScratch.size() < static_cast<std::size_t>(need))
            mScratch.assign(static_cast<std::size_t>(need), 0);
        BorrowedRow row(need, mScratch.data());
        mIt->readRow(row);
        // Only the leading bytes the caller asked for are kept; need is larger than bytes here, so
        // the copy stays inside the scratch row.
        std::memcpy(buffer, mScratch.data(), static_cast<std::size_t>(bytes));
    }
    void nextRow() override { mIt->nextRow(); }
    void end() override
    {
        // Cleared before the call, so that an end that throws is not repeated by the destructor.
        mBegun = false;
        mIt->end();
    }

private:
    std::unique_ptr<SubRegionRowIteratorInterface> mIt;
    std::vector<unsigned char> mScratch;
    bool mBegun = false;
};

} // namespace

FrameDelayLoadSource::FrameDelayLoadSource(ReadImageFileFrameInterface* frame, std::unique_ptr<FrameOwner> owner)
    : mFrame(frame), mOwner(std::move(owner))
{
}

FrameDelayLoadSource::~FrameDelayLoadSource() = default;

std::unique_ptr<RegionRowPass> FrameDelayLoadSource::createRegionPass()
{
    if (mFrame == nullptr)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> it(mFrame->createRowIterator());
    auto* sub = dynamic_cast<SubRegionRowIteratorInterface*>(it.get());
    if (sub == nullptr)
        return nullptr;
    // Ownership moves only after the cast has succeeded; on the null return above, the first
    // pointer still deletes the iterator.
    it.release();
    return std::make_unique<IteratorPass>(std::unique_ptr<SubRegionRowIteratorInterface>(sub));
}

FrameDirectTileSource::FrameDirectTileSource(DirectTileReadInterface* reader, std::unique_ptr<FrameOwner> owner)
    : mReader(reader), mOwner(std::move(owner))
{
}

FrameDirectTileSource::~FrameDirectTileSource() = default;

std::uint32_t FrameDirectTileSource::squareTileSize(std::uint32_t wantedEdge)
{
    if (mReader == nullptr)
        return 0;
    // Zero and negative edges both become 0, so a negative value cannot turn into a huge unsigned
    // edge.
    const std::int32_t edge = mReader->tileSize(static_cast<std::int32_t>(wantedEdge));
    return edge > 0 ? static_cast<std::uint32_t>(edge) : 0;
}

bool FrameDirectTileSource::readTile(std::int32_t tileRow, std::int32_t tileColumn, void* buffer)
{
    return mReader != nullptr && mReader->readTile(tileRow, tileColumn, static_cast<unsigned char*>(buffer));
}

} // namespace Ivra
