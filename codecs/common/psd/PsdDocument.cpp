/*
 * Parses Photoshop documents and decodes their merged image and layer channels. parse checks the
 * header, steps over the length-prefixed sections, and records the resolution, the layer records
 * and where the pixel data lies, without decoding that data. decodeMergedPlanes and
 * decodeLayerChannel later read it from the same stream, which must therefore outlive the use of
 * this object. Both accept raw, run-length and deflated data and leave 16-bit samples in the
 * machine's byte order. Parsing reports damage as a status rather than through the exceptions
 * ByteReader raises.
 */
#include "codecs/common/psd/PsdDocument.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/kit/PackBits.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

using Ivra::ByteReader;

namespace {

constexpr std::uint32_t kSignature = 0x38425053; // "8BPS"
constexpr std::uint32_t kResourceBlock = 0x3842494D; // "8BIM"
constexpr std::uint32_t kLargeBlock = 0x38423634; // "8B64"
constexpr std::uint16_t kResolutionResource = 1005;
constexpr std::int64_t kHeaderBytes = 26;
// Layer records are parsed from a prefix of the layer information that grows until they fit,
// so that the channel data behind them is not read at open.
constexpr std::int64_t kFirstRecordPrefix = std::int64_t(1) << 16;
// Run-length merged planes are read in pieces of whole rows of about this size.
constexpr std::int64_t kRunLengthPiece = std::int64_t(1) << 18;

// Turns big-endian samples into the machine's own order: bytes 12 34 (hex) make 0x1234, which a
// little-endian machine stores as 34 12. Building the value by shifts keeps this right on either
// kind of machine. An odd last byte is left alone.
void swapSamples16(unsigned char* data, std::int64_t bytes)
{
    for (std::int64_t i = 0; i + 1 < bytes; i += 2) {
        const std::uint16_t v = std::uint16_t(data[i] << 8 | data[i + 1]);
        std::memcpy(data + i, &v, 2);
    }
}

// 5 becomes 6 and 6 stays. The largest 32-bit value wraps to 0, which parse catches by comparing
// the unrounded size with the bytes it got.
std::uint32_t roundEven(std::uint32_t v) { return v + (v & 1u); }

std::int64_t rowCount(const unsigned char* counts, std::int64_t row)
{
    return std::int64_t(counts[2 * row]) << 8 | counts[2 * row + 1];
}

// Run-length rows: counts holds one 16-bit byte count a row, data the rows one after the other.
// Each row is decoded from exactly its count of bytes; what it decodes past rowBytes is dropped
// (some writers pad rows to an even or larger size), and a row that falls short fails.
bool decodeRunLengthRows(const unsigned char* counts, const unsigned char* data, std::int64_t dataSize,
                         std::int64_t rows, std::int64_t rowBytes, unsigned char* out)
{
    std::int64_t at = 0;
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::int64_t count = rowCount(counts, y);
        if (count > dataSize - at)
            return false;
        const Ivra::PackBits::Result r =
            Ivra::PackBits::decode(data + at, std::size_t(count), out + y * rowBytes, std::size_t(rowBytes), 1,
                                   Ivra::PackBits::Flag80::kNoOp, false);
        if (r.truncated || std::int64_t(r.produced) < rowBytes)
            return false;
        // Moves by the stored count, not by what the decoder used, so padding inside a row cannot
        // shift the rows after it.
        at += count;
    }
    return true;
}

// One layer record; throws "Corrupt image file" when it runs past the bytes given.
PsdLayerRecord readLayerRecord(ByteReader& r)
{
    PsdLayerRecord layer;
    layer.top = r.i32();
    layer.left = r.i32();
    layer.bottom = r.i32();
    layer.right = r.i32();
    // Subtracted in 64 bits, since two 32-bit edges can lie further apart than 32 bits can hold:
    // 2,000,000,000 and -2,000,000,000 differ by 4,000,000,000, which is refused. Zero is accepted
    // as an empty layer.
    const std::int64_t width = std::int64_t(layer.right) - layer.left;
    const std::int64_t height = std::int64_t(layer.bottom) - layer.top;
    if (width < 0 || height < 0 || width > std::numeric_limits<std::int32_t>::max() ||
        height > std::numeric_limits<std::int32_t>::max())
        ByteReader::corrupt();
    layer.width = std::int32_t(width);
    layer.height = std::int32_t(height);
    const std::uint16_t channels = r.u16();
    // Each channel entry takes 6 bytes: a count the record cannot hold fails before allocating.
    if (std::size_t(channels) * 6 > r.remaining())
        ByteReader::corrupt();
    layer.channels.resize(channels);
    for (PsdChannelInfo& c : layer.channels) {
        // The id is signed, as the format uses negative numbers for transparency and masks.
        // c.offset is filled in later by parseLayerInfo.
        c.id = r.i16();
        c.length = r.u32();
    }
    const std::uint32_t blendSignature = r.u32();
    if (blendSignature == kResourceBlock)
        r.skip(4); // blend-mode key
    r.skip(4); // opacity, clipping, flags, filler
    // The extra data (mask, blending ranges, name, tagged blocks) is bounded by its length;
    // nothing of it is used.
    const std::uint32_t extra = r.u32();
    r.skip(extra);
    return layer;
}

} // namespace

