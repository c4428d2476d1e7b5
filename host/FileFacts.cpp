/*
 * Collects readable facts about image files, and about the codecs of a session, into plain
 * structures. describeFile takes the handler's open descriptor when it matches the file, or opens
 * one of its own, and describeThrough walks the frames while describeFrame fills in each one.
 * registeredCodecs asks each codec for its names and extensions and probes its writer with sample
 * models and formats. The session functions at the end pass a memory limit or progress monitor
 * through. Without a session, every public function that takes a handler returns a neutral value
 * or an error.
 */
#include <charconv>
#include <exception>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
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
#include "core/models/RgbPaletteModel.h"
#include "host/IvraFileFacts.h"
#include "host/IvraSessionSettings.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace Pelk::Devices {

namespace {

std::string number(double v)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

const char* modelName(std::int32_t kind)
{
    // The position in the table is the model kind's number. A new kind needs both an entry here
    // and a higher bound below.
    static const char* const names[] = {"plain",       "RGB",        "palette",    "gray",     "bitonal",
                                        "RGB 5-bit",   "RGB 10-bit", "RGB 16-bit", "RGB half", "RGB float",
                                        "gray 16-bit", "gray half",  "gray float"};
    return kind >= 0 && kind <= 12 ? names[kind] : "unknown";
}

// Channels and bits per sample of the frame's stored model.
void channelsOf(IvraFrameFacts& f, std::int32_t kind, std::int32_t layout)
{
    // bitsPerPixel must already be set in f, since several cases derive the channel count from it.
    const int bpp = f.bitsPerPixel;
    auto set = [&](int channels, std::string bits) {
        f.channels = channels;
        f.bitsPerSample = std::move(bits);
    };
    switch (kind) {
    // 32 bits per pixel make 4 channels of 8, and 24 make 3. The wider kinds work alike with 64
    // and 128 as the limits for four channels.
    case Ivra::ModelKind::kRgb: set(bpp >= 32 ? 4 : 3, "8"); break;
    case Ivra::ModelKind::kPalette: set(1, std::to_string(bpp)); break;
    // Gray is capped at 8 bits here, because 16-bit and float gray have kinds of their own below.
    case Ivra::ModelKind::kGray: set(1, std::to_string(bpp > 8 ? 8 : bpp)); break;
    case Ivra::ModelKind::kBitonal: set(1, "1"); break;
    // Layout 2 is 5:6:5 without alpha; any other layout is reported with a one-bit alpha channel.
    case Ivra::ModelKind::kRgb5b: layout == 2 ? set(3, "5,6,5") : set(4, "5,5,5,1"); break;
    case Ivra::ModelKind::kRgb10: set(4, "10,10,10,2"); break;
    case Ivra::ModelKind::kRgb16i:
    case Ivra::ModelKind::kRgb16f: set(bpp >= 64 ? 4 : 3, "16"); break;
    case Ivra::ModelKind::kRgb32f: set(bpp >= 128 ? 4 : 3, "32"); break;
    case Ivra::ModelKind::kGray16i:
    case Ivra::ModelKind::kGray16f: set(1, "16"); break;
    case Ivra::ModelKind::kGray32f: set(1, "32"); break;
    default: set(1, std::to_string(bpp)); break;
    }
}

const char* unitName(int unit)
{
    switch (unit) {
    case Ivra::kUnitCentimetre: return "centimetre";
    case Ivra::kUnitMetre: return "metre";
    case Ivra::kUnitInch: return "inch";
    case Ivra::kUnitFoot: return "foot";
    case Ivra::kUnitUsSurveyFoot: return "US survey foot";
    case Ivra::kUnitRadian: return "radian";
    case Ivra::kUnitArcSecond: return "arc-second";
    case Ivra::kUnitDegree: return "degree";
    default: return "unknown";
    }
}

// The no-data value; false when none is set. Integer values are held as the samples' bits.
bool voidValue(const Ivra::FormatCodecVoidDataProperty& v, bool signedSamples, double& out)
{
    // The getters return false when no value is set, and out is then left alone by the integer and
    // float cases. The trailing "true" in each comma expression makes a value of 0 count as found.
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    float f = 0.0f;
    switch (v.getDataType()) {
    // The stored bits are read again as signed where the samples are: 0xD8F1 is 55537 unsigned but
    // -9999 signed. A double holds every 16- and 32-bit integer exactly.
    case 1: return v.getValueU16(u16) && ((out = signedSamples ? double(std::int16_t(u16)) : double(u16)), true);
    case 2: return v.getValueU32(u32) && ((out = signedSamples ? double(std::int32_t(u32)) : double(u32)), true);
    case 3: return v.getValueFloat(f) && ((out = f), true);
    case 4: return v.getValueDouble(out);
    default: return false;
    }
}

// The no-data value as text, a float at a float's precision; "none" when none is set.
std::string voidText(const Ivra::FormatCodecVoidDataProperty& v, bool signedSamples)
{
    double value = 0.0;
    if (!voidValue(v, signedSamples, value))
        return "none";
    // A float was widened to double on the way. Printed as a double, 0.1f would come out as
    // 0.10000000149011612, so it is narrowed back, without loss, and printed as "0.1".
    if (v.getDataType() != 3)
        return number(value);
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<float>(value));
    return std::string(text, r.ptr);
}

