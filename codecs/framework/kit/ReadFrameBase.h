#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/kit/SideFileSet.h"
#include "core/contracts/ReadImageFileFrameInterface.h"

class CorrelationPropertySetIterator;

namespace Ivra {

// What a read frame reports about its data, filled in by the codec once its headers are read.
struct FrameDescription {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t modelKind = 1;
    std::int32_t dataType = 3;
    std::int32_t bitsPerPixel = 24;
    std::int32_t colorSpaceCode = 3;
    std::int32_t layoutCode = 0;
    std::int32_t orientation = 0;
    // Entries as red, green, blue; the rest stays black so any 8-bit index is safe to look up.
    std::int32_t paletteCount = 0;
    unsigned char palette[256 * 3] = {};

    // A frame of that size and model, top-down, without a palette.
    static FrameDescription of(std::int32_t height, std::int32_t width, std::int32_t modelKind, std::int32_t dataType,
                               std::int32_t bitsPerPixel, std::int32_t colorSpaceCode = 3) noexcept
    {
        FrameDescription d;
        d.height = height;
        d.width = width;
        d.modelKind = modelKind;
        d.dataType = dataType;
        d.bitsPerPixel = bitsPerPixel;
        d.colorSpaceCode = colorSpaceCode;
        return d;
    }
    // 8-bit palette indices (model 2, data type 1); setPalette gives the entries.
    static FrameDescription palette8(std::int32_t height, std::int32_t width) noexcept
    {
        return of(height, width, 2, 1, 8);
    }
    // Copies all 256 triples of rgb768; count is what paletteSize answers.
    void setPalette(std::int32_t count, const unsigned char* rgb768) noexcept;
};

// The defaults most read frames share: the description above answers dimensions, model,
// layout, orientation and palette; capability 0 only; no tiles; property sets made of the
// codec's own properties (addOwnProperties, ownPropertyByKind, ownPropertyByName) merged with
// the valid correlations of the read file's side-file set, which the frame borrows.
class ReadFrameBase : public ReadImageFileFrameInterface {
public:
    // sideFiles: the read file's set, borrowed (may be null). index: what frameIndex answers.
    explicit ReadFrameBase(CorrelationPropertySetIterator* sideFiles = nullptr, std::int32_t index = 0) noexcept
        : mSideFiles(sideFiles), mIndex(index)
    {
    }

    bool supports(std::int32_t capability) override { return capability == FrameCapability::kSequentialRows; }
    std::int32_t frameIndex() override { return mIndex; }
    void dimensions(std::int32_t& height, std::int32_t& width) override;
    std::int32_t modelKind() override { return mDescription.modelKind; }
    std::int32_t dataType() override { return mDescription.dataType; }
    std::int32_t bitsPerPixel() override { return mDescription.bitsPerPixel; }
    std::int32_t colorSpaceCode() override { return mDescription.colorSpaceCode; }
    std::int32_t layoutCode() override { return mDescription.layoutCode; }
    std::int32_t orientation() override { return mDescription.orientation; }
    std::int32_t paletteSize() override { return mDescription.paletteCount; }
    // Copies min(count, palette size) triples; nothing for a null buffer.
    void copyPalette(std::int32_t count, unsigned char* rgb) override;
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return false; }
    FormatCodecPropertySetIterator* propertySet() override;
    FormatCodecPropertyInterface* propertyByName(const StringBuffer* name) override;
    // The codec's own property of the kind first; for kind 7 the first valid side file.
    FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;

    const FrameDescription& description() const noexcept { return mDescription; }

    // Whether name equals the codec resource string of that number.
    static bool nameIsResource(const StringBuffer* name, unsigned resource);

protected:
    // The empty set a codec's propertySet starts from (its own iterator class).
    virtual std::unique_ptr<FormatCodecPropertySetIterator> newPropertySet();
    // The codec's own properties as one set (null: none), built at each call; the three hooks
    // below answer from it unless the codec overrides them.
    virtual std::unique_ptr<FormatCodecPropertySetIterator> ownPropertySet();
    // Adds copies of the codec's own properties, before the side files.
    virtual void addOwnProperties(FormatCodecPropertySetIterator& set);
    // New copies (caller owns) or null.
    virtual FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind);
    virtual FormatCodecPropertyInterface* ownPropertyByName(const StringBuffer* name);

    CorrelationPropertySetIterator* sideFiles() const noexcept { return mSideFiles; }
    // Tells the side files the frame's size from mDescription (and the rest of geometry), then
    // reads them.
    void readSideFiles(SideFileSet::ImageGeometry geometry = {});
    void setSideFiles(CorrelationPropertySetIterator* set) noexcept { mSideFiles = set; }

    FrameDescription mDescription;

private:
    CorrelationPropertySetIterator* mSideFiles; // borrowed from the read file
    std::int32_t mIndex;
};

} // namespace Ivra