// Reads exactly size bytes or returns false. It moves the shared stream although it is const, so
// two reads must not overlap in time.
bool PsdDocument::readAt(std::int64_t offset, std::int64_t size, unsigned char* out) const
{
    if (offset < 0 || size < 0 || offset > mFileSize || size > mFileSize - offset)
        return false;
    if (mStream->seek(offset, 0) != offset)
        return false;
    while (size > 0) {
        // At most 16 MiB are requested at a time, so the count fits the int that read takes; the
        // loop continues after a short read.
        const int chunk = int(std::min<std::int64_t>(size, std::int64_t(1) << 24));
        int got = 0;
        mStream->read(chunk, out, got);
        if (got <= 0)
            return false;
        out += got;
        size -= got;
    }
    return true;
}

const PsdLayerRecord* PsdDocument::layer(std::int32_t index) const noexcept
{
    if (index < 0 || index >= layerCount())
        return nullptr;
    return &mLayers[std::size_t(index)];
}

PsdDocument::Status PsdDocument::parse(Ivra::SeekableDataStreamInterface& stream)
{
    *this = PsdDocument{};
    mStream = &stream;
    mFileSize = stream.seek(0, 1);
    unsigned char head[kHeaderBytes + 4];
    if (mFileSize < kHeaderBytes || !readAt(0, kHeaderBytes, head))
        return kNotPsd;
    ByteReader h(head, kHeaderBytes, ByteReader::kBigEndian);
    mHeader.signature = h.u32();
    mHeader.version = h.u16();
    // Version 2, the large document format, is answered as not PSD.
    if (mHeader.signature != kSignature || mHeader.version != 1)
        return kNotPsd;
    h.skip(6);
    mHeader.channelCount = h.u16();
    mHeader.height = h.u32();
    mHeader.width = h.u32();
    mHeader.depth = h.u16();
    mHeader.colorMode = h.u16();
    if (mHeader.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        mHeader.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return kDamaged;

    try {
        // Colour-mode data: length-prefixed, not used.
        std::int64_t pos = kHeaderBytes;
        unsigned char word[4];
        auto sectionLength = [&](std::int64_t at, std::uint32_t& length) {
            // Reads a four-byte length and then checks that the section ends inside the file. A
            // successful read proves that at + 4 is within the file, so the subtraction below
            // cannot go negative.
            if (!readAt(at, 4, word))
                return false;
            length = ByteReader(word, 4, ByteReader::kBigEndian).u32();
            return std::int64_t(length) <= mFileSize - at - 4;
        };
        std::uint32_t length = 0;
        if (!sectionLength(pos, length))
            return kDamaged;
        pos += 4 + std::int64_t(length);

        // Image resources: blocks bounded by the section; only the resolution is kept.
        if (!sectionLength(pos, length))
            return kDamaged;
        if (length > 0) {
            if (!Ivra::withinAllocationCap(length))
                return kDamaged;
            std::vector<unsigned char> resources(length);
            if (!readAt(pos + 4, length, resources.data()))
                return kDamaged;
            ByteReader r(resources.data(), resources.size(), ByteReader::kBigEndian);
            // Fewer than four bytes left, or an unknown signature, ends the scan without an error;
            // a block cut off in its middle throws and becomes kDamaged.
            while (r.remaining() >= 4) {
                const std::uint32_t signature = r.u32();
                if (signature != kResourceBlock)
                    break;
                const std::uint16_t id = r.u16();
                const std::uint8_t nameLength = r.u8();
                // The length byte and the name together take an even number of bytes: a 3-byte
                // name makes 4 and skips 3, a 4-byte name makes 5 and skips 5, an empty name skips
                // 1.
                r.skip(nameLength + ((1u + nameLength) & 1u));
                const std::uint32_t size = r.u32();
                // The pad byte may be absent after the last block: size 5 with 5 bytes left gives
                // min(6, 5) = 5 and passes the test below.
                ByteReader data = r.child(std::min<std::size_t>(roundEven(size), r.remaining()));
                if (size > data.size())
                    return kDamaged;
                if (id == kResolutionResource && size >= 16) {
                    // Resolutions are 16.16 fixed point: 0x00480000 is 4718592, and divided by
                    // 65536 that is 72. The four bytes skipped between them hold units.
                    const std::uint32_t hRes = data.u32();
                    data.skip(4);
                    const std::uint32_t vRes = data.u32();
                    mHasResolution = true;
                    mHorizontalResolution = float(double(hRes) / 65536.0);
                    mVerticalResolution = float(double(vRes) / 65536.0);
                }
            }
        }
        pos += 4 + std::int64_t(length);

        // Layer and mask information; the merged image starts after it whatever it holds.
        if (!sectionLength(pos, length))
            return kDamaged;
        mMergedStart = pos + 4 + std::int64_t(length);
        if (length >= 4) {
            std::uint32_t layerInfo = 0;
            if (!sectionLength(pos + 4, layerInfo) || layerInfo > length - 4)
                return kDamaged;
            // The layer count takes 2 bytes, so a smaller block means no layers. The count starts
            // at pos + 8, behind the two length fields.
            if (layerInfo >= 2) {
                const Status s = parseLayerInfo(pos + 8, layerInfo);
                if (s != kOk)
                    return s;
            }
        }
        if (mMergedStart + 2 > mFileSize)
            return kDamaged;
    } catch (const Ivra::IVRAException&) {
        return kDamaged;
    }
    return kOk;
}

PsdDocument::Status PsdDocument::parseLayerInfo(std::int64_t start, std::int64_t length)
{
    // The prefix doubles until the records fit: for 300,000 bytes the attempts read up to 65,536,
    // 131,072, 262,144 and then 300,000.
    std::int64_t prefix = std::min(length, kFirstRecordPrefix);
    for (;;) {
        if (!Ivra::withinAllocationCap(prefix))
            return kDamaged;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(prefix));
        if (!readAt(start, prefix, bytes.data()))
            return kDamaged;
        ByteReader r(bytes.data(), bytes.size(), ByteReader::kBigEndian);
        try {
            // An attempt that ran out of bytes may have left some records behind.
            mLayers.clear();
            // A negative count is the format's mark for merged transparency in the first alpha
            // channel; -3 still means three layers. Widening to int first keeps abs defined for
            // -32768.
            const int count = std::abs(int(r.i16()));
            for (int i = 0; i < count; ++i)
                mLayers.push_back(readLayerRecord(r));
            mChannelDataStart = start + std::int64_t(r.position());
            break;
        } catch (const Ivra::IVRAException&) {
            // A bad record throws just as a short prefix does, so the failure counts as damage
            // once the whole block has been tried.
            if (prefix >= length)
                return kDamaged;
            prefix = std::min(length, prefix * 2);
        }
    }
    // Channel data follows the records in file order and stays inside the layer information.
    const std::int64_t end = start + length;
    std::int64_t offset = mChannelDataStart;
    for (PsdLayerRecord& layer : mLayers) {
        for (PsdChannelInfo& c : layer.channels) {
            // A data start of 1000 with lengths 500 and 300 gives offsets 1000 and 1500 and a
            // running end of 1800. Finishing exactly at end is allowed.
            c.offset = offset;
            offset += c.length;
            if (offset > end)
                return kDamaged;
        }
    }
    return kOk;
}