// Turns a property into text by trying its possible classes in turn. The first cast that succeeds
// decides, so a class has to be tested before any of its own base classes in this chain.
// signedSamples only matters for no-data values, including those nested in sets.
std::string valueOf(const Ivra::FormatCodecPropertyInterface& p, bool signedSamples)
{
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecSampleFormatProperty*>(&p)) {
        static const char* const names[] = {"unsigned integer", "signed integer", "floating point"};
        const int code = v->getSampleFormat();
        // A code outside the table is shown as a number, for example "code 7", rather than read
        // past the end of the array.
        return code >= 0 && code <= 2 ? names[code] : "code " + std::to_string(code);
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(&p))
        return voidText(*v, signedSamples);
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecLatLonProperty*>(&p)) {
        double lat = 0.0, lon = 0.0;
        return v->getDegrees(lat, lon) ? "latitude " + number(lat) + ", longitude " + number(lon) : "none";
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecPointProperty*>(&p)) {
        // The getters are tried in turn, doubles before integers and three coordinates before two.
        // The first that reports success gives the text.
        double x = 0.0, y = 0.0, z = 0.0;
        int ix = 0, iy = 0, iz = 0;
        if (v->getDouble3d(x, y, z))
            return number(x) + ", " + number(y) + ", " + number(z);
        if (v->getDouble2d(x, y))
            return number(x) + ", " + number(y);
        if (v->getInt3d(ix, iy, iz))
            return std::to_string(ix) + ", " + std::to_string(iy) + ", " + std::to_string(iz);
        if (v->getInt2d(ix, iy))
            return std::to_string(ix) + ", " + std::to_string(iy);
        return "none";
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecAssociation*>(&p))
        return std::to_string(v->getAssociation());
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecIntProperty*>(&p))
        return std::to_string(v->getValue());
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecDoubleProperty*>(&p)) {
        // The start value is what gets printed if the getter stores nothing; the string, boolean
        // and density cases below rely on the same habit.
        double d = 0.0;
        v->getValue(d);
        return number(d);
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecStringProperty*>(&p)) {
        Ivra::StringBuffer text;
        v->getValue(text);
        return text.toUtf8();
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecBooleanProperty*>(&p)) {
        bool b = false;
        v->getValue(b);
        return b ? "true" : "false";
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecDateProperty*>(&p)) {
        // The text grows with the precision and is not padded: "1998", "1998-7" or "1998-7-4".
        std::string d = std::to_string(v->getYear());
        if (v->getPrecision() != Ivra::FormatCodecDateProperty::kYearOnly)
            d += "-" + std::to_string(v->getMonth());
        if (v->getPrecision() == Ivra::FormatCodecDateProperty::kFullDate)
            d += "-" + std::to_string(v->getDay());
        return d;
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecDensity*>(&p)) {
        double x = 0.0, y = 0.0;
        int unit = 0;
        v->getDensity(x, y);
        v->getUnit(unit);
        // For example "72 x 72 per inch". A unit other than 1 or 2 leaves the bare ratio of
        // numbers.
        return number(x) + " x " + number(y) + (unit == 1 ? " per centimetre" : unit == 2 ? " per inch" : "");
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecTransparency*>(&p))
        return "mode " + std::to_string(v->getMode()) + ", " + std::to_string(v->getCount()) + " keys";
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecDataOrganization*>(&p)) {
        // Zero means the size was not given, and the text then falls back to plain "strips" or
        // "tiles".
        int w = 0, h = 0, rows = 0;
        v->getTileSize(w, h);
        v->getRowsPerStrip(rows);
        if (v->getOrganization() == 0)
            return rows > 0 ? "strips of " + std::to_string(rows) + " rows" : "strips";
        if (v->getOrganization() == 1)
            return w > 0 && h > 0 ? "tiles of " + std::to_string(w) + "x" + std::to_string(h) : "tiles";
        return "organisation " + std::to_string(v->getOrganization());
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecChannelOrderProperty*>(&p))
        return v->getOrder() == 1 ? "reversed" : "normal";
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecExclusivePropertySetInterface*>(&p)) {
        // An exclusive set is shown by the name of its selected member, not by that member's
        // value. An index without a member is printed as a number.
        const Ivra::FormatCodecPropertyInterface* chosen = v->getProperty(v->getSelectedIndex());
        return chosen != nullptr ? chosen->getName()->toUtf8() : std::to_string(v->getSelectedIndex());
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecInclusivePropertySetInterface*>(&p)) {
        // Members are joined as "name value; name value", each value through a recursive call, so
        // sets inside sets are written out too. An empty set gives an empty string.
        std::string list;
        for (int i = 0; i < v->getCount(); ++i) {
            const Ivra::FormatCodecPropertyInterface* m = v->getProperty(i);
            if (m == nullptr)
                continue;
            list += (list.empty() ? "" : "; ") + m->getName()->toUtf8() + " " + valueOf(*m, signedSamples);
        }
        return list;
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecCorrelation*>(&p))
        return v->isValid() ? "valid" : "not valid";
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(&p)) {
        // 16- and 32-bit values are the samples' signed integers.
        std::uint16_t u16 = 0;
        std::uint32_t u32 = 0;
        float f = 0.0f;
        double d = 0.0;
        if (v->getValueU16(u16))
            return std::to_string(std::int16_t(u16));
        if (v->getValueU32(u32))
            return std::to_string(std::int32_t(u32));
        if (v->getValueFloat(f))
            return number(double(f));
        if (v->getValueDouble(d))
            return number(d);
    }
    // Reached by a property whose class none of the casts above recognises.
    return "(value type " + std::to_string(p.getValueType()) + ")";
}

