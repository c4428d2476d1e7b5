/*
 * Pins down how a session chooses a codec for a file and what it accepts at registration. Codecs
 * are registered in order, findFormatCodec asks them through identify, and the answer and the
 * chosen codec come back separately. Codecs marked late are asked only once the others have all
 * answered 2. The fixture gives each test a fresh session over the counting run-time, and stub
 * codecs with fixed answers count how often they are asked.
 */
#include "codecs/framework/session/IVRASession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/session/CountingRunTime.h"
#include "codecs/framework/support/TestCodec.h"

namespace {

using namespace Ivra;
using fwtest::TestCodec;

class IVRASessionLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // createSession hands back a session that already exists, so a leftover one must go first,
        // or the factory set next would not be used.
        destroySession();
        mPrevious = IVRASession::setRunTimeFactory(&sessiontest::CountingRunTime::create);
        mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
    }
    void TearDown() override
    {
        // The session goes while the counting factory is still set; the old factory then serves
        // whatever test runs next.
        destroySession();
        IVRASession::setRunTimeFactory(mPrevious);
    }

    IVRASession* mSession = nullptr;

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

// Scripted behaviour of one stub codec: the answer it gives, whether it waits for the later
// passes, and whether identifying throws instead.
struct Probe {
    std::int32_t answer;
    bool late;
    bool throws;
};

struct LookupCase {
    const char* name;
    std::vector<Probe> codecs;
    std::int32_t answer;
    int winner; // index into codecs, -1 for none
    // How often each codec is asked.
    std::vector<int> calls;
};

// Joins the session fixture with a table row, so each row runs against its own new session.
class IVRASessionLookupCaseTest : public IVRASessionLookupTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(IVRASessionLookupCaseTest, ThreePassesDecideInRegistrationOrder)
{
    const LookupCase& c = GetParam();
    std::vector<std::unique_ptr<TestCodec>> codecs;
    for (const Probe& p : c.codecs) {
        codecs.push_back(std::make_unique<TestCodec>(nullptr, p.answer, p.late));
        codecs.back()->throwing(p.throws);
        // The session gets a plain pointer; the vector stays the owner and must live until the
        // lookup is done.
        ASSERT_TRUE(mSession->registerFormatCodec(codecs.back().get()));
    }
    // An address that is no codec and is never dereferenced. It differs from null, so a lookup
    // that clears the output without a winner would be noticed too.
    ImageFormatCodec* sentinel = reinterpret_cast<ImageFormatCodec*>(&codecs);
    ImageFormatCodec* out = sentinel;
    EXPECT_EQ(mSession->findFormatCodec(FileSpecifier::fromPath("/x/a.img"), out), c.answer);
    if (c.winner < 0)
        EXPECT_EQ(out, sentinel) << "out must stay untouched";
    else
        EXPECT_EQ(out, codecs[c.winner].get());
    for (std::size_t i = 0; i < codecs.size(); ++i)
        EXPECT_EQ(codecs[i]->identifyCalls, c.calls[i]) << "codec " << i;
}

