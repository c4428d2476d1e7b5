/*
 * Checks that the library's exceptions carry their message and code through throw and catch. The
 * concrete classes are caught by reference as the common root and recognised again with
 * dynamic_cast, while classes beside each other in the hierarchy stay distinct. The message is
 * held as an encoded string buffer, and what() offers it only as eight-bit text.
 */
#include "core/base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Ivra;

// An empty message has a null data pointer, from which std::string must not be built, so that case
// answers an empty string. Other data is read as bytes up to the first NUL, which suits eight-bit
// messages only.
std::string messageOf(const IVRAException& e)
{
    const StringBuffer& m = e.getMessage();
    return m.data() ? std::string(reinterpret_cast<const char*>(m.data())) : std::string();
}

TEST(IVRAExceptionTest, ContextExceptionThrownByValueKeepsCodeAndMessage)
{
    try {
        throw ImageContextException(AsciiStringBuffer("Out of bounds request"), 2);
    } catch (const IVRAException& e) {
        const auto* context = dynamic_cast<const ImageContextException*>(&e);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->getErrorCode(), 2);
        EXPECT_EQ(e.getMessage().encoding(), 0u);
        // The length counts the terminating NUL: 21 characters plus 1.
        EXPECT_EQ(e.getMessage().length(), 22);
        EXPECT_EQ(messageOf(e), "Out of bounds request");
        EXPECT_STREQ(e.what(), "Out of bounds request");
    }
}

TEST(IVRAExceptionTest, MessageIsACopyWithItsEncoding)
{
    StringBuffer text = StringBuffer::fromUtf16(u"w\u00e9de");
    const FormatCodecException e(text, 7);
    // Changing the source after construction shows that the exception does not share its bytes.
    text.data()[0] = 'X';
    EXPECT_EQ(e.getMessage().encoding(), 2u);
    EXPECT_EQ(e.getMessage().toUtf16(), u"w\u00e9de");
    // what() has no eight-bit text for a wide message.
    EXPECT_STREQ(e.what(), "");
}

TEST(IVRAExceptionTest, DefaultHasEmptyMessage)
{
    const IVRAException e;
    EXPECT_EQ(e.getMessage().length(), 0);
    EXPECT_EQ(e.getMessage().data(), nullptr);
    EXPECT_STREQ(e.what(), "");
}

TEST(IVRAExceptionTest, RootIsThrownWithoutCode)
{
    try {
        throw IVRAException("RgbModel::constructor invalid channel order");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "RgbModel::constructor invalid channel order");
        // The root object is not one of the derived classes, so a handler that needs an error code
        // cannot assume there is one.
        EXPECT_EQ(dynamic_cast<const ImageException*>(&e), nullptr);
    }
}

// E must be constructible from a text and an int. A class not derived from the root would escape
// this handler and fail the test.
template <class E> void expectCaughtAsRoot(int code)
{
    try {
        throw E("text", code);
    } catch (const IVRAException& e) {
        const E* derived = dynamic_cast<const E*>(&e);
        ASSERT_NE(derived, nullptr);
        EXPECT_EQ(derived->getErrorCode(), code);
        EXPECT_EQ(messageOf(e), "text");
    }
}

TEST(IVRAExceptionTest, EveryDerivedClassIsCaughtAsRootWithItsCode)
{
    expectCaughtAsRoot<FormatCodecException>(1);
    expectCaughtAsRoot<FileIOException>(5);
    expectCaughtAsRoot<IVRASettingsException>(2);
    expectCaughtAsRoot<SystemException>(2);
    expectCaughtAsRoot<FileDescriptorException>(3);
    expectCaughtAsRoot<ImageConstructionException>(7);
    expectCaughtAsRoot<ImageException>(5);
    expectCaughtAsRoot<ImageContextException>(3);
    expectCaughtAsRoot<ImageFilterException>(4);
    expectCaughtAsRoot<RgbPaletteModelException>(0);
}

TEST(IVRAExceptionTest, SiblingClassesDoNotCatchEachOther)
{
    // The flag records a wrong match by the inner handler; the exception is expected to pass it
    // and reach the outer one.
    bool caughtAsImage = false;
    try {
        try {
            throw ImageContextException("Tile Already Allocated", 0);
        } catch (const ImageException&) {
            caughtAsImage = true;
        }
    } catch (const ImageContextException& e) {
        EXPECT_EQ(e.getErrorCode(), 0);
    }
    EXPECT_FALSE(caughtAsImage);
}

} // namespace
