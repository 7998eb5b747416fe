/*
 * Feeds error texts of several lines to OneLineMessage and compares the single line it makes of
 * each.
 */
#include "halvex/cli/library_message.h"

#include <gtest/gtest.h>

namespace halvex::cli {
namespace {

// A line is dropped when another contains it or it came before, and "PNG library error" goes only
// when something else remains. Text of blanks alone gives an empty line.
TEST(LibraryMessage, OneLineWithoutTheRepeatsAndTheCatchAll) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        // What OpenImageIO 2.4 says of a PNG cut short.
        {"Read error: hit end of file\nPNG read error: IDAT: Read error: hit end of file\nPNG "
         "library error\n",
         "PNG read error: IDAT: Read error: hit end of file"},
        {"PNG read error: IDAT: invalid code -- missing end-of-block\nPNG library error",
         "PNG read error: IDAT: invalid code -- missing end-of-block"},
        {"PNG library error\n", "PNG library error"},
        {"first fault\nsecond fault \n\nfirst fault", "first fault; second fault"},
        {"\n \n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(OneLineMessage(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace halvex::cli
