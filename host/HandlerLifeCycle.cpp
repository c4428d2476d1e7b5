/*
 * Creates, shares and tears down the imaging session behind the handlers. A handler either borrows
 * the current session or becomes a counted owner through createSession. The first owner to find no
 * session also registers the codecs and installs the string provider, and the destructor of the
 * last owner undoes this. The count and the provider are shared by all handlers and change only
 * under gOwnersLock.
 */
#include <exception>
#include <mutex>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "core/base/StringBuffer.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"
#include "host/StringProvider.h"

namespace Pelk::Devices {

namespace {

Ivra::StringBuffer wideBuffer(const Objects::KString& text)
{
    // The size is in bytes, two for each character plus two for the terminator: a text of two
    // characters takes 6.
    return Ivra::StringBuffer(static_cast<std::int32_t>(2 * (text.Length() + 1)), text.ToChars(),
                              Ivra::StringBuffer::kWide);
}

// Owning handlers alive; the session and the codec tables are torn down with the last.
// Handlers of several threads are made and ended under one lock.
int gOwners = 0;
std::mutex gOwnersLock;
// Installed by the owner that made the session and kept until the last owner ends: handlers of
// other threads still look strings up after the first one is gone.
StringProvider* gStringProvider = nullptr;

} // namespace

IvraImageHandler::IvraImageHandler(bool own)
{
    // A borrowing handler takes whatever session is current, possibly none, and leaves gOwners
    // alone, so its end never tears anything down.
    if (!own) {
        mSession = Ivra::IVRASession::current();
        return;
    }
    Objects::KString folder;
    bool haveFolder = false;
    try {
        IFileHandler* files = Sys::FileHandler();
        // A missing file handler, a false result and an exception all count as having no folder.
        // The constructor then reports the error and finishes without a session instead of
        // throwing.
        haveFolder = files != nullptr && files->GetSwapFolder(folder);
    } catch (const std::exception&) {
        haveFolder = false;
    }
    if (!haveFolder) {
        fail(u"Cannot create swap file for IVRA");
        return;
    }
    createSession(folder, 0);
}

IvraImageHandler::IvraImageHandler(const Objects::KString& swapFolder, int size) { createSession(swapFolder, size); }

void IvraImageHandler::createSession(const Objects::KString& folder, std::int64_t size)
{
    std::lock_guard<std::mutex> hold(gOwnersLock);
    try {
        Ivra::FileSpecifier location(wideBuffer(folder), Ivra::FileSpecifier::kFilePath);
        // Must be read before the create call, since it tells whether an earlier owner has already
        // done the setup.
        const bool existed = Ivra::IVRASession::current() != nullptr;
        mSession = Ivra::createSession(location, static_cast<std::uint64_t>(size));
        if (mSession == nullptr)
            return;
        // Ownership is counted before the codecs are registered. If a later step throws, the catch
        // keeps the exception inside, and the destructor still gives this share back.
        mOwnsSession = true;
        ++gOwners;
        if (existed)
            return; // a second owner shares what the first set up
        mSession->setMemoryLimit(0);
        const std::int32_t first = FormatCodecTable::count();
        for (std::int32_t i = 0; i < first; ++i) {
            if (Ivra::ImageFormatCodec* codec = FormatCodecTable::codecAt(i))
                mSession->registerFormatCodec(codec);
        }
        const std::int32_t second = InternalFormatCodecTable::count();
        for (std::int32_t i = 0; i < second; ++i) {
            if (Ivra::ImageFormatCodec* codec = InternalFormatCodecTable::get(i))
                mSession->registerFormatCodec(codec);
        }
        if (gStringProvider == nullptr)
            gStringProvider = new StringProvider();
        FormatCodecTable::setStringProvider(gStringProvider);
        InternalFormatCodecTable::setStringProvider(gStringProvider);
    } catch (const std::exception&) {
        fail(u"Cannot create swap file for IVRA");
    }
}

// Leaves the session and the ownership flag alone, so the handler stays usable; assignment relies
// on this.
void IvraImageHandler::discardCache() noexcept
{
    if (mImageDesc != nullptr) {
        delete mImageDesc;
        mImageDesc = nullptr;
    }
    mDescriptor.reset();
    mPath = Objects::KString();
    mModifiedTime = 0;
    mImageDescPath = Objects::KString();
    mImageDescTime = 0;
    mFileSize = 0;
}

IvraImageHandler::~IvraImageHandler()
{
    // Cached objects go first, while the session still exists.
    discardCache();
    std::lock_guard<std::mutex> hold(gOwnersLock);
    // The flag is tested first, so a borrowing handler never lowers the count. With two owners the
    // first to end takes it from 2 to 1 and only the second runs the teardown.
    if (mOwnsSession && --gOwners == 0) {
        Ivra::destroySession();
        // Counted once: asking again after the last release would build the tables anew.
        const std::int32_t first = FormatCodecTable::count();
        for (std::int32_t i = 0; i < first; ++i)
            FormatCodecTable::release(i);
        const std::int32_t second = InternalFormatCodecTable::count();
        for (std::int32_t i = 0; i < second; ++i)
            InternalFormatCodecTable::release(i);
        if (gStringProvider != nullptr) {
            // Both tables let go of the provider before it is deleted, so neither keeps a dangling
            // pointer.
            FormatCodecTable::setStringProvider(nullptr);
            InternalFormatCodecTable::setStringProvider(nullptr);
            delete gStringProvider;
            gStringProvider = nullptr;
        }
    }
}

// A copy borrows the session without being counted and starts with no cached image. It must not
// use the session after the last owner has ended.
IvraImageHandler::IvraImageHandler(const IvraImageHandler& other) : IImageHandler(), mSession(other.mSession) {}

// Ownership does not move: a target that was an owner keeps its share and returns it in its own
// destructor. The self-check keeps a handler assigned to itself from losing its cache.
IvraImageHandler& IvraImageHandler::operator=(const IvraImageHandler& other)
{
    if (this == &other)
        return *this;
    discardCache();
    mSession = other.mSession;
    return *this;
}

} // namespace Pelk::Devices
