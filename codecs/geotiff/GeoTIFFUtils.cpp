/*
 * Reads the georeference of an open TIFF handle and, in write mode, stores one back into it, using
 * libgeotiff loaded at run time. Construction does the reading: readTags copies the raw tag
 * values, the key directory is checked, and init then creates the libgeotiff handle in mLib and
 * looks up code, name and units. Other getters compute their answers on demand and cache them,
 * while setters fill the same fields, so a set value replaces a read one. In write mode the
 * destructor turns these fields into tags and keys. The CSV directory and the hook's answer are
 * process-wide, so mGuard is a member and lives as long as the object.
 */
#include "codecs/geotiff/GeoTIFFUtils.h"

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/geotiff/CoordinateSystems.h"
#include "core/base/Exceptions.h"
#include "platform/posix/LibraryOnDemand.h"

#include <geotiff/geo_normalize.h>
#include <geotiff/geo_tiffp.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace Ivra {

namespace {

// libgeotiff is opened on first use, by files that carry GeoTIFF tags and by writers: it brings
// PROJ and its network and database libraries, whose loading alone adds about 11 MiB to the
// resident memory of every process that links them.
struct GeoTiffLibrary {
    // decltype takes the exact signature from the header without using the function itself, so
    // these members create no link-time need for libgeotiff.
    decltype(&GTIFNewWithMethods) newWithMethods = nullptr;
    decltype(&_GTIFSetDefaultTIFF) setDefaultTiff = nullptr;
    decltype(&_GTIFcalloc) calloc = nullptr;
    decltype(&gtSetCSVFilenameHook) setCsvFileNameHook = nullptr;
    decltype(&GTIFAllocDefn) allocDefn = nullptr;
    decltype(&GTIFGetDefn) getDefn = nullptr;
    decltype(&GTIFFreeDefn) freeDefn = nullptr;
    decltype(&GTIFFree) free = nullptr;
    decltype(&GTIFGetPCSInfo) getPcsInfo = nullptr;
    decltype(&GTIFGetGCSInfo) getGcsInfo = nullptr;
    decltype(&GTIFFreeMemory) freeMemory = nullptr;
    decltype(&GTIFValueNameEx) valueNameEx = nullptr;
    decltype(&GTIFKeyInfo) keyInfo = nullptr;
    decltype(&GTIFKeyGet) keyGet = nullptr;
    decltype(&GTIFKeySet) keySet = nullptr;
    decltype(&GTIFWriteKeys) writeKeys = nullptr;
    decltype(&GTIFDeaccessCSV) deaccessCsv = nullptr;

    // Pairs each pointer with its exported name for the loader. A pointer added above needs a line
    // here too, or it stays null.
    template <class Bind> void bind(Bind&& bind)
    {
        bind(newWithMethods, "GTIFNewWithMethods");
        bind(setDefaultTiff, "_GTIFSetDefaultTIFF");
        bind(calloc, "_GTIFcalloc");
        bind(setCsvFileNameHook, "gtSetCSVFilenameHook");
        bind(allocDefn, "GTIFAllocDefn");
        bind(getDefn, "GTIFGetDefn");
        bind(freeDefn, "GTIFFreeDefn");
        bind(free, "GTIFFree");
        bind(getPcsInfo, "GTIFGetPCSInfo");
        bind(getGcsInfo, "GTIFGetGCSInfo");
        bind(freeMemory, "GTIFFreeMemory");
        bind(valueNameEx, "GTIFValueNameEx");
        bind(keyInfo, "GTIFKeyInfo");
        bind(keyGet, "GTIFKeyGet");
        bind(keySet, "GTIFKeySet");
        bind(writeKeys, "GTIFWriteKeys");
        bind(deaccessCsv, "GTIFDeaccessCSV");
    }
};

LibraryOnDemand<GeoTiffLibrary>& geoTiffLibrary()
{
    // A function-local static is built on the first call, once per process, even when threads race
    // for it.
    static LibraryOnDemand<GeoTiffLibrary> library(IVRA_GEOTIFF_SONAME);
    return library;
}

// Null when the library cannot be opened (geoTiffLibrary().failure() says why).
const GeoTiffLibrary* geoTiff() { return geoTiffLibrary().get(); }

// The library, or an error: a georeference is never dropped for want of it.
const GeoTiffLibrary& openGeoTiff()
{
    const GeoTiffLibrary* library = geoTiff();
    if (!library)
        throw IVRAException(
            ("GeoTIFF: " IVRA_GEOTIFF_SONAME " cannot be opened: " + geoTiffLibrary().failure()).c_str());
    return *library;
}

constexpr ttag_t kPixelScaleTag = 33550;
constexpr ttag_t kTiePointTag = 33922;
constexpr ttag_t kMatrixTag = 34264;
constexpr ttag_t kKeyDirectoryTag = 34735;
constexpr ttag_t kDoubleParamsTag = 34736;
constexpr ttag_t kAsciiParamsTag = 34737;

constexpr int kModelTypeKey = 1024;
constexpr int kRasterTypeKey = 1025;
constexpr int kCitationKey = 1026;
constexpr int kGeographicTypeKey = 2048;
constexpr int kAngularUnitsKey = 2054;
constexpr int kProjectedTypeKey = 3072;
constexpr int kLinearUnitsKey = 3076;
constexpr int kVerticalTypeKey = 4096;
constexpr int kVerticalUnitsKey = 4099;

constexpr int kUserDefined = 32767;
constexpr std::size_t kCitationLimit = 1024;
constexpr std::size_t kHookAnswerLimit = 1023;

// Process-wide state, touched only under the GeoTIFF lock.
std::string& csvDirectory()
{
    // Empty means that no CSV tables are used: units then come from the built-in tables and names
    // from libgeotiff's value names.
    static std::string directory;
    return directory;
}

// Keeps the hook's result alive after the hook has returned, since libgeotiff receives only a
// pointer to its characters. The next hook call overwrites it.
std::string& hookAnswer()
{
    static std::string answer;
    return answer;
}

// A tag's values as libtiff holds them, whatever way the tag was registered (by libgeotiff's
// tag extender, with 16-bit counts, or as an anonymous tag of the file's own type, with 32-bit
// counts). A tag of another type than expected counts as absent, so its values are never read
// as the wrong type.
bool tagValues(TIFF* tif, ttag_t tag, TIFFDataType expected, std::uint32_t& count, const void*& values)
{
    count = 0;
    values = nullptr;
    // The field is looked up under any type and compared afterwards, so a tag stored with another
    // type is rejected before its values are fetched.
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field || TIFFFieldDataType(field) != expected)
        return false;
    void* data = nullptr;
    if (!TIFFFieldPassCount(field)) {
        // Only a terminated ASCII text comes without a count.
        if (expected != TIFF_ASCII || TIFFGetField(tif, tag, &data) != 1 || !data)
            return false;
        // The terminator is counted too, which matches the counts of ASCII tags that do carry one.
        count = static_cast<std::uint32_t>(std::strlen(static_cast<const char*>(data)) + 1);
    } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        // The count variable must have the width libtiff writes through its variable arguments: 32
        // bits for TIFF_VARIABLE2, 16 bits otherwise. A wrong width would overwrite neighbouring
        // memory or leave half of the count unset.
        std::uint32_t n = 0;
        if (TIFFGetField(tif, tag, &n, &data) != 1)
            return false;
        count = n;
    } else {
        std::uint16_t n = 0;
        if (TIFFGetField(tif, tag, &n, &data) != 1)
            return false;
        count = n;
    }
    // A tag with no values passes as present with count 0 and a null pointer, so callers look at
    // the count before they read.
    if (!data && count != 0)
        return false;
    values = data;
    return true;
}

