#pragma once

#include <cstdint>

namespace Ivra {

// Model kinds (DataModel::modelKind).
namespace ModelKind {
inline constexpr std::uint32_t kPlain = 0; // a data model without colour semantics
inline constexpr std::uint32_t kRgb = 1;
inline constexpr std::uint32_t kPalette = 2;
inline constexpr std::uint32_t kGray = 3;
inline constexpr std::uint32_t kBitonal = 4;
inline constexpr std::uint32_t kRgb5b = 5;
inline constexpr std::uint32_t kRgb10 = 6;
inline constexpr std::uint32_t kRgb16i = 7;
inline constexpr std::uint32_t kRgb16f = 8;
inline constexpr std::uint32_t kRgb32f = 9;
inline constexpr std::uint32_t kGray16i = 10;
inline constexpr std::uint32_t kGray16f = 11;
inline constexpr std::uint32_t kGray32f = 12;
} // namespace ModelKind

// Data types: the width of one data element.
namespace DataType {
inline constexpr std::uint32_t k1Bit = 0;
inline constexpr std::uint32_t k8Bit = 1;
inline constexpr std::uint32_t k16Bit = 2;
inline constexpr std::uint32_t k32Bit = 3;
inline constexpr std::uint32_t k64Bit = 4;
inline constexpr std::uint32_t k128Bit = 5;
} // namespace DataType

// Sample formats (DataModel::sampleFormat).
namespace SampleFormat {
inline constexpr std::uint32_t kUnsigned = 3;
inline constexpr std::uint32_t kSigned = 4;
inline constexpr std::uint32_t kFloat16 = 5;
inline constexpr std::uint32_t kFloat32 = 6;
inline constexpr std::uint32_t kPacked5Bit = 7; // the 5-bit RGB model's fields
} // namespace SampleFormat

// The seven attribute queries of a pixel layout.
class DataModelAttributes {
public:
    virtual std::uint32_t dataType() const = 0;
    virtual std::uint32_t bitsPerPixel() const = 0;
    virtual std::uint32_t modelKind() const = 0;
    virtual std::uint32_t pixelType() const = 0;
    virtual std::uint32_t sampleFormat() const = 0;
    virtual std::uint32_t layoutCode() const = 0;
    virtual std::uint32_t channelOrder() const = 0;
    virtual ~DataModelAttributes() = default;
};

// The pixel layout of an image, row provider or filter. Immutable after construction (apart from
// the palette and alpha tables of the palette and gray models). Whoever receives a model from
// clone() or a factory owns it and deletes it through the virtual destructor.
//
// The base is also the plain model (kind 0) that readers make for frames without colour
// semantics. Any data type outside 0 to 5 is kept as given: it has 8 bits, allows no tile-size
// class, and rows of it take 0 bytes.
class DataModel : public DataModelAttributes {
public:
    DataModel(std::uint32_t kind, std::uint32_t sampleFormat, std::uint32_t dataType, std::uint32_t bitsPerPixel);
    // Bits per pixel = bits of the data type.
    DataModel(std::uint32_t kind, std::uint32_t sampleFormat, std::uint32_t dataType);
    // A plain model is DataModel(ModelKind::kPlain, sampleFormat, dataType, bitsPerPixel).
    ~DataModel() override = default;

    std::uint32_t dataType() const override { return mDataType; }
    std::uint32_t bitsPerPixel() const override { return mBitsPerPixel; }
    // The stored kind; every colour model answers its own constant.
    std::uint32_t modelKind() const override { return mKind; }
    // The raw pixel type of the data type (the data type, 1 outside 0 to 5).
    std::uint32_t pixelType() const override;
    std::uint32_t sampleFormat() const override { return mSampleFormat; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return 0; }
    // Bits of the data type (1, 8, 16, 32, 64, 128; 8 otherwise).
    std::uint32_t dataTypeBits() const { return mDataTypeBits; }

    // A new model of the same class and contents, owned by the caller. The base gives a plain
    // model with the same kind, sample format, data type and bits per pixel.
    virtual DataModel* clone() const;
    virtual std::uint32_t preferredTileSizeClass() const { return mPreferredTileSizeClass; }
    virtual bool isTileSizeClassAllowed(std::uint32_t tileSizeClass) const;
    virtual bool isDataType(std::uint32_t dataType) const { return dataType == mDataType; }
    // Stored kinds, data types and bits per pixel agree; channel order, sample format, palettes
    // and alpha tables take no part.
    virtual bool equals(const DataModel& other) const;
    virtual bool notEquals(const DataModel& other) const { return !equals(other); }

    // 1, 8, 16, 32, 64 or 128 for data types 0 to 5; 8 for any other value.
    static std::uint32_t bitsOfDataType(std::uint32_t dataType);
    // Bytes of a row of width elements, padded to a multiple of 8; 0 for a width below 1 or a
    // data type outside 0 to 5. 64-bit, so no width overflows.
    static std::int64_t rowBytes(std::int64_t width, std::uint32_t dataType);
    // The square side (64, 128, 256, 512, 1024) of classes 0 to 4 in both outputs; any other
    // class leaves them untouched.
    static void tileSizeOfClass(std::uint32_t tileSizeClass, std::int32_t& width, std::int32_t& height);
    // The preferred tile-size class of a data type (0 outside 0 to 5, which allows none).
    static std::uint32_t preferredTileSizeClassOf(std::uint32_t dataType);
    // Whether a data type allows a tile-size class.
    static bool isTileSizeClassAllowedFor(std::uint32_t dataType, std::uint32_t tileSizeClass);

protected:
    DataModel(const DataModel&) = default;
    DataModel& operator=(const DataModel&) = delete;

private:
    std::uint32_t mKind;
    std::uint32_t mDataType;
    std::uint32_t mSampleFormat;
    std::uint32_t mDataTypeBits;
    std::uint32_t mBitsPerPixel;
    std::uint32_t mPreferredTileSizeClass;
};

} // namespace Ivra
