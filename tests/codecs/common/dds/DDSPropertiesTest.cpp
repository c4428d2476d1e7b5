/*
 * Checks the properties that a DDS frame hands out and those that a caller builds itself. The
 * encoded data property has two sources: a pointer set by the caller, returned as it is, or an
 * open file, from which each request gets its own buffer. The tests cover both, along with cloning
 * and the type numbers that tell the classes apart.
 */
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSProperties.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/common/dds/DDSTestFiles.h"
#include "codecs/framework/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ddstest;

namespace {

// Gives -1 for a null pointer as well as for a property of another class, since the cast yields
// null in both cases.
int typeOf(const Ivra::FormatCodecPropertyInterface* p)
{
    const auto* custom = dynamic_cast<const DDSCustomProperties*>(p);
    return custom ? custom->customPropertyType() : -1;
}

TEST(DDSPropertiesTest, CallerBuiltEncodedDataAnswersWhatWasSet)
{
    unsigned char bytes[16] = {};
    DDSEncodedDataProperty p;
    EXPECT_EQ(p.getData(0), nullptr);
    p.size = 16;
    p.data = bytes;
    // Without a file behind the property the level is ignored, so even 99 gets the same answer.
    for (int level : {0, 3, 99}) {
        EXPECT_EQ(p.getSize(level), 16);
        EXPECT_EQ(p.getData(level), bytes);
    }
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> copy(p.clone());
    // The clone shares the caller's pointer; the bytes are not copied, so they must outlive both
    // objects.
    EXPECT_EQ(dynamic_cast<DDSEncodedDataProperty*>(copy.get())->data, bytes);
    EXPECT_EQ(copy->getKind(), 0);
}

TEST(DDSPropertiesTest, CustomTypesTellTheClassesApart)
{
    const DDSImageTypeProperty type(2);
    const DDSEncodedDataProperty encoded;
    const DDSCubeMap cube(nullptr);
    EXPECT_EQ(typeOf(&type), 0);
    EXPECT_EQ(typeOf(&cube), 1);
    EXPECT_EQ(typeOf(&encoded), 3);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> clone(type.clone());
    EXPECT_EQ(typeOf(clone.get()), 0);
    EXPECT_EQ(dynamic_cast<DDSImageTypeProperty*>(clone.get())->imageType, 2);
}

TEST(DDSPropertiesTest, CubeMapEncodedDataGivesSixFaceSlots)
{
    IvraTest::TempFolder folder;
    // +X and -Z stored (8 bytes each, DXT1 4 x 4); the other slots come back zero.
    Header h;
    // Marks a cube map that stores just two of its six faces.
    h.caps2 = 0x200 | 0x400 | 0x8000;
    Bytes data(16);
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<unsigned char>(i + 1);
    save(folder.file("c.dds"), build(h, data));
    DDSFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(folder.spec("c.dds")));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    ASSERT_EQ(set->getCount(), 3);
    EXPECT_EQ(typeOf(set->propertyAt(0)), 0);
    EXPECT_EQ(dynamic_cast<DDSImageTypeProperty*>(set->propertyAt(0))->imageType, 1);
    EXPECT_EQ(typeOf(set->propertyAt(1)), 3);
    EXPECT_EQ(typeOf(set->propertyAt(2)), 1);

    auto* encoded = dynamic_cast<DDSEncodedDataProperty*>(set->propertyAt(1));
    EXPECT_EQ(encoded->fourCC, 0x31545844);
    EXPECT_EQ(encoded->width, 4);
    EXPECT_EQ(encoded->depth, 1);
    // The size is that of one face, whereas getData returns six slots, 6 * 8 = 48 bytes. Slots 1
    // to 4 are the 32 zero bytes, and -Z is slot 5 at byte 40.
    EXPECT_EQ(encoded->getSize(0), 8);
    unsigned char* first = encoded->getData(0);
    unsigned char* second = encoded->getData(0);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(Bytes(first, first + 8), Bytes(data.begin(), data.begin() + 8));
    EXPECT_EQ(Bytes(first + 8, first + 40), Bytes(32, 0));
    EXPECT_EQ(Bytes(first + 40, first + 48), Bytes(data.begin() + 8, data.end()));
    // A clone reads through the same file.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> clone(encoded->clone());
    unsigned char* third = dynamic_cast<DDSEncodedDataProperty*>(clone.get())->getData(0);
    EXPECT_EQ(Bytes(third, third + 48), Bytes(first, first + 48));
    // Buffers read from a file belong to the caller, and each one, including the clone's, has to
    // be released.
    DDSEncodedDataProperty::releaseData(first);
    DDSEncodedDataProperty::releaseData(second);
    DDSEncodedDataProperty::releaseData(third);
    // A level that the file does not have gives null.
    EXPECT_EQ(encoded->getData(5), nullptr);
}

} // namespace
