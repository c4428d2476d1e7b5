#pragma once

#include <cstdint>
#include <mutex>
#include <span>

namespace Ivra {

class ImageFormatCodec;

// A table of built-in codecs: built on the first count(), in definition order, each codec made
// by its entry's factory and owned by the table until released. The owning handler registers
// them in table order, which becomes the lookup order.
//
// Once every built codec was released, the next count() builds the table again, so a second
// owning handler finds codecs. The tables are process-wide: each operation takes the table's lock.
class CodecTable {
public:
    struct Definition {
        std::int32_t id;
        // A new codec, or null when it cannot be made (must not throw).
        ImageFormatCodec* (*make)();
        // Called before the codec is deleted (for example to drop library caches); may be null.
        void (*beforeRelease)(ImageFormatCodec*);
    };

    // The definitions are borrowed (static data); at most kMaxEntries are used.
    explicit CodecTable(std::span<const Definition> definitions) noexcept : mDefinitions(definitions) {}
    ~CodecTable();
    CodecTable(const CodecTable&) = delete;
    CodecTable& operator=(const CodecTable&) = delete;

    // Builds when needed; the number of enabled entries (released entries still count).
    std::int32_t count();
    // The codec of the index-th enabled entry; null out of range, before the table is built and
    // after the entry was released.
    ImageFormatCodec* codecAt(std::int32_t index) const;
    // Deletes the codec of the index-th enabled entry; its entry stays, empty.
    void release(std::int32_t index);
    bool isBuilt() const
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mBuilt >= 0;
    }

    static constexpr std::int32_t kMaxEntries = 32;

    // Makes codecs of a class with the ordinary allocation; null when it fails.
    template <class Codec> static ImageFormatCodec* make() noexcept
    {
        try {
            return new Codec();
        } catch (...) {
            // A codec that cannot be made leaves its entry empty; lookup goes on without it.
            return nullptr;
        }
    }

private:
    struct Entry {
        std::int32_t id = 0;
        ImageFormatCodec* codec = nullptr; // owned
        bool disabled = false;
    };

    void build();
    const Entry* enabledEntry(std::int32_t index) const;

    std::span<const Definition> mDefinitions;
    Entry mEntries[kMaxEntries];
    std::int32_t mBuilt = -1;
    std::int32_t mDisabled = 0;
    mutable std::mutex mLock;
};

} // namespace Ivra
