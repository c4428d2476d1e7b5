// A frame saved as the file holds it: read through a read descriptor, written through a write
// descriptor of the output's codec with the frame's own data model, and the frame's
// georeference, no-data value and other properties offered to the writer.
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/contracts/FileSpecifier.h"
#include "core/rows/RowProviderInterface.h"
#include "core/models/BitonalModel.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "host/HostReports.h"
#include "host/IvraFileFacts.h"
#include "host/IvraFrameSave.h"
#include "host/IvraImageHandler.h"
#include "host/SaveOutcome.h"

namespace Pelk::Devices {

namespace {

std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The first codec of the session that writes the extension and the model at that size.
Ivra::ImageFormatCodec* writerFor(Ivra::IVRASession& session, const std::string& extension,
                                  const Ivra::DataModel& model, Ivra::Size size, bool& extensionKnown)
{
    extensionKnown = false;
    for (std::int32_t c = 0; c < session.formatCodecCount(); ++c) {
        Ivra::ImageFormatCodec* codec = session.formatCodec(c);
        if (codec == nullptr)
            continue;
        for (std::int32_t e = 0; e < codec->extensionCount(); ++e) {
            Ivra::StringBuffer text;
            if (!codec->extension(e, text) || extensionOf("." + text.toUtf8()) != extension)
                continue;
            extensionKnown = true;
            // A writer of compressed blocks takes a plain model only with the blocks themselves.
            if (model.modelKind() == Ivra::ModelKind::kPlain && IvraImageHandler::compressedBlocksOf(codec) != nullptr)
                continue;
            if (codec->isWritable(model, size.width, size.height))
                return codec;
        }
    }
    return nullptr;
}

// Copies what a correlation says into another (the writer's own kind of correlation).
void copyCorrelation(const Ivra::FormatCodecCorrelation& from, Ivra::FormatCodecCorrelation& to)
{
    Ivra::Point3d origin;
    from.getOrigin(origin);
    to.setOrigin(origin);
    to.setPixelSize(from.getPixelSize());
    to.setScale(from.getScale());
    double rotation = 0.0;
    from.getRotation(rotation);
    to.setRotation(rotation);
    int units = 0;
    from.getUnits(units);
    to.setUnits(units);
    const auto* geoFrom = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(&from);
    auto* geoTo = dynamic_cast<Ivra::FormatCodecGeoCorrelation*>(&to);
    if (geoFrom == nullptr || geoTo == nullptr)
        return;
    int value = 0;
    geoTo->setRasterType(geoFrom->getRasterType(value));
    if (geoFrom->hasCoordinateSystemCode())
        geoTo->setCoordinateSystemCode(geoFrom->getCoordinateSystemCode(value));
    if (geoFrom->hasVerticalCoordinateSystem())
        geoTo->setVerticalCoordinateSystem(geoFrom->getVerticalCoordinateSystem(value));
    if (geoFrom->hasVerticalUnits())
        geoTo->setVerticalUnits(geoFrom->getVerticalUnits(value));
    if (geoFrom->hasVerticalScale()) {
        double scale = 1.0;
        geoTo->setVerticalScale(geoFrom->getVerticalScale(scale));
    }
    if (geoFrom->hasCitation()) {
        Ivra::StringBuffer text;
        geoFrom->getCitation(text);
        geoTo->setCitation(text);
    }
    geoTo->setRasterSize(geoFrom->getRasterSize());
}

// Offers a side-file correlation renamed after the output. Any other is filled into the
// writer's own correlation (its own keys, or its side file) where it has one, since a writer
// keeps a foreign correlation without writing it; a writer with none (one that builds its
// header from a geodetic correlation) is offered the correlation as it is.
bool offerCorrelation(Ivra::FileWriteDescriptor& writer, const Ivra::FormatCodecCorrelation& c)
{
    auto* imp = dynamic_cast<Ivra::FileWriteDescriptorImp*>(writer.rep());
    if (dynamic_cast<const Ivra::FormatCodecExternalCorrelationInterface*>(&c) != nullptr)
        return imp != nullptr && imp->offerProperty(&c);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> own(writer.framePropertyByKind(Ivra::kPropertyKindCorrelation));
    auto* target = dynamic_cast<Ivra::FormatCodecCorrelation*>(own.get());
    if (target == nullptr)
        return writer.setFrameProperty(&c);
    if (typeid(*target) == typeid(c) ? writer.setFrameProperty(&c)
                                     : (copyCorrelation(c, *target), writer.setFrameProperty(target)))
        return true;
    // Refused in the file (units it cannot state, say): a side file of the writer's may hold it.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(writer.framePropertySet());
    if (set == nullptr || imp == nullptr)
        return false;
    for (set->reset(); !set->atEnd(); set->next()) {
        Ivra::FormatCodecPropertyInterface* p = set->current();
        auto* side = dynamic_cast<Ivra::FormatCodecCorrelation*>(p);
        if (side == nullptr || dynamic_cast<Ivra::FormatCodecExternalCorrelationInterface*>(p) == nullptr)
            continue;
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> copy(side->clone());
        copyCorrelation(c, *static_cast<Ivra::FormatCodecCorrelation*>(copy.get()));
        if (imp->offerProperty(copy.get()))
            return true;
    }
    return false;
}

// Whether the writer's correlation can name the coordinate system the source's names.
bool keepsCoordinateSystem(Ivra::FileWriteDescriptor& writer, const Ivra::FormatCodecCorrelation& c)
{
    const auto* geo = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(&c);
    if (geo == nullptr || !geo->hasCoordinateSystemCode())
        return true;
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> own(writer.framePropertyByKind(Ivra::kPropertyKindCorrelation));
    return own == nullptr || dynamic_cast<Ivra::FormatCodecGeoCorrelation*>(own.get()) != nullptr;
}

// Offers the no-data value as it is, else set on the writer's own no-data property.
bool offerVoidData(Ivra::FileWriteDescriptor& writer, const Ivra::FormatCodecVoidDataProperty& v)
{
    if (v.getDataType() == 0)
        return true;
    if (writer.setFrameProperty(&v))
        return true;
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> own(writer.framePropertyByKind(Ivra::kPropertyKindVoidData));
    auto* target = dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(own.get());
    if (target == nullptr)
        return false;
    bool set = false;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    float f = 0.0f;
    double d = 0.0;
    switch (v.getDataType()) {
    case 1: set = v.getValueU16(u16) && target->setDataType(1) && target->setValueU16(u16); break;
    case 2: set = v.getValueU32(u32) && target->setDataType(2) && target->setValueU32(u32); break;
    case 3: set = v.getValueFloat(f) && target->setDataType(3) && target->setValueFloat(f); break;
    case 4: set = v.getValueDouble(d) && target->setDataType(4) && target->setValueDouble(d); break;
    default: break;
    }
    return set && writer.setFrameProperty(target);
}

// Offers the resolution as it is, else set on the writer's own density property.
bool offerDensity(Ivra::FileWriteDescriptor& writer, const Ivra::FormatCodecDensity& d)
{
    if (writer.setFrameProperty(&d))
        return true;
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> own(writer.framePropertyByKind(Ivra::kPropertyKindDensity));
    auto* target = dynamic_cast<Ivra::FormatCodecDensity*>(own.get());
    if (target == nullptr)
        return false;
    double x = 0.0, y = 0.0;
    int unit = 0;
    d.getDensity(x, y);
    d.getUnit(unit);
    return target->setUnit(unit) && target->setDensity(x, y) && writer.setFrameProperty(target);
}

// Offers the read frame's properties to the writer; names what the output does not keep.
void offerProperties(Ivra::FileReadDescriptor& source, Ivra::FileWriteDescriptor& writer,
                     std::vector<std::string>& notKept)
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(source.propertySet());
    if (set == nullptr)
        return;
    auto* imp = dynamic_cast<Ivra::FileWriteDescriptorImp*>(writer.rep());
    bool georeference = false;
    bool georeferenceKept = false;
    bool systemKept = true;
    auto offer = [&](const Ivra::FormatCodecCorrelation& c) {
        georeference = true;
        if (georeferenceKept || !offerCorrelation(writer, c))
            return;
        georeferenceKept = true;
        systemKept = keepsCoordinateSystem(writer, c);
    };
    for (set->reset(); !set->atEnd(); set->next()) {
        const Ivra::FormatCodecPropertyInterface* p = set->current();
        if (p == nullptr)
            continue;
        if (const auto* c = dynamic_cast<const Ivra::FormatCodecCorrelation*>(p)) {
            if (c->isValid())
                offer(*c);
        } else if (const auto* list = dynamic_cast<const Ivra::FormatCodecCorrelationSet*>(p)) {
            for (int i = 0; i < list->getCount(); ++i) {
                const Ivra::FormatCodecCorrelation* c = list->getCorrelation(i);
                if (c != nullptr && c->isValid())
                    offer(*c);
            }
        } else if (const auto* v = dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(p)) {
            if (!offerVoidData(writer, *v))
                notKept.emplace_back("no-data value");
        } else if (const auto* d = dynamic_cast<const Ivra::FormatCodecDensity*>(p)) {
            offerDensity(writer, *d); // a format without a resolution field is no loss worth a warning
        } else if (imp != nullptr) {
            imp->offerProperty(p);
        }
    }
    if (georeference && !georeferenceKept)
        notKept.insert(notKept.begin(), "georeference");
    else if (georeference && !systemKept)
        notKept.insert(notKept.begin(), "coordinate system (its side file holds the rest of the georeference)");
}

// Whether a writer of the codec keeps the frame's transparency (true when it has none): asked
// of a frame that no output backs.
bool keepsTransparency(Ivra::FileReadDescriptor& source, Ivra::ImageFormatCodec& codec, const Ivra::DataModel& model,
                       const Ivra::Size& size)
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(source.propertySet());
    if (set == nullptr)
        return true;
    for (set->reset(); !set->atEnd(); set->next()) {
        const auto* t = dynamic_cast<const Ivra::FormatCodecTransparency*>(set->current());
        if (t == nullptr || t->getMode() == 0)
            continue;
        Ivra::FileWriteDescriptor probe(&codec);
        probe.createImageFrame(model, size);
        auto* imp = dynamic_cast<Ivra::FileWriteDescriptorImp*>(probe.rep());
        return imp != nullptr && imp->offerProperty(t);
    }
    return true;
}

