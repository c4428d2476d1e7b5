#pragma once

#include <array>
#include <cstdint>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"
#include "core/contracts/FileSpecifier.h"

class SpotHeader;

// Resource numbers of the codec's strings.
namespace SpotResources {
inline constexpr unsigned kName = 4100;
inline constexpr unsigned kDescription = 4101;
inline constexpr unsigned kCopyright = 4102;
inline constexpr unsigned kExtensionBil = 4103;
inline constexpr unsigned kCorrelationName = 4104;
inline constexpr unsigned kCorrelationDescription = 4105;
inline constexpr unsigned kLookupName = 4106;
inline constexpr unsigned kLookupDescription = 4107;
inline constexpr unsigned kPlanarName = 4108;
inline constexpr unsigned kPlanarDescription = 4109;
inline constexpr unsigned kSampleFormatName = 4110;
inline constexpr unsigned kSampleFormatDescription = 4111;
inline constexpr unsigned kExtensionBip = 4112;
inline constexpr unsigned kExtensionBsq = 4113;
inline constexpr unsigned kNoDataName = 4114;
inline constexpr unsigned kNoDataDescription = 4115;
} // namespace SpotResources

// The frame's property set; adds nothing to its base.
class SpotPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {};

// Mixin of the codec's own properties: the property's number (0 lookup table, 1 planar
// mapping), which the codec maps to its name resource.
class GeospotCustomProperty : public Ivra::PropertyMarker<GeospotCustomProperty, int> {
public:
    using PropertyMarker::PropertyMarker;
    int customNumber() const noexcept { return markerId(); }
};

// Sample format of 16- and 32-bit products: 0 unsigned, 1 signed, 2 float. Clones into a plain
// sample-format property.
class SpotSampleFormat : public Ivra::FormatCodecSampleFormatProperty {
public:
    explicit SpotSampleFormat(int pixelType);
    static int formatOf(int pixelType) noexcept;
};

// The header's no-data value (NODATA_value of a float grid header) in the samples' own type: a
// float for float samples, the 16- or 32-bit integer pattern otherwise.
class SpotNoData : public Ivra::FormatCodecVoidDataProperty {
public:
    SpotNoData(int pixelType, double value);
};

// The colour channel a band of a three-band product is shown in: 0 red, 1 green, 2 blue (the
// header's band order applied), as the value of an int property of range -1 to 2.
class SpotPlanarMapping : public Ivra::FormatCodecIntProperty, public GeospotCustomProperty {
public:
    SpotPlanarMapping(int band, bool reversedBands);
    int band() const noexcept { return mBand; }

private:
    int mBand;
};

// The 256-entry lookup table of a band plane (from the product's palette file).
class SpotTableLookup : public Ivra::FormatCodecPropertyInterface, public GeospotCustomProperty {
public:
    explicit SpotTableLookup(const std::array<unsigned char, 256>& table);
    SpotTableLookup* clone() const override { return new SpotTableLookup(*this); }
    const std::array<unsigned char, 256>& table() const noexcept { return mTable; }

private:
    std::array<unsigned char, 256> mTable;
};

// The product's georeferencing: origin at the lower-left image corner, pixel size (1, 1) scaled
// by the header's pixel width and height, the rotation, the units and a coordinate-system text
// from the projection, datum and zone. Its side file is the file the georeferencing came from
// (the header or the world file); reading and writing it do nothing.
class SpotGeoCorrelation : public Ivra::FormatCodecGeoCorrelation,
                           public Ivra::FormatCodecExternalCorrelationInterface {
public:
    // header may be null: a correlation with the defaults.
    explicit SpotGeoCorrelation(const SpotHeader* header);
    SpotGeoCorrelation(const SpotGeoCorrelation&) = default;
    SpotGeoCorrelation* clone() const override { return new SpotGeoCorrelation(*this); }

    bool hasCoordinateSystem() const override { return mHasCoordinateSystem; }
    void getCoordinateSystem(Ivra::StringBuffer& out) const override { out = mCoordinateSystem; }

    void getSideFile(Ivra::FileSpecifier& out) const override { out = mImageFile; }
    void getSideFileFolder(Ivra::FileSpecifier& out) const override { out = mFolder; }
    void getSideFileName(Ivra::StringBuffer& out) const override { out = mName; }
    void getSideFileExtension(Ivra::StringBuffer& out) const override { out = mExtension; }
    void setSideFileName(const Ivra::StringBuffer& name) override;
    void setSideFileFolder(const Ivra::FileSpecifier& folder) override;
    void readSideFile() override {}
    void writeSideFile() override {}
    void setQuarterTurnMode(int mode) override { mQuarterTurnMode = mode; }
    void setImageSize(int rows, int columns) override;
    void setImageBitsPerPixel(int bits) override { mBitsPerPixel = bits; }

    // Image file from folder, name and extension (both of the latter needed).
    void rebuildImageFile();
    void splitImageFile();

private:
    Ivra::StringBuffer mCoordinateSystem;
    bool mHasCoordinateSystem = false;
    Ivra::FileSpecifier mImageFile;
    Ivra::FileSpecifier mFolder;
    Ivra::StringBuffer mName;
    Ivra::StringBuffer mExtension;
    int mQuarterTurnMode = 0;
    int mRows = 0;
    int mColumns = 0;
    int mBitsPerPixel = 0;
};