bool PsdDocument::inflatePlane(const unsigned char* input, std::int64_t inputSize, unsigned char* output,
                               std::int64_t outputSize, bool sixteenBit)
{
    if (inputSize < 0 || outputSize < 0 || inputSize > std::numeric_limits<uInt>::max() ||
        outputSize > std::numeric_limits<uInt>::max())
        return false;
    z_stream z{};
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = uInt(inputSize);
    z.next_out = output;
    z.avail_out = uInt(outputSize);
    if (inflateInit(&z) != Z_OK)
        return false;
    // One call gets the complete input and output. Success is a full output, not the end of the
    // stream, so data past what was asked for may remain undecoded.
    const int status = inflate(&z, Z_SYNC_FLUSH);
    const bool full = z.avail_out == 0;
    // inflateEnd stands first in the condition so that it runs whatever status says.
    if (inflateEnd(&z) != Z_OK || (status != Z_OK && status != Z_STREAM_END) || !full)
        return false;
    if (sixteenBit)
        swapSamples16(output, outputSize);
    return true;
}

bool PsdDocument::inflatePredicted(const unsigned char* input, std::int64_t inputSize, unsigned char* output,
                                   std::int64_t outputSize, std::int64_t columns, std::int64_t rows, bool sixteenBit)
{
    if (!inflatePlane(input, inputSize, output, outputSize, sixteenBit))
        return false;
    const std::int64_t sample = sixteenBit ? 2 : 1;
    if (columns < 1 || rows < 0 || columns * sample * rows > outputSize)
        return false;
    // Each row starts with a plain sample and the rest are differences from the left neighbour,
    // wrapping at the sample size: 250, 10, 3 in 8 bits becomes 250, 4, 7. Working left to right
    // makes row[x - 1] the finished value.
    for (std::int64_t y = 0; y < rows; ++y) {
        unsigned char* row = output + y * columns * sample;
        if (sixteenBit) {
            std::uint16_t previous;
            std::memcpy(&previous, row, 2);
            for (std::int64_t x = 1; x < columns; ++x) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                previous = std::uint16_t(previous + v);
                std::memcpy(row + 2 * x, &previous, 2);
            }
        } else {
            for (std::int64_t x = 1; x < columns; ++x)
                row[x] = std::uint8_t(row[x] + row[x - 1]);
        }
    }
    return true;
}

