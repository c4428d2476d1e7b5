#pragma once
// Properties of TIFF directories: what a frame reports and what a writer may be asked to write.
// Each class with a TIFF meaning also carries TiffProperty, which writes it into a libtiff handle.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

struct tiff;
typedef struct tiff TIFF;

// The codec's generic properties; the text kinds of TiffText are the same numbers.
enum TiffPropertyIndex : int {
    kTiffIndexNone = 0,
    kTiffIndexByteOrder = 1,
    kTiffIndexPhotometric = 2,
    kTiffIndexArtist = 3,
    kTiffIndexCopyright = 4,
    kTiffIndexDateTime = 5,
    kTiffIndexFillOrder = 6,
    kTiffIndexGrayResponseCurve = 7,
    kTiffIndexHostComputer = 8,
    kTiffIndexImageDescription = 9,
    kTiffIndexMake = 10,
    kTiffIndexModel = 11,
    kTiffIndexSoftware = 12,
    kTiffIndexCompression = 13,
    kTiffIndexPrivateTag = 14,
    kTiffIndexSampleRange = 15,
    kTiffIndexCount = 17,
};

// Resource number of the name of an index; 0 for the indices without a name.
unsigned tiffPropertyNameNumber(int index);

// Second base of the codec's own properties.
class TiffProperty {
public:
    explicit TiffProperty(int index) noexcept : tiffIndex(index) {}
    virtual ~TiffProperty() = default;
    virtual int propertyIndex() const { return tiffIndex; }
    // Sets the tags of the property in the handle's current directory; false when nothing was
    // written or libtiff refused a value.
    virtual bool write(TIFF* tif) const = 0;

protected:
    int tiffIndex;
};

// A choice item without a value.
class TiffVoidProperty : public Ivra::FormatCodecPropertyInterface {
public:
    TiffVoidProperty(unsigned nameNumber, unsigned descriptionNumber);
    TiffVoidProperty* clone() const override { return new TiffVoidProperty(*this); }
};

class TiffIntProperty : public Ivra::FormatCodecIntProperty {
public:
    TiffIntProperty(int kind, unsigned nameNumber, unsigned descriptionNumber, int minimum, int maximum,
                    int defaultValue);
    TiffIntProperty* clone() const override { return new TiffIntProperty(*this); }
    // A file's value, whatever the range says.
    void setFromFile(int v) { value = v; }
};

class TiffStringProperty : public Ivra::FormatCodecStringProperty {
public:
    TiffStringProperty(int kind, unsigned nameNumber, unsigned descriptionNumber, const Ivra::StringBuffer& text);
    TiffStringProperty* clone() const override { return new TiffStringProperty(*this); }
};

// Range 0 to the largest double, default 0.
class TiffDoubleProperty : public Ivra::FormatCodecDoubleProperty {
public:
    TiffDoubleProperty(int kind, unsigned nameNumber, unsigned descriptionNumber);
    TiffDoubleProperty* clone() const override { return new TiffDoubleProperty(*this); }
    void setFromFile(double v) { value = v; }
};

// Internal compression codes; tiffCompressionTag gives the Compression value each writes.
enum TiffCompressionCode : int {
    kTiffCompressNone = 0,
    kTiffCompressHuffman = 1,
    kTiffCompressHuffmanAlt = 2,
    kTiffCompressGroup3 = 3,
    kTiffCompressGroup4 = 4,
    kTiffCompressLzw = 5,
    kTiffCompressPackBits = 6,
    kTiffCompressJpeg = 7,
    kTiffCompressDeflate = 8,
};
// Compression tag of an internal code; 1 for unknown codes.
int tiffCompressionTag(int code);
// Internal code of a Compression tag value; 0 for values without a code.
int tiffCompressionCode(int tagValue);

class TiffCompressionType : public Ivra::FormatCodecPropertyInterface, public TiffProperty {
public:
    explicit TiffCompressionType(int code);
    TiffCompressionType* clone() const override { return new TiffCompressionType(*this); }
    int code() const { return compressionCode; }
    bool write(TIFF* tif) const override;

private:
    int compressionCode;
};

