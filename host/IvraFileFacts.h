#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/HostExport.h"

namespace Ivra {
class DataModel;
} // namespace Ivra

namespace Pelk::Devices {

class IvraImageHandler;

// What the codec of a file reports about one frame, as text for a host's file dialog or a
// command line.
struct IvraFrameFacts {
    int index = 0;
    int width = 0; // stored size
    int height = 0;
    int orientation = 0;
    std::string model; // "RGB", "palette", "gray", ...
    int channels = 0;
    std::string bitsPerSample; // "8", or "5,6,5" where the channels differ
    int bitsPerPixel = 0;
    int paletteEntries = 0;
    std::string transparency; // "none", "alpha channel", "alpha per palette index", ...
    bool hasResolution = false;
    double resolutionX = 0.0;
    double resolutionY = 0.0;
    std::string resolutionUnit; // "none", "per centimetre", "per inch"
    bool hasGeoreference = false;
    double originX = 0.0; // model coordinates of the image's lower-left corner
    double originY = 0.0;
    double pixelSizeX = 0.0;
    double pixelSizeY = 0.0;
    double rotation = 0.0; // radians
    std::string units; // model units: "metre", "degree", ... or "unknown"
    std::string coordinateSystem; // empty when the correlation names none
    int coordinateSystemCode = 0; // the EPSG code of the coordinate system; 0 when none is known
    std::string rasterType; // "area" (the origin is the lower-left pixel's corner), "point"
                            // (its centre); empty without a geodetic correlation
    bool hasNoData = false;
    double noData = 0.0;
    std::string noDataText; // exact, at the precision of the value's type
    std::vector<std::pair<std::string, std::string>> properties; // name, value
};

struct IvraFileFacts {
    std::string codecName;
    std::string codecDescription;
    int frameCount = 0;
    std::vector<IvraFrameFacts> frames;
};

struct IvraCodecFacts {
    std::string name;
    std::string description;
    std::vector<std::string> extensions;
    bool writes = false;
    // What the writer takes, as the names info gives frame models ("RGB", "gray 16-bit", ...)
    // and, for frames without colour meaning, "16-bit signed samples" and the like.
    std::vector<std::string> writtenModels;
    // The host formats (_EFormat values) whose textures it writes.
    std::vector<int> writtenFormats;
};

// Reads what the file's codec knows about the file and every frame. Needs an owning handler's
// session. False with a short reason in error ("Unsupported format!", "Unreadable file!", ...)
// when the file cannot be opened; never throws.
// frameLimit: at most that many frames are described (frameCount still counts them all); -1 all.
// The file is read through the handler's open-file cache (the one GetImageDesc and LoadTexture
// use), so describing a file the handler has open opens it no more.
IVRA_HOST_API bool describeFile(IvraImageHandler& handler, const std::string& utf8Path, IvraFileFacts& out,
                                std::string& error, int frameLimit = -1);

// A data model as info and the codec facts name it: "RGB", "palette", "gray 16-bit", ... and,
// for samples without colour meaning, "16-bit signed samples" and the like.
IVRA_HOST_API std::string modelText(const Ivra::DataModel& model);

// The registered codecs in lookup order, with their extensions and whether they write.
IVRA_HOST_API std::vector<IvraCodecFacts> registeredCodecs(const IvraImageHandler& handler);

} // namespace Pelk::Devices
