#pragma once

#include "core/models/RgbModel.h"

#include <cstdint>

namespace Ivra {

// Indexed colour: one byte a pixel indexing up to 256 RGBA entries (red in the low byte). All
// 256 entries always exist: those past the count are opaque black, so any index byte from a file
// looks up a defined colour.
class RgbPaletteModel : public RgbModel {
public:
    // count above 256 becomes 256 (8 bits per pixel); below 2 becomes 2 (2 bits per pixel);
    // every entry opaque black.
    explicit RgbPaletteModel(std::int32_t count);
    // count below 2: entry 0 the first given entry (opaque black when none is given), entry 1
    // opaque mid-gray, 2 bits per pixel; otherwise up to 256 entries copied, 8 bits per pixel.
    RgbPaletteModel(std::int32_t count, const std::uint32_t* entries);
    // As above with the given bits per pixel (limited to 1 to 8); the count is limited to
    // 2 to the power of the bits per pixel.
    RgbPaletteModel(std::int32_t bitsPerPixel, std::int32_t count, const std::uint32_t* entries);

    std::uint32_t modelKind() const override { return 2; }
    std::uint32_t pixelType() const override { return 8; }
    DataModel* clone() const override;
    // Same bits per pixel, count and colours (alpha ignored) of a palette model.
    bool equals(const DataModel& other) const override;
    bool notEquals(const DataModel& other) const override { return !equals(other); }

    virtual std::int32_t entryCount() const { return mEntryCount; }
    // Copies count entries to positions first onwards; throws RgbPaletteModelException
    // "Attempt to set invalid palette entries" (code 0) when they do not fit the index range.
    virtual std::int32_t setEntries(std::int32_t first, std::int32_t count, const std::uint32_t* source);
    // Copies count entries from position first; throws RgbPaletteModelException
    // "Attempt to get invalid palette entries" (code 0) unless they lie below entryCount.
    virtual std::int32_t getEntries(std::int32_t first, std::int32_t count, std::uint32_t* destination) const;

    std::uint8_t alphaOf(std::uint8_t index) const { return static_cast<std::uint8_t>(entry(index) >> 24); }
    // The entry an index byte looks up (opaque black past the count).
    std::uint32_t entry(std::uint8_t index) const { return index < mEntryCount ? mEntries[index] : 0xFF000000u; }

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

private:
    void setUp(std::int32_t count, const std::uint32_t* entries, std::int32_t limit);

    std::uint32_t mEntries[256];
    std::int32_t mEntryCount = 2;
};

// Palette to RGB (target kind 1: 24 bits per pixel, or 32 when a used entry has alpha) or to
// gray (3: each entry's gray level, its alpha carried to the gray model).
class ConvertPaletteTo : public ColorConverter {
public:
    ConvertPaletteTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mEntries[256];
    std::uint8_t mGrayOfIndex[256];
};

// Bitonal (source kind 4: a black and a white entry) or gray (3: an opaque gray ramp) to palette.
class ConvertToPalette : public ColorConverter {
public:
    ConvertToPalette(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

} // namespace Ivra
