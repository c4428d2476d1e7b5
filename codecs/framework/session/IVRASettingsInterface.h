#pragma once

#include <cstdint>

class CorrelationSearchContext;

namespace Ivra {

class FileSpecifier;
class FixedBlockHeapCreatorInterface;
class Image;
class FormatCodecApiVersionInterface;
class ImageFormatCodec;
class MemoryAllocatorInterface;
class PageVolumeProvider;
class ProgressMonitorInterface;

// The session's settings, as the host sees them.
class IVRASettingsInterface {
public:
    // Adds a page volume at the location; size 0 (or below) asks for the automatic limit.
    virtual bool setTemporaryFileLocation(const FileSpecifier& location, std::int32_t size) = 0;
    // The job manager's buffer budget in kilobytes; 0 asks for the automatic budget.
    virtual std::int32_t setMemoryLimit(std::int32_t kilobytes) = 0;
    virtual std::int32_t memoryLimit() = 0;
    // True when its major version is 6.
    virtual bool isSupportedApiVersion(const FormatCodecApiVersionInterface& version) = 0;
    // Appends the codec (not owned) when its API major version is 6; registration order is
    // lookup order, and a codec may be registered twice. False, and nothing registered, otherwise.
    virtual bool registerFormatCodec(ImageFormatCodec* codec) = 0;
    virtual std::int32_t formatCodecCount() = 0;
    // The codec at the registration index; null out of range. Codecs are not owned.
    virtual ImageFormatCodec* formatCodec(std::int32_t index) = 0;
    // The session owns the new context from then on; the caller takes back the previous one.
    virtual CorrelationSearchContext* setCorrelationSearchContext(CorrelationSearchContext* context) = 0;
    // Stores the provider (not owned) and hands it to the paging system; returns the previous.
    virtual PageVolumeProvider* setPagingOption(PageVolumeProvider* provider) = 0;
    // Not owned; returns the previous one.
    virtual ProgressMonitorInterface* setProgressMonitor(ProgressMonitorInterface* monitor) = 0;
    // Throws IVRASettingsException "Must be called before loading any images" (code 0)
    // while an image lives.
    virtual void setImageLoadMode(int mode) = 0;
    virtual int imageLoadMode() = 0;
    virtual void setDirectReadDisabled(bool disabled) = 0;
    virtual bool isDirectReadEnabled() = 0;
    virtual void setKeepFileOpenMode(int mode) = 0;
    virtual int keepFileOpenMode() = 0;
    // Every tiled image reading the same source file as this one lets the file go: its tiles
    // become independent of it. Other images are left alone.
    virtual void releaseSourceFile(Image& image) = 0;
    virtual void version(int& apiMajor, int& apiMinor, int& major, int& minor, int& build) = 0;
    virtual ~IVRASettingsInterface() = default;
};

// Adds the exchange of the session's allocators. Each answers the previous object; nothing
// is deleted. Exchange allocators before image-side objects exist.
class IVRASettingsInterfaceEx : public IVRASettingsInterface {
public:
    virtual MemoryAllocatorInterface* setMemoryAllocator(MemoryAllocatorInterface* allocator) = 0;
    virtual MemoryAllocatorInterface* setLargeMemoryAllocator(MemoryAllocatorInterface* allocator) = 0;
    virtual FixedBlockHeapCreatorInterface* setFixedBlockHeapCreator(FixedBlockHeapCreatorInterface* creator) = 0;
};

} // namespace Ivra
