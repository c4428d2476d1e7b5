#pragma once

#include "core/images/TiledImageFileSource.h"

namespace Ivra {

class FileReadDescriptor;

// A read descriptor's current frame as construction of a tiled image sees it
// (FileReadDescriptor::frameSource). Each tile source it makes reads through its own copy of
// the descriptor, which it keeps open.
class DescriptorFileSource : public TiledImageFileSource {
public:
    // The descriptor is borrowed.
    explicit DescriptorFileSource(FileReadDescriptor& descriptor) : mDescriptor(descriptor) {}
    Size size() override;
    // ImageConstructionException "TiledImage::construct" code 0 when the frame has no model.
    DataModel& dataModel() override;
    int orientation() override;
    bool hasCapability(int capability) override;
    bool openedOnStream() override;
    RowProviderInterface* createRowProvider() override;
    std::unique_ptr<DirectTileSource> createDirectTileSource() override;
    std::unique_ptr<DelayLoadSource> createDelayLoadSource() override;

private:
    FileReadDescriptor& mDescriptor;
};

} // namespace Ivra
