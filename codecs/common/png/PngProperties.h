#pragma once
// Properties of PNG frames: the ancillary chunks as typed codec properties.

#include <cstdint>
#include <vector>

#include "codecs/common/png/PngLibrary.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

// Property index of the codec's own properties.
namespace PngPropertyIndex {
inline constexpr int kGamma = 0;
inline constexpr int kScale = 1;
inline constexpr int kPageOffset = 2;
inline constexpr int kSrgb = 3;
inline constexpr int kHistogram = 4;
inline constexpr int kGraySignificantBits = 5;
inline constexpr int kFirstText = 6; // 6 to 15
inline constexpr int kLastText = 15;
inline constexpr int kInterlacing = 16;
inline constexpr int kCount = 17;
// Resource number of the name of an index; the description is the next number.
unsigned nameNumber(int index);
// Index of the text property of a keyword index (0 "Title" is index 15), and back.
int ofKeyword(int keywordIndex);
int keywordOf(int propertyIndex);
// Keyword of a keyword index 0 to 9; null outside.
const char* keyword(int keywordIndex);
// Keyword index of a keyword (exact comparison), or -1.
int findKeyword(const char* text);
} // namespace PngPropertyIndex

// Names of the standard kinds.
namespace PngPropertyName {
inline constexpr unsigned kTransparency = 11103;
inline constexpr unsigned kDensity = 11107;
inline constexpr unsigned kBackground = 11135;
inline constexpr unsigned kCompression = 11173;
} // namespace PngPropertyName

// The image a property is written for: header values after the writer decided them.
struct PngWriteTarget {
    int colorType = 0;
    int bitDepth = 8;
    int paletteCount = 0;
};

// Second base of every property that has a PNG property index.
class PngCustomProperty {
public:
    explicit PngCustomProperty(int index) noexcept : propertyIndex(index) {}
    virtual ~PngCustomProperty() = default;
    // Adds the property to what the writer hands libpng; false when it cannot be written.
    virtual bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const = 0;
    int index() const noexcept { return propertyIndex; }

protected:
    int propertyIndex;
};

// Sample values between 8 bits (what properties hold, like the rows) and a file's bit depth.
std::uint16_t pngSampleTo8(std::uint32_t value, int bitDepth) noexcept;
std::uint16_t pngSampleFrom8(std::uint32_t value, int bitDepth) noexcept;

class PngTransparency : public Ivra::FormatCodecTransparency {
public:
    // The mode of the colour type: 2 grey, 3 RGB, 1 palette, 0 with an alpha channel.
    explicit PngTransparency(int colorType);
    PngTransparency* clone() const override { return new PngTransparency(*this); }
    void setReadOnly() { access = -1; }
    void setKey(const unsigned char rgb[3]) { setKeys(1, 3, rgb); }
    void setTableData(const unsigned char table[256]) { setTable(table); }
};

class PngDensity : public Ivra::FormatCodecDensity {
public:
    PngDensity();
    PngDensity* clone() const override { return new PngDensity(*this); }
    int getDensityCode() const override { return 1; }
};

class PngBackground : public Ivra::FormatCodecColorProperty {
public:
    PngBackground();
    PngBackground* clone() const override { return new PngBackground(*this); }
};

class PngGamma : public Ivra::FormatCodecDoubleProperty, public PngCustomProperty {
public:
    PngGamma();
    PngGamma* clone() const override { return new PngGamma(*this); }
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;
};

class PngVoidProperty : public Ivra::FormatCodecVoidProperty {
public:
    explicit PngVoidProperty(unsigned nameNumber);
    PngVoidProperty* clone() const override { return new PngVoidProperty(*this); }
};

class PngEnumProperty : public Ivra::FormatCodecExclusivePropertySetInterface {
public:
    PngEnumProperty(unsigned nameNumber, const std::vector<unsigned>& choices);
    PngEnumProperty* clone() const override { return new PngEnumProperty(*this); }
};

class PngIntegerProperty : public Ivra::FormatCodecIntProperty {
public:
    PngIntegerProperty(unsigned nameNumber, int minimum, int maximum, int defaultValue);
    PngIntegerProperty* clone() const override { return new PngIntegerProperty(*this); }
    // A file's value becomes default and value, whatever the range says.
    void setFromFile(int v) { value = defaultValue = v; }
};

class PngDoubleProperty : public Ivra::FormatCodecDoubleProperty {
public:
    PngDoubleProperty(unsigned nameNumber, double minimum, double maximum, double defaultValue);
    PngDoubleProperty* clone() const override { return new PngDoubleProperty(*this); }
    void setFromFile(double v) { value = defaultValue = v; }
};

