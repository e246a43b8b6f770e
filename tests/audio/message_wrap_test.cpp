// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/message_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace rd {
namespace {

TEST(MessageWrap, BreaksAtSpacesNeverInAWord) {
    struct Case {
        std::string text;
        int width;
        std::string wrapped;
    };
    // "run it in a" is 11 columns: it just fits width 11, and at 15 adding " UTF-8" would make 17.
    // Width 0 means no wrapping.
    const Case cases[] = {
        {"run it in a UTF-8 locale", 80, "run it in a UTF-8 locale"},
        {"run it in a UTF-8 locale", 15, "run it in a\nUTF-8 locale"},
        {"run it in a UTF-8 locale", 11, "run it in a\nUTF-8\nlocale"},
        {"a LC_ALL=C.UTF-8 b", 5, "a\nLC_ALL=C.UTF-8\nb"},  // a word wider than the line stays whole
        {"exactly ten", 11, "exactly ten"},
        {"año señal", 8, "año\nseñal"},  // columns are characters, not bytes
        {"anything", 0, "anything"},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapAtSpaces(c.text, c.width), c.wrapped) << c.text << " at " << c.width;
}

}  // namespace
}  // namespace rd
