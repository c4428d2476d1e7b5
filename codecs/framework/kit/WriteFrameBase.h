#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

class CorrelationPropertySetIterator;

namespace Ivra {

// The parts of a write frame every codec shares: the size, the data-type bits, the write
// file's side-file set (owned; null for a stream output) and the correlations handed in through
// setProperty (owned; WriteFileTemplate writes their side files once the image is written).
// propertySet, propertyByKind, propertyByName and setProperty ask the codec's own properties
// first (the hooks below), then handle correlations.
class WriteFrameBase : public WriteImageFileFrameInterface {
public:
    explicit WriteFrameBase(std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~WriteFrameBase() override;

    void setDimensions(std::int32_t height, std::int32_t width) override
    {
        mHeight = height;
        mWidth = width;
    }
    void setDataTypeBits(std::int32_t bits) override { mDataTypeBits = bits; }
    // A format without a palette: both throw "Invalid parameter" (6).
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    // Valid unless the codec decides otherwise.
    bool isValid() override { return true; }
    FormatCodecPropertySetIterator* propertySet() override;
    FormatCodecPropertyInterface* propertyByName(const StringBuffer* name) override;
    FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;
    // The codec's own property first; else a valid correlation is kept (as a copy): true.
    bool setProperty(const FormatCodecPropertyInterface* property) override;

    std::int32_t height() const noexcept { return mHeight; }
    std::int32_t width() const noexcept { return mWidth; }
    std::int32_t dataTypeBits() const noexcept { return mDataTypeBits; }
    std::int32_t modelKind() const noexcept { return mKind; }
    std::int32_t bitsPerPixel() const noexcept { return mBits; }
    // Side files to write after the image (the handed-in correlations).
    const FormatCodecPropertySetIterator& handedIn() const noexcept { return *mHandedIn; }
    // The bits per pixel the side files are told: the frame's, unless the codec says otherwise.
    virtual std::int32_t bitsForSideFiles() const { return mBits; }

protected:
    virtual std::unique_ptr<FormatCodecPropertySetIterator> newPropertySet();
    // As on ReadFrameBase: the codec's own properties as one set (null: none), which the three
    // hooks below answer from unless the codec overrides them.
    virtual std::unique_ptr<FormatCodecPropertySetIterator> ownPropertySet();
    virtual void addOwnProperties(FormatCodecPropertySetIterator& set);
    virtual FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind);
    virtual FormatCodecPropertyInterface* ownPropertyByName(const StringBuffer* name);
    // True when the codec took the property; false passes it on to the correlation check.
    virtual bool setOwnProperty(const FormatCodecPropertyInterface*) { return false; }

    CorrelationPropertySetIterator* sideFiles() const noexcept { return mSideFiles.get(); }
    // Drops the correlations handed in (a codec whose model change or reset empties its set).
    void clearHandedIn();

    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
    std::int32_t mDataTypeBits = 0;
    // The model kind and bits per pixel as the codec's setters keep them.
    std::int32_t mKind = 0;
    std::int32_t mBits = 0;

private:
    std::unique_ptr<CorrelationPropertySetIterator> mSideFiles;
    std::unique_ptr<FormatCodecPropertySetIterator> mHandedIn;
};

// A write frame whose property sets are the codec's set class.
template <class PropertySet> class WriteFrameOf : public WriteFrameBase {
public:
    using WriteFrameBase::WriteFrameBase;

protected:
    std::unique_ptr<FormatCodecPropertySetIterator> newPropertySet() override
    {
        return std::make_unique<PropertySet>();
    }
};

} // namespace Ivra