// The first valid correlation of the frame: its own, else the first valid member of its set.
std::unique_ptr<Ivra::FormatCodecPropertyInterface> correlationOf(Ivra::FileReadDescriptor& d,
                                                                  const Ivra::FormatCodecCorrelation*& found)
{
    // found points into the property that is returned, either at the property itself or at a
    // member of its set. The caller has to keep the returned pointer as long as it uses found.
    // With no valid correlation both are null.
    found = nullptr;
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(d.propertyByKind(Ivra::kPropertyKindCorrelation));
    // A missing property needs no test of its own, because dynamic_cast of a null pointer gives
    // null.
    if (const auto* c = dynamic_cast<const Ivra::FormatCodecCorrelation*>(p.get()); c != nullptr && c->isValid()) {
        found = c;
        return p;
    }
    p.reset(d.propertyByKind(Ivra::kPropertyKindCorrelationSet));
    if (const auto* set = dynamic_cast<const Ivra::FormatCodecCorrelationSet*>(p.get())) {
        for (int i = 0; i < set->getCount(); ++i) {
            const Ivra::FormatCodecCorrelation* c = set->getCorrelation(i);
            if (c != nullptr && c->isValid()) {
                found = c;
                return p;
            }
        }
    }
    return nullptr;
}

// Describes the frame currently selected in d. f is expected to be fresh, as fields without a
// source in the file are left at their defaults.
void describeFrame(Ivra::FileReadDescriptor& d, IvraFrameFacts& f)
{
    f.index = d.frameIndex();
    // These are the dimensions as stored, with the orientation recorded beside them.
    // IvraImageHandler::describe reports the turned size instead, so the two can differ in width
    // and height.
    const Ivra::Size size = d.dimensions();
    f.width = size.width;
    f.height = size.height;
    f.orientation = d.orientation();
    std::int32_t kind = 0;
    std::int32_t layout = 0;
    bool signedSamples = false;
    if (const Ivra::DataModel* model = d.dataModel()) {
        signedSamples = model->sampleFormat() == Ivra::SampleFormat::kSigned;
        kind = static_cast<std::int32_t>(model->modelKind());
        layout = static_cast<std::int32_t>(model->layoutCode());
        f.bitsPerPixel = static_cast<int>(model->bitsPerPixel());
    }
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(d.rep());
    Ivra::ReadImageFileFrameInterface* frame = imp != nullptr ? imp->frame() : nullptr;
    // The frame's own answers replace those of the data model for kind, layout and bits. Only the
    // signedness of the samples still comes from the data model.
    if (frame != nullptr) {
        kind = frame->modelKind();
        layout = frame->layoutCode();
        f.bitsPerPixel = frame->bitsPerPixel();
        f.paletteEntries = frame->paletteSize();
    }
    f.model = modelName(kind);
    // Has to follow the kind, layout and bits above, and come before the transparency below, which
    // reads f.channels.
    channelsOf(f, kind, layout);

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> transparency(d.propertyByKind(Ivra::kPropertyKindTransparency));
    const auto* t = dynamic_cast<const Ivra::FormatCodecTransparency*>(transparency.get());
    // An explicit transparency property goes before the alpha channel. Mode 0 counts as no
    // property, and the channels then decide.
    if (t != nullptr && t->getMode() != 0) {
        static const char* const modes[] = {"none", "alpha per palette index", "alpha per gray level", "key colours"};
        f.transparency = t->getMode() >= 0 && t->getMode() <= 3 ? modes[t->getMode()] : "unknown";
    } else {
        const bool alpha = f.channels == 4 || (kind == Ivra::ModelKind::kRgb5b && layout != 2);
        f.transparency = alpha ? "alpha channel" : "none";
    }

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> density(d.propertyByKind(Ivra::kPropertyKindDensity));
    if (const auto* r = dynamic_cast<const Ivra::FormatCodecDensity*>(density.get())) {
        int unit = 0;
        r->getDensity(f.resolutionX, f.resolutionY);
        r->getUnit(unit);
        f.hasResolution = true;
        // Unit 1 is per centimetre and 2 per inch, as in valueOf; with any other unit the numbers
        // are only a ratio.
        f.resolutionUnit = unit == 1 ? "per centimetre" : unit == 2 ? "per inch" : "none";
    }

    const Ivra::FormatCodecCorrelation* c = nullptr;
    // holder is not read again but owns what c points at, so it must live to the end of the block
    // below.
    const auto holder = correlationOf(d, c);
    if (c != nullptr) {
        Ivra::Point3d origin;
        c->getOrigin(origin);
        const Ivra::Vector2d pixel = c->getPixelSize();
        const Ivra::Vector2d scale = c->getScale();
        int units = 0;
        c->getUnits(units);
        f.hasGeoreference = true;
        f.originX = origin.x;
        f.originY = origin.y;
        // The size on the ground is the stored pixel size times the scale: 0.5 with a scale of 2
        // gives 1. Each axis is worked out separately.
        f.pixelSizeX = pixel.x * scale.x;
        f.pixelSizeY = pixel.y * scale.y;
        c->getRotation(f.rotation);
        f.units = unitName(units);
        if (c->hasCoordinateSystem()) {
            Ivra::StringBuffer text;
            c->getCoordinateSystem(text);
            f.coordinateSystem = text.toUtf8();
        }
        if (const auto* geo = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(c)) {
            int value = 0;
            // value only satisfies the getter's parameter; the returned code is what counts. Every
            // code but 2 is shown as "area".
            f.rasterType = geo->getRasterType(value) == 2 ? "point" : "area";
            if (geo->hasCoordinateSystemCode())
                f.coordinateSystemCode = geo->getCoordinateSystemCode(value);
        }
    }

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> voids(d.propertyByKind(Ivra::kPropertyKindVoidData));
    // The assignment inside the condition is intended: it records whether a value exists, and the
    // text is made only if one does.
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(voids.get()))
        if ((f.hasNoData = voidValue(*v, signedSamples, f.noData)))
            f.noDataText = voidText(*v, signedSamples);

    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(d.propertySet());
    if (set != nullptr) {
        // This list holds every property of the frame's set, so those already summarised above may
        // appear here a second time in their general text form. The pointers from current() are
        // only borrowed during the loop.
        for (set->reset(); !set->atEnd(); set->next()) {
            const Ivra::FormatCodecPropertyInterface* p = set->current();
            if (p != nullptr)
                f.properties.emplace_back(p->getName()->toUtf8(), valueOf(*p, signedSamples));
        }
    }
}

