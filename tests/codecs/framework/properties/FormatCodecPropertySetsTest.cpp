/*
 * Checks how property sets own their members: adding or setting a property stores a clone, and
 * replacing a member or destroying the set deletes it. Counted keeps a tally of live instances
 * that the fixture clears before each test and expects back at zero afterwards, so leaks and
 * double deletes show up in each test that uses it. The tests also cover growth, the iterator's
 * position, lookups and what a copied set carries over.
 */
#include "codecs/framework/properties/FormatCodecPropertySets.h"

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Ivra;

// A property that counts its live instances and carries a tag.
struct Counted : FormatCodecPropertyInterface {
    static int live;
    int tag;
    explicit Counted(int t, int k = 0, const char16_t* n = u"") : tag(t)
    {
        ++live;
        kind = k;
        name = StringBuffer::fromUtf16(n);
    }
    // Has to count as well: clones are made here, and the destructor takes one off for each of
    // them.
    Counted(const Counted& o) : FormatCodecPropertyInterface(o), tag(o.tag) { ++live; }
    ~Counted() override { --live; }
    Counted* clone() const override { return new Counted(*this); }
};
int Counted::live = 0;

// Null gives -1, a tag no test uses. A member of another type makes the cast throw, which fails
// the test.
int tagOf(const FormatCodecPropertyInterface* p) { return p ? dynamic_cast<const Counted&>(*p).tag : -1; }

struct Inclusive : FormatCodecInclusivePropertySetInterface {
    using FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface;
    Inclusive* clone() const override { return new Inclusive(*this); }
};
struct Exclusive : FormatCodecExclusivePropertySetInterface {
    using FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface;
    Exclusive* clone() const override { return new Exclusive(*this); }
    void setDefault(int i) { defaultIndex = i; }
};
struct CorrelationSet : FormatCodecCorrelationSet {
    using FormatCodecCorrelationSet::FormatCodecCorrelationSet;
    CorrelationSet* clone() const override { return new CorrelationSet(*this); }
};

class PropertySetsTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::live = 0; }
    // Runs after the test body's local sets and properties are gone, so anything still counted
    // belongs to no one.
    void TearDown() override { EXPECT_EQ(Counted::live, 0) << "members leaked or deleted twice"; }
};

TEST_F(PropertySetsTest, AddingElevenGrowsTheCapacityByTensAndStoresClones)
{
    Inclusive set;
    EXPECT_EQ(set.getCapacity(), 0);
    EXPECT_EQ(set.getValueType(), 6);
    EXPECT_EQ(set.getScope(), 1);
    for (int i = 0; i < 11; ++i) {
        // c dies at the end of each round, so the tags read back later can only come from clones.
        Counted c(i);
        set.addProperty(&c);
    }
    EXPECT_EQ(set.getCount(), 11);
    // The capacity goes from 0 to 10 with the first member and to 20 with the eleventh.
    EXPECT_EQ(set.getCapacity(), 20);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(tagOf(set.getProperty(i)), i);
    EXPECT_EQ(set.getProperty(11), nullptr);
    EXPECT_EQ(set.getProperty(-1), nullptr);
    set.addProperty(nullptr);
    EXPECT_EQ(set.getCount(), 11);
    EXPECT_EQ(Counted::live, 11);
}

TEST_F(PropertySetsTest, SetPropertyAppendsReplacesOrIgnores)
{
    // setProperty does not grow the set, so 2 is a hard limit here, whereas addProperty above made
    // room as needed.
    FormatCodecPropertySetIterator it(2);
    EXPECT_EQ(it.getCapacity(), 2);
    const Counted a(1), b(2), c(3), d(4);
    it.setProperty(1, &a); // beyond the count: ignored
    EXPECT_EQ(it.getCount(), 0);
    it.setProperty(0, &a); // at the count: appends
    it.setProperty(-1, &b); // negative: ignored
    it.setProperty(1, &b);
    EXPECT_EQ(it.getCount(), 2);
    it.setProperty(2, &c); // full: ignored
    EXPECT_EQ(it.getCount(), 2);
    // Four locals and two clones make 6. The replacement adds one clone and deletes one, so the
    // count stays the same.
    const int before = Counted::live;
    it.setProperty(0, &d); // replaces and deletes the old member
    EXPECT_EQ(Counted::live, before);
    EXPECT_EQ(tagOf(it.propertyAt(0)), 4);
    EXPECT_EQ(tagOf(it.propertyAt(1)), 2);
    it.setProperty(0, nullptr);
    EXPECT_EQ(tagOf(it.propertyAt(0)), 4);
}

