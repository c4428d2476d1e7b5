#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"

// One image of a GIF file: its descriptor, the colour table in force and the graphic control
// extension that preceded it.
struct GifImage {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool localTable = false;
    // The table in force: the local one, else the global one; none leaves 256 white entries.
    int colourCount = 0; // 2 to 256, 0 without any table
    unsigned char palette[256 * 3];
    int transparentIndex = -1;
    int disposal = 0; // graphic control bits 2-4
    std::uint16_t delay = 0; // hundredths of a second
    std::uint8_t minCodeSize = 0;
    std::int64_t dataOffset = 0; // first data sub-block (after the minimum code size byte)
    // The descriptor lies inside the logical screen.
    bool insideScreen = true;

    GifImage();
};

struct GifLayout {
    enum Status {
        kOk = 0,
        kUnsupported = 1, // an image larger than the allocation cap
        kNotGif = 2,
        kCorrupt = 3, // ends before an image, or fields that do not fit the file
    };

    bool version89a = false;
    std::uint16_t screenWidth = 0, screenHeight = 0;
    std::uint8_t background = 0;
    bool globalTable = false;
    int globalColourCount = 0;
    unsigned char globalPalette[256 * 3] = {};
    std::vector<GifImage> images; // in file order
};

// IdentifyAnswer kReadable when the bytes start with "GIF87a" or "GIF89a", else kNotThisFormat.
int identifyGif(const unsigned char* bytes, std::size_t n);

// Walks the blocks of the file from its start: the logical screen and global table, extensions
// (graphic control kept, all others skipped by their sub-blocks), and image descriptors, until
// maxImages images were found, the trailer, or the end of the data. Every size is checked against
// the bytes present. Never throws for bad data; kOk means at least one image.
GifLayout::Status readGifLayout(Ivra::ByteSource& source, GifLayout& out, int maxImages = 1);