// The models a writer is asked about, by name.
std::vector<std::pair<std::string, std::unique_ptr<Ivra::DataModel>>> probeModels()
{
    using Ivra::DataModel;
    namespace sf = Ivra::SampleFormat;
    namespace dt = Ivra::DataType;
    std::vector<std::pair<std::string, std::unique_ptr<DataModel>>> list;
    // The list takes ownership of each model. modelText names it, which keeps the plain models
    // apart by bits and sample type.
    auto add = [&](DataModel* model) { list.emplace_back(modelText(*model), model); };
    add(new Ivra::RgbModel(0, 1));
    add(new Ivra::RgbPaletteModel(256));
    add(new Ivra::RgbGrayModel());
    add(new Ivra::BitonalModel());
    add(new Ivra::RgbModel5b(0, 1, 2));
    add(new Ivra::RgbModel10());
    add(new Ivra::RgbModel16i(1, 1));
    add(new Ivra::RgbModel16f(1, 1));
    add(new Ivra::RgbModel32f(1, 1));
    add(new Ivra::RgbGrayModel16i());
    add(new Ivra::RgbGrayModel16f());
    add(new Ivra::RgbGrayModel32f());
    // Three widths times two sample formats make six plain integer models. With the twelve above
    // and the float model below, the list has 19 entries.
    for (const std::uint32_t type : {dt::k8Bit, dt::k16Bit, dt::k32Bit})
        for (const std::uint32_t format : {sf::kUnsigned, sf::kSigned})
            add(new DataModel(Ivra::ModelKind::kPlain, format, type));
    add(new DataModel(Ivra::ModelKind::kPlain, sf::kFloat32, dt::k32Bit));
    return list;
}

