#pragma once

#include <cstdint>
#include <memory>

#include "codecs/elevation/arcasciigrid/AAIGridDataset.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/DataSetReadFile.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

// ArcInfo ASCII grids (".asc", ".grd"): one frame of 32-bit integers or floats, rows read on
// demand. Read only; stateless.
class AAIGridReadFile;

class AAIGridFormatCodec : public Ivra::FileReadingCodec<AAIGridReadFile> {
public:
    AAIGridFormatCodec() noexcept;

protected:
    // 0 when the header names the grid keywords, else 2.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class AAIGridReadFileFrame;

class AAIGridReadFile : public Ivra::DataSetReadFile<AAIGridDataset, AAIGridReadFileFrame> {
public:
    using DataSetReadFile::DataSetReadFile;

protected:
    // No frame when the file is no longer a grid or its header cannot be read.
    bool frameReady() override { return dataSet()->valid() && stillIdentifies(); }
};

class AAIGridReadFileFrame : public Ivra::ReadFrameBase {
public:
    // dataset: the read file's, valid, borrowed.
    AAIGridReadFileFrame(AAIGridDataset& dataset, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;

private:
    AAIGridDataset& mDataset; // borrowed from the read file
};

// Rows of columns 32-bit values. A row the file does not hold whole is delivered as no-data
// values and reported as a codec warning.
class AAIGridRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    explicit AAIGridRowIterator(AAIGridDataset& dataset);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    AAIGridDataset& mDataset; // borrowed
};

class AAIGridCorrelationProperty : public Ivra::FormatCodecGeoCorrelation {
public:
    explicit AAIGridCorrelationProperty(const AAIGridDataset& dataset);
    AAIGridCorrelationProperty* clone() const override { return new AAIGridCorrelationProperty(*this); }
};

class AAIGridTransparencyProperty : public Ivra::FormatCodecTransparency {
public:
    explicit AAIGridTransparencyProperty(const AAIGridDataset& dataset);
    AAIGridTransparencyProperty* clone() const override { return new AAIGridTransparencyProperty(*this); }
};

class AAIGridSampleFormatProperty : public Ivra::FormatCodecSampleFormatProperty {
public:
    explicit AAIGridSampleFormatProperty(const AAIGridDataset& dataset);
    AAIGridSampleFormatProperty* clone() const override { return new AAIGridSampleFormatProperty(*this); }
};

class AAIGridVoidDataProperty : public Ivra::FormatCodecVoidDataProperty {
public:
    explicit AAIGridVoidDataProperty(const AAIGridDataset& dataset);
    AAIGridVoidDataProperty* clone() const override { return new AAIGridVoidDataProperty(*this); }
};

// The frame's own properties: correlation, transparency, sample format, no-data value.
class AAIGridPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    explicit AAIGridPropertySetIterator(const AAIGridDataset& dataset);
};
