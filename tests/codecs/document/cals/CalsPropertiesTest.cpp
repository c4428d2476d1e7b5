/*
 * Checks how the codec publishes the CALS header records as properties, on read frames and on
 * write frames. Values set on a write frame go into the written header, and the checks look at
 * them both as raw 128-byte records and as properties of a frame opened on those bytes. Property
 * changes are made in the callback given to writeBytes, which runs after the image size is set and
 * before the rows are written. A position in a property set is not always a record index: the
 * notes text is member 6 but record 10, the density member 7 but record 9.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/document/cals/CalsFormatCodec.h"
#include "codecs/document/cals/CalsProperties.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "tests/codecs/document/cals/CalsTestSupport.h"

using namespace calstest;

namespace {

// Widens byte by byte, one UTF-16 unit for each char, so it suits ASCII text such as the record
// names but not multi-byte UTF-8.
Ivra::StringBuffer wide(const std::string& text)
{
    return Ivra::StringBuffer::fromUtf16(std::u16string(text.begin(), text.end()));
}

// A null pointer also gives the marker text, since dynamic_cast of null is null; a missing
// property then shows as a failed comparison instead of a crash.
std::string valueOf(const Ivra::FormatCodecPropertyInterface* p)
{
    auto* s = dynamic_cast<const Ivra::FormatCodecStringProperty*>(p);
    if (!s)
        return "<not a string>";
    Ivra::StringBuffer v;
    s->getValue(v);
    return v.toUtf8();
}

// Gives -1 for null or for another kind of property. The two axes are expected to agree, so
// returning x alone loses nothing.
double densityOf(const Ivra::FormatCodecPropertyInterface* p)
{
    auto* d = dynamic_cast<const Ivra::FormatCodecDensity*>(p);
    if (!d)
        return -1;
    double x = 0, y = 0;
    d->getDensity(x, y);
    EXPECT_EQ(x, y);
    return x;
}

// The order matters: ReadFrameSet compares entry i with set member i.
const char* const kTextNames[] = {"srcdocid:", "dstdocid:", "txtfilid:", "figid:", "srcgph:", "doccls:", "notes:"};

// Members are destroyed in reverse order, so the frame goes first, then the file, then the stream
// and the codec they were opened from. Keep the declarations in this order.
struct OpenRead {
    CalsFormatCodec codec;
    codectest::MemoryStream in;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
    explicit OpenRead(const Bytes& bytes) : in(bytes)
    {
        file.reset(codec.openRead(&in));
        frame.reset(file->openFrame(0));
    }
};

} // namespace

// A default header, as our writer and ImageMagick put it, published as eight members: the seven
// texts in record order, then the density.
TEST(CalsProperties, ReadFrameSet)
{
    IvraTest::TempFolder dir;
    const Bitmap image = makeImage(20, 6, true);
    ASSERT_TRUE(magickWrite(image, dir, "m.cal"));
    struct Source {
        const char* what;
        Bytes bytes;
        double density;
    };
    for (const Source& s :
         {Source{"ours", writeBytes(image), 300}, Source{"magick", codectest::readFile(dir.file("m.cal")), 200}}) {
        SCOPED_TRACE(s.what);
        OpenRead r(s.bytes);
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(r.frame->propertySet());
        // Seven texts and the density; a write frame's set has a ninth member, the compatibility
        // switch.
        ASSERT_EQ(set->getCount(), 8);
        for (int i = 0; i < 7; ++i) {
            const Ivra::FormatCodecPropertyInterface* p = set->propertyAt(i);
            EXPECT_EQ(p->getName()->toUtf8(), kTextNames[i]);
            EXPECT_EQ(p->getName()->encoding(), Ivra::StringBuffer::kWide);
            EXPECT_EQ(valueOf(p), "NONE");
            EXPECT_EQ(p->getAccess(), 2);
            EXPECT_FALSE(p->isFirstFlagSet());
        }
        const Ivra::FormatCodecPropertyInterface* d = set->propertyAt(7);
        EXPECT_EQ(d->getKind(), Ivra::kPropertyKindDensity);
        EXPECT_EQ(d->getName()->toUtf8(), "rdensty:");
        EXPECT_TRUE(d->isFirstFlagSet());
        EXPECT_EQ(densityOf(d), s.density);

        // A property looked up singly belongs to the caller, hence the unique_ptr, while set
        // members are used as plain pointers and stay with the set. The first flag is set on the
        // set's density but not on this one.
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> byKind(r.frame->propertyByKind(Ivra::kPropertyKindDensity));
        EXPECT_EQ(densityOf(byKind.get()), s.density);
        EXPECT_FALSE(byKind->isFirstFlagSet());
        EXPECT_EQ(r.frame->propertyByKind(Ivra::kPropertyKindCorrelation), nullptr);
        // The header has an "rtype:" record, but it is not published as a property, so its name
        // finds nothing.
        const Ivra::StringBuffer rtype = wide("rtype:");
        EXPECT_EQ(r.frame->propertyByName(&rtype), nullptr);
    }
}

// Header records set before writing are in the written file, read back through our reader as
// properties, and ImageMagick still reads the image.
TEST(CalsProperties, SetBeforeWritingAndReadBack)
{
    const Bitmap image = makeImage(50, 9, false);
    // A failed ASSERT in this lambda leaves only the lambda; writeBytes still goes on to write the
    // image.
    const Bytes file = writeBytes(image, [](Ivra::WriteImageFileFrameInterface& frame) {
        // Through the frame's own property object, and through a member of its property set.
        const Ivra::StringBuffer figid = wide("figid:");
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame.propertyByName(&figid));
        auto* text = dynamic_cast<Ivra::FormatCodecStringProperty*>(p.get());
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->setValue(Ivra::StringBuffer::fromUtf8("FIG-12")));
        EXPECT_TRUE(frame.setProperty(p.get()));

        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame.propertySet());
        ASSERT_EQ(set->getCount(), 9);
        auto* notes = dynamic_cast<Ivra::FormatCodecStringProperty*>(set->propertyAt(6));
        ASSERT_TRUE(notes);
        // The blanks at both ends are deliberate. The record keeps the two leading ones after its
        // own separator, giving three blanks after "notes:", the trailing ones merge into the
        // padding, and the reader gives back "two words".
        notes->setValue(Ivra::StringBuffer::fromUtf8("  two words  "));
        EXPECT_TRUE(frame.setProperty(notes));
        // A 16-bit text is refused by the property and by the frame.
        auto* source = dynamic_cast<Ivra::FormatCodecStringProperty*>(set->propertyAt(0));
        // setValue answers true even though the value stays "NONE", so only reading it back shows
        // that the text was not taken.
        EXPECT_TRUE(source->setValue(wide("wide")));
        Ivra::StringBuffer kept;
        source->getValue(kept);
        EXPECT_EQ(kept.toUtf8(), "NONE");

        std::unique_ptr<Ivra::FormatCodecPropertyInterface> d(frame.propertyByKind(Ivra::kPropertyKindDensity));
        auto* density = dynamic_cast<Ivra::FormatCodecDensity*>(d.get());
        // Refused in turn: unequal axes, a fraction, and a value of five digits where the record
        // has four ("0150"). The valid 150 comes last, to show that refusals leave the property
        // usable.
        EXPECT_FALSE(density->setDensity(150, 200));
        EXPECT_FALSE(density->setDensity(150.5, 150.5));
        EXPECT_FALSE(density->setDensity(10000, 10000));
        EXPECT_FALSE(density->setUnit(3));
        EXPECT_TRUE(density->setDensity(150, 150));
        EXPECT_TRUE(frame.setProperty(d.get()));
    });
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(recordText(file, 3), padded("figid: FIG-12"));
    EXPECT_EQ(recordText(file, 10), padded("notes:   two words"));
    EXPECT_EQ(recordText(file, 9), padded("rdensty: 0150"));
    EXPECT_EQ(recordText(file, 0), padded("srcdocid: NONE"));

    OpenRead r(file);
    const Ivra::StringBuffer notes = wide("notes:");
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> n(r.frame->propertyByName(&notes));
    EXPECT_EQ(valueOf(n.get()), "two words");
    EXPECT_TRUE(dynamic_cast<CalsStringProperty*>(n.get()));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(r.frame->propertySet());
    EXPECT_EQ(valueOf(set->propertyAt(3)), "FIG-12");
    EXPECT_EQ(densityOf(set->propertyAt(7)), 150);

    IvraTest::TempFolder dir;
    dir.write("p.cal", std::string(file.begin(), file.end()));
    EXPECT_TRUE(magickDecode(dir.file("p.cal")) == image);
}

// A read frame's properties handed to a write frame carry the header over.
TEST(CalsProperties, CopyFromReadFrameToWriteFrame)
{
    Bytes source = writeBytes(makeImage(8, 2, true), [](Ivra::WriteImageFileFrameInterface& frame) {
        CalsHeader h;
        h.setText(CalsHeader::kDocumentClass, "CLASS-A");
        h.setDensity(400);
        std::unique_ptr<CalsPropertySetIterator> set = CalsProperties::build(h, true, true);
        // Members are handed over one at a time, and the index is printed on failure to tell which
        // one the frame refused.
        for (int i = 0; i < set->getCount(); ++i)
            EXPECT_TRUE(frame.setProperty(set->propertyAt(i))) << i;
    });
    OpenRead r(source);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(r.frame->propertySet());
    const Bytes copy = writeBytes(makeImage(8, 2, true), [&](Ivra::WriteImageFileFrameInterface& frame) {
        for (int i = 0; i < set->getCount(); ++i)
            EXPECT_TRUE(frame.setProperty(set->propertyAt(i))) << i;
    });
    EXPECT_EQ(recordText(copy, 5), padded("doccls: CLASS-A"));
    EXPECT_EQ(recordText(copy, 9), padded("rdensty: 0400"));
    // 2048 bytes are all 16 records. Both images are 8 x 2, so even the pel count record must
    // match.
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 2048, copy.begin()));
}

// The reset gives the default records back; the compatibility switch is kept and published; an
// invalid correlation and a stranger's property are refused.
TEST(CalsProperties, WriteFrameResetSwitchAndRefusals)
{
    const Bytes file = writeBytes(makeImage(10, 3, true), [](Ivra::WriteImageFileFrameInterface& frame) {
        CalsHeader h;
        for (const char* name : kTextNames)
            h.setText(CalsHeader::recordNamed(name), "changed");
        h.setDensity(600);
        std::unique_ptr<CalsPropertySetIterator> set = CalsProperties::build(h, false, false);
        for (int i = 0; i < set->getCount(); ++i)
            ASSERT_TRUE(frame.setProperty(set->propertyAt(i)));
        // Must follow the changes above and precede the switch below: the records checked at the
        // end have to be the defaults although every text was "changed" and the density 600.
        frame.resetProperties();

        Ivra::StringBuffer switchName;
        // The switch is looked up by its resource text, not by a record name.
        ASSERT_TRUE(Ivra::LoadCodecResourceString(1106, switchName));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> s(frame.propertyByName(&switchName));
        auto* compat = dynamic_cast<Ivra::FormatCodecBooleanProperty*>(s.get());
        ASSERT_TRUE(compat);
        compat->setValue(true);
        EXPECT_TRUE(frame.setProperty(compat));
        // A fresh set is taken after setProperty, so the value comes from the frame and not from
        // the object just changed.
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> after(frame.propertySet());
        bool on = false;
        dynamic_cast<Ivra::FormatCodecBooleanProperty*>(after->propertyAt(8))->getValue(on);
        EXPECT_TRUE(on);

        struct Invalid : Ivra::FormatCodecCorrelation {
            Invalid() { valid = false; }
        } invalid;
        EXPECT_FALSE(frame.setProperty(&invalid));
        EXPECT_FALSE(frame.setProperty(nullptr));
        // A string property like the seven texts, so its type alone does not get it accepted.
        Ivra::FormatCodecStringProperty stranger(Ivra::StringBuffer::fromUtf8("x"), 10);
        EXPECT_FALSE(frame.setProperty(&stranger));
    });
    const CalsHeader defaults;
    // Compares records 0 to 7, 1024 bytes, and stops before record 8, which holds this image's pel
    // count. Records 9 and 10 are checked on their own below.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 8 * 128, defaults.block()));
    EXPECT_EQ(recordText(file, 9), padded("rdensty: 0300"));
    EXPECT_EQ(recordText(file, 10), padded("notes: NONE"));
}