TEST_F(PropertySetsTest, IteratorWalksAndStopsAtTheEnd)
{
    FormatCodecPropertySetIterator it;
    for (int i = 0; i < 3; ++i) {
        const Counted c(i);
        it.addProperty(&c);
    }
    std::vector<int> seen;
    for (it.reset(); !it.atEnd(); it.next()) {
        seen.push_back(tagOf(it.current()));
        it.doneWithCurrent();
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    // next() returns the new index and stops at the count, so calling it again at the end does no
    // harm.
    EXPECT_EQ(it.next(), 3);
    EXPECT_EQ(it.next(), 3);
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(it.current(), nullptr);
    FormatCodecPropertySetIterator empty;
    EXPECT_TRUE(empty.atEnd());
    EXPECT_EQ(empty.current(), nullptr);
    EXPECT_EQ(empty.findByKind(0), nullptr);
}

TEST_F(PropertySetsTest, CopyStartsAtTheBeginningWithItsOwnMembers)
{
    auto it = std::make_unique<FormatCodecPropertySetIterator>();
    for (int i = 0; i < 4; ++i) {
        const Counted c(i);
        it->addProperty(&c);
    }
    // Moves the source to index 2, so that the copy's index 0 cannot simply have been copied.
    it->next();
    it->next();
    FormatCodecPropertySetIterator copy(*it);
    EXPECT_EQ(copy.getIndex(), 0);
    EXPECT_EQ(copy.getCount(), 4);
    EXPECT_EQ(copy.getCapacity(), it->getCapacity());
    EXPECT_NE(copy.current(), it->propertyAt(0));
    // Destroys the source first: the copy must still read its members, and exactly its four clones
    // stay alive.
    it.reset();
    EXPECT_EQ(tagOf(copy.current()), 0);
    EXPECT_EQ(Counted::live, 4);
}

TEST_F(PropertySetsTest, LookupsFindTheFirstMatch)
{
    FormatCodecPropertySetIterator it;
    const Counted a(1, 3, u"Density"), b(2, 3, u"Density"), c(3, 5, u"Other"), unnamed(4, 9, u"");
    for (const Counted* p : {&a, &b, &c, &unnamed})
        it.addProperty(p);
    // Moves off the first member to show that the lookup starts from the beginning and leaves the
    // position alone.
    it.next();
    EXPECT_EQ(tagOf(it.findByKind(3)), 1);
    EXPECT_EQ(it.getIndex(), 1);
    EXPECT_EQ(it.findByKind(77), nullptr);

    // The caller owns the returned clone, hence the unique_ptr; findByKind above returns the set's
    // own member.
    std::unique_ptr<FormatCodecPropertyInterface> byName(clonePropertyByName(it, StringBuffer::fromUtf16(u"Density")));
    EXPECT_EQ(tagOf(byName.get()), 1);
    EXPECT_NE(byName.get(), it.propertyAt(0));
    std::unique_ptr<FormatCodecPropertyInterface> byKind(clonePropertyByKind(it, 9));
    EXPECT_EQ(tagOf(byKind.get()), 4);
    EXPECT_EQ(clonePropertyByName(it, StringBuffer::fromUtf16(u"Missing")), nullptr);
    EXPECT_EQ(clonePropertyByKind(it, 77), nullptr);
}

TEST_F(PropertySetsTest, ExclusiveSetCopiesItsIndices)
{
    Exclusive set(3);
    EXPECT_EQ(set.getValueType(), 7);
    const Counted a(1), b(2);
    set.addProperty(&a);
    set.addProperty(&b);
    set.setDefault(1);
    set.setSelectedIndex(5); // stored unchecked
    // Index 5 has no member behind it in a set of two, yet the copy must carry it over unchanged.
    std::unique_ptr<Exclusive> copy(set.clone());
    EXPECT_EQ(copy->getDefaultIndex(), 1);
    EXPECT_EQ(copy->getSelectedIndex(), 5);
    EXPECT_EQ(copy->getCount(), 2);
    // The capacity is copied too, not trimmed to the two members.
    EXPECT_EQ(copy->getCapacity(), 3);
    EXPECT_EQ(tagOf(copy->getProperty(1)), 2);
    EXPECT_NE(copy->getProperty(1), set.getProperty(1));
}

TEST_F(PropertySetsTest, CorrelationSetAnswersOnlyCorrelations)
{
    CorrelationSet set;
    EXPECT_EQ(set.getKind(), 16);
    EXPECT_EQ(set.getValueType(), 6);
    EXPECT_EQ(set.getAccess(), 1);
    FormatCodecCorrelation c;
    c.setRotation(0.5);
    const Counted other(1);
    set.addProperty(&c);
    set.addProperty(&other);
    ASSERT_NE(set.getCorrelation(0), nullptr);
    double r = 0;
    EXPECT_EQ(set.getCorrelation(0)->getRotation(r), 0.5);
    // Member 1 exists but is not a correlation. Null therefore means either a wrong type or an
    // index outside the set.
    EXPECT_EQ(set.getCorrelation(1), nullptr);
    EXPECT_EQ(set.getCorrelation(-1), nullptr);
    EXPECT_EQ(set.getCorrelation(set.getCount()), nullptr);
}

} // namespace