constexpr _EFormat kProbedFormats[] = {
    FormatR8G8B8A8,    FormatB8G8R8A8,     FormatB8G8R8X8,      FormatR8G8B8X8,      FormatL8,
    FormatR16,         FormatR16F,         FormatR32F,          FormatB5G5R5A1,      FormatR5G6B5,
    FormatR10G10B10A2, FormatR16G16B16A16, FormatR16G16B16A16F, FormatR32G32B32A32F,
};

// Learns what a codec can write by asking isWritable for a 64 x 64 image of each model and format;
// this function writes no file itself.
void probeWriter(Ivra::ImageFormatCodec& codec, IvraCodecFacts& facts)
{
    constexpr std::int32_t side = 64;
    // A writer of compressed blocks takes a plain model only with the blocks themselves.
    const bool blocks = IvraImageHandler::compressedBlocksOf(&codec) != nullptr;
    // The temporary list lives until the loop ends, so the references to name and model stay valid
    // in each round.
    for (const auto& [name, model] : probeModels())
        if (!(blocks && model->modelKind() == Ivra::ModelKind::kPlain) && codec.isWritable(*model, side, side))
            facts.writtenModels.push_back(name);
    for (const _EFormat format : kProbedFormats) {
        std::unique_ptr<Ivra::DataModel> model(IvraImageHandler::FormatToDataModel(format));
        // A format that has no data model is passed over and never reported as written.
        if (model != nullptr && codec.isWritable(*model, side, side))
            facts.writtenFormats.push_back(format);
    }
}

} // namespace

