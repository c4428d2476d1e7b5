/*
 * Supplies memory, strings, version numbers and path helpers to the host-facing classes.
 * Allocation runs through ObjModel::mDefaultAllocator: the operator new that takes an allocator
 * draws blocks from it, and PelkDelete and the HeapOperators deletes hand them back, so a block
 * must be freed while the allocator that made it is still installed. KString wraps UTF-16 text and
 * takes a null pointer as empty. The path functions split at '/' and answer 0 for success or -1.
 */
#include "platform/pelk/objects/PelkObjects.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/stat.h>

#include "platform/pelk/objects/PelkText.h"

namespace Pelk::Objects {

namespace {

// Blocks the standard allocator has handed out and not yet got back. Relaxed ordering is enough
// because the count guards no other data.
std::atomic<std::int64_t> gLiveBlocks{0};

class StandardAllocator final : public IMemoryAllocator {
public:
    void* Allocate(std::size_t bytes) override
    {
        // malloc(0) may answer null, so at least one byte is requested; null then always means
        // that memory ran out.
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block != nullptr)
            gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    void Free(void* block) override
    {
        if (block == nullptr)
            return;
        gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
    }
};

StandardAllocator gStandardAllocator;

std::atomic<int> gVersion[4] = {0, 0, 0, 0};

// Folds ASCII letters only; accented and other letters stay as they are, whatever the locale.
char16_t lowered(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

} // namespace

IMemoryAllocator::~IMemoryAllocator() = default;

IMemoryAllocator* ObjModel::mDefaultAllocator = &gStandardAllocator;

void PelkDelete(void* block) noexcept
{
    if (block != nullptr)
        ObjModel::mDefaultAllocator->Free(block);
}

std::int64_t LiveBlockCount() noexcept { return gLiveBlocks.load(std::memory_order_relaxed); }

void* HeapOperators::operator new(std::size_t bytes) { return ::operator new(bytes, ObjModel::mDefaultAllocator); }

void* HeapOperators::operator new[](std::size_t bytes) { return ::operator new(bytes, ObjModel::mDefaultAllocator); }

void HeapOperators::operator delete(void* block) noexcept { PelkDelete(block); }

void HeapOperators::operator delete[](void* block) noexcept { PelkDelete(block); }

IDelete::~IDelete() = default;

// The virtual destructor makes this run the most derived class's destructor and its operator
// delete, so a class with HeapOperators returns its memory to the default allocator. The object
// must have come from new.
void IDelete::Delete() { delete this; }

KString::KString() = default;
KString::KString(const char16_t* text)
{
    if (text != nullptr)
        mText = text;
}
KString::KString(const KString& other) = default;
KString::~KString() = default;
KString& KString::operator=(const KString& other) = default;
KString& KString::operator=(const char16_t* text)
{
    // The new string is built before the old one is replaced, so the text may point into this very
    // string.
    mText = text != nullptr ? std::u16string(text) : std::u16string();
    return *this;
}

bool KString::operator==(const KString& other) const { return mText == other.mText; }

bool KString::operator!=(const KString& other) const { return mText != other.mText; }

const char16_t* KString::ToChars() const { return mText.c_str(); }

std::size_t KString::Length() const { return mText.size(); }

// Asking for more than there is gives the whole string: Right(3) of "abcdef" is "def", and
// Right(9) is all of it.
KString KString::Right(std::size_t n) const
{
    KString out;
    out.mText = n >= mText.size() ? mText : mText.substr(mText.size() - n);
    return out;
}

KString KString::Lower() const
{
    KString out(*this);
    for (char16_t& c : out.mText)
        c = lowered(c);
    return out;
}

// Answers -1, 0 or 1 by the first differing unit after folding case. The end counts as 0, so a
// prefix sorts first: "ab" against "ABC" differs at index 2, 0 against 'c', and gives -1.
int KString::CompareNoCase(const char16_t* text) const
{
    if (text == nullptr)
        text = u"";
    std::size_t i = 0;
    for (;; ++i) {
        char16_t a = i < mText.size() ? lowered(mText[i]) : 0;
        char16_t b = lowered(text[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}

// The numbers go into process-wide slots, so LastVersion answers those of the latest check
// constructed, or zeros before the first.
DLLVersionCheck::DLLVersionCheck(int major, int minor, int release, int build) noexcept
{
    gVersion[0] = major;
    gVersion[1] = minor;
    gVersion[2] = release;
    gVersion[3] = build;
}

void DLLVersionCheck::LastVersion(int& major, int& minor, int& release, int& build) noexcept
{
    major = gVersion[0];
    minor = gVersion[1];
    release = gVersion[2];
    build = gVersion[3];
}

} // namespace Pelk::Objects

// Throws on failure, so a new expression using it never yields null.
void* operator new(std::size_t bytes, Pelk::Objects::IMemoryAllocator* allocator)
{
    void* block = allocator->Allocate(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// The language calls this form when a constructor throws inside a new expression that was given an
// allocator; without it that block would leak.
void operator delete(void* block, Pelk::Objects::IMemoryAllocator* allocator) noexcept
{
    if (block != nullptr)
        allocator->Free(block);
}

namespace Pelk::OS {

// Fills the status only on success. stat follows symbolic links, so the values describe the
// target.
int wstat(const char16_t* path, _stat64i32* status)
{
    if (path == nullptr || status == nullptr)
        return -1;
    struct stat st {};
    if (::stat(Pelk::Text::toUtf8(path).c_str(), &st) != 0)
        return -1;
    status->st_attributes = st.st_mode;
    // The field holds 32 bits, so larger sizes are capped: a 3 GiB file reports 2147483647.
    status->st_size = st.st_size > 0x7fffffff ? 0x7fffffff : static_cast<std::int32_t>(st.st_size);
    // Nanoseconds since the epoch, widened before multiplying: 2 s and 5 ns give 2000000005.
    status->st_modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
}

namespace {

// A null buffer means the caller does not want this part and counts as success. The terminator
// needs room too, so "abc" takes a capacity of 4; a part that does not fit leaves the buffer
// untouched.
bool put(const std::u16string& part, char16_t* buffer, std::size_t capacity)
{
    if (buffer == nullptr)
        return true;
    if (part.size() + 1 > capacity)
        return false;
    part.copy(buffer, part.size());
    buffer[part.size()] = 0;
    return true;
}

} // namespace

// The folder keeps its trailing slash, so "/a/b.c" gives "/a/" and a path without a slash gives an
// empty string.
int wsplitpath(const char16_t* path, char16_t* directory, std::size_t capacity)
{
    if (path == nullptr || directory == nullptr)
        return -1;
    std::u16string text(path);
    std::size_t slash = text.rfind(u'/');
    std::u16string folder = slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);
    return put(folder, directory, capacity) ? 0 : -1;
}

int wsplitpath(const char16_t* path, char16_t* drive, std::size_t driveCapacity, char16_t* directory,
               std::size_t directoryCapacity, char16_t* name, std::size_t nameCapacity, char16_t* extension,
               std::size_t extensionCapacity)
{
    if (path == nullptr)
        return -1;
    std::u16string text(path);
    std::size_t slash = text.rfind(u'/');
    std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    std::u16string folder = text.substr(0, start);
    std::u16string file = text.substr(start);
    // Searching the file name alone keeps dots in folders out of it: "/v1.2/map.tar.gz" splits
    // into "/v1.2/", "map.tar" and ".gz". The extension keeps its dot, so folder, stem and
    // extension joined give the path again.
    std::size_t dot = file.rfind(u'.');
    std::u16string stem = dot == std::u16string::npos ? file : file.substr(0, dot);
    std::u16string ext = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    // The drive is always empty. The first part that does not fit stops the rest, so after -1 some
    // buffers may be filled and others not.
    bool ok = put(std::u16string(), drive, driveCapacity) && put(folder, directory, directoryCapacity) &&
              put(stem, name, nameCapacity) && put(ext, extension, extensionCapacity);
    return ok ? 0 : -1;
}

} // namespace Pelk::OS
