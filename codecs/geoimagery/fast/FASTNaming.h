#pragma once
// How the files of a FAST product are found: the header from the name of any of its files, the
// band files from the names the header lists.

#include <memory>
#include <string_view>

#include "core/contracts/FileSpecifier.h"

class InternalFormatStreamIo;

// The file open for reading, or null when it does not open.
std::unique_ptr<InternalFormatStreamIo> openFastStream(const Ivra::FileSpecifier& file);

// The header file of the product a file belongs to. The base name must end in "_" and three
// characters (exact case): "B?0" (? not 8) a reflective band (header "_HRF"), "B61"/"B62" a
// thermal band ("_HTM"), "B80" the panchromatic band and "MTL" the metadata file ("_HPN");
// "HRF", "HTM" and "HPN" name the header itself. The header has extension "FST" (tried as
// written, then in lower case); when it is missing, the base name's third character is swapped
// between '1' and '2' (L71... and L72... products) and the header looked up again.
bool findFastHeaderFile(const Ivra::FileSpecifier& file, Ivra::FileSpecifier& header);

// Whether a name read from a header stays in the header's folder: not empty, no '/' or '\\',
// not "." or "..".
bool isFastFolderLocalName(std::string_view name);

// The band file of a listed name, in the header's folder (the name as written, then with its
// extension in lower and upper case); false for a name that would leave the folder or a file
// that does not open.
bool resolveFastBandFile(std::string_view listedName, const Ivra::FileSpecifier& header, Ivra::FileSpecifier& out);
