// The message formatter and copier: bounded by the buffer and always terminated.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

class MessagesTest : public testing::Test {
protected:
    Host host;
    CallRecords call{host, {}};
    const HostUtilityCallbacks& utils = *call.in.utils;
    char buffer[16];

    void SetUp() override { std::fill(std::begin(buffer), std::end(buffer), '#'); }
    std::string Text() const { return std::string(buffer); }
};

TEST_F(MessagesTest, FormatsWithinTheBuffer) {
    ASSERT_EQ(utils.format_message(buffer, sizeof buffer, "v%ld.%ld", 1L, 3L), kHostErrorNone);
    EXPECT_EQ(Text(), "v1.3");
}

TEST_F(MessagesTest, FormattingCutsAtTheBufferAndTerminates) {
    ASSERT_EQ(utils.format_message(buffer, 8, "Halvex Key %ld.%ld", 1L, 3L), kHostErrorNone);
    EXPECT_EQ(Text(), "Halvex ");
    EXPECT_EQ(buffer[8], '#');  // nothing past the size given
}

TEST_F(MessagesTest, CopiesLiterallyAndCutsAtTheBuffer) {
    struct Case {
        const char* text;
        uint64_t size;
        std::string expected;
    };
    const Case cases[] = {
        {"Error loading suite.", 16, "Error loading s"},
        {"100%ld done", 16, "100%ld done"},  // no conversions
        {"exact fit here!", 16, "exact fit here!"},
        {"anything", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        ASSERT_EQ(utils.copy_message(buffer, c.size, c.text), kHostErrorNone);
        EXPECT_EQ(Text(), c.expected);
    }
}

TEST_F(MessagesTest, RefusesABufferThatCannotHoldTheTerminator) {
    EXPECT_EQ(utils.copy_message(buffer, 0, "x"), kHostErrorBadCallbackParameter);
    EXPECT_EQ(utils.format_message(buffer, 0, "x"), kHostErrorBadCallbackParameter);
    EXPECT_EQ(utils.copy_message(nullptr, 16, "x"), kHostErrorBadCallbackParameter);
    EXPECT_EQ(buffer[0], '#');
}

}  // namespace
}  // namespace halvex::runtime