bool doubleTag(TIFF* tif, ttag_t tag, std::uint32_t& count, const double*& values)
{
    const void* data = nullptr;
    const bool present = tagValues(tif, tag, TIFF_DOUBLE, count, data);
    values = static_cast<const double*>(data);
    return present;
}

// libgeotiff's reader asks by tag number alone, so the type to insist on is derived here. The
// default covers the scale, tie point, matrix and double parameter tags.
TIFFDataType expectedType(ttag_t tag)
{
    switch (tag) {
    case kKeyDirectoryTag: return TIFF_SHORT;
    case kAsciiParamsTag: return TIFF_ASCII;
    default: return TIFF_DOUBLE;
    }
}

// Bytes per value for the three types expectedType can return.
std::size_t typeSize(TIFFDataType type) { return type == TIFF_SHORT ? 2 : type == TIFF_ASCII ? 1 : 8; }

// libgeotiff's tag reader: the checked reader above, the copy handed over in libgeotiff's own
// allocation (it frees it). An ASCII text is copied up to its first terminator.
int checkedGet(tiff_t* tif, pinfo_t tag, int* count, void* value)
{
    const TIFFDataType type = expectedType(tag);
    std::uint32_t n = 0;
    const void* data = nullptr;
    if (!tagValues(tif, tag, type, n, data))
        return 0;
    if (type == TIFF_ASCII && n > 0) {
        const void* end = std::memchr(data, 0, n);
        // The count becomes the text length plus one. For "abc" followed by a zero and more bytes
        // n is 4; a text of 3 bytes without a terminator gives 4 as well.
        n = static_cast<std::uint32_t>(end ? static_cast<const char*>(end) - static_cast<const char*>(data) : n) + 1;
    }
    // Keeps the allocation below within a signed 32-bit size: at the limit, n + 1 is 134217728,
    // and 8 bytes each make 1 GiB.
    if (n > 0x7fffffff / 16)
        return 0;
    const std::size_t size = typeSize(type);
    // One value more than needed is allocated and zeroed, so a text is terminated and an empty tag
    // still yields a valid pointer.
    auto* copy = static_cast<char*>(geoTiff()->calloc(static_cast<gsize_t>((std::size_t(n) + 1) * size)));
    if (!copy)
        return 0;
    if (n > 0) {
        // The last counted byte of a text is the terminator, which may lie outside the source; it
        // is left to the zeroed memory and not copied.
        const std::size_t bytes = type == TIFF_ASCII ? std::size_t(n) - 1 : std::size_t(n) * size;
        std::memcpy(copy, data, bytes);
    }
    *count = static_cast<int>(n);
    *static_cast<char**>(value) = copy;
    return 1;
}

