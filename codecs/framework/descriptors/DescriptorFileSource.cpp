/*
 * Gives image construction its view of a read descriptor: size, orientation, model, capabilities
 * and the readers that deliver pixels. FileReadDescriptor::frameSource() makes a
 * DescriptorFileSource, which passes plain questions on to the borrowed descriptor. Questions the
 * handle has no call for go through implementation() to the FileReadDescriptorImp behind it. The
 * tile sources hold a descriptor copy of their own, so closing the original or selecting another
 * frame in it leaves them reading the same frame.
 */
#include "codecs/framework/descriptors/DescriptorFileSource.h"

#include "core/contracts/DirectTileReadInterface.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "core/base/Exceptions.h"
#include "core/paging/FrameTileSources.h"

namespace Ivra {

namespace {

// Keeps a descriptor copy, and so its file and frame, open for a page set.
class DescriptorFrameOwner : public FrameOwner {
public:
    explicit DescriptorFrameOwner(std::unique_ptr<FileReadDescriptor> descriptor) : descriptor(std::move(descriptor)) {}
    std::unique_ptr<FileReadDescriptor> descriptor;
};

// Null when the handle stands on another representation, so each caller has to test the result and
// choose its own answer for that case.
FileReadDescriptorImp* implementation(FileReadDescriptor& descriptor)
{
    return dynamic_cast<FileReadDescriptorImp*>(descriptor.rep());
}

} // namespace

std::unique_ptr<TiledImageFileSource> FileReadDescriptor::frameSource()
{
    return std::make_unique<DescriptorFileSource>(*this);
}

std::unique_ptr<ImageSourceFile> FileReadDescriptor::openCopy() { return std::make_unique<FileReadDescriptor>(*this); }

DataModel* FileReadDescriptor::fileDataModel()
{
    FileReadDescriptorImp* imp = implementation(*this);
    return imp ? imp->dataModel() : nullptr;
}

bool FileReadDescriptor::fileCapability(int capability)
{
    FileReadDescriptorImp* imp = implementation(*this);
    return imp && imp->hasCapability(capability);
}

RowProviderInterface* FileReadDescriptor::readRegion(const Size& size, const Offset& origin)
{
    FileReadDescriptorImp* imp = implementation(*this);
    return imp ? imp->createSubRegionRowProvider(size, origin) : nullptr;
}

Size DescriptorFileSource::size() { return mDescriptor.dimensions(); }

DataModel& DescriptorFileSource::dataModel()
{
    DataModel* model = mDescriptor.dataModel();
    if (!model)
        throw ImageConstructionException("TiledImage::construct", 0);
    return *model;
}

int DescriptorFileSource::orientation() { return mDescriptor.orientation(); }

bool DescriptorFileSource::hasCapability(int capability)
{
    FileReadDescriptorImp* imp = implementation(mDescriptor);
    return imp && imp->hasCapability(capability);
}

bool DescriptorFileSource::openedOnStream()
{
    FileReadDescriptorImp* imp = implementation(mDescriptor);
    // Another representation counts as a stream here: the copy constructor of FileReadDescriptor
    // refuses both with code 3, so neither can supply a tile source.
    return !imp || imp->isStreamSourced();
}

RowProviderInterface* DescriptorFileSource::createRowProvider() { return mDescriptor.createRowProvider(); }

std::unique_ptr<DirectTileSource> DescriptorFileSource::createDirectTileSource()
{
    auto copy = std::make_unique<FileReadDescriptor>(mDescriptor);
    FileReadDescriptorImp* imp = implementation(*copy);
    // The interface belongs to the copy's frame, so the copy has to live as long as the tile
    // source. Moving the unique_ptr below leaves the descriptor where it is, and tiles stays
    // valid.
    auto* tiles = imp ? dynamic_cast<DirectTileReadInterface*>(imp->frame()) : nullptr;
    if (!tiles)
        return nullptr;
    return std::make_unique<FrameDirectTileSource>(tiles, std::make_unique<DescriptorFrameOwner>(std::move(copy)));
}

std::unique_ptr<DelayLoadSource> DescriptorFileSource::createDelayLoadSource()
{
    auto copy = std::make_unique<FileReadDescriptor>(mDescriptor);
    FileReadDescriptorImp* imp = implementation(*copy);
    ReadImageFileFrameInterface* frame = imp ? imp->frame() : nullptr;
    if (!frame)
        return nullptr;
    return std::make_unique<FrameDelayLoadSource>(frame, std::make_unique<DescriptorFrameOwner>(std::move(copy)));
}

} // namespace Ivra
