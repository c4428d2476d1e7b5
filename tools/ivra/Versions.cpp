// The versions of the libraries the module links: the one its headers give at build time and the
// one the loaded library answers. Only libraries loaded into the process are listed, so a library
// the module does not link is never reported. The tool links none of them itself: run-time
// answers come through dlsym on the loaded copy.
#include "tools/ivra/Versions.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include(<png.h>)
#include <png.h>
#endif
#if __has_include(<zlib.h>)
#include <zlib.h>
#endif
#if __has_include(<jpeglib.h>)
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#endif
#if __has_include(<tiffvers.h>)
#include <tiffvers.h>
#endif
#if __has_include(<openjpeg.h>)
#include <openjpeg.h>
#endif
#if __has_include(<OpenEXR/OpenEXRConfig.h>)
#include <OpenEXR/OpenEXRConfig.h>
#endif
#if __has_include(<Imath/ImathConfig.h>)
#include <Imath/ImathConfig.h>
#endif
#if __has_include(<pugixml.hpp>)
#include <pugixml.hpp>
#endif

namespace ivra_tool {

namespace {

// The # operator turns its argument into text without expanding it first, so this macro alone
// would give the name TIFFLIB_VERSION instead of the version behind it.
#define IVRA_STR2(x) #x
// The extra step lets the preprocessor expand the argument before IVRA_STR2 quotes it. Call this
// one for header macros.
#define IVRA_STR(x) IVRA_STR2(x)

// The real file of the first loaded library whose name starts with the prefix, or "".
std::string loadedFile(const char* prefix)
{
    // The callback is a plain C function pointer, so the lambda can capture nothing. The prefix
    // goes in and the path comes out through this struct.
    struct Search {
        const char* prefix;
        std::string path;
    } search{prefix, {}};
    // The walk ends at the first non-zero return. The callback answers 0 to go on and 1 once it
    // has stored a path.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const char* name = info->dlpi_name;
            // The main program is listed with an empty name and has no library file to compare.
            if (name == nullptr || *name == '\0')
                return 0;
            // Only the part after the last slash is compared, so the folder a library was loaded
            // from does not matter.
            const char* base = std::strrchr(name, '/');
            base = base != nullptr ? base + 1 : name;
            if (std::strncmp(base, s->prefix, std::strlen(s->prefix)) != 0)
                return 0;
            char real[PATH_MAX];
            // Libraries are usually loaded through a symbolic link. Resolving it gives the real
            // file, whose name often tells more of the version; if that fails, the loader's name
            // is kept.
            s->path = realpath(name, real) != nullptr ? real : name;
            return 1;
        },
        &search);
    if (search.path.empty())
        return {};
    const std::size_t slash = search.path.rfind('/');
    return slash == std::string::npos ? search.path : search.path.substr(slash + 1);
}

// Gives null when no loaded library exports the name, so callers test the result before calling
// it. The cast is unchecked: F must match the C signature of the function.
template <class F> F symbol(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name)); }

} // namespace

std::vector<LibraryVersion> linkedLibraryVersions()
{
    std::vector<LibraryVersion> list;
    // Adds one row, or none when no loaded file matches the prefix. An empty built text becomes
    // "unknown"; an empty running text leaves just the file name in brackets.
    auto add = [&](const char* name, const char* prefix, std::string built, std::string running) {
        const std::string file = loadedFile(prefix);
        if (file.empty())
            return;
        list.push_back({name, built.empty() ? "unknown" : built,
                        (running.empty() ? std::string() : running + " ") + "(" + file + ")"});
    };

    std::string built;
#ifdef PNG_LIBPNG_VER_STRING
    built = PNG_LIBPNG_VER_STRING;
#endif
    std::string running;
    // png_get_libver is a macro over this one.
    if (auto f = symbol<const char* (*)(void*)>("png_get_header_ver"))
        running = f(nullptr);
    add("libpng", "libpng", built, running);

    // Both strings are reused for every library. Without clearing, a library whose header or
    // symbol is absent would show the values of the one before.
    built.clear();
    running.clear();
#ifdef ZLIB_VERSION
    built = ZLIB_VERSION;
#endif
    if (auto f = symbol<const char* (*)()>("zlibVersion"))
        running = f();
    add("zlib", "libz.so", built, running);

    built.clear();
    running.clear();
#ifdef LIBJPEG_TURBO_VERSION
    built = "libjpeg-turbo " IVRA_STR(LIBJPEG_TURBO_VERSION) ", API " IVRA_STR(JPEG_LIB_VERSION);
#elif defined(JPEG_LIB_VERSION)
    built = "API " IVRA_STR(JPEG_LIB_VERSION);
#endif
#ifdef JPEG_LIB_VERSION
    // The library's own version text is the first message of its error table.
    if (auto f = symbol<jpeg_error_mgr* (*)(jpeg_error_mgr*)>("jpeg_std_error")) {
        // jpeg_std_error only fills in the structure it is given, so the message table can be read
        // without creating a codec object.
        jpeg_error_mgr errors{};
        f(&errors);
        // The last message number is checked first, so the index stays inside the table.
        if (errors.jpeg_message_table != nullptr && errors.last_jpeg_message >= JMSG_VERSION)
            running = errors.jpeg_message_table[JMSG_VERSION];
    }
#endif
    add("libjpeg", "libjpeg", built, running);

    built.clear();
    running.clear();
#ifdef TIFFLIB_VERSION
    built = IVRA_STR(TIFFLIB_VERSION);
#endif
    if (auto f = symbol<const char* (*)()>("TIFFGetVersion")) {
        running = f();
        // The libtiff answer runs over several lines. Keeping the first holds each library to one
        // line of output.
        if (const std::size_t nl = running.find('\n'); nl != std::string::npos)
            running.resize(nl);
    }
    add("libtiff", "libtiff", built, running);

    built.clear();
    running.clear();
#ifdef OPJ_VERSION_MAJOR
    built = IVRA_STR(OPJ_VERSION_MAJOR) "." IVRA_STR(OPJ_VERSION_MINOR) "." IVRA_STR(OPJ_VERSION_BUILD);
#endif
    if (auto f = symbol<const char* (*)()>("opj_version"))
        running = f();
    add("OpenJPEG", "libopenjp2", built, running);

    built.clear();
    running.clear();
#ifdef OPENEXR_VERSION_STRING
    built = OPENEXR_VERSION_STRING;
#endif
    if (auto f = symbol<void (*)(int*, int*, int*, const char**)>("exr_get_library_version")) {
        int major = 0, minor = 0, patch = 0;
        const char* extra = nullptr;
        f(&major, &minor, &patch, &extra);
        running = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) +
                  (extra != nullptr ? extra : "");
    }
    add("OpenEXR", "libOpenEXR", built, running);

    built.clear();
#ifdef IMATH_VERSION_STRING
    built = IMATH_VERSION_STRING;
#endif
    // No run-time query is made for this library, so the row shows only the loaded file's name.
    add("Imath", "libImath", built, "");

    built.clear();
#ifdef PUGIXML_VERSION
    // The header packs the version into one number: 1140 gives 1140 / 1000 = 1 and 1140 % 1000 /
    // 10 = 14, so "1.14".
    built = std::to_string(PUGIXML_VERSION / 1000) + "." + std::to_string(PUGIXML_VERSION % 1000 / 10);
#endif
    add("pugixml", "libpugixml", built, "");
    return list;
}

} // namespace ivra_tool