// A key directory every entry of which lies inside its tags.
bool keyDirectoryIsSound(TIFF* tif)
{
    std::uint32_t count = 0, doubles = 0, asciiBytes = 0;
    const void* data = nullptr;
    // The directory starts with a header of four shorts, so fewer than four cannot even give the
    // number of entries.
    if (!tagValues(tif, kKeyDirectoryTag, TIFF_SHORT, count, data) || count < 4)
        return false;
    const auto* keys = static_cast<const std::uint16_t*>(data);
    // Only the counts of the double parameters matter; the ASCII parameters are read up to their
    // first terminating zero.
    const void* doubleValues = nullptr;
    // The result is not needed: an absent tag leaves doubles at 0, and an entry that points to a
    // value there then fails the limit test.
    tagValues(tif, kDoubleParamsTag, TIFF_DOUBLE, doubles, doubleValues);
    const void* asciiValues = nullptr;
    if (tagValues(tif, kAsciiParamsTag, TIFF_ASCII, asciiBytes, asciiValues) && asciiBytes > 0) {
        const char* text = static_cast<const char*>(asciiValues);
        if (const void* end = std::memchr(text, 0, asciiBytes))
            asciiBytes = static_cast<std::uint32_t>(static_cast<const char*>(end) - text + 1);
    }
    const std::uint64_t entries = keys[3];
    // Each entry takes four shorts after the header. Three entries need 4 + 12 = 16 shorts, so a
    // directory of 15 is refused.
    if (4 + entries * 4 > count)
        return false;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint16_t* k = keys + 4 + e * 4;
        const std::uint64_t location = k[1], n = k[2], offset = k[3];
        std::uint64_t limit = 0;
        // Location 0 means that the value sits in the entry itself, in the offset field, so there
        // is room for exactly one.
        if (location == 0) {
            if (n != 1)
                return false;
            continue;
        }
        // An entry may also point back into the key directory, where the limit is its whole
        // length, header included.
        if (location == kKeyDirectoryTag)
            limit = count;
        else if (location == kDoubleParamsTag)
            limit = doubles;
        else if (location == kAsciiParamsTag)
            limit = asciiBytes;
        else
            return false;
        // The sum is formed in 64 bits and cannot wrap. With 6 doubles, offset 4 and count 2 pass,
        // while offset 5 and count 2 do not.
        if (offset + n > limit)
            return false;
    }
    return true;
}