// What the frame carries that a texture save drops.
void carried(Ivra::FileReadDescriptor& source, std::vector<std::string>& names)
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(source.propertySet());
    if (set == nullptr)
        return;
    bool georeference = false, noData = false;
    for (set->reset(); !set->atEnd(); set->next()) {
        const Ivra::FormatCodecPropertyInterface* p = set->current();
        if (const auto* c = dynamic_cast<const Ivra::FormatCodecCorrelation*>(p))
            georeference = georeference || c->isValid();
        else if (const auto* list = dynamic_cast<const Ivra::FormatCodecCorrelationSet*>(p))
            for (int i = 0; i < list->getCount(); ++i)
                georeference =
                    georeference || (list->getCorrelation(i) != nullptr && list->getCorrelation(i)->isValid());
        else if (const auto* v = dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(p))
            noData = noData || v->getDataType() != 0;
    }
    if (georeference)
        names.emplace_back("georeference");
    if (noData)
        names.emplace_back("no-data value");
}

} // namespace

int saveFileFrame(const IvraImageHandler& handler, const std::string& utf8In, int frameIndex,
                  const std::string& utf8Out, std::vector<std::string>& notKept, std::string& error)
{
    notKept.clear();
    error.clear();
    beginSave();
    Ivra::IVRASession* session = handler.session();
    if (session == nullptr || Ivra::IVRASession::current() != session) {
        error = "no session";
        return kFrameSaveFailed;
    }
    try {
        const Ivra::FileSpecifier input = Ivra::FileSpecifier::fromPath(utf8In);
        const std::int32_t answer = Ivra::FileReadDescriptor::identify(input, nullptr);
        if (answer != Ivra::IdentifyAnswer::kReadable) {
            error = answer == Ivra::IdentifyAnswer::kUnsupportedVariant ? "Unsupported format!" : "Unreadable file!";
            return kFrameInputFailed;
        }
        Ivra::FileReadDescriptor source(input);
        const std::int32_t frames = source.frameCount();
        if (frameIndex < 0 || frameIndex >= frames) {
            error =
                "--frame " + std::to_string(frameIndex) + " is out of range (0 to " + std::to_string(frames - 1) + ")";
            return kFrameInputFailed;
        }
        if (frameIndex != 0 && !source.selectFrame(frameIndex)) {
            error = "frame " + std::to_string(frameIndex) + " cannot be opened";
            return kFrameInputFailed;
        }
        const Ivra::DataModel* model = source.dataModel();
        if (model == nullptr) {
            error = "the frame has no data model";
            return kFrameInputFailed;
        }
        const std::int32_t orientation = source.orientation();
        const Ivra::Size size = source.orientedDimensions();
        bool extensionKnown = false;
        Ivra::ImageFormatCodec* codec = writerFor(*session, extensionOf(utf8Out), *model, size, extensionKnown);
        // A writer of black and white only takes 8-bit gray thresholded (a scanned page kept as gray).
        const Ivra::BitonalModel bitonal;
        bool threshold = false;
        if (codec == nullptr && model->modelKind() == Ivra::ModelKind::kGray && model->bitsPerPixel() == 8) {
            codec = writerFor(*session, extensionOf(utf8Out), bitonal, size, extensionKnown);
            threshold = codec != nullptr;
        }
        // A transparency of an image the writer cannot keep with the frame's model (a palette's
        // alpha table in a format whose palettes have none): the texture save keeps it as alpha.
        const std::uint32_t kind = model->modelKind();
        const bool image =
            kind == Ivra::ModelKind::kPalette || kind == Ivra::ModelKind::kGray || kind == Ivra::ModelKind::kRgb;
        if (codec != nullptr && image && !threshold && !keepsTransparency(source, *codec, *model, size))
            codec = nullptr;
        if (codec == nullptr) {
            carried(source, notKept);
            error = modelText(*model);
            return kFrameModelNotWritten;
        }

        Ivra::FileWriteDescriptor writer(codec);
        const Objects::KString outPath(Text::toUtf16(utf8Out).c_str());
        IFileHandler* files = Sys::FileHandler();
        files->NotifyPath(outPath);
        char16_t folder[260] = {};
        if (OS::wsplitpath(outPath.ToChars(), folder, 260) == -1) {
            error = "wrong file path";
            return kFrameSaveFailed;
        }
        files->CreateDirectory(Objects::KString(folder));
        if (!openOutput(writer, Ivra::FileSpecifier::fromPath(utf8Out)))
            return kFrameSaveFailed;
        writer.createImageFrame(threshold ? bitonal : *model, size);
        if (!writer.isFrameValid()) {
            error = "the writer refused the frame";
            return kFrameSaveFailed;
        }
        // The writer's defaults first, as a texture save sets them; its default correlation is
        // no georeference (the frame's own follows).
        if (std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set{writer.framePropertySet()}) {
            for (set->reset(); !set->atEnd(); set->next()) {
                Ivra::FormatCodecPropertyInterface* property = set->current();
                if (property != nullptr && property->isFirstFlagSet() &&
                    dynamic_cast<Ivra::FormatCodecCorrelation*>(property) == nullptr)
                    writer.setFrameProperty(property);
            }
        }
        // An RGB frame of four channels holds alpha: the writer's own transparency property
        // says so, as a texture save sets it (TIFF then marks its fourth sample as alpha).
        if (model->modelKind() == Ivra::ModelKind::kRgb && model->bitsPerPixel() == 32)
            if (std::unique_ptr<Ivra::FormatCodecPropertyInterface> alpha{
                    writer.framePropertyByKind(Ivra::kPropertyKindTransparency)})
                writer.setFrameProperty(alpha.get());
        // Signed and float samples: writers that take the sample format as a property.
        const std::uint32_t format = model->sampleFormat();
        if (model->modelKind() == Ivra::ModelKind::kPlain &&
            (format == Ivra::SampleFormat::kSigned || format == Ivra::SampleFormat::kFloat32)) {
            const Ivra::FormatCodecSampleFormatProperty samples(format == Ivra::SampleFormat::kFloat32 ? 2 : 1);
            writer.setFrameProperty(&samples);
        }
        offerProperties(source, writer, notKept);
        if (!writer.isFrameValid()) {
            error = "the writer refused the frame's description";
            return kFrameSaveFailed;
        }
        Ivra::RowProviderInterface* rows = source.createRowProvider();
        if (rows != nullptr && orientation != 0)
            rows = new Ivra::ReorientFilter(rows, orientation);
        if (rows != nullptr && threshold) {
            Ivra::BitonalModel target;
            rows = target.createConverterFrom(Ivra::colorModelOf(const_cast<Ivra::DataModel*>(model)), rows);
            notKept.emplace_back("gray levels (thresholded at 128: it stores black and white only)");
        }
        if (rows == nullptr) {
            error = "the frame's rows cannot be read";
            return kFrameInputFailed;
        }
        return writeOutput(writer, rows) ? kFrameSaved : kFrameSaveFailed;
    } catch (const Ivra::FileDescriptorException&) {
        error = "Unsupported format encoding!";
        return kFrameInputFailed;
    } catch (const Ivra::IVRAException& e) {
        warn(u"fail to save image", e);
    } catch (const std::exception& e) {
        warn(u"fail to save image", e);
    }
    return kFrameSaveFailed;
}

} // namespace Pelk::Devices