std::string modelText(const Ivra::DataModel& model)
{
    // Every kind but plain is told apart by its name alone. Plain models all share one kind, so
    // they are described by their samples, for example "16-bit signed samples".
    if (model.modelKind() != Ivra::ModelKind::kPlain)
        return modelName(static_cast<std::int32_t>(model.modelKind()));
    const std::uint32_t format = model.sampleFormat();
    // Both float formats read "float", and the width in the text tells them apart. Anything that
    // is neither signed nor float is called unsigned.
    const char* kind = format == Ivra::SampleFormat::kSigned                                              ? "signed"
                       : format == Ivra::SampleFormat::kFloat32 || format == Ivra::SampleFormat::kFloat16 ? "float"
                                                                                                          : "unsigned";
    return std::to_string(model.dataTypeBits()) + "-bit " + kind + " samples";
}

namespace {

// The codec's facts and every described frame's, from a descriptor; the descriptor's frame is
// selected again when done.
void describeThrough(Ivra::FileReadDescriptor& d, IvraFileFacts& out, int frameLimit)
{
    // The descriptor may be the handler's cached one, which later loads read from, so the frame
    // that was selected has to come back even when a frame below throws.
    struct Reselect {
        Ivra::FileReadDescriptor& d;
        std::int32_t index;
        ~Reselect()
        {
            // An exception leaving a destructor would end the program, so a failed reselection is
            // swallowed.
            try {
                if (d.frameIndex() != index)
                    d.selectFrame(index);
            } catch (...) {
            }
        }
    } reselect{d, d.frameIndex()};
    if (Ivra::ImageFormatCodec* codec = d.formatCodec()) {
        Ivra::StringBuffer text;
        // The buffer is used for both texts and read only after a getter has reported success.
        // Otherwise the field keeps its default.
        if (codec->formatName(text))
            out.codecName = text.toUtf8();
        if (codec->formatDescription(text))
            out.codecDescription = text.toUtf8();
    }
    out.frameCount = d.frameCount();
    // A negative limit describes all frames and 0 only the file itself. With a limit of 3, a file
    // of 10 frames gives 3 entries and a file of 2 gives 2, while frameCount still holds the full
    // number.
    const std::int32_t described = frameLimit < 0 ? out.frameCount : std::min(out.frameCount, frameLimit);
    for (std::int32_t i = 0; i < described; ++i) {
        // The message reaches the caller through the handlers in describeFile. Frames described
        // before this one remain in out.
        if (!d.selectFrame(i))
            throw Ivra::IVRAException(("frame " + std::to_string(i) + " cannot be opened").c_str());
        out.frames.emplace_back();
        // The entry is filled in place, so a frame that throws halfway leaves a partly filled
        // entry at the end of the list.
        describeFrame(d, out.frames.back());
    }
}

} // namespace

