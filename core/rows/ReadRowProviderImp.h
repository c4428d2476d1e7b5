#pragma once

#include <cstdint>
#include <memory>

#include "core/base/DataBuffer.h"
#include "core/rows/PackedRgbRows.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

class DataModel;
class RowIteratorInterface;

// The rows a codec's row iterator decodes from a frame or frame region, as a row provider.
// Single pass: the constructor begins the iterator, each getNextRow copies the current row and
// advances (never after the last row), and deletion ends the iterator's pass. Codec exceptions
// from the iterator pass through getNextRow; remaining has already fallen by one when the
// advance fails. An iterator that offers packed RGB rows is offered on through
// PackedRgbRowProvider.
class ReadRowProviderImp : public RowProviderInterface, public PackedRgbRowProvider {
public:
    // Takes the iterator over (also when this throws) and keeps a clone of the model.
    ReadRowProviderImp(RowIteratorInterface* iterator, const DataModel& model);
    ReadRowProviderImp(const ReadRowProviderImp&) = delete;
    ReadRowProviderImp& operator=(const ReadRowProviderImp&) = delete;
    // Deletes the model clone, ends the iterator's pass and deletes the iterator.
    ~ReadRowProviderImp() override;

    // Copies the current row; after the last row nothing changes, the buffer included.
    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Size getSize() override { return Size(mWidth, mHeight); }
    DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return mRowBytes; }
    bool isValid() override { return mIterator != nullptr; }
    bool packedRgbOrder(PackedRgbOrder& order) override;
    void getNextPackedRow(DataBuffer& row) override;

private:
    template <class Read> void deliver(DataBuffer& row, Read read);

    std::unique_ptr<RowIteratorInterface> mIterator;
    PackedRgbRowSource* mPacked = nullptr; // the iterator's offer, if any
    std::unique_ptr<DataModel> mModel;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int64_t mRowBytes = 0;
    std::int32_t mRemaining = 0;
    // Bytes the iterator writes per row, and a row of that size for when the consumer's buffer
    // is smaller (the iterator's layout may be wider than the model's row).
    std::int64_t mIteratorRowBytes = 0;
    DataBuffer mScratch;
};

} // namespace Ivra
