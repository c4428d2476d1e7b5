#include <charconv>
#include <exception>
#include <memory>

#include "core/contracts/FileSpecifier.h"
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
#include "core/models/DataModel.h"
#include "host/IvraFileFacts.h"
#include "host/IvraImageHandler.h"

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
    static const char* const names[] = {"plain",         "RGB",          "palette",       "gray",      "bitonal",
                                        "RGB 5-bit",     "RGB 10-bit",   "RGB 16-bit",    "RGB half",  "RGB float",
                                        "gray 16-bit",   "gray half",    "gray float"};
    return kind >= 0 && kind <= 12 ? names[kind] : "unknown";
}

// Channels and bits per sample of the frame's stored model.
void channelsOf(IvraFrameFacts& f, std::int32_t kind, std::int32_t layout)
{
    const int bpp = f.bitsPerPixel;
    auto set = [&](int channels, std::string bits) {
        f.channels = channels;
        f.bitsPerSample = std::move(bits);
    };
    switch (kind) {
    case Ivra::ModelKind::kRgb: set(bpp >= 32 ? 4 : 3, "8"); break;
    case Ivra::ModelKind::kPalette: set(1, std::to_string(bpp)); break;
    case Ivra::ModelKind::kGray: set(1, std::to_string(bpp > 8 ? 8 : bpp)); break;
    case Ivra::ModelKind::kBitonal: set(1, "1"); break;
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

std::string valueOf(const Ivra::FormatCodecPropertyInterface& p)
{
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecIntProperty*>(&p))
        return std::to_string(v->getValue());
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecDoubleProperty*>(&p)) {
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
        return number(x) + " x " + number(y) + (unit == 1 ? " per centimetre" : unit == 2 ? " per inch" : "");
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecTransparency*>(&p))
        return "mode " + std::to_string(v->getMode()) + ", " + std::to_string(v->getCount()) + " keys";
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecDataOrganization*>(&p)) {
        int w = 0, h = 0, rows = 0;
        v->getTileSize(w, h);
        v->getRowsPerStrip(rows);
        return "organisation " + std::to_string(v->getOrganization()) + ", tile " + std::to_string(w) + "x" +
               std::to_string(h) + ", rows per strip " + std::to_string(rows);
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecChannelOrderProperty*>(&p))
        return v->getOrder() == 1 ? "reversed" : "normal";
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecExclusivePropertySetInterface*>(&p)) {
        const Ivra::FormatCodecPropertyInterface* chosen = v->getProperty(v->getSelectedIndex());
        return chosen != nullptr ? chosen->getName()->toUtf8() : std::to_string(v->getSelectedIndex());
    }
    if (const auto* v = dynamic_cast<const Ivra::FormatCodecInclusivePropertySetInterface*>(&p)) {
        std::string list;
        for (int i = 0; i < v->getCount(); ++i) {
            const Ivra::FormatCodecPropertyInterface* m = v->getProperty(i);
            if (m == nullptr)
                continue;
            list += (list.empty() ? "" : ", ") + m->getName()->toUtf8();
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
    return "(value type " + std::to_string(p.getValueType()) + ")";
}

// The first valid correlation of the frame: its own, else the first valid member of its set.
std::unique_ptr<Ivra::FormatCodecPropertyInterface> correlationOf(Ivra::FileReadDescriptor& d,
                                                                  const Ivra::FormatCodecCorrelation*& found)
{
    found = nullptr;
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(d.propertyByKind(Ivra::kPropertyKindCorrelation));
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

void describeFrame(Ivra::FileReadDescriptor& d, IvraFrameFacts& f)
{
    f.index = d.frameIndex();
    const Ivra::Size size = d.dimensions();
    f.width = size.width;
    f.height = size.height;
    f.orientation = d.orientation();
    std::int32_t kind = 0;
    std::int32_t layout = 0;
    if (const Ivra::DataModel* model = d.dataModel()) {
        kind = static_cast<std::int32_t>(model->modelKind());
        layout = static_cast<std::int32_t>(model->layoutCode());
        f.bitsPerPixel = static_cast<int>(model->bitsPerPixel());
    }
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(d.rep());
    Ivra::ReadImageFileFrameInterface* frame = imp != nullptr ? imp->frame() : nullptr;
    if (frame != nullptr) {
        kind = frame->modelKind();
        layout = frame->layoutCode();
        f.bitsPerPixel = frame->bitsPerPixel();
        f.paletteEntries = frame->paletteSize();
    }
    f.model = modelName(kind);
    channelsOf(f, kind, layout);

    std::unique_ptr<Ivra::FormatCodecPropertyInterface> transparency(
        d.propertyByKind(Ivra::kPropertyKindTransparency));
    const auto* t = dynamic_cast<const Ivra::FormatCodecTransparency*>(transparency.get());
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
        f.resolutionUnit = unit == 1 ? "per centimetre" : unit == 2 ? "per inch" : "none";
    }

    const Ivra::FormatCodecCorrelation* c = nullptr;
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
        f.pixelSizeX = pixel.x * scale.x;
        f.pixelSizeY = pixel.y * scale.y;
        c->getRotation(f.rotation);
        f.units = unitName(units);
        if (c->hasCoordinateSystem()) {
            Ivra::StringBuffer text;
            c->getCoordinateSystem(text);
            f.coordinateSystem = text.toUtf8();
        }
    }

    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(d.propertySet());
    if (set != nullptr) {
        for (set->reset(); !set->atEnd(); set->next()) {
            const Ivra::FormatCodecPropertyInterface* p = set->current();
            if (p != nullptr)
                f.properties.emplace_back(p->getName()->toUtf8(), valueOf(*p));
        }
    }
}

} // namespace

bool describeFile(const IvraImageHandler& handler, const std::string& utf8Path, IvraFileFacts& out, std::string& error)
{
    out = IvraFileFacts{};
    if (handler.session() == nullptr || Ivra::IVRASession::current() != handler.session()) {
        error = "no session";
        return false;
    }
    try {
        const Ivra::FileSpecifier file = Ivra::FileSpecifier::fromPath(utf8Path);
        const std::int32_t answer = Ivra::FileReadDescriptor::identify(file, nullptr);
        if (answer != 0) {
            error = answer == 1 ? "Unsupported format!" : "Unreadable file!";
            return false;
        }
        Ivra::FileReadDescriptor d(file);
        if (Ivra::ImageFormatCodec* codec = d.formatCodec()) {
            Ivra::StringBuffer text;
            if (codec->formatName(text))
                out.codecName = text.toUtf8();
            if (codec->formatDescription(text))
                out.codecDescription = text.toUtf8();
        }
        out.frameCount = d.frameCount();
        for (std::int32_t i = 0; i < out.frameCount; ++i) {
            if (!d.selectFrame(i)) {
                error = "frame " + std::to_string(i) + " cannot be opened";
                return false;
            }
            out.frames.emplace_back();
            describeFrame(d, out.frames.back());
        }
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
            std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec->createWriteFile());
            facts.writes = writer != nullptr;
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
    return handler.session()->memoryLimit();
}

int sessionMemoryLimit(const IvraImageHandler& handler)
{
    return handler.session() != nullptr ? handler.session()->memoryLimit() : 0;
}

Ivra::ProgressMonitorInterface* setSessionProgressMonitor(const IvraImageHandler& handler,
                                                         Ivra::ProgressMonitorInterface* monitor)
{
    return handler.session() != nullptr ? handler.session()->setProgressMonitor(monitor) : nullptr;
}

} // namespace Pelk::Devices