// The compressions a directory of that shape can be written with; the selected one (-1: none)
// is the current compression.
class TiffCompression : public Ivra::FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    TiffCompression(int pixelBits, int photometric, int samplesPerPixel, int currentCode, bool writeMode,
                    bool lzwAllowed);
    TiffCompression* clone() const override { return new TiffCompression(*this); }
    // Code of the selected choice, -1 when none is selected.
    int selectedCode() const;
    // Selects the choice of that code; false when it is not offered.
    bool selectCode(int code);
    bool write(TIFF* tif) const override;
};

// Organisations: 0 one strip, 1 tiles, 2 strips.
class TiffDataOrganization : public Ivra::FormatCodecDataOrganization, public TiffProperty {
public:
    TiffDataOrganization(int organization, int tileStep);
    TiffDataOrganization* clone() const override { return new TiffDataOrganization(*this); }

    // Square tiles whose edge is a positive multiple of the step (a step of 1 takes none).
    bool setTileSize(int width, int height) override;
    // 1 and 2 only while offered; 0 only when it is not the current organisation.
    bool setOrganization(int o) override;
    void setOffered(int o, bool offered);
    bool isOffered(int o) const;
    int tileStep() const { return step; }
    // What a file holds, without the writer's rules.
    void setFromFile(int o, int tileWidth, int tileHeight, int rowsPerStrip);
    // What the builder proposes for a file being written.
    void setProposal(int o, int defaultRows, int rows, int tileEdge);
    bool write(TIFF* tif) const override;

private:
    int step;
    bool offered[3] = {true, true, true};
};

// Units 0 none, 1 centimetre, 2 inch.
class TiffDensity : public Ivra::FormatCodecDensity, public TiffProperty {
public:
    TiffDensity(double x, double y, int unit);
    TiffDensity* clone() const override { return new TiffDensity(*this); }
    int getDensityCode() const override { return unit; }
    // Units 0 to 2 only.
    bool setUnit(int u) override { return u >= 0 && u <= 2 && FormatCodecDensity::setUnit(u); }
    bool write(TIFF* tif) const override;
};

// 0 reduced-resolution image, 1 full image, 2 transparency mask, 3 not decided.
class TiffAssociation : public Ivra::FormatCodecAssociation, public TiffProperty {
public:
    explicit TiffAssociation(int association);
    TiffAssociation* clone() const override { return new TiffAssociation(*this); }
    bool write(TIFF* tif) const override;
};

// Alpha in the extra sample.
class TiffTransparency : public Ivra::FormatCodecTransparency, public TiffProperty {
public:
    TiffTransparency();
    TiffTransparency* clone() const override { return new TiffTransparency(*this); }
    bool write(TIFF* tif) const override;
};

// Choice 0 min-is-white, 1 min-is-black.
class TiffPhotometricInterpretation : public Ivra::FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    explicit TiffPhotometricInterpretation(int photometric);
    TiffPhotometricInterpretation* clone() const override { return new TiffPhotometricInterpretation(*this); }
    bool write(TIFF* tif) const override;
};

// Choice 0 most significant bit first, 1 least significant bit first.
class TiffFillOrder : public Ivra::FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    explicit TiffFillOrder(int choice);
    TiffFillOrder* clone() const override { return new TiffFillOrder(*this); }
    bool write(TIFF* tif) const override;
};

// Entries of a gray response curve and their divisor (10 to 100000; 1 without a curve).
class TiffGrayResponseCurve : public Ivra::FormatCodecPropertyInterface, public TiffProperty {
public:
    TiffGrayResponseCurve();
    TiffGrayResponseCurve* clone() const override { return new TiffGrayResponseCurve(*this); }
    // Each entry divided by the divisor.
    std::vector<float> curve() const;
    void setCurve(std::vector<std::uint16_t> entries, int divisor);
    int divisor() const { return curveDivisor; }
    const std::vector<std::uint16_t>& entries() const { return curveEntries; }
    // libtiff neither reads nor writes these tags: always false.
    bool write(TIFF* tif) const override;

private:
    std::vector<std::uint16_t> curveEntries;
    int curveDivisor = 1;
};