bool PsdDocument::decodeMergedPlanes(unsigned char* buffer, std::int64_t planeStride, int planes) const
{
    if (!mStream || !buffer || planes < 1 || planes > 4)
        return false;
    const int b = sampleBytes();
    const std::int64_t columns = mHeader.width;
    const std::int64_t rows = mHeader.height;
    const std::int64_t rowBytes = columns * b;
    const std::int64_t plane = Ivra::checkedProduct(rowBytes, rows);
    if (plane < 0 || planeStride < plane)
        return false;
    // A three-channel file asked for four planes stores 3, and the fourth is filled with 0xFF at
    // the end. A five-channel file asked for three planes also stores 3, but present is then 4.
    const int stored = std::min<int>(mHeader.channelCount, planes);
    const std::int64_t wanted = plane * stored;
    // Channels not asked for must still be in the file: a cut merged image is damaged.
    const int present = std::min<int>(mHeader.channelCount, 4);

    unsigned char word[2];
    if (!readAt(mMergedStart, 2, word))
        return false;
    const int compression = word[0] << 8 | word[1];
    const std::int64_t dataStart = mMergedStart + 2;
    const std::int64_t available = mFileSize - dataStart;
    if (compression == kRaw) {
        if (Ivra::checkedProduct(plane, present) > available)
            return false;
        for (int c = 0; c < stored; ++c)
            if (!readAt(dataStart + c * plane, plane, buffer + c * planeStride))
                return false;
    } else if (compression == kRunLength) {
        // The row byte-count table holds one count for every row of every channel.
        const std::int64_t entries = Ivra::checkedProduct(rows, mHeader.channelCount);
        const std::int64_t table = Ivra::checkedProduct(entries, 2);
        if (table < 0 || table > available || !Ivra::withinAllocationCap(table))
            return false;
        std::vector<unsigned char> counts(static_cast<std::size_t>(table));
        if (!readAt(dataStart, table, counts.data()))
            return false;
        std::int64_t all = 0;
        for (std::int64_t k = 0; k < present * rows; ++k)
            all += rowCount(counts.data(), k);
        if (all > available - table)
            return false;
        // Each plane is read in pieces of whole rows, about kRunLengthPiece bytes at a time.
        std::int64_t at = dataStart + table;
        std::vector<unsigned char> piece;
        for (int c = 0; c < stored; ++c) {
            const unsigned char* planeCounts = counts.data() + 2 * c * rows;
            unsigned char* out = buffer + c * planeStride;
            for (std::int64_t y = 0; y < rows;) {
                std::int64_t last = y, length = 0;
                // Adds rows while the piece stays within 262,144 bytes; with counts of 60,000 four
                // rows make 240,000 and the fifth waits. Testing last == y guarantees at least one
                // row, so the outer loop always moves on.
                while (last < rows && (last == y || length + rowCount(planeCounts, last) <= kRunLengthPiece))
                    length += rowCount(planeCounts, last++);
                if (std::size_t(length) > piece.size())
                    piece.resize(std::size_t(std::max(length, kRunLengthPiece)));
                if (!readAt(at, length, piece.data()) || !decodeRunLengthRows(planeCounts + 2 * y, piece.data(), length,
                                                                              last - y, rowBytes, out + y * rowBytes))
                    return false;
                at += length;
                y = last;
            }
        }
    } else if (compression == kZip || compression == kZipPredicted) {
        // Inflating fills one unbroken run of bytes, so several planes must lie without gaps
        // between them.
        if (planeStride != plane && stored > 1)
            return false;
        // Deflate adds a few bytes a 64 KiB block to data it cannot compress.
        const std::int64_t input = std::min(available, Ivra::checkedSum(wanted + wanted / 1024, 1 << 16));
        // The compressed size is not stored, so the read is bounded by the output: 1,048,576
        // wanted bytes allow 1,048,576 + 1,024 + 65,536 = 1,115,136, or less if the file ends
        // sooner.
        if (!Ivra::withinAllocationCap(input))
            return false;
        std::vector<unsigned char> data(static_cast<std::size_t>(input));
        if (!readAt(dataStart, input, data.data()))
            return false;
        // The planes are one tall image to the predictor, hence rows * stored.
        const bool ok = compression == kZip
                            ? inflatePlane(data.data(), input, buffer, wanted, b == 2)
                            : inflatePredicted(data.data(), input, buffer, wanted, columns, rows * stored, b == 2);
        if (!ok)
            return false;
    } else {
        return false;
    }
    // The deflated paths have swapped their samples already; doing it again would undo it.
    if (b == 2 && (compression == kRaw || compression == kRunLength))
        for (int c = 0; c < stored; ++c)
            swapSamples16(buffer + c * planeStride, plane);
    for (int c = stored; c < planes; ++c)
        std::memset(buffer + c * planeStride, 0xFF, std::size_t(plane));
    return true;
}