// Pass one asks the codecs that are not late, and the first answer other than 2 wins. Pass two
// asks the late ones for a 0, pass three asks them again for a 1. In LateOneWinsInThirdPass the
// first codec says 2, pass two hears 2, 1 and 3, and pass three stops at the third codec, which
// gives the calls 1, 2, 2, 1. Without a winner the last late answer is returned, or 2 if there was
// none; a codec that throws is passed over but still counts as asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, IVRASessionLookupCaseTest,
    testing::Values(
        LookupCase{
            "FirstAnswerOtherThanTwoWins", {{2, false, false}, {3, false, false}, {0, false, false}}, 3, 1, {1, 1, 0}},
        LookupCase{"EarlyCodecBeatsEarlierRegisteredLateOne", {{0, true, false}, {1, false, false}}, 1, 1, {0, 1}},
        LookupCase{"LateZeroBeatsEarlierLateOne", {{1, true, false}, {0, true, false}}, 0, 1, {1, 1}},
        LookupCase{"LateOneWinsInThirdPass",
                   {{2, false, false}, {2, true, false}, {1, true, false}, {3, true, false}},
                   1,
                   2,
                   {1, 2, 2, 1}},
        LookupCase{
            "LastLateAnswerWithoutWinner", {{2, false, false}, {3, true, false}, {2, true, false}}, 2, -1, {1, 2, 2}},
        LookupCase{"LastLateAnswerThreeWithoutWinner", {{2, true, false}, {3, true, false}}, 3, -1, {2, 2}},
        LookupCase{"ThrowingIdentificationIsSkipped", {{0, false, true}, {0, false, false}}, 0, 1, {1, 1}},
        LookupCase{"ThrowingLateCodecDoesNotCountAsLastAnswer", {{3, true, false}, {0, true, true}}, 3, -1, {2, 2}},
        LookupCase{"NoCodecsAnswersTwo", {}, 2, -1, {}},
        LookupCase{"NothingRecognisedAnswersTwo", {{2, false, false}, {2, false, false}}, 2, -1, {1, 1}}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST_F(IVRASessionLookupTest, SpecifiersThatAreNotPathsAnswerTwoWithoutAskingCodecs)
{
    // This codec would answer 0, so a result of 2 can only come from the session itself.
    TestCodec codec(nullptr, 0);
    mSession->registerFormatCodec(&codec);
    for (std::int32_t kind : {FileSpecifier::kNoFile, FileSpecifier::kXmlDescription}) {
        ImageFormatCodec* out = nullptr;
        EXPECT_EQ(mSession->findFormatCodec(FileSpecifier(StringBuffer::fromUtf8("<r/>"), kind), out), 2);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(codec.identifyCalls, 0);
}

// Refused codecs leave the count at 0. Room is added in steps of ten, so the eleventh registration
// raises the capacity from 10 to 20. Indexes run from 0 to count - 1, and one outside answers null
// even where capacity is left.
TEST_F(IVRASessionLookupTest, RegistrationRefusesOtherApiVersionsAndGrowsByTen)
{
    TestCodec five, seven, six;
    five.apiMajor(5);
    seven.apiMajor(7);
    EXPECT_FALSE(mSession->registerFormatCodec(&five));
    EXPECT_FALSE(mSession->registerFormatCodec(&seven));
    EXPECT_FALSE(mSession->registerFormatCodec(nullptr));
    EXPECT_EQ(mSession->formatCodecCount(), 0);
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(mSession->registerFormatCodec(&six)); // the same codec may come twice
    EXPECT_EQ(mSession->formatCodecCount(), 11);
    EXPECT_EQ(mSession->formatCodecCapacity(), 20);
    EXPECT_EQ(mSession->formatCodec(10), &six);
    EXPECT_EQ(mSession->formatCodec(11), nullptr);
    EXPECT_EQ(mSession->formatCodec(-1), nullptr);
}

TEST_F(IVRASessionLookupTest, SupportedApiVersionIsMajorSix)
{
    struct Version : FormatCodecApiVersionInterface {
        explicit Version(int m) : major(m) {}
        std::int32_t majorVersion() const override { return major; }
        // A minor version of 9 is accepted along with major 6, so only the major number decides.
        std::int32_t minorVersion() const override { return 9; }
        int major;
    };
    EXPECT_TRUE(mSession->isSupportedApiVersion(FormatCodecApiVersion()));
    EXPECT_TRUE(mSession->isSupportedApiVersion(Version(6)));
    EXPECT_FALSE(mSession->isSupportedApiVersion(Version(5)));
}

// The session owns the context it holds. Setting a new one hands the previous one back to the
// caller, who must delete it from then on.
TEST_F(IVRASessionLookupTest, CorrelationContextIsOwnedAndPassedToIdentify)
{
    struct Context : CorrelationSearchContext {
        explicit Context(int& d) : deleted(d) {}
        ~Context() override { ++deleted; }
        bool findSideFile(ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override
        {
            return false;
        }
        int& deleted;
    };
    // Records the context it is given and answers 0, which ends the lookup at once.
    struct Seeing : TestCodec {
        std::int32_t identify(const FileSpecifier&, CorrelationSearchContext* c) override
        {
            seen = c;
            return 0;
        }
        CorrelationSearchContext* seen = nullptr;
    } codec;
    // Declared before the contexts, because their destructors write to these counters.
    int firstDeleted = 0, secondDeleted = 0;
    auto* first = new Context(firstDeleted);
    EXPECT_EQ(mSession->setCorrelationSearchContext(first), nullptr);
    mSession->registerFormatCodec(&codec);
    ImageFormatCodec* out = nullptr;
    mSession->findFormatCodec(FileSpecifier::fromPath("/a"), out);
    EXPECT_EQ(codec.seen, first);
    std::unique_ptr<CorrelationSearchContext> back(mSession->setCorrelationSearchContext(new Context(secondDeleted)));
    EXPECT_EQ(back.get(), first);
    // Destroyed here rather than in TearDown so that the deletions can be counted; the second call
    // there finds no session.
    destroySession();
    EXPECT_EQ(secondDeleted, 1); // the session deleted the one it held
    EXPECT_EQ(firstDeleted, 0); // the caller took this one back
}

} // namespace