// Registers the three double tags and the key directory on a handle that lacks them (a
// handle made for writing before the tag extender was installed).
const TIFFFieldInfo kGeoTiffFields[] = {
    {kPixelScaleTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoPixelScale")},
    {33920, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("Intergraph TransformationMatrix")},
    {kTiePointTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTiePoints")},
    {kMatrixTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTransformationMatrix")},
    {kKeyDirectoryTag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
    {kDoubleParamsTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
    {kAsciiParamsTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoASCIIParams")},
};

// Adds just the missing fields, one by one, so a definition the handle already has stays as it is.
// libtiff refuses to set a tag it has no field for.
void ensureFields(TIFF* tif)
{
    for (const auto& f : kGeoTiffFields)
        if (!TIFFFindField(tif, f.field_tag, TIFF_ANY))
            TIFFMergeFieldInfo(tif, &f, 1);
}

// The extender that was installed before this one. It is kept so that extendWithGeoTiffTags can
// pass each handle on to it.
TIFFExtendProc& parentExtender()
{
    static TIFFExtendProc parent = nullptr;
    return parent;
}

void extendWithGeoTiffTags(TIFF* tif)
{
    // libtiff calls this while it sets up a handle's directory, so the fields are known before the
    // file's tags are read.
    TIFFMergeFieldInfo(tif, kGeoTiffFields, sizeof kGeoTiffFields / sizeof kGeoTiffFields[0]);
    if (parentExtender())
        parentExtender()(tif);
}

std::uint32_t imageTag(TIFF* tif, ttag_t tag)
{
    // Width and length are delivered as 32-bit values. A missing tag reads as 0, which callers use
    // as "size unknown".
    std::uint32_t v = 0;
    if (TIFFGetField(tif, tag, &v) != 1)
        return 0;
    return v;
}

// A value name such as "PCS_WGS84_UTM_zone_33N" without its prefix, underscores as spaces.
std::string readableName(const char* name)
{
    std::string s(name);
    const std::size_t underscore = s.find('_');
    // A name without an underscore has no prefix to drop and is kept whole. The given example
    // becomes "WGS84 UTM zone 33N".
    if (underscore != std::string::npos)
        s = s.substr(underscore + 1);
    for (char& c : s)
        if (c == '_')
            c = ' ';
    return s;
}

// For names from the CSV tables, which have no prefix: the first word belongs to the name and must
// stay.
std::string underscoresAsSpaces(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c == '_')
            c = ' ';
    return s;
}

} // namespace

void registerGeoTiffTags()
{
    static std::once_flag once;
    // call_once matters here: a second installation would record extendWithGeoTiffTags as its own
    // parent, and it would then call itself without end.
    std::call_once(once, [] { parentExtender() = TIFFSetTagExtender(extendWithGeoTiffTags); });
}

void releaseGeoTiffTables()
{
    // The test keeps a mere clean-up from loading the library.
    if (geoTiffLibrary().isOpen())
        geoTiff()->deaccessCsv();
}

// Owns the libgeotiff objects of one GeoTIFFUtils. It is created after the library has been
// opened, which is why the destructor can use geoTiff() without a null test.
struct GeoTIFFUtils::Library {
    GTIF* gtif = nullptr;
    GTIFDefn* definition = nullptr;
    bool hasDefinition = false;
    ~Library()
    {
        if (definition)
            geoTiff()->freeDefn(definition);
        if (gtif)
            geoTiff()->free(gtif);
    }
};

GeoTIFFUtils::GeoTIFFUtils(TIFF* tif, bool writeMode)
    : mGuard(InternalFormats::geoTiffLockSlot()), mTiff(tif), mWriteMode(writeMode)
{
    // The directory outlives the object that set it, so it is cleared here; otherwise this object
    // would use the tables of an earlier one.
    csvDirectory().clear();
    init();
}

GeoTIFFUtils::GeoTIFFUtils(TIFF* tif, const StringBuffer& directory, bool writeMode)
    : mGuard(InternalFormats::geoTiffLockSlot()), mTiff(tif), mWriteMode(writeMode)
{
    csvDirectory() = directory.toUtf8();
    init();
}

// Works like the constructor above, but locks the slot the caller passes instead of the common
// GeoTIFF one.
GeoTIFFUtils::GeoTIFFUtils(TIFF* tif, const StringBuffer& directory, bool writeMode, InternalFormats::LockSlot& lock)
    : mGuard(lock), mTiff(tif), mWriteMode(writeMode)
{
    csvDirectory() = directory.toUtf8();
    init();
}

GeoTIFFUtils::~GeoTIFFUtils()
{
    // The keys are written while the libgeotiff handle still exists, and the handle is freed in
    // the body, before the member mGuard is destroyed. The TIFF handle must therefore outlive this
    // object.
    if (mWriteMode)
        writeGeoKeys();
    mLib.reset();
}

bool GeoTIFFUtils::hasDefinition() const { return mLib && mLib->hasDefinition; }

void GeoTIFFUtils::init()
{
    if (!mTiff)
        return;
    // writeGeoKeys stores its tags with TIFFSetField, which needs these fields on the handle.
    if (mWriteMode)
        ensureFields(mTiff);
    // Runs before the library is opened, since the tags found decide whether it is needed at all.
    readTags();
    // A key directory that reaches past its tags is never handed to libgeotiff.
    if (mHasKeyDirectory && !keyDirectoryIsSound(mTiff))
        return;
    // A file without GeoTIFF tags has nothing to ask the library.
    if (!mWriteMode && !mHasKeyDirectory && !mHasPixelScale && !mHasTiePoints && !mHasMatrix)
        return;
    // Throws when the library cannot be opened. The constructor then fails, so the destructor does
    // not run and no keys are written.
    const GeoTiffLibrary* gt = &openGeoTiff();
    TIFFMethod methods;
    gt->setDefaultTiff(&methods);
    // The replacement must be in place before the handle is created, because libgeotiff reads the
    // key directory during creation.
    methods.get = checkedGet;
    auto lib = std::make_unique<Library>();
    lib->gtif = gt->newWithMethods(mTiff, &methods);
    // mLib stays null, and that is how the rest of the class knows there is nothing to ask: key
    // lookups fail and writeGeoKeys returns at once.
    if (!lib->gtif)
        return;
    mLib = std::move(lib);
    // The hook is global to libgeotiff, so it is set for each object and also reset to null, or a
    // hook from an earlier object would remain.
    gt->setCsvFileNameHook(csvDirectory().empty() ? nullptr : &GeoTIFFUtils::csvFileNameHook);

    mWidth = imageTag(mTiff, TIFFTAG_IMAGEWIDTH);
    mLength = imageTag(mTiff, TIFFTAG_IMAGELENGTH);
    // Order: upper left, upper right, lower left, lower right. These are outer pixel edges, so a
    // 100 by 50 image ends at (100, 50) and not at (99, 49).
    mCornerPixels[0] = {0, 0};
    mCornerPixels[1] = {double(mWidth), 0};
    mCornerPixels[2] = {0, double(mLength)};
    mCornerPixels[3] = {double(mWidth), double(mLength)};

    // A writer starts without code, name or units from the file; the setters supply them.
    if (!mHasKeyDirectory || mWriteMode)
        return;
    mLib->definition = gt->allocDefn();
    // A definition that could not be completed still holds what the keys gave.
    if (mLib->definition) {
        gt->getDefn(mLib->gtif, mLib->definition);
        mLib->hasDefinition = true;
    }

    std::uint16_t model = 0;
    // Marked as known even if no code turns up below; exists alone says whether there is one.
    mCode.known = true;
    if (keyShort(kModelTypeKey, model)) {
        int code = 0;
        int valueKey = 0;
        if (model == ModelTypeProjected) {
            std::uint16_t pcs = 0;
            // The key has priority; the completed definition is asked only when the key is
            // missing. The cast keeps the code within 0 to 65535.
            code = keyShort(kProjectedTypeKey, pcs) ? pcs
                   : hasDefinition()                ? static_cast<std::uint16_t>(mLib->definition->PCS)
                                                    : 0;
            valueKey = kProjectedTypeKey;
        } else if (model == ModelTypeGeographic || model == ModelTypeGeocentric) {
            std::uint16_t gcs = 0;
            code = keyShort(kGeographicTypeKey, gcs) ? gcs
                   : hasDefinition()                 ? static_cast<std::uint16_t>(mLib->definition->GCS)
                                                     : 0;
            valueKey = kGeographicTypeKey;
            mGeocentric = model == ModelTypeGeocentric;
            // A 3-D geographic system is written as its 2-D code with the 3-D code as the
            // vertical one (4326 and 4979): the system is the 3-D one, with no vertical system.
            std::uint16_t vertical = 0;
            if (!mGeocentric && isGeographicCSCode(code) && keyShort(kVerticalTypeKey, vertical) &&
                isGeographicCSCode(vertical)) {
                code = vertical;
                // Known but not existing: getVerticalCSType then skips the key and reports no
                // vertical system, although the file has that key.
                mVerticalCS.known = true;
                mVerticalCS.exists = false;
            }
        }
        if (valueKey != 0 && code != 0) {
            mCode.value = code;
            mCode.exists = true;
            std::string name;
            // With a directory set, the CSV tables are asked for the name first; libgeotiff's
            // value name is the fallback.
            if (!csvDirectory().empty()) {
                char* tableName = nullptr;
                if (valueKey == kProjectedTypeKey)
                    gt->getPcsInfo(code, &tableName, nullptr, nullptr, nullptr);
                else
                    gt->getGcsInfo(code, &tableName, nullptr, nullptr, nullptr);
                if (tableName) {
                    name = underscoresAsSpaces(tableName);
                    // The name was allocated by libgeotiff and must go back through its own free
                    // function, after the copy above.
                    gt->freeMemory(tableName);
                }
            }
            if (name.empty()) {
                const char* valueName = gt->valueNameEx(mLib->gtif, static_cast<geokey_t>(valueKey), code);
                // libgeotiff names a code it does not know "Unknown-<code>": no name.
                if (valueName && std::strncmp(valueName, "Unknown", 7) != 0)
                    name = readableName(valueName);
            }
            if (!name.empty())
                mCoordinateSystemName.assign(name);
        }
    }
    // The unit queries fill the cached unit names; their codes are asked for again by callers.
    int unitCode = 0;
    // Must follow the code lookup: getUnits chooses by mCode and caches its answer, so an earlier
    // call would fix the wrong unit.
    getUnits(unitCode);
    getVerticalUnits(unitCode);
}

void GeoTIFFUtils::readTags()
{
    std::uint32_t count = 0;
    const double* values = nullptr;
    if (doubleTag(mTiff, kPixelScaleTag, count, values)) {
        // Presence and values are recorded separately: a tag with a wrong count still sets the
        // flag but leaves the numbers at their initial state.
        mHasPixelScale = true;
        if (count == 3)
            std::memcpy(mPixelScale, values, sizeof mPixelScale);
    }
    if (doubleTag(mTiff, kTiePointTag, count, values)) {
        mHasTiePoints = true;
        // Six doubles make one point: raster i, j, k, then model x, y, z. 12 values give two
        // points; 13 give none, though the tag counts as present.
        if (count % 6 == 0) {
            mTiePoints.resize(count / 6);
            for (std::size_t t = 0; t < mTiePoints.size(); ++t) {
                const double* v = values + t * 6;
                mTiePoints[t] = {v[0], v[1], v[2], v[3], v[4], v[5]};
            }
        }
    }
    if (doubleTag(mTiff, kMatrixTag, count, values)) {
        mHasMatrix = true;
        if (count == 16) {
            // The values are copied because the pointer refers to memory that libtiff owns and may
            // replace when the tag is set.
            std::memcpy(mMatrix, values, sizeof mMatrix);
            mMatrixValues = true;
        }
    }
    const void* keys = nullptr;
    mHasKeyDirectory = tagValues(mTiff, kKeyDirectoryTag, TIFF_SHORT, count, keys);
}

// Leaves value unchanged when it returns false, so callers can keep a default in it.
bool GeoTIFFUtils::keyShort(int key, std::uint16_t& value) const
{
    if (!mLib)
        return false;
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    const int n = geoTiff()->keyInfo(mLib->gtif, static_cast<geokey_t>(key), &size, &type);
    // keyGet copies values in the key's own type. The type test keeps a double or a text from
    // being written into the two bytes of v.
    if (n < 1 || type != TYPE_SHORT)
        return false;
    std::uint16_t v = 0;
    if (geoTiff()->keyGet(mLib->gtif, static_cast<geokey_t>(key), &v, 0, 1) != 1)
        return false;
    value = v;
    return true;
}

// True for any of the four tags, even one with an unusable count; hasGeoReference is the stricter
// question.
bool GeoTIFFUtils::hasGeoTransform()
{
    return mLib && (mHasKeyDirectory || mHasPixelScale || mHasTiePoints || mHasMatrix);
}

bool GeoTIFFUtils::hasGeoReference()
{
    if (!mLib || mGeocentric)
        return false;
    // A scale fixes a position only together with exactly one tie point. Several tie points
    // without a matrix do not count as a georeference here.
    return mHasMatrix || (mHasPixelScale && mHasTiePoints && mTiePoints.size() == 1);
}

// Model position of a raster position: the one-tie-point-and-scale mapping, or the matrix.
// The matrix's row column is negated when flip is set.
static Point2d throughMatrix(const double* m, const Point2d& p, bool flip)
{
    const double j = flip ? -p.y : p.y;
    // m is stored row by row, with the translation in m[3] and m[7]. For m[0] = 2, m[5] = -2, m[3]
    // = 100, m[7] = 500 and zeros in m[1] and m[4], (10, 20) maps to (120, 460), and with flip to
    // (120, 540).
    return {m[0] * p.x + m[1] * j + m[3], m[4] * p.x + m[5] * j + m[7]};
}

// A matrix of the other handedness than north-up rows (a reflection): 0 none, 1 one whose
// first row runs west-ward (shown with its columns mirrored), 2 another (rows mirrored).
static int matrixReflection(const double* m, const Point2d* corners)
{
    const Point2d ul = throughMatrix(m, corners[0], false);
    const Point2d ur = throughMatrix(m, corners[1], false);
    const Point2d ll = throughMatrix(m, corners[2], false);
    const double ix = ur.x - ul.x, iy = ur.y - ul.y, jx = ll.x - ul.x, jy = ll.y - ul.y;
    // The sign of the cross product of the row and column directions. North up, with ix = 200 and
    // jy = -100, gives +20000 and returns 0; jy = +100 gives -20000 and returns 2; ix = -200 with
    // jy = -100 gives -20000 and returns 1. The negated test also sends NaN to 0.
    if (!(iy * jx - ix * jy < 0))
        return 0;
    return ix < 0 ? 1 : 2;
}

bool GeoTIFFUtils::hasNegativeXScale()
{
    // 2 stands for "not worked out yet"; the answer is cached as 0 or 1.
    if (mNegativeX == 2) {
        // The pixel scale has priority over the matrix, as it does in computeCorners, so the
        // corners and this answer rest on the same source.
        if (mHasPixelScale)
            mNegativeX = mPixelScale[0] < 0 ? 1 : 0;
        else if (mHasMatrix && mMatrixValues)
            mNegativeX = matrixReflection(mMatrix, mCornerPixels) == 1 ? 1 : 0;
        else
            mNegativeX = 0;
    }
    return mNegativeX == 1;
}

bool GeoTIFFUtils::hasNegativeYScale()
{
    if (mNegativeY != 2)
        return mNegativeY == 1;
    if (mHasPixelScale) {
        // A negative y pixel scale is taken as north up, as GDAL reads it (writers that store
        // one mean the usual rows, top row north).
        mNegativeY = 0;
    } else if (mHasMatrix && mMatrixValues) {
        // Only a reflection that leaves the first row running eastward is treated as mirrored
        // rows; the westward case belongs to hasNegativeXScale, so the two are not both true for
        // one matrix.
        mNegativeY = matrixReflection(mMatrix, mCornerPixels) == 2 ? 1 : 0;
    } else {
        mNegativeY = 0;
    }
    return mNegativeY == 1;
}

void GeoTIFFUtils::computeCorners()
{
    // Set before any early return, so a failure is remembered as well and getCorners does not try
    // again.
    mCornersKnown = true;
    if (!mLib)
        return;
    if (mHasPixelScale) {
        // With a pixel scale present, a matrix is not used as a substitute when the tie points do
        // not fit.
        if (mTiePoints.size() != 1)
            return;
        const TiePoint& t = mTiePoints[0];
        for (int c = 0; c < 4; ++c) {
            const Point2d& p = mCornerPixels[c];
            // Distance from the tie point times the scale, with rows running south whatever the
            // sign of the y scale. A tie of (0, 0) to (500000, 4000000) with scale 10 puts corner
            // (100, 50) at (501000, 3999500).
            mCornerModel[c] = {(p.x - t.i) * mPixelScale[0] + t.x, (p.y - t.j) * -std::fabs(mPixelScale[1]) + t.y};
        }
    } else if (mHasMatrix && mMatrixValues) {
        const bool flip = hasNegativeYScale();
        for (int c = 0; c < 4; ++c)
            mCornerModel[c] = throughMatrix(mMatrix, mCornerPixels[c], flip);
    } else {
        return;
    }
    // Columns shown mirrored: the corners as shown, the last column's on the left.
    if (hasNegativeXScale()) {
        // With an x scale of -10 and the same tie, the first column lies at 500000 and the last at
        // 499000; after the swap the left corners hold 499000.
        std::swap(mCornerModel[0], mCornerModel[1]);
        std::swap(mCornerModel[2], mCornerModel[3]);
    }
    mCornersExist = true;
}

bool GeoTIFFUtils::getCorners(Point2d& upperLeft, Point2d& upperRight, Point2d& lowerLeft, Point2d& lowerRight)
{
    if (!mCornersKnown)
        computeCorners();
    // The four outputs are untouched when there are no corners.
    if (!mCornersExist)
        return false;
    upperLeft = mCornerModel[0];
    upperRight = mCornerModel[1];
    lowerLeft = mCornerModel[2];
    lowerRight = mCornerModel[3];
    return true;
}

bool GeoTIFFUtils::getRotation(double& radians)
{
    if (!mRotation.known) {
        mRotation.known = true;
        mRotation.value = 0;
        // A scale and tie point cannot express a rotation, so the angle stays 0 unless the matrix
        // is what places the image.
        if (mHasMatrix && !mHasPixelScale) {
            Point2d ul, ur, ll, lr;
            // Takes the direction of the top edge from the corners as shown, so mirrored columns
            // are already accounted for.
            if (getCorners(ul, ur, ll, lr))
                mRotation.value = Vector2d(ur.x - ul.x, ur.y - ul.y).angle();
        }
    }
    radians = mRotation.value;
    return true;
}

bool GeoTIFFUtils::getPixelSize(double& x, double& y)
{
    if (!mPixelSizeKnown) {
        mPixelSizeKnown = true;
        Point2d ul, ur, ll, lr;
        if (mHasPixelScale) {
            mPixelSizeX = std::fabs(mPixelScale[0]);
            // Signs are dropped: a size is returned here, and direction is reported by the two
            // negative-scale methods.
            mPixelSizeY = std::fabs(mPixelScale[1]);
        } else if (mHasMatrix && mWidth > 0 && mLength > 0 && getCorners(ul, ur, ll, lr)) {
            // Edge length divided by pixel count, which also holds for a rotated image: a top edge
            // of 1000 model units over 100 columns gives 10. The width and length tests in the
            // condition prevent a division by zero.
            mPixelSizeX = std::fabs(Vector2d(ur.x - ul.x, ur.y - ul.y).length() / mWidth);
            mPixelSizeY = std::fabs(Vector2d(ll.x - ul.x, ll.y - ul.y).length() / mLength);
        }
    }
    x = mPixelSizeX;
    y = mPixelSizeY;
    // The result is true even without a source; x and y then hold the initial sizes.
    return true;
}

// Finds the EPSG unit in this order: the unit key, then the built-in tables, or the libgeotiff
// definition when a CSV directory is set. The result is converted to the program's own unit code
// and cached.
bool GeoTIFFUtils::getUnits(int& unit)
{
    if (!mUnits.known) {
        mUnits.known = true;
        int epsgUnit = 0;
        bool decided = true;
        std::uint16_t key = 0;
        const bool tables = csvDirectory().empty();
        if (mCode.exists) {
            const int code = mCode.value;
            bool found = false;
            if (isGeographicCSCode(code)) {
                if (keyShort(kAngularUnitsKey, key))
                    epsgUnit = key;
                else if (tables) {
                    epsgUnit = CoordinateSystemData::angularUnitOf(code, found);
                    // An unlisted geographic system is taken to be in degrees; for an unlisted
                    // projected one, metres (9001) are assumed below.
                    if (!found)
                        epsgUnit = 9102;
                } else
                    epsgUnit = hasDefinition() ? mLib->definition->UOMAngle : 0;
            } else if (isProjectedCSCode(code)) {
                if (keyShort(kLinearUnitsKey, key))
                    epsgUnit = key;
                else if (tables) {
                    epsgUnit = CoordinateSystemData::linearUnitOf(code, found);
                    if (!found)
                        epsgUnit = 9001;
                } else
                    epsgUnit = hasDefinition() ? mLib->definition->UOMLength : 0;
            } else if (code == kUserDefined) {
                epsgUnit = hasDefinition() ? mLib->definition->UOMLength : 0;
            } else {
                // A code of no recognised kind yields no unit at all, rather than a guessed one.
                decided = false;
            }
        } else {
            epsgUnit = hasDefinition() ? mLib->definition->UOMLength : 0;
        }
        // Rejects 0 and values that would be cut by the 16-bit cast. A unit that unitFromEpsgCode
        // does not recognise still counts as existing, with value 0.
        if (decided && epsgUnit > 0 && epsgUnit <= 0xffff) {
            mUnits.exists = true;
            mUnits.value = unitFromEpsgCode(static_cast<std::uint16_t>(epsgUnit));
        }
    }
    if (mUnits.exists)
        unit = mUnits.value;
    return mUnits.exists;
}

bool GeoTIFFUtils::getVerticalUnits(int& unit)
{
    if (!mVerticalUnits.known) {
        mVerticalUnits.known = true;
        std::uint16_t key = 0;
        // A key holding 0 is treated like a missing key.
        if (keyShort(kVerticalUnitsKey, key) && key != 0) {
            mVerticalUnits.exists = true;
            mVerticalUnits.value = unitFromEpsgCode(key);
        }
    }
    if (mVerticalUnits.exists)
        unit = mVerticalUnits.value;
    return mVerticalUnits.exists;
}

bool GeoTIFFUtils::getCoordinateSystemCode(int& code)
{
    // A stored code of 0 gives the same answer as no code: false.
    code = mCode.exists ? mCode.value : 0;
    return code != 0;
}

bool GeoTIFFUtils::getVerticalCSType(int& code)
{
    // init may already have marked this as known, for a 3-D geographic system; the key must not be
    // read then.
    if (!mVerticalCS.known) {
        mVerticalCS.known = true;
        std::uint16_t key = 0;
        if (keyShort(kVerticalTypeKey, key)) {
            mVerticalCS.exists = true;
            mVerticalCS.value = key;
        }
    }
    code = mVerticalCS.exists ? mVerticalCS.value : 0;
    return mVerticalCS.exists;
}

bool GeoTIFFUtils::getRasterType(int& type)
{
    if (!mRasterType.known) {
        mRasterType.known = true;
        std::uint16_t key = 0;
        // Values other than 1 and 2 become 0, so exists is false for them just as for a missing
        // key.
        mRasterType.value = keyShort(kRasterTypeKey, key) && (key == 1 || key == 2) ? key : 0;
        mRasterType.exists = mRasterType.value != 0;
    }
    type = mRasterType.value;
    return mRasterType.exists;
}

bool GeoTIFFUtils::getCitation(StringBuffer& out)
{
    if (!mCitationAnswer.known) {
        mCitationAnswer.known = true;
        int size = 0;
        tagtype_t type = TYPE_UNKNOWN;
        if (mLib && geoTiff()->keyInfo(mLib->gtif, static_cast<geokey_t>(kCitationKey), &size, &type) > 0 &&
            type == TYPE_ASCII) {
            // The buffer is zeroed and one byte longer than the limit passed to keyGet, so the
            // text is terminated even when the citation is cut at 1024 bytes.
            char text[kCitationLimit + 1] = {};
            geoTiff()->keyGet(mLib->gtif, static_cast<geokey_t>(kCitationKey), text, 0, int(kCitationLimit));
            text[kCitationLimit] = 0;
            if (text[0] != 0) {
                mCitation.assign(static_cast<const char*>(text));
                mCitationAnswer.exists = true;
            }
        }
    }
    // out is assigned in either case, so without a citation the caller's old text is replaced.
    out = mCitation;
    return mCitationAnswer.exists;
}

bool GeoTIFFUtils::getCoordinateSystemName(StringBuffer& out)
{
    if (mCoordinateSystemName.isEmpty())
        return false;
    out = mCoordinateSystemName;
    return true;
}

// The setters mark a value as known and existing, so the getter returns it without looking at the
// file, and writeGeoKeys sees that it was given.
void GeoTIFFUtils::setRotation(double radians) { mRotation = {radians, true, true}; }

void GeoTIFFUtils::setPixelScale(double x, double y)
{
    // These two fields also supply the scale that writeGeoKeys stores, so they must be set before
    // the object is destroyed.
    mPixelSizeX = x;
    mPixelSizeY = y;
    mPixelSizeKnown = true;
}

void GeoTIFFUtils::setUnits(int unit) { mUnits = {unit, true, true}; }
void GeoTIFFUtils::setVerticalUnits(int unit) { mVerticalUnits = {unit, true, true}; }
void GeoTIFFUtils::setCoordinateSystemCode(int epsg) { mCode = {epsg, true, true}; }
void GeoTIFFUtils::setVerticalCSType(int code) { mVerticalCS = {code, true, true}; }
void GeoTIFFUtils::setRasterType(int type) { mRasterType = {type, true, true}; }

void GeoTIFFUtils::setCitation(const StringBuffer& text)
{
    mCitation.assign(std::string_view(text.toUtf8()));
    // Just the known and exists flags matter here; the text itself is kept in mCitation.
    mCitationAnswer = {true, true, true};
}

void GeoTIFFUtils::setTiePoint(const Point3d& origin)
{
    // The origin is the model position of the lower left corner, hence row = image length.
    // writeGeoKeys reads the length again and subtracts it, so the length must be on the handle
    // before this call and must not change afterwards.
    const std::uint32_t length = mTiff ? imageTag(mTiff, TIFFTAG_IMAGELENGTH) : 0;
    mTiePoints.assign(1, TiePoint{0, double(length), 0, origin.x, origin.y, origin.z});
}

void GeoTIFFUtils::writeGeoKeys()
{
    // A tie point is the minimum for writing: without one, no other value that was set reaches the
    // file either.
    if (!mLib || mTiePoints.empty())
        return;
    const TiePoint& t = mTiePoints[0];
    const double length = double(imageTag(mTiff, TIFFTAG_IMAGELENGTH));
    const double px = mPixelSizeX, py = mPixelSizeY, r = mRotation.value;
    if (r == 0) {
        if (mTiePoints.size() == 1) {
            // Moves the tie from the lower left to the upper left corner. With length 50, py 10
            // and an origin y of 1000, row 50 becomes 0 and y becomes 1500.
            double tie[6] = {t.i, t.j - length, t.k, t.x, t.y + length * py, t.z};
            TIFFSetField(mTiff, kTiePointTag, 6, tie);
            double scale[3] = {px, py, 0};
            TIFFSetField(mTiff, kPixelScaleTag, 3, scale);
        }
    } else {
        const double c = std::cos(r), s = std::sin(r);
        // The matrix for a rotation by r about the lower left corner. For raster position (0,
        // length) the terms with length cancel and (t.x, t.y) remains; the top edge runs along (c,
        // s), the angle getRotation reads back.
        double m[16] = {
            c * px, s * py, 0, t.x - s * py * length, s * px, -c * py, 0, t.y + c * py * length, 0, 0, 1, t.z, 0,
            0,      0,      1};
        TIFFSetField(mTiff, kMatrixTag, 16, m);
    }
    GTIF* g = mLib->gtif;
    const GeoTiffLibrary* gt = geoTiff();
    // A single short is passed by value, not by pointer; the mask keeps it within 16 bits.
    auto setShort = [g, gt](int key, int value) {
        gt->keySet(g, static_cast<geokey_t>(key), TYPE_SHORT, 1, static_cast<unsigned>(value & 0xffff));
    };
    if (mRasterType.exists)
        setShort(kRasterTypeKey, mRasterType.value == 2 ? RasterPixelIsPoint : RasterPixelIsArea);
    const int code = mCode.exists ? mCode.value : 0;
    // The model type and the system key are written together. A code of neither kind writes none
    // of the two.
    if (mCode.exists) {
        if (isGeographicCSCode(code)) {
            setShort(kModelTypeKey, ModelTypeGeographic);
            setShort(kGeographicTypeKey, code);
        } else if (isProjectedCSCode(code)) {
            setShort(kModelTypeKey, ModelTypeProjected);
            setShort(kProjectedTypeKey, code);
        }
    }
    if (mVerticalCS.exists)
        setShort(kVerticalTypeKey, mVerticalCS.value);
    if (mCitationAnswer.exists && !mCitation.isEmpty())
        gt->keySet(g, static_cast<geokey_t>(kCitationKey), TYPE_ASCII, 0,
                   reinterpret_cast<const char*>(mCitation.data()));
    // Needs the code from above: the same unit goes to the angular key for a geographic system and
    // to the linear key otherwise.
    if (mUnits.exists) {
        const std::uint16_t epsg = epsgUnitFromUnitCode(mUnits.value);
        // A unit without an EPSG code (centimetre, inch) writes no unit key.
        if (epsg != 0)
            setShort(isGeographicCSCode(code) ? kAngularUnitsKey : kLinearUnitsKey, epsg);
    }
    if (mVerticalUnits.exists) {
        const std::uint16_t epsg = epsgUnitFromUnitCode(mVerticalUnits.value);
        if (epsg != 0)
            setShort(kVerticalUnitsKey, epsg);
    }
    // Until this call the keys exist in libgeotiff's memory only; it turns them into tags on the
    // handle. It must happen before libtiff writes the directory, so this object has to be
    // destroyed first.
    gt->writeKeys(g);
}

bool GeoTIFFUtils::isProjectedCSCode(int code)
{
    // 32633 is projected and 4326 is not. The upper end stops short of 32767, the user-defined
    // value.
    return (code >= 2000 && code <= 3999) || (code >= 20000 && code <= 32766);
}

int GeoTIFFUtils::unitFromEpsgCode(std::uint16_t epsgUnit)
{
    switch (epsgUnit) {
    case 9001: return kUnitMetre;
    // Several EPSG feet share one unit code, so the distinction is lost: 9005 is read as a foot
    // and would be written back as 9002.
    case 9002:
    case 9004:
    case 9005:
    case 9006: return kUnitFoot;
    case 9003: return kUnitUsSurveyFoot;
    case 9101: return kUnitRadian;
    case 9102:
    case 9122: return kUnitDegree; // 9122: degree, representation left to the supplier
    case 9104: return kUnitArcSecond;
    default: return 0;
    }
}

std::uint16_t GeoTIFFUtils::epsgUnitFromUnitCode(int unit)
{
    switch (unit) {
    // 0 is what unitFromEpsgCode returns for a unit it does not recognise; it is written as
    // user-defined, while the default's 0 means that no key is written.
    case 0: return 32767;
    case kUnitMetre: return 9001;
    case kUnitFoot: return 9002;
    case kUnitUsSurveyFoot: return 9003;
    case kUnitRadian: return 9101;
    case kUnitArcSecond: return 9104;
    case kUnitDegree: return 9102;
    default: return 0;
    }
}

// libgeotiff calls this to learn where a table file lies. "/data" and "pcs.csv" give
// "/data/pcs.csv"; a directory that already ends in a slash or backslash gets no second one.
const char* GeoTIFFUtils::csvFileNameHook(const char* tableFileName)
{
    std::string& answer = hookAnswer();
    answer.clear();
    const std::string& directory = csvDirectory();
    if (!directory.empty() && tableFileName) {
        answer = directory;
        if (answer.back() != '/' && answer.back() != '\\')
            answer += '/';
        answer += tableFileName;
        // A path over 1023 bytes is given up as a whole, since a shortened one would name a
        // different file.
        if (answer.size() > kHookAnswerLimit)
            answer.clear();
    }
    return answer.c_str();
}

} // namespace Ivra
