#pragma once

#include <cstdint>
#include <memory>

#include "codecs/elevation/arcbinarygrid/BAIGridDataset.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/DataSetReadFile.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

// ArcInfo binary grid coverages (a folder of .adf files, opened through the folder or any .adf
// file in it): one frame of 8-, 16- or 32-bit integer or 32-bit float cells. Read only.
class BAIGridReadFile;

class BAIGridFormatCodec : public Ivra::FileReadingCodec<BAIGridReadFile> {
public:
    BAIGridFormatCodec() noexcept;

    // 0 when the path names a coverage, else 2.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    // The names of the four statistics.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;

protected:
    // A coverage is a folder, never one stream: answers 2 (identify and identifyFromProbe look at
    // the coverage's files).
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class BAIGridReadFileFrame;

class BAIGridReadFile : public Ivra::DataSetReadFile<BAIGridDataset, BAIGridReadFileFrame> {
public:
    using DataSetReadFile::DataSetReadFile;

    // The coverage's files (0 when it is not valid).
    std::int32_t fileCount() override;
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t index) override;

protected:
    // No frame when the coverage is not valid.
    bool frameReady() override { return dataSet()->valid(); }
};

class BAIGridReadFileFrame : public Ivra::ReadFrameBase {
public:
    // dataset: the read file's, valid, borrowed.
    BAIGridReadFileFrame(BAIGridDataset& dataset, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;

private:
    BAIGridDataset& mDataset; // borrowed from the read file
};

// Rows of 1, 2 or 4 bytes a cell by data class. Cells of a tile that cannot be read whole are
// delivered as the no-data value and reported as a codec warning.
class BAIGridRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    explicit BAIGridRowIterator(BAIGridDataset& dataset);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    BAIGridDataset& mDataset; // borrowed
    std::int32_t mReportedTileRow = -1;
};

class BAIGridCorrelationProperty : public Ivra::FormatCodecGeoCorrelation {
public:
    explicit BAIGridCorrelationProperty(const BAIGridDataset& dataset);
    BAIGridCorrelationProperty* clone() const override { return new BAIGridCorrelationProperty(*this); }
    bool hasCoordinateSystem() const override { return mHasCoordinateSystem; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override { out = mCoordinateSystem; }

private:
    Ivra::StringBuffer mCoordinateSystem;
    bool mHasCoordinateSystem = false;
};

class BAIGridTransparencyProperty : public Ivra::FormatCodecTransparency {
public:
    explicit BAIGridTransparencyProperty(const BAIGridDataset& dataset);
    BAIGridTransparencyProperty* clone() const override { return new BAIGridTransparencyProperty(*this); }
};

class BAIGridVoidDataProperty : public Ivra::FormatCodecVoidDataProperty {
public:
    explicit BAIGridVoidDataProperty(const BAIGridDataset& dataset);
    BAIGridVoidDataProperty* clone() const override { return new BAIGridVoidDataProperty(*this); }
};

class BAIGridSampleFormatProperty : public Ivra::FormatCodecSampleFormatProperty {
public:
    explicit BAIGridSampleFormatProperty(const BAIGridDataset& dataset);
    BAIGridSampleFormatProperty* clone() const override { return new BAIGridSampleFormatProperty(*this); }
};

// One statistic of sta.adf: default, range and value are the statistic.
class BAIGridStatisticProperty : public Ivra::FormatCodecDoubleProperty {
public:
    BAIGridStatisticProperty(double value, unsigned nameResource, unsigned descriptionResource);
    BAIGridStatisticProperty* clone() const override { return new BAIGridStatisticProperty(*this); }
};

class BAIGridBooleanProperty : public Ivra::FormatCodecBooleanProperty {
public:
    BAIGridBooleanProperty(bool value, unsigned nameResource, unsigned descriptionResource);
    BAIGridBooleanProperty* clone() const override { return new BAIGridBooleanProperty(*this); }
};

class BAIGridInclusivePropertySet : public Ivra::FormatCodecInclusivePropertySetInterface {
public:
    BAIGridInclusivePropertySet(unsigned nameResource, unsigned descriptionResource);
    BAIGridInclusivePropertySet* clone() const override { return new BAIGridInclusivePropertySet(*this); }
};

// A value description: named by its value code, holding the description.
class BAIGridStringProperty : public Ivra::FormatCodecStringProperty {
public:
    BAIGridStringProperty(const Ivra::StringBuffer& value, const Ivra::StringBuffer& name,
                          const Ivra::StringBuffer& description);
    BAIGridStringProperty* clone() const override { return new BAIGridStringProperty(*this); }
};

// The frame's own properties: correlation, transparency, no-data value (not for 8-bit grids),
// sample format, the four statistics, and the colour-map flag with the value descriptions.
class BAIGridPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    explicit BAIGridPropertySetIterator(const BAIGridDataset& dataset);
};
