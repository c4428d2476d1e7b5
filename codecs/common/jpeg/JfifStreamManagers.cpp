/*
 * Connects libjpeg's input and output callbacks to codec streams, one buffered block at a time.
 * jfifUseStreamSource and jfifUseStreamDestination install a manager struct, and the library then
 * calls back through its function pointers. Callbacks that need the stream or the block buffer
 * cast the library's manager pointer back to the larger struct. Stream exceptions become return
 * values in the noexcept helpers; the callbacks turn these into library errors or warnings, while
 * a failing close is dropped.
 */
#include "codecs/common/jpeg/JfifStreamManagers.h"

#include <cstddef>
#include <cstdio>
#include <exception>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/Exceptions.h"

namespace {

constexpr int kBlockBytes = 4096;

// pub has to stay the first member: the library knows only a jpeg_source_mgr pointer, and the
// casts from cinfo->src rely on both addresses being equal. The destination struct follows the
// same rule.
struct JfifSourceManager {
    jpeg_source_mgr pub;
    Ivra::DataStreamInterface* stream; // borrowed
    JOCTET* buffer;
    // True until a first block has been delivered; it decides whether running out of data is an
    // error or a warning.
    bool startOfFile;
};

struct JfifDestinationManager {
    jpeg_destination_mgr pub;
    Ivra::DataStreamInterface* stream; // borrowed
    bool closeAtEnd;
    // Null until initDestination runs. It comes from the image pool, so it is gone when a
    // compression ends and the next one allocates it afresh.
    JOCTET* buffer;
};

// The callbacks run inside library frames: stream exceptions stop here and become library
// errors, raised by the callers below once nothing with a destructor is alive.
int readBlock(Ivra::DataStreamInterface* stream, JOCTET* buffer) noexcept
{
    try {
        int got = 0;
        stream->read(kBlockBytes, buffer, got);
        return got;
    } catch (const Ivra::IVRAException&) {
        return -1;
    } catch (const std::exception&) {
        return -1;
    }
}

bool writeBlock(Ivra::DataStreamInterface* stream, const JOCTET* data, std::size_t count) noexcept
{
    try {
        return stream->write(static_cast<int>(count), data);
    } catch (const Ivra::IVRAException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void closeStream(Ivra::DataStreamInterface* stream) noexcept
{
    try {
        stream->close();
    } catch (const Ivra::IVRAException&) {
    } catch (const std::exception&) {
    }
}

void initSource(j_decompress_ptr cinfo) { reinterpret_cast<JfifSourceManager*>(cinfo->src)->startOfFile = true; }

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JfifSourceManager*>(cinfo->src);
    int got = readBlock(src->stream, src->buffer);
    // A failed read (-1) is treated like the end of the data (0).
    if (got <= 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // 0xFF followed by JPEG_EOI forms the marker that lets the decoder finish with the rows it
        // already has.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    src->startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    std::size_t n = static_cast<std::size_t>(count);
    // Each refill gives at least one byte, the supplied marker included, so the loop ends even
    // when the skip runs past the data. Skipping 5000 bytes with 1000 buffered leaves 4000; a full
    // new block is then entered at offset 4000 with 96 bytes left.
    while (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        fillInputBuffer(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

void termSource(j_decompress_ptr) {}

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JfifDestinationManager*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlockBytes));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockBytes;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JfifDestinationManager*>(cinfo->dest);
    // The library calls this with a full buffer and does not keep free_in_buffer current at that
    // point, so the whole block is written without consulting it.
    if (!writeBlock(dest->stream, dest->buffer, kBlockBytes))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockBytes;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JfifDestinationManager*>(cinfo->dest);
    // The last block is usually partial: with 4000 of 4096 bytes free, 96 are still to be written.
    const std::size_t pending = kBlockBytes - dest->pub.free_in_buffer;
    if (pending > 0 && !writeBlock(dest->stream, dest->buffer, pending))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.free_in_buffer = kBlockBytes;
    dest->pub.next_output_byte = dest->buffer;
    if (dest->closeAtEnd)
        closeStream(dest->stream);
}

} // namespace

void jfifUseStreamSource(jpeg_decompress_struct* cinfo, Ivra::DataStreamInterface* stream)
{
    // A src that is already set is taken to be one made here, so a decompressor using another kind
    // of source manager must not be passed in.
    if (!cinfo->src) {
        auto* src = static_cast<JfifSourceManager*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JfifSourceManager)));
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kBlockBytes));
        src->pub.init_source = initSource;
        src->pub.fill_input_buffer = fillInputBuffer;
        src->pub.skip_input_data = skipInputData;
        src->pub.resync_to_restart = jpeg_resync_to_restart;
        src->pub.term_source = termSource;
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<JfifSourceManager*>(cinfo->src);
    src->stream = stream;
    src->startOfFile = true;
    // An empty buffer makes the library call fillInputBuffer before it reads a byte, and drops
    // what was left from an earlier stream.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

void jfifUseStreamDestination(jpeg_compress_struct* cinfo, Ivra::DataStreamInterface* stream, bool closeAtEnd)
{
    if (!cinfo->dest) {
        auto* dest = static_cast<JfifDestinationManager*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JfifDestinationManager)));
        dest->pub.init_destination = initDestination;
        dest->pub.empty_output_buffer = emptyOutputBuffer;
        dest->pub.term_destination = termDestination;
        dest->buffer = nullptr;
        cinfo->dest = &dest->pub;
    }
    auto* dest = reinterpret_cast<JfifDestinationManager*>(cinfo->dest);
    dest->stream = stream;
    dest->closeAtEnd = closeAtEnd;
}
