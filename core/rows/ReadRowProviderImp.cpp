/*
 * Hands out the rows of a row iterator one at a time, either as plain rows or as packed RGB rows.
 * Both kinds go through one delivery step that protects a short consumer buffer, counts the row
 * and advances the iterator, so they share a single position in the pass.
 */
#include "core/rows/ReadRowProviderImp.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/contracts/RowIteratorInterface.h"
#include "core/models/DataModel.h"

namespace Ivra {

ReadRowProviderImp::ReadRowProviderImp(RowIteratorInterface* iterator, const DataModel& model) : mIterator(iterator)
{
    // Cloned before the null test, so a provider without an iterator still has a data model; its
    // sizes and row count stay 0.
    mModel.reset(model.clone());
    if (!mIterator)
        return;
    mWidth = std::max(mIterator->width(), 0);
    mHeight = std::max(mIterator->height(), 0);
    mRowBytes = DataModel::rowBytes(mWidth, mModel->dataType());
    mIteratorRowBytes = std::max<std::int64_t>(mIterator->rowBytes(), 0);
    mIterator->begin();
    mRemaining = mHeight;
    // Points into the object that mIterator owns, so it must not be deleted separately; null when
    // the iterator has no packed rows.
    mPacked = dynamic_cast<PackedRgbRowSource*>(mIterator.get());
}

ReadRowProviderImp::~ReadRowProviderImp()
{
    mModel.reset();
    if (!mIterator)
        return;
    try {
        // An exception leaving a destructor would terminate the program. The iterator itself is
        // deleted afterwards, with the members.
        mIterator->end();
    } catch (const std::exception&) {
        // Ending a pass releases decoder state; a failure there has nothing left to report to.
    }
}

template <class Read> void ReadRowProviderImp::deliver(DataBuffer& row, Read read)
{
    if (mRemaining <= 0 || !mIterator)
        return;
    // If the model's row takes 24 bytes and the iterator writes 32, a 24-byte buffer is too short:
    // the row goes through mScratch and its first 24 bytes are copied out.
    const std::int64_t needed = std::max(mRowBytes, mIteratorRowBytes);
    if (row.size() >= needed) {
        read(row);
    } else {
        // The iterator would write past the consumer's row: read into our own, copy what fits.
        if (mScratch.size() < needed)
            mScratch.allocate(needed);
        // Clears the previous row, so bytes that the read leaves unwritten come out as 0.
        std::memset(mScratch.data(), 0, static_cast<std::size_t>(needed));
        read(mScratch);
        std::memcpy(row.data(), mScratch.data(), static_cast<std::size_t>(std::min(row.size(), mRowBytes)));
    }
    // Counted only after the read, so a read that throws leaves the row count and the iterator's
    // position unchanged.
    --mRemaining;
    if (mRemaining > 0)
        mIterator->nextRow();
}

void ReadRowProviderImp::getNextRow(DataBuffer& row)
{
    deliver(row, [this](DataBuffer& into) { mIterator->readRow(into); });
}

bool ReadRowProviderImp::packedRgbOrder(PackedRgbOrder& order)
{
    return mPacked != nullptr && mPacked->packedRgbOrder(order);
}

void ReadRowProviderImp::getNextPackedRow(DataBuffer& row)
{
    if (mPacked == nullptr)
        return;
    deliver(row, [this](DataBuffer& into) { mPacked->readPackedRow(into); });
}

} // namespace Ivra
