/*
 * Translates between raster formats and the color models of the imaging library, one method for
 * each direction. The two are not exact inverses: several formats share a model class, and
 * DataModelToFormat answers with one format for each kind, except for the packed 16-bit kind,
 * where the layout code decides.
 */
#include <new>

#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel10.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

// The caller owns the new model. A null result has two causes: an unknown format, which is
// reported as a warning, and lack of memory, which is not.
Ivra::DataModel* IvraImageHandler::FormatToDataModel(_EFormat format)
{
    try {
        switch (format) {
        case FormatOneChannel8A:
        case FormatOneChannel8B:
        case FormatL8: return new Ivra::RgbGrayModel();
        case FormatR16F: return new Ivra::RgbGrayModel16f();
        case FormatR16: return new Ivra::RgbGrayModel16i();
        case FormatB5G5R5A1: return new Ivra::RgbModel5b(1, 2, 1);
        case FormatR5G6B5: return new Ivra::RgbModel5b(0, 1, 2);
        case FormatR32F: return new Ivra::RgbGrayModel32f();
        // Among the RgbModel cases the first argument is 1 for formats with alpha and 0 for the X8
        // ones, and the second is 1 for RGB order and 2 for BGR.
        case FormatR8G8B8A8: return new Ivra::RgbModel(1, 1);
        case FormatR10G10B10A2: return new Ivra::RgbModel10();
        case FormatB8G8R8A8: return new Ivra::RgbModel(1, 2);
        case FormatB8G8R8X8: return new Ivra::RgbModel(0, 2);
        case FormatR8G8B8X8: return new Ivra::RgbModel(0, 1);
        case FormatR16G16B16A16F: return new Ivra::RgbModel16f(1, 1);
        case FormatR16G16B16A16: return new Ivra::RgbModel16i(1, 1);
        case FormatR32G32B32A32F: return new Ivra::RgbModel32f(1, 1);
        default: break;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    warn(u"Raster format not supported");
    return nullptr;
}

_EFormat IvraImageHandler::DataModelToFormat(const Ivra::DataModel* model)
{
    if (model == nullptr)
        return FormatNone;
    switch (model->modelKind()) {
    // Neither channel order nor alpha is looked at here, so code that needs them must ask the
    // model itself. Palette and bitonal models are likewise given the format of full color or gray
    // pixels.
    case Ivra::ModelKind::kRgb:
    case Ivra::ModelKind::kPalette: return FormatR8G8B8A8;
    case Ivra::ModelKind::kGray:
    case Ivra::ModelKind::kBitonal: return FormatL8;
    case Ivra::ModelKind::kRgb5b:
        // Codes 1 and 2 stand for the same bit layouts that unpackRgb5b takes as its layout
        // argument.
        return model->layoutCode() == 1 ? FormatB5G5R5A1 : model->layoutCode() == 2 ? FormatR5G6B5 : FormatNone;
    case Ivra::ModelKind::kRgb10: return FormatR10G10B10A2;
    case Ivra::ModelKind::kRgb16i: return FormatR16G16B16A16;
    case Ivra::ModelKind::kRgb16f: return FormatR16G16B16A16F;
    case Ivra::ModelKind::kRgb32f: return FormatR32G32B32A32F;
    case Ivra::ModelKind::kGray16i: return FormatR16;
    case Ivra::ModelKind::kGray16f: return FormatR16F;
    case Ivra::ModelKind::kGray32f: return FormatR32F;
    default: return FormatNone;
    }
}

} // namespace Pelk::Devices