// Members: 0 pixel width, 1 pixel height, 2 unit (0 unknown, 1 metre, 2 radian).
class PngScale : public Ivra::FormatCodecInclusivePropertySetInterface, public PngCustomProperty {
public:
    PngScale();
    PngScale* clone() const override { return new PngScale(*this); }
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;
    void set(double width, double height, int unit);
};

// Members: 0 x offset, 1 y offset, 2 unit (0 pixel, 1 micrometre).
class PngPageOffset : public Ivra::FormatCodecInclusivePropertySetInterface, public PngCustomProperty {
public:
    PngPageOffset();
    PngPageOffset* clone() const override { return new PngPageOffset(*this); }
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;
    void set(std::int32_t x, std::int32_t y, int unit);
};

class PngSRGB : public Ivra::FormatCodecExclusivePropertySetInterface, public PngCustomProperty {
public:
    PngSRGB();
    PngSRGB* clone() const override { return new PngSRGB(*this); }
    // Choice i is rendering intent i.
    void setSelectedIndex(int i) override;
    int intent() const { return renderingIntent; }
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;

private:
    int renderingIntent = 0;
};

class PngHistogram : public Ivra::FormatCodecPropertyInterface, public PngCustomProperty {
public:
    explicit PngHistogram(bool fromFile = false);
    PngHistogram* clone() const override { return new PngHistogram(*this); }
    void setFrequencies(std::vector<std::uint16_t> values) { frequencies = std::move(values); }
    const std::vector<std::uint16_t>& getFrequencies() const { return frequencies; }
    // Written only with one frequency per palette entry.
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;

private:
    std::vector<std::uint16_t> frequencies;
};

class PngGraySignificantBits : public Ivra::FormatCodecIntProperty, public PngCustomProperty {
public:
    explicit PngGraySignificantBits(int defaultValue = 8);
    PngGraySignificantBits* clone() const override { return new PngGraySignificantBits(*this); }
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;
};

// Text of a keyword, written as zTXt; the value is eight-bit text (encoding 0).
class PngText : public Ivra::FormatCodecStringProperty, public PngCustomProperty {
public:
    // An empty default of the given encoding.
    PngText(int keywordIndex, int maxLength, std::uint32_t defaultEncoding);
    PngText* clone() const override { return new PngText(*this); }
    int keywordIndex() const { return keyword; }
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;

private:
    int keyword;
};

class PngInterlacing : public Ivra::FormatCodecBooleanProperty, public PngCustomProperty {
public:
    PngInterlacing();
    PngInterlacing* clone() const override { return new PngInterlacing(*this); }
    // Interlacing is part of the header, which the writer decides before any property.
    bool writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const override;
};

class PngCompressionType : public Ivra::FormatCodecVoidProperty {
public:
    explicit PngCompressionType(int level);
    PngCompressionType* clone() const override { return new PngCompressionType(*this); }
    int level() const { return zlibLevel; }

private:
    int zlibLevel;
};

class PngCompression : public Ivra::FormatCodecExclusivePropertySetInterface {
public:
    explicit PngCompression(int level = 6);
    PngCompression* clone() const override { return new PngCompression(*this); }
    // The level of the selected choice; 6 when it is not a compression type.
    int level() const;
};

class PngPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    PngPropertySetIterator() = default;
};

// What a reading frame knows of its file.
struct PngFrameInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = 0;
    int channels = 0;
    int modelKind = 0;
    PngChunkInfo chunks;
};

// Reading side: the frame's own properties (the side files are the frame base's).
void pngAddReadProperties(const PngFrameInfo& frame, Ivra::FormatCodecPropertySetIterator& set);
Ivra::FormatCodecPropertyInterface* pngReadPropertyByName(const PngFrameInfo& frame, const Ivra::StringBuffer& name);
// Kinds 3, 6 and 8; null for the others.
Ivra::FormatCodecPropertyInterface* pngReadPropertyByKind(const PngFrameInfo& frame, int kind);

// Writing side, for a frame of the colour type (-1 while undecided).
void pngAddWritableProperties(int colorType, Ivra::FormatCodecPropertySetIterator& set);
Ivra::FormatCodecPropertyInterface* pngWritePropertyByName(int colorType, const Ivra::StringBuffer& name);
// Kinds 2, 3, 6 and 8; null for the others.
Ivra::FormatCodecPropertyInterface* pngWritePropertyByKind(int colorType, int kind);
// Whether a frame of the colour type takes the property (correlations are not asked here).
bool pngAcceptsProperty(int colorType, const Ivra::FormatCodecPropertyInterface& property);
// Adds a standard-kind property (compression, density, transparency, background) to the plan;
// other properties are left alone.
void pngPlanStandardProperty(const Ivra::FormatCodecPropertyInterface& property, const PngWriteTarget& target,
                             PngChunkPlan& plan);
// Whether the set asks for an Adam7 file.
bool pngWantsInterlacing(const Ivra::FormatCodecPropertySetIterator& set);
