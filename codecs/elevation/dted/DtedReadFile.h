#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/elevation/dted/DtedDataSet.h"
#include "codecs/framework/kit/DataSetReadFile.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"

// An open DTED cell: one frame while the header is valid. Owns the data set and the side-file
// set; its frames and iterators borrow them and must not outlive it. A level-0 cell lists the
// summary files (.avg, .min, .max beside its .dt0) that exist as further component files.
class DtedReadFileFrame;

class DtedReadFile : public Ivra::DataSetReadFile<DtedDataSet, DtedReadFileFrame> {
public:
    DtedReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~DtedReadFile() override;

    std::int32_t fileCount() override { return 1 + std::int32_t(mSummaryFiles.size()); }
    // The cell for 0, the summary files after it, an empty specifier otherwise.
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t index) override;

protected:
    // No frame once the file no longer reads as a DTED cell (it may have changed since it was
    // opened).
    bool frameReady() override { return dataSet() && dataSet()->isValid() && stillIdentifies(); }

private:
    std::vector<Ivra::FileSpecifier> mSummaryFiles;
};

// The cell's single frame: generic signed 16-bit elevations, orientation 6.
class DtedReadFileFrame : public Ivra::ReadFrameBase {
public:
    // Both borrowed from the read file.
    DtedReadFileFrame(DtedDataSet& data, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;

private:
    // Side files learn the cell's size (points per profile, profiles) once, on first use.
    void readSideFilesOnce();

    DtedDataSet& mData;
    bool mSideFilesRead = false;
};

// One row per profile. A profile the file holds no record for comes out as void elevations
// (-32767), all of them reported in one codec warning; a record the file does not hold whole is
// void too and reported; a record whose checksum does not match is delivered as stored and
// reported.
class DtedRowIteratorData16 : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    explicit DtedRowIteratorData16(DtedDataSet& data);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    DtedDataSet& mData; // borrowed
    DtedProfile mProfile;
    bool mMissingReported = false;
};
