/*
 * Turns a row stream stored in one of the orientations 1 to 7 into upright rows. The constructor
 * wraps the input in OrientedRows, which pastes it, oriented, into a tiled image and reads that
 * image back as a row provider. The filter adopts this provider as its own input, so the row calls
 * simply forward to getInput(). Any other orientation adopts the original input directly and
 * builds no image.
 */
#include "codecs/framework/descriptors/ReorientFilter.h"

#include <memory>

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/images/TiledImage.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"

namespace Ivra {

namespace {

// The displayed image: a private tiled image (paged like any other) and a row provider over its
// whole extent. The provider is deleted before the image.
class OrientedRows final : public RowProviderInterface {
public:
    OrientedRows(RowProviderInterface* input, std::int32_t orientation)
    {
        // Owns the input from the first statement, so the throw for a missing data model still
        // deletes it.
        std::unique_ptr<RowProviderInterface> rows(input);
        DataModel* model = rows->getDataModel();
        if (!model)
            throw ImageFilterException("No valid inputs", 1);
        const Size stored = rows->getSize();
        // Orientations 4 to 7 swap the sides: a stored 640 by 480 input with orientation 6 is
        // shown as 480 by 640, with orientation 2 it stays 640 by 480.
        const Size shown = orientation >= 4 ? Size(stored.height, stored.width) : stored;
        PixelValue clear(model->pixelType());
        clear.clear();
        mImage.reset(new TiledImage());
        mImage->constructUnlocked(shown, *model, clear, kAutomaticTileSize);
        // Reads every row of the input and releases it.
        mImage->pasteOriented(rows.release(), Offset(0, 0), orientation);
        mRows.reset(mImage->read(shown, Offset(0, 0)));
        if (!mRows)
            throw ImageFilterException("No valid inputs", 1);
    }
    ~OrientedRows() override
    {
        mRows.reset();
        mImage.reset();
    }

    void getNextRow(DataBuffer& row) override { mRows->getNextRow(row); }
    std::int32_t getRowsRemaining() override { return mRows->getRowsRemaining(); }
    Size getSize() override { return mRows->getSize(); }
    DataModel* getDataModel() override { return mRows->getDataModel(); }
    std::int64_t getRowBytes() override { return mRows->getRowBytes(); }
    bool isValid() override { return mRows->isValid(); }

private:
    static constexpr int kAutomaticTileSize = 5;
    std::unique_ptr<TiledImage> mImage;
    std::unique_ptr<RowProviderInterface> mRows;
};

} // namespace

ReorientFilter::ReorientFilter(RowProviderInterface* input, std::int32_t orientation)
{
    std::unique_ptr<RowProviderInterface> owned(input);
    if (!owned)
        throw ImageFilterException("No valid inputs", 1);
    // Passes through 0 and also codes out of range, such as -1 or 8, rather than refusing them.
    if (orientation < 1 || orientation > 7) {
        adoptInput(owned.release());
        init(getInput()->getSize());
        return;
    }
    auto oriented = std::make_unique<OrientedRows>(owned.release(), orientation);
    // Taken before the release below, which leaves oriented null.
    const Size size = oriented->getSize();
    adoptInput(oriented.release());
    init(size);
}

ReorientFilter::~ReorientFilter() = default;

void ReorientFilter::getNextRow(DataBuffer& row) { getInput()->getNextRow(row); }

std::int32_t ReorientFilter::getRowsRemaining() { return getInput()->getRowsRemaining(); }

} // namespace Ivra