// One eight-bit text of a kind (TiffPropertyIndex 1, 3, 4, 5, 8 to 12).
class TiffText : public Ivra::FormatCodecStringProperty, public TiffProperty {
public:
    // The kind's default text.
    explicit TiffText(int textKind);
    TiffText(int textKind, const char* text);
    TiffText* clone() const override { return new TiffText(*this); }
    // Eight-bit encodings only (0, 1, 4); others are refused and the value kept.
    bool setValue(const Ivra::StringBuffer& v) override;
    int textKind() const { return tiffIndex; }
    // The tag a kind writes; 0 for the byte order, which is not written.
    static int tagOfKind(int textKind);
    bool write(TIFF* tif) const override;
};

// Bytes of one value of a TIFF field type; 0 for unknown types.
int tiffFieldTypeSize(int fieldType);

// A tag the codec does not interpret, as raw values in the machine's byte order.
class TiffPrivateTag : public Ivra::FormatCodecPropertyInterface, public TiffProperty {
public:
    TiffPrivateTag(int tag, int fieldType);
    TiffPrivateTag* clone() const override { return new TiffPrivateTag(*this); }
    int tag() const { return tagNumber; }
    int fieldType() const { return type; }
    std::uint32_t count() const { return valueCount; }
    // Stores count values of the field type; false for an unknown type, a size over the
    // allocation cap or missing bytes.
    bool setData(const void* bytes, std::uint32_t count);
    // Copies the values into out (count times the type size); false without a value.
    bool copyData(void* out) const;
    const std::vector<unsigned char>& bytes() const { return data; }
    bool write(TIFF* tif) const override;

private:
    int tagNumber;
    int type;
    std::uint32_t valueCount = 0;
    std::vector<unsigned char> data;
};

// Smallest and largest sample value (members 0 and 1).
class TiffSampleRange : public Ivra::FormatCodecInclusivePropertySetInterface, public TiffProperty {
public:
    TiffSampleRange(int minimum = 0, int maximum = 255);
    TiffSampleRange* clone() const override { return new TiffSampleRange(*this); }
    int minimum() const;
    int maximum() const;
    bool write(TIFF* tif) const override;
};

// 0 unsigned, 1 signed, 2 floating point.
class TiffSampleFormatProperty : public Ivra::FormatCodecSampleFormatProperty, public TiffProperty {
public:
    explicit TiffSampleFormatProperty(int code);
    TiffSampleFormatProperty* clone() const override { return new TiffSampleFormatProperty(*this); }
    bool write(TIFF* tif) const override;
};

// No-data value, written as text into tag 42113. Data types 1 16-bit, 2 32-bit, 3 float; the
// integer types are signed unless marked unsigned.
class TiffVoidDataProperty : public Ivra::FormatCodecVoidDataProperty, public TiffProperty {
public:
    static constexpr int kNoDataTag = 42113;

    TiffVoidDataProperty();
    TiffVoidDataProperty* clone() const override { return new TiffVoidDataProperty(*this); }
    bool setDataType(int type) override;
    void setUnsignedSamples(bool u) { unsignedSamples = u; }
    bool hasUnsignedSamples() const { return unsignedSamples; }
    // The value as text (locale-free, exact); empty without a value.
    std::string valueText() const;
    bool write(TIFF* tif) const override;

private:
    bool unsignedSamples = false;
};

// Document name, page name, page number and count (-1 absent), X and Y position (0 absent).
class TiffPageInformation : public Ivra::FormatCodecInclusivePropertySetInterface, public TiffProperty {
public:
    TiffPageInformation(const char* documentName, const char* pageName, int pageNumber, int pageCount, double xPosition,
                        double yPosition);
    TiffPageInformation* clone() const override { return new TiffPageInformation(*this); }
    bool documentName(Ivra::StringBuffer& out) const;
    bool pageName(Ivra::StringBuffer& out) const;
    // Whether the page number differs from its default.
    bool pageNumber(int& page, int& count) const;
    // Whether either position differs from its default.
    bool position(double& x, double& y) const;
    bool write(TIFF*) const override { return false; }
};

// Georeferencing of the ZQK record of tag 33535.
class TiffZqkCorrelation : public Ivra::FormatCodecCorrelation {
public:
    TiffZqkCorrelation();
    TiffZqkCorrelation* clone() const override { return new TiffZqkCorrelation(*this); }
};
