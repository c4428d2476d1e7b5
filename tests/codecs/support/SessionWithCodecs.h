#pragma once
// A test fixture whose session holds every built-in codec, registered in table order (the lookup
// order an owning handler gives), with a temporary folder of its own.

#include <gtest/gtest.h>

#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "tests/codecs/framework/support/TempFolder.h"

namespace codectest {

class SessionWithCodecs : public testing::Test {
protected:
    void SetUp() override
    {
        Ivra::destroySession();
        Ivra::IVRASession* session = Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(session, nullptr);
        for (int i = 0; i < FormatCodecTable::count(); ++i)
            if (auto* c = FormatCodecTable::codecAt(i))
                session->registerFormatCodec(c);
        for (int i = 0; i < InternalFormatCodecTable::count(); ++i)
            if (auto* c = InternalFormatCodecTable::get(i))
                session->registerFormatCodec(c);
    }
    void TearDown() override { Ivra::destroySession(); }

    IvraTest::TempFolder mFolder;
};

} // namespace codectest