bool PsdDocument::decodeLayerChannel(std::int32_t layerIndex, std::int32_t channelIndex, unsigned char* buffer,
                                     std::int64_t planeSize) const
{
    const PsdLayerRecord* l = layer(layerIndex);
    if (!l || !mStream || !buffer || channelIndex < 0 || channelIndex >= std::int32_t(l->channels.size()))
        return false;
    const PsdChannelInfo& c = l->channels[std::size_t(channelIndex)];
    const int b = sampleBytes();
    const std::int64_t rowBytes = std::int64_t(l->width) * b;
    const std::int64_t plane = Ivra::checkedProduct(rowBytes, l->height);
    if (plane < 0 || plane > planeSize)
        return false;
    // An empty layer succeeds here, before its channel length is looked at.
    if (plane == 0)
        return true;
    // The length includes the two-byte compression code, so 2 is the least and the data proper is
    // length - 2.
    if (c.length < 2)
        return false;
    const std::int64_t length = std::int64_t(c.length) - 2;
    if (!Ivra::withinAllocationCap(length))
        return false;
    unsigned char word[2];
    if (!readAt(c.offset, 2, word))
        return false;
    const int compression = word[0] << 8 | word[1];
    std::vector<unsigned char> data(static_cast<std::size_t>(length));
    if (!readAt(c.offset + 2, length, data.data()))
        return false;
    switch (compression) {
    case kRaw:
        if (length < plane)
            return false;
        std::memcpy(buffer, data.data(), std::size_t(plane));
        break;
    case kRunLength: {
        // A table of one 16-bit byte count per row, then each row's run-length bytes.
        const std::int64_t table = std::int64_t(l->height) * 2;
        if (table > length ||
            !decodeRunLengthRows(data.data(), data.data() + table, length - table, l->height, rowBytes, buffer))
            return false;
        break;
    }
    // The deflated cases return at once because inflatePlane has swapped the samples; raw and
    // run-length data break out to reach the swap below.
    case kZip: return inflatePlane(data.data(), length, buffer, plane, b == 2);
    case kZipPredicted: return inflatePredicted(data.data(), length, buffer, plane, l->width, l->height, b == 2);
    default: return false;
    }
    if (b == 2)
        swapSamples16(buffer, plane);
    return true;
}
