#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/elevation/dem/DemProperties.h"
#include "codecs/elevation/dem/DemRecords.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/DataSetReadFile.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"

class DemReadFile;

// USGS DEM files, read and written. The raster is stored transposed: each row a frame delivers
// is one profile (west to east), sample 0 its southernmost elevation; the frames report
// orientation 6 so that profiles are displayed as image columns. Frame 0 gives 32-bit float
// elevations (void 3.4028235e38), frames 1 and 2 an 8-bit grey rendering (void 0).
class DemFormatCodec : public Ivra::FileReadingCodec<DemReadFile> {
public:
    DemFormatCodec() noexcept;

    // The names of the header properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    // Only the model of frame 0: generic, 32-bit float.
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::WriteImageFileInterface* createWriteFile() override;
    // The name of the header property with that DEM id (1 to 31).
    bool propertyName(std::int32_t index, Ivra::StringBuffer& out);

protected:
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class DemReadFileFrame;

// Two frames of a valid file, none of anything else.
class DemReadFile : public Ivra::DataSetReadFile<DEMDataSet, DemReadFileFrame> {
public:
    DemReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
};

class DemReadFileFrame : public Ivra::ReadFrameBase {
public:
    // data: the read file's data set (borrowed, outlives the frame).
    DemReadFileFrame(DEMDataSet& data, std::int32_t index, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;

private:
    DEMDataSet* mData; // borrowed
    std::int32_t mIndex;
    std::int32_t mExtentHeight = -1;
    std::int32_t mProfiles = -1;
};

// Profiles as rows. A profile that cannot be read gives a row of void values, counted by
// failedRows() and reported once a pass as a library warning; rows are never left with stale
// data. A data set whose extent is unknown (profiles cut or broken) fails at begin with
// FormatCodecException "Corrupt image file": its 1 x 1 frame holds no cell of the file.
class DemRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    DemRowIterator(DEMDataSet* data, std::int32_t profiles, std::int32_t samples, bool grey);
    std::int32_t failedRows() const noexcept { return mFailedRows; }

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void onBegin() override;

private:
    DEMDataSet* mData; // borrowed
    std::int32_t mSamples;
    bool mGrey;
    bool mInvalid;
    double mMinimumY = 0.0;
    double mResolution = 1.0;
    float mMinimum = 0.0f;
    float mStep = 1.0f;
    std::int32_t mFailedRows = 0;
};

using DemRowIteratorData32 = DemRowIterator;
using DemRowIteratorThumb = DemRowIterator;

class DEMBuilder;

class DemWriteFileFrame : public Ivra::WriteFrameOf<DemPropertySetIterator> {
public:
    explicit DemWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~DemWriteFileFrame() override;

    // FormatCodecException "Unsupported data model type" (10), "Invalid Bits Per Pixel" (7),
    // "Unsupported palette" (10) for anything but 32-bit float elevations.
    void setModelKind(std::int32_t kind) override;
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    void resetProperties() override;
    std::int32_t bitsForSideFiles() const override { return 32; }
    bool setProperty(const Ivra::FormatCodecPropertyInterface* property) override;

    // A geo-correlation was set (the georeferencing the file needs).
    bool ready() const;
    // Builds the whole data set from the rows; false when the georeferencing cannot be
    // expressed in a DEM header or a profile's range does not fit its fields.
    bool build(Ivra::RowIteratorInterface& rows);
    DEMBuilder* builder() const noexcept { return mBuilder.get(); }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    std::unique_ptr<DEMBuilder> mBuilder;
    std::unique_ptr<DemPropertySetIterator> mSet; // clones of the accepted properties
};

class DemWriteFile : public Ivra::WriteFileTemplate<DemWriteFileFrame, Ivra::SeekableDataStreamInterface> {
public:
    using WriteFileTemplate::WriteFileTemplate;

protected:
    bool prepare(DemWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
    bool encode(Ivra::SeekableDataStreamInterface& out, DemWriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;
};
