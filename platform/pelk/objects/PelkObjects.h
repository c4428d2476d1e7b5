#pragma once

// Stand-in for the host's object library: the host allocator, deletable objects, the host's
// wide string, file status and path splitting, memory wrappers and the module version check.

#include <cstddef>
#include <cstdint>
#include <string>

#define PELK_OBJECTS_API __attribute__((visibility("default")))

namespace Pelk::Objects {

// The host's allocator interface.
class PELK_OBJECTS_API IMemoryAllocator {
public:
    virtual ~IMemoryAllocator();
    // A block of bytes (at least one byte), or null when memory runs out.
    virtual void* Allocate(std::size_t bytes) = 0;
    // Frees a block of this allocator; null is allowed.
    virtual void Free(void* block) = 0;
};

struct PELK_OBJECTS_API ObjModel {
    // The allocator every module allocation uses (the standard heap unless the host replaces it).
    static IMemoryAllocator* mDefaultAllocator;
};

// Frees a block of the host allocator; null is allowed.
PELK_OBJECTS_API void PelkDelete(void* block) noexcept;
// Number of host blocks not yet freed (a leak check for hosts and tests).
PELK_OBJECTS_API std::int64_t LiveBlockCount() noexcept;

// Class-level allocation through the host allocator.
class PELK_OBJECTS_API HeapOperators {
public:
    static void* operator new(std::size_t bytes);
    static void* operator new[](std::size_t bytes);
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
};

// A host object released by its owner through Delete or its virtual destructor.
class PELK_OBJECTS_API IDelete {
public:
    virtual ~IDelete();
    virtual void Delete();
};

// The host's wide string: UTF-16 text.
class PELK_OBJECTS_API KString {
public:
    KString();
    // Copies a zero-terminated wide text; null gives the empty string.
    KString(const char16_t* text);
    KString(const KString& other);
    ~KString();
    KString& operator=(const KString& other);
    KString& operator=(const char16_t* text);

    bool operator==(const KString& other) const;
    bool operator!=(const KString& other) const;
    // The zero-terminated text; valid until the string changes.
    const char16_t* ToChars() const;
    std::size_t Length() const;
    // The last n characters (the whole string when it is shorter).
    KString Right(std::size_t n) const;
    // A copy with the letters A to Z lowered.
    KString Lower() const;
    // 0 when equal to the text without regard to the case of A to Z; otherwise the sign of the
    // first difference.
    int CompareNoCase(const char16_t* text) const;

private:
    std::u16string mText;
};

struct _int3 {
    int x = 0;
    int y = 0;
    int z = 0;
};

// Holds a block of host memory; the host reads it through Data.
template <class T> class IMemoryWrapper : public IDelete, public HeapOperators {
public:
    virtual T* Data() const = 0;
};

// Owns a block of host memory of element type E, freed with PelkDelete.
template <class T, class E> class MemoryArrayWrapper final : public IMemoryWrapper<T> {
public:
    explicit MemoryArrayWrapper(E* block) noexcept : mBlock(block) {}
    ~MemoryArrayWrapper() override { PelkDelete(mBlock); }
    MemoryArrayWrapper(const MemoryArrayWrapper&) = delete;
    MemoryArrayWrapper& operator=(const MemoryArrayWrapper&) = delete;
    T* Data() const override { return mBlock; }

private:
    E* mBlock;
};

// Made once at module load with the module's version; the host checks it.
class PELK_OBJECTS_API DLLVersionCheck {
public:
    DLLVersionCheck(int major, int minor, int release, int build) noexcept;
    // The version of the last check made (all 0 before any).
    static void LastVersion(int& major, int& minor, int& release, int& build) noexcept;
};

} // namespace Pelk::Objects

// The host's allocation operator: a block from the given allocator; std::bad_alloc when it refuses.
PELK_OBJECTS_API void* operator new(std::size_t bytes, Pelk::Objects::IMemoryAllocator* allocator);
PELK_OBJECTS_API void operator delete(void* block, Pelk::Objects::IMemoryAllocator* allocator) noexcept;

namespace Pelk::OS {

// What wstat reports.
struct _stat64i32 {
    std::uint32_t st_attributes = 0;
    std::int32_t st_size = 0;
    // Modification time in nanoseconds since the epoch.
    std::int64_t st_modified = 0;
};

// 0 and the status of the file, or -1.
PELK_OBJECTS_API int wstat(const char16_t* path, _stat64i32* status);

// Directory form: the folder part of the path (up to and including its last '/'), into a buffer
// of capacity characters; -1 when it does not fit or for a null argument, else 0.
PELK_OBJECTS_API int wsplitpath(const char16_t* path, char16_t* directory, std::size_t capacity);
// Full form: drive (always empty here), directory, file name and extension (with its dot), each
// into a buffer of the given capacity (a null buffer is skipped); -1 when a part does not fit.
PELK_OBJECTS_API int wsplitpath(const char16_t* path, char16_t* drive, std::size_t driveCapacity, char16_t* directory,
                                std::size_t directoryCapacity, char16_t* name, std::size_t nameCapacity,
                                char16_t* extension, std::size_t extensionCapacity);

} // namespace Pelk::OS
