#pragma once
// The georeferencing the ECW and JPEG 2000 codecs read from a file view's information.

#include <cmath>
#include <cstdint>
#include <string>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "platform/ecwj2/NCSFile.h"

// A correlation over Base with the image size and a coordinate-system description; the codec
// writes the description.
template <class Base> class FileViewCorrelation : public Base {
public:
    void getCoordinateSystem(Ivra::StringBuffer& out) const override
    {
        out = Ivra::StringBuffer::fromUtf8(mDescription);
    }
    const std::string& descriptionText() const { return mDescription; }
    std::int32_t imageHeight() const { return mHeight; }
    std::int32_t imageWidth() const { return mWidth; }

protected:
    FileViewCorrelation() = default;

    // Reported by readers, named by the resources nameId and nameId + 1, for an image of
    // height x width: origin at the lower-left corner, the cell increments as the scale,
    // metres or feet (and degrees where the format knows them) as units, valid.
    FileViewCorrelation(const NCSFileViewFileInfoEx& info, unsigned nameId, std::int32_t height, std::int32_t width,
                        bool degreeUnits)
        : mHeight(height), mWidth(width)
    {
        this->kind = Ivra::kPropertyKindCorrelation;
        this->valueType = Ivra::kValueTypeStructured;
        this->access = 1;
        this->loadNameAndDescription(nameId, nameId + 1);
        this->pixelSize = Ivra::Vector2d(1, 1);
        const double sy = std::fabs(info.fCellIncrementY);
        this->scale = Ivra::Vector2d(info.fCellIncrementX, sy);
        switch (info.eCellSizeUnits) {
        case ECW_CELL_UNITS_METERS: this->units = Ivra::kUnitMetre; break;
        case ECW_CELL_UNITS_DEGREES: this->units = degreeUnits ? Ivra::kUnitDegree : Ivra::kUnitUnknown; break;
        case ECW_CELL_UNITS_FEET: this->units = Ivra::kUnitFoot; break;
        default: this->units = Ivra::kUnitUnknown; break;
        }
        this->origin = Ivra::Point3d(info.fOriginX, info.fOriginY - double(mHeight) * sy, 0);
        this->valid = true;
    }

    std::string mDescription;

private:
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
};
