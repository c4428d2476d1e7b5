#pragma once

// The libjpeg source and destination managers over codec streams. Kept apart from the JFIF
// codec so that other codecs with JPEG-coded data can use them; callers include jpeglib.h.

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

namespace Ivra {
class DataStreamInterface;
}

// Reads the stream in blocks of 4096 bytes. The manager is made in the decompressor's permanent
// pool the first time and re-pointed at the stream on later calls. The end of the data before the
// end-of-image marker is a warning: the manager supplies an end-of-image marker. A stream that
// yields no byte at all is the library's "Empty input file" error. Must be called where a library
// error exit is handled (it allocates from the library's pool).
void jfifUseStreamSource(jpeg_decompress_struct* cinfo, Ivra::DataStreamInterface* stream);

// Writes the stream in blocks of 4096 bytes (the buffer comes from the image pool when
// compression starts) and, when closeAtEnd, closes the stream when compression finishes. A
// refused write is the library's "Output file write error" error. Same calling rule as above.
void jfifUseStreamDestination(jpeg_compress_struct* cinfo, Ivra::DataStreamInterface* stream, bool closeAtEnd = true);
