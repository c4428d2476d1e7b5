#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "core/contracts/SubSamplingInterface.h"
#include "platform/ecwj2/NCSFile.h"

class Jpeg2000Correlation;
class Jpeg2000StringProperty;

// JPEG 2000 code streams and JP2 files, read through the wavelet-file layer at any size.
class Jpeg2000ReadFile;

class Jpeg2000FormatCodec : public Ivra::FileReadingCodec<Jpeg2000ReadFile> {
public:
    Jpeg2000FormatCodec() noexcept;

    // Opens the file in the layer: 0 for a JPEG 2000 file whose header passes, else 2.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override;

protected:
    // From the session's probe bytes: 0 for a JPEG 2000 signature whose header passes.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;

private:
    NCSecwUse mLayer;
};

class Jpeg2000ReadFile : public Ivra::ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    // Throws FormatCodecException with the layer's message when the file does not open.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;
};

// The frame: owns its open layer file; rows come from views of it.
class Jpeg2000ReadFileFrame : public Ivra::ReadFrameBase, public Ivra::SubSamplingInterface {
public:
    Jpeg2000ReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* sideFiles);
    ~Jpeg2000ReadFileFrame() override;

    bool supports(std::int32_t capability) override;
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                           Ivra::Size& subSampling) override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

    const Jpeg2000Correlation* correlation() const { return mCorrelation.get(); }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    std::unique_ptr<CNCSFile> mFile;
    // The iterator whose view the file holds: iterators of one frame share the file.
    const void* mViewOwner = nullptr;
    std::unique_ptr<Jpeg2000Correlation> mCorrelation;
    std::unique_ptr<Jpeg2000StringProperty> mDatum;
    std::unique_ptr<Jpeg2000StringProperty> mProjection;
    std::uint32_t mBands = 0;
    // The bands a row delivers: grey or red, green, blue, then the alpha band.
    std::vector<std::uint32_t> mBandList;
};

// Rows of a view of the frame's file (borrowed: the frame outlives its iterators): one band as
// 8-bit gray (_8_8), three bands as 32-bit pixels red, green, blue, 255 (_24_32), or grey or
// RGB with an alpha band as red, green, blue, alpha.
class Jpeg2000RowIteratorUC : public Ivra::RowIteratorBase<Ivra::SubSamplingRowIteratorInterface> {
public:
    Jpeg2000RowIteratorUC(CNCSFile* file, const void** viewOwner, std::int32_t height, std::int32_t width,
                          std::vector<std::uint32_t> bands);

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    void setView();

    CNCSFile* mFile; // borrowed from the frame
    const void** mViewOwner; // the frame's
    std::uint32_t mBands;
    std::vector<std::uint32_t> mBandList;
    std::vector<unsigned char> mPlanes;
};

class Jpeg2000RowIteratorUC_8_8 : public Jpeg2000RowIteratorUC {
public:
    Jpeg2000RowIteratorUC_8_8(CNCSFile* file, const void** viewOwner, std::int32_t height, std::int32_t width)
        : Jpeg2000RowIteratorUC(file, viewOwner, height, width, {0})
    {
    }
};

class Jpeg2000RowIteratorUC_24_32 : public Jpeg2000RowIteratorUC {
public:
    Jpeg2000RowIteratorUC_24_32(CNCSFile* file, const void** viewOwner, std::int32_t height, std::int32_t width)
        : Jpeg2000RowIteratorUC(file, viewOwner, height, width, {0, 1, 2})
    {
    }
};

class Jpeg2000FormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
