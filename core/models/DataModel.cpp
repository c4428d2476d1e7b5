/*
 * Holds the fixed attributes of a pixel layout and the rules that follow from its data type:
 * element bits, padded row size and tile-size classes. The constructors derive the element bits
 * and the preferred class once through static functions, which check the data type before indexing
 * their tables, so values above 5 get a fallback instead of a read past the end.
 */
#include "core/models/DataModel.h"

namespace Ivra {

namespace {

// Allowed tile-size classes of data types 0 to 5, one bit per class.
constexpr std::uint32_t kAllowedClasses[6] = {
    0b11000, // 1 bit: 3, 4
    0b11110, // 8 bits: 1 to 4
    0b01110, // 16 bits: 1 to 3
    0b11111, // 32 bits: 0 to 4
    0b00111, // 64 bits: 0 to 2
    0b00011, // 128 bits: 0, 1
};
// Each entry must be a class that its data type allows above; classes 3, 2, 1 and 0 stand for
// sides of 512, 256, 128 and 64.
constexpr std::uint32_t kPreferredClass[6] = {3, 2, 2, 2, 1, 0};

} // namespace

DataModel::DataModel(std::uint32_t kind, std::uint32_t sampleFormat, std::uint32_t dataType, std::uint32_t bitsPerPixel)
    : mKind(kind), mDataType(dataType), mSampleFormat(sampleFormat), mDataTypeBits(bitsOfDataType(dataType)),
      mBitsPerPixel(bitsPerPixel), mPreferredTileSizeClass(preferredTileSizeClassOf(dataType))
{
}

DataModel::DataModel(std::uint32_t kind, std::uint32_t sampleFormat, std::uint32_t dataType)
    : DataModel(kind, sampleFormat, dataType, bitsOfDataType(dataType))
{
}

std::uint32_t DataModel::pixelType() const { return mDataType <= DataType::k128Bit ? mDataType : 1; }

DataModel* DataModel::clone() const { return new DataModel(mKind, mSampleFormat, mDataType, mBitsPerPixel); }

bool DataModel::isTileSizeClassAllowed(std::uint32_t tileSizeClass) const
{
    return isTileSizeClassAllowedFor(mDataType, tileSizeClass);
}

bool DataModel::equals(const DataModel& other) const
{
    return mKind == other.mKind && mDataType == other.mDataType && mBitsPerPixel == other.mBitsPerPixel;
}

std::uint32_t DataModel::bitsOfDataType(std::uint32_t dataType)
{
    constexpr std::uint32_t kBits[6] = {1, 8, 16, 32, 64, 128};
    return dataType <= DataType::k128Bit ? kBits[dataType] : 8;
}

std::int64_t DataModel::rowBytes(std::int64_t width, std::uint32_t dataType)
{
    if (width < 1 || dataType > DataType::k128Bit)
        return 0;
    const std::int64_t bytes = dataType == DataType::k1Bit ? (width + 7) / 8 : width * (bitsOfDataType(dataType) / 8);
    // Rounds up to a multiple of 8: 65 one-bit pixels need 9 bytes and take 16.
    return (bytes + 7) & ~std::int64_t{7};
}

void DataModel::tileSizeOfClass(std::uint32_t tileSizeClass, std::int32_t& width, std::int32_t& height)
{
    if (tileSizeClass > 4)
        return;
    width = height = 64 << tileSizeClass;
}

std::uint32_t DataModel::preferredTileSizeClassOf(std::uint32_t dataType)
{
    return dataType <= DataType::k128Bit ? kPreferredClass[dataType] : 0;
}

bool DataModel::isTileSizeClassAllowedFor(std::uint32_t dataType, std::uint32_t tileSizeClass)
{
    // Both range tests must come before the table lookup and the shift. Data type 1 with class 0
    // shifts 0b11110 by 0 and finds the lowest bit clear, so it is refused.
    return dataType <= DataType::k128Bit && tileSizeClass < 5 && (kAllowedClasses[dataType] >> tileSizeClass & 1u);
}

} // namespace Ivra
