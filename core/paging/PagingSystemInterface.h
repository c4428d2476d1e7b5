#pragma once

#include <cstdint>

namespace Ivra {

class FileSpecifier;

// A page set holds one page per row of tiles and one unit per tile. Both handles are
// 64-bit values; all bits set is the null handle.
using PageSetHandle = std::uint64_t;
using PageHandle = std::uint64_t;

inline constexpr PageSetHandle kNullPageSetHandle = ~PageSetHandle{0};

// Page handles of the temporary paging system: page index in the low 32 bits, unit in the high.
inline constexpr PageHandle makePageHandle(std::int32_t page, std::int32_t unit)
{
    return (static_cast<PageHandle>(static_cast<std::uint32_t>(unit)) << 32) | static_cast<std::uint32_t>(page);
}
inline constexpr std::int32_t pageOf(PageHandle h) { return static_cast<std::int32_t>(h & 0xffffffffu); }
inline constexpr std::int32_t unitOf(PageHandle h) { return static_cast<std::int32_t>(h >> 32); }

// The paging contract of tiled images: page sets, page references and tile I/O.
// Failed reads and writes throw SystemException; nothing fails silently.
class PagingSystemInterface {
public:
    virtual ~PagingSystemInterface() = default;

    virtual bool isWritable(const PageSetHandle& set) = 0;
    virtual PageSetHandle nullHandle() = 0;
    virtual bool isNullHandle(const PageSetHandle& set) = 0;
    // The null handle when the implementation makes no sets this way.
    virtual PageSetHandle createPageSet(std::int32_t pageCount, std::int32_t unitsPerPage, std::int32_t unitBytes) = 0;
    virtual PageHandle addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit) = 0;
    virtual void release(const PageSetHandle& set, const PageHandle& page) = 0;
    // One unit into the buffer.
    virtual void readTile(const PageSetHandle& set, const PageHandle& page, void* buffer) = 0;
    // The listed units one after the other into the buffer (count before list).
    virtual void readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list, void* buffer) = 0;
    virtual void writeTile(const PageSetHandle& set, const PageHandle& page, const void* buffer) = 0;
    // The listed units from consecutive unit-sized pieces of the buffer (list before count).
    virtual void writeTiles(const PageSetHandle& set, const PageHandle* list, std::int32_t count,
                            const void* buffer) = 0;
};

// Supplied from outside the imaging core through the session's paging option: asked for a
// new page volume when no volume has room for a page.
class PageVolumeProvider {
public:
    virtual ~PageVolumeProvider() = default;
    // Fills the specifier of a new paging file and its size limit (0: automatic); false declines.
    virtual bool providePageVolume(std::uint32_t bytesNeeded, FileSpecifier& file, std::uint64_t& sizeLimit) = 0;
};

// Paging into temporary files (page volumes).
class TemporaryFilePagingSystemInterface : public PagingSystemInterface {
public:
    // Adds a paging file; sizeLimit 0 means 75 % of the free space where the file lives.
    // Returns true; throws TemporaryFilePagingSystemException when the volume cannot be made.
    virtual bool addPageVolume(const FileSpecifier* file, std::uint64_t sizeLimit, std::int32_t* volumeIndex) = 0;
    // Has no effect; returns false.
    virtual bool setVolumeSizeLimit(std::int32_t volumeIndex, std::uint64_t size) = 0;
    // The provider is not owned. Returns the previous one.
    virtual PageVolumeProvider* setVolumeProvider(PageVolumeProvider* provider) = 0;
};

// Deletes a paging system through its virtual destructor; nothing for null.
void deletePagingSystem(PagingSystemInterface* system);

} // namespace Ivra
