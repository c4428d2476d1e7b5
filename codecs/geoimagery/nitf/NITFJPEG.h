#pragma once

#include <cstdint>

class NITFDataSet;
class NITFImageHeader;

// JPEG-coded blocks of "C3"/"M3" images: one baseline stream per block, found by the scan of
// the segment's data. A stream without tables of its own takes the defaults chosen by COMRAT.
// Results: 0 done, 1 the block is missing, 2 failure (a corrupt stream, a size or component
// count other than the image's).
namespace nitfread {

// The default quantisation table (1 to 5) COMRAT selects, 0 for none.
int defaultJPEGTableOf(const NITFImageHeader& image);
// Natural-order coefficients of default table n (1 to 5), null otherwise.
const std::uint8_t* defaultJPEGTable(int n);

// One block's stream: the samples of one band (NPPBH x NPPBV bytes), or, for band -1, every
// component of a pixel-interleaved stream (NPPBH x NPPBV x NBANDS bytes). storedColour keeps
// the components of a YCbCr stream as stored instead of converting them to RGB.
int decodeJPEGBlock(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
                    unsigned char* out, bool storedColour = false);
// A frame's block: a band frame's NPPBH x NPPBV bytes, or a composite frame's three bytes a
// pixel in the order red, green, blue.
int readJPEGBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out);

} // namespace nitfread
