/*
 * Writes one small frame through each codec's streaming interface into a memory stream, then
 * offers the same frame again and expects an exception with that format's exact text and error
 * code 5. The parameter table holds what differs between formats: the codec's factory, the pixel
 * description and the text. The first write must succeed, since the refusal is tied to a frame
 * already being written.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/pcx/PcxFormatCodec.h"
#include "codecs/common/targa/TargaFormatCodec.h"
#include "codecs/document/cals/CalsFormatCodec.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "core/base/Exceptions.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/VectorRows.h"

// The single-frame writers that refuse a second frame with the shared text name their own
// format in it, written into a caller's stream.
namespace {

struct SingleFrameWriter {
    const char* name;
    // A plain function pointer, filled with an instance of the make template below, so that codecs
    // of different types fit one table.
    std::unique_ptr<Ivra::ImageFormatCodec> (*make)();
    std::int32_t modelKind;
    std::int32_t dataTypeBits;
    std::int32_t bitsPerPixel;
    const char* refusal;
};

template <class Codec> std::unique_ptr<Ivra::ImageFormatCodec> make() { return std::make_unique<Codec>(); }

class SecondFrameTest : public testing::TestWithParam<SingleFrameWriter> {};

TEST_P(SecondFrameTest, SecondFrameThrowsTheFormatsText)
{
    const SingleFrameWriter& w = GetParam();
    constexpr int kWidth = 16;
    constexpr int kHeight = 4;
    // Rows of one-bit pixels are packed: (16 + 7) / 8 = 2 bytes. The other entries use 8 bits,
    // which is 16 bytes for a row.
    const std::size_t rowBytes = w.bitsPerPixel == 1 ? (kWidth + 7) / 8 : kWidth;
    std::unique_ptr<Ivra::ImageFormatCodec> codec = w.make();
    auto* streaming = dynamic_cast<Ivra::ImageFormatCodecStreamingInterface*>(codec.get());
    ASSERT_NE(streaming, nullptr);
    // Declared before the file and the frame, so it is destroyed after them.
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(streaming->createWriteFile(&out));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    frame->setModelKind(w.modelKind);
    // Height comes first, then width.
    frame->setDimensions(kHeight, kWidth);
    frame->setDataTypeBits(w.dataTypeBits);
    frame->setBitsPerPixel(w.bitsPerPixel);

    codectest::VectorRows rows(
        std::vector<std::vector<unsigned char>>(kHeight, std::vector<unsigned char>(rowBytes, 0x55)), kWidth);
    // Has to stop the test on failure, as the next call would otherwise not be a second frame.
    ASSERT_EQ(file->writeFrame(frame.get(), &rows), 1);
    try {
        file->writeFrame(frame.get(), &rows);
        // Reached when nothing was thrown. An exception of an unrelated type passes the handler
        // and fails the test by itself.
        ADD_FAILURE() << "a second frame was written";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_STREQ(e.what(), w.refusal);
        EXPECT_EQ(e.getErrorCode(), 5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SecondFrameTest,
    testing::Values(SingleFrameWriter{"Bmp", make<BmpFormatCodec>, 3, 1, 8, "BMP does not support multiple frames"},
                    SingleFrameWriter{"Pcx", make<PcxFormatCodec>, 3, 1, 8, "PCX does not support multiple frames"},
                    SingleFrameWriter{"Targa", make<TargaFormatCodec>, 3, 8, 8,
                                      "Targa does not support multiple frames"},
                    SingleFrameWriter{"Cals", make<CalsFormatCodec>, 4, 1, 1, "Cals does not support multiple frames"}),
    [](const testing::TestParamInfo<SingleFrameWriter>& info) { return info.param.name; });

} // namespace
