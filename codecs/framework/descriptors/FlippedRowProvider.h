#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/rows/RowProviderInterface.h"

namespace Ivra {

class ImageSourceFile;

// The rows of a frame stored right to left (orientation 1), bottom to top (2) or both (3), in
// display order without holding the image: orientation 1 mirrors each stored row as it comes;
// 2 and 3 hand out bands of stored rows from the bottom of the frame upwards, last row first,
// mirrored for 3. A frame that re-reads regions cheaply reads each band as a region; any other
// frame's rows are read once, in stored order, into a temporary file of the session (made in
// the session's paging location, gone as soon as the last band is read back, on an error or
// when the provider is deleted), and the bands are read back from it. The rows are those a
// tiled image of the frame would deliver, at the memory of one band.
class FlippedRowProvider final : public RowProviderInterface {
public:
    // Null for another orientation. The file is borrowed and must outlive the provider.
    static std::unique_ptr<RowProviderInterface> create(ImageSourceFile& file, std::int32_t orientation,
                                                        std::int64_t bandBytes = std::int64_t(1) << 19);
    ~FlippedRowProvider() override;

    // Throws when the frame's rows or the temporary file cannot be read or written; every
    // later call then throws too.
    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mRemaining; }
    Size getSize() override;
    DataModel* getDataModel() override;
    std::int64_t getRowBytes() override { return mRowBytes; }

private:
    class Spill;

    FlippedRowProvider(ImageSourceFile& file, std::unique_ptr<RowProviderInterface> first, const Size& stored,
                       std::int32_t orientation, std::int64_t bandBytes, bool spill);
    void readBandAbove();
    void spillStoredRows();
    void readBandRows(RowProviderInterface& rows, std::int32_t count);
    void mirror(unsigned char* row) const;

    ImageSourceFile& mFile;
    std::unique_ptr<RowProviderInterface> mRows; // the stored rows, or the current band
    std::unique_ptr<DataModel> mModel;
    std::unique_ptr<Spill> mSpill; // the stored rows, once written out
    std::int32_t mOrientation;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mRemaining = 0;
    std::int64_t mRowBytes = 0;
    std::int32_t mBandRows = 1;
    std::int32_t mBandTop = 0; // first stored row of the band held
    std::int32_t mBandLeft = 0; // rows of the band not yet handed out
    std::uint32_t mPixelBits = 0; // storage bits of a pixel
    bool mSpills = false; // bands come from the temporary file
    bool mFailed = false; // a read or write failed: no more rows
    std::vector<unsigned char> mBand;
};

} // namespace Ivra
