/*
 * Holds codecs in a fixed array that count() fills and release() empties one at a time. Callers
 * must call count() first, since codecAt() and release() find nothing in a table that was never
 * built. The public operations here take mLock and then use build() or enabledEntry(), which rely
 * on it being held.
 */
#include "codecs/tables/CodecTable.h"

#include "codecs/framework/contracts/ImageFormatCodec.h"

namespace Ivra {

CodecTable::~CodecTable()
{
    // A table never built has mBuilt at -1, so the loop does not run.
    for (std::int32_t i = 0; i < mBuilt; ++i) {
        delete mEntries[i].codec;
        mEntries[i].codec = nullptr;
    }
}

void CodecTable::build()
{
    mBuilt = 0;
    mDisabled = 0;
    for (const Definition& d : mDefinitions) {
        if (mBuilt == kMaxEntries)
            break;
        Entry& e = mEntries[mBuilt++];
        e.id = d.id;
        e.codec = d.make ? d.make() : nullptr;
        e.disabled = false;
    }
}

std::int32_t CodecTable::count()
{
    std::lock_guard<std::mutex> hold(mLock);
    bool empty = mBuilt > 0;
    for (std::int32_t i = 0; i < mBuilt && empty; ++i)
        empty = mEntries[i].codec == nullptr;
    // With three codecs, releasing two still answers 3; releasing the third makes the next call
    // build all three again.
    if (mBuilt < 0 || empty)
        build();
    return mBuilt - mDisabled;
}

const CodecTable::Entry* CodecTable::enabledEntry(std::int32_t index) const
{
    if (index < 0)
        return nullptr;
    std::int32_t seen = 0;
    for (std::int32_t i = 0; i < mBuilt; ++i) {
        if (mEntries[i].disabled)
            continue;
        if (seen++ == index)
            return &mEntries[i];
    }
    return nullptr;
}

ImageFormatCodec* CodecTable::codecAt(std::int32_t index) const
{
    std::lock_guard<std::mutex> hold(mLock);
    const Entry* e = enabledEntry(index);
    if (!e)
        return nullptr;
    // Ids are unique, so the first entry of that id is this one.
    for (std::int32_t i = 0; i < mBuilt; ++i)
        if (mEntries[i].id == e->id)
            return mEntries[i].codec;
    return nullptr;
}

void CodecTable::release(std::int32_t index)
{
    std::lock_guard<std::mutex> hold(mLock);
    auto* e = const_cast<Entry*>(enabledEntry(index));
    if (!e || !e->codec)
        return;
    // build() fills entries in definition order, so an entry's position also finds its definition.
    const std::int32_t position = static_cast<std::int32_t>(e - mEntries);
    if (position < static_cast<std::int32_t>(mDefinitions.size()) && mDefinitions[position].beforeRelease)
        mDefinitions[position].beforeRelease(e->codec);
    delete e->codec;
    e->codec = nullptr;
}

} // namespace Ivra