bool describeFile(IvraImageHandler& handler, const std::string& utf8Path, IvraFileFacts& out, std::string& error,
                  int frameLimit)
{
    // Old contents are cleared before anything can fail. On a false return, error holds the reason
    // and out should not be taken as complete.
    out = IvraFileFacts{};
    // The handler's session must also be the current one, the same condition OpenFileSpecifier
    // sets before it opens a file.
    if (handler.session() == nullptr || Ivra::IVRASession::current() != handler.session()) {
        error = "no session";
        return false;
    }
    try {
        // Through the open-file cache when it holds the file; otherwise through a descriptor of
        // its own.
        const Objects::KString path(Text::toUtf16(utf8Path).c_str());
        // The pointer is borrowed from the handler and not deleted here. describeThrough moves its
        // frame selection and puts it back.
        if (Ivra::FileReadDescriptor* cached = handler.cachedDescriptor(path)) {
            describeThrough(*cached, out, frameLimit);
            return true;
        }
        const Ivra::FileSpecifier file = Ivra::FileSpecifier::fromPath(utf8Path);
        const std::int32_t answer = Ivra::FileReadDescriptor::identify(file, nullptr);
        if (answer != Ivra::IdentifyAnswer::kReadable) {
            error = answer == Ivra::IdentifyAnswer::kUnsupportedVariant ? "Unsupported format!" : "Unreadable file!";
            return false;
        }
        // This descriptor closes on return and is not put into the handler's cache, so asking
        // about a file does not push out the one held open there.
        Ivra::FileReadDescriptor d(file);
        describeThrough(d, out, frameLimit);
        return true;
    } catch (const Ivra::FileDescriptorException&) {
        error = "Unsupported format encoding!";
    } catch (const Ivra::IVRAException& e) {
        error = e.what();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

std::vector<IvraCodecFacts> registeredCodecs(const IvraImageHandler& handler)
{
    std::vector<IvraCodecFacts> list;
    Ivra::IVRASession* session = handler.session();
    if (session == nullptr)
        return list;
    try {
        for (std::int32_t i = 0; i < session->formatCodecCount(); ++i) {
            // The codec belongs to the session and is only borrowed; an empty slot is skipped.
            Ivra::ImageFormatCodec* codec = session->formatCodec(i);
            if (codec == nullptr)
                continue;
            IvraCodecFacts facts;
            Ivra::StringBuffer text;
            if (codec->formatName(text))
                facts.name = text.toUtf8();
            if (codec->formatDescription(text))
                facts.description = text.toUtf8();
            for (std::int32_t e = 0; e < codec->extensionCount(); ++e)
                if (codec->extension(e, text))
                    facts.extensions.push_back(text.toUtf8());
            // The writer is created only to see whether the codec offers one, and is freed at the
            // end of the round. Codecs without a writer are not probed and keep empty lists of
            // models and formats.
            std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec->createWriteFile());
            facts.writes = writer != nullptr;
            if (facts.writes)
                probeWriter(*codec, facts);
            // Added as the last step, so a codec that throws partway is left out instead of
            // appearing half described.
            list.push_back(std::move(facts));
        }
    } catch (const std::exception&) {
        // A codec that cannot answer ends the list; what was gathered stays.
    }
    return list;
}

int setSessionMemoryLimit(const IvraImageHandler& handler, int kilobytes)
{
    if (handler.session() == nullptr)
        return 0;
    handler.session()->setMemoryLimit(kilobytes);
    // Returns the limit the session reports after the change instead of echoing the argument. 0
    // stands for no session, here and in sessionMemoryLimit.
    return handler.session()->memoryLimit();
}

int sessionMemoryLimit(const IvraImageHandler& handler)
{
    return handler.session() != nullptr ? handler.session()->memoryLimit() : 0;
}

Ivra::ProgressMonitorInterface* setSessionProgressMonitor(const IvraImageHandler& handler,
                                                          Ivra::ProgressMonitorInterface* monitor)
{
    // Passes on whatever the session's setter returns. Without a session the monitor is not
    // installed, and null comes back.
    return handler.session() != nullptr ? handler.session()->setProgressMonitor(monitor) : nullptr;
}

} // namespace Pelk::Devices
