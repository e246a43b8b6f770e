// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/terminal_description.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The descriptions come from the system's terminfo database (ncurses-base
// and ncurses-term), as the game reads them at start.

namespace rd {
namespace {

// Checks what the game concludes about a terminal from its type name and a few environment values.
// The main path is readTerminalDescription, then cannotDraw to see whether the result is usable,
// then featuresFor to combine it with COLORTERM into the features asserted on. The expected values
// sit in tables that a loop walks. The locale tests are the ones that touch the process
// environment, behind a guard that restores it; the tmux, GNU screen and COLORTERM values go in as
// plain arguments.
struct Decision {
    const char* term;
    const char* colorterm;
    ColorMode colours;
    bool bold;
    bool bce;
    bool alternateScreen;
    bool columnAddress;
    bool askSync;  // the terminal is asked whether it has mode 2026
};

// Turns a mode into text so that a failed comparison prints a readable name rather than the
// enumerator's number.
const char* modeName(ColorMode mode) {
    switch (mode) {
        case ColorMode::truecolor: return "24-bit";
        case ColorMode::xterm256: return "xterm-256";
        case ColorMode::ansi16: return "16 colours";
        case ColorMode::ansi8: return "8 colours";
        case ColorMode::monochrome: return "no colour";
    }
    // Reached only by a value outside the cases above; without it, control would run off the end
    // of a function that must return a pointer.
    return "";
}

TEST(TerminalDescription, WhatTheRendererDecidesForEachTerminal) {
    // COLORTERM can lift a 256-colour description to 24-bit, but the same "truecolor" leaves linux
    // at 8. Colour counts between two modes go down to the lower one: rxvt-88color has 88 and is
    // expected as 16 colours.
    const std::vector<Decision> table = {
        // term               COLORTERM    colours                bold   bce    alt    hpa    ask 2026
        {"xterm-256color",    "",          ColorMode::xterm256,   true,  true,  true,  true,  true},
        {"xterm-256color",    "truecolor", ColorMode::truecolor,  true,  true,  true,  true,  true},
        {"xterm-256color",    "24bit",     ColorMode::truecolor,  true,  true,  true,  true,  true},
        {"screen-256color",   "",          ColorMode::xterm256,   true,  false, true,  true,  true},
        {"tmux-256color",     "truecolor", ColorMode::truecolor,  true,  false, true,  true,  true},
        {"xterm-16color",     "",          ColorMode::ansi16,     true,  true,  true,  true,  true},
        {"rxvt-88color",      "",          ColorMode::ansi16,     true,  true,  true,  true,  true},
        {"xterm",             "",          ColorMode::ansi8,      true,  true,  true,  true,  true},
        {"linux",             "",          ColorMode::ansi8,      true,  true,  false, true,  false},
        {"linux",             "truecolor", ColorMode::ansi8,      true,  true,  false, true,  false},  // only 8
        {"rxvt",              "",          ColorMode::ansi8,      true,  true,  true,  true,  true},
        {"vt100",             "",          ColorMode::monochrome, true,  false, false, false, false},
    };
    for (const Decision& d : table) {
        // Puts the row's inputs in front of any failure in the loop body, since the assertions
        // share the same source lines for all rows.
        SCOPED_TRACE(std::string(d.term) + " COLORTERM=" + d.colorterm);
        std::string error;
        const std::optional<TerminalDescription> description = readTerminalDescription(d.term, error);
        // ASSERT because the lines below dereference the optional. A failure here ends the whole
        // test, so the rows after it are not tried.
        ASSERT_TRUE(description) << error << " (is ncurses-term installed?)";
        // cannotDraw answers with the reason for refusing, so an empty string means the terminal
        // will do.
        EXPECT_EQ(cannotDraw(*description), "");
        const TerminalFeatures f = featuresFor(*description, d.colorterm);
        EXPECT_STREQ(modeName(f.colours), modeName(d.colours));
        EXPECT_EQ(f.bold, d.bold);
        EXPECT_EQ(f.backColourErase, d.bce);
        // Entering and leaving are held to the same flag: a terminal must have both sequences or
        // neither, or the game could switch screens with no way back.
        EXPECT_EQ(!f.enterAlternate.empty(), d.alternateScreen);
        EXPECT_EQ(!f.leaveAlternate.empty(), d.alternateScreen);
        EXPECT_EQ(f.columnAddress, d.columnAddress);
        EXPECT_FALSE(f.synchronizedOutput) << "none of these descriptions has Sync";
        EXPECT_EQ(f.askSynchronizedOutput, d.askSync);
        // In terminfo a delay is written inside the string, as in $<5>. Sent to the terminal as it
        // stands, it would appear as text.
        EXPECT_EQ(f.hideCursor.find("$<"), std::string::npos) << "padding removed";
    }
}

TEST(TerminalDescription, TheAlternateScreenAndCursorAreTheDescriptionsOwn) {
    std::string error;
    const auto xterm = readTerminalDescription("xterm-256color", error);
    ASSERT_TRUE(xterm) << error;
    // Only the first 8 bytes are compared (ESC, [, ?, 1, 0, 4, 9, h), so a description may add
    // further sequences after them.
    EXPECT_EQ(xterm->enterAlternate.substr(0, 8), "\x1b[?1049h");
    EXPECT_EQ(xterm->hideCursor, "\x1b[?25l");
    const auto rxvt = readTerminalDescription("rxvt", error);
    ASSERT_TRUE(rxvt) << error;
    // The literal is split because a hex escape takes in all the hex digits that follow: "\x1b7"
    // would be read as one escape, not as ESC and then 7.
    EXPECT_EQ(rxvt->enterAlternate, "\x1b" "7\x1b[?47h");
    const auto vt100 = readTerminalDescription("vt100", error);
    ASSERT_TRUE(vt100) << error;
    EXPECT_EQ(vt100->hideCursor, "") << "a VT100 cannot hide its cursor";
}

TEST(TerminalDescription, TerminalsTheGameCannotDrawOn) {
    struct Refusal {
        const char* term;
        const char* error;
    };
    const std::vector<Refusal> table = {
        {"dumb", "this terminal cannot place the cursor; try rattledash --window"},
        {"", "TERM is not set, so nothing says what this terminal can do; set it (e.g. TERM=xterm-256color) or try "
             "rattledash --window"},
        {"no-such-terminal", "no description of the terminal type TERM=no-such-terminal (install ncurses-term, or set "
                             "TERM to this terminal's type), or try rattledash --window"},
    };
    for (const Refusal& r : table) {
        std::string error;
        const auto description = readTerminalDescription(r.term, error);
        // A refusal can come from either step: no description, with the reason in error, or a
        // description that cannotDraw turns down. A terminal that passed both would give an empty
        // string and fail the comparison.
        EXPECT_EQ(description ? cannotDraw(*description) : error, r.error) << r.term;
    }
}

// The locale variables, set for one case and put back afterwards.
class LocaleEnvironment {
  public:
    // Clears all three variables, so a case sees only the one it sets. The value is copied into a
    // string before unsetenv, as getenv's pointer may not outlive a change to the environment.
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
            unsetenv(name);
        }
    }
    // Restores by position: saved_[i] belongs to kNames[i] because the constructor pushes one
    // entry per name in that order.
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
    }

  private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    // An empty optional marks a variable that was not set, which differs from one set to an empty
    // string; the first is unset again, the second is set back.
    std::vector<std::optional<std::string>> saved_;
};

TEST(Locale, OnlyACharacterSetOtherThanUtf8IsRefused) {
    struct Case {
        const char* variable;
        const char* value;
        const char* charset;
        bool refused;
    };
    // The character set is the part after the dot, up to any @ modifier: "fr_FR.ISO-8859-15@euro"
    // gives "ISO-8859-15". A name without a dot gives an empty set, which is accepted.
    const std::vector<Case> table = {
        {"LANG", "C.UTF-8", "UTF-8", false},
        {"LC_ALL", "C", "", false},  // says nothing about the terminal
        {"LANG", "POSIX", "", false},
        {"LANG", "es_ES.UTF-8", "UTF-8", false},  // not installed here: read from the name
        {"LANG", "de_DE.ISO-8859-1", "ISO-8859-1", true},
        {"LC_CTYPE", "ru_RU.KOI8-R", "KOI8-R", true},
        {"LC_ALL", "fr_FR.ISO-8859-15@euro", "ISO-8859-15", true},
    };
    for (const Case& c : table) {
        // Must be built before the setenv below, since its constructor clears the variables. It is
        // destroyed at the end of each pass, so one case's setting doesn't reach the next.
        LocaleEnvironment environment;
        setenv(c.variable, c.value, 1);
        const std::string charset = localeCharset();
        EXPECT_EQ(charset, c.charset) << c.value;
        EXPECT_EQ(charsetProblem(charset).empty(), !c.refused) << c.value;
    }
    EXPECT_EQ(charsetProblem("ISO-8859-1"),
              "the locale's character set is ISO-8859-1, but the game draws in UTF-8; run it in a UTF-8 locale (e.g. "
              "LC_ALL=C.UTF-8)");
    // The spelling without a hyphen and in lower case counts as UTF-8 too.
    EXPECT_EQ(charsetProblem("utf8"), "");
}

// Of the terminals with 8 colours only the Linux console shows bold in the
// bright colours (mlterm, with the same description as xterm's, does not).
TEST(TerminalDescription, BoldIsBrightnessOnlyOnTheLinuxConsole) {
    for (const char* term : {"linux", "xterm", "mlterm", "rxvt", "screen"}) {
        std::string error;
        const std::optional<TerminalDescription> description = readTerminalDescription(term, error);
        ASSERT_TRUE(description) << error;
        // The std::string makes this a comparison of text; two const char* would be compared by
        // address.
        EXPECT_EQ(featuresFor(*description, "").boldIsBright, std::string(term) == "linux") << term;
    }
}

TEST(TerminalDescription, TmuxIsToldByItsVariableOrItsOwnTerminalTypes) {
    struct Case {
        const char* term;
        const char* tmux;  // $TMUX
        bool inside;
    };
    // A filled TMUX settles it even for xterm-256color. Without it the type decides: the tmux
    // names and screen-256color count as tmux, while plain screen and screen.xterm-256color do
    // not.
    const Case cases[] = {
        {"screen", "/tmp/tmux-0/default,123,0", true}, {"xterm-256color", "/tmp/tmux-0/default,1,0", true},
        {"tmux-256color", "", true},                   {"tmux", "", true},
        {"screen-256color", "", true},                 {"screen", "", false},  // GNU screen's own
        {"screen.xterm-256color", "", false},          {"xterm-256color", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(insideTmux(c.term, c.tmux), c.inside) << c.term << " TMUX=" << c.tmux;
    // The counterpart for GNU screen: "screen" belongs to it only while TMUX is empty, and
    // screen-256color, taken as tmux above, is not its own.
    EXPECT_TRUE(insideGnuScreen("screen", ""));
    EXPECT_TRUE(insideGnuScreen("screen.xterm-256color", ""));
    EXPECT_FALSE(insideGnuScreen("screen", "/tmp/tmux-0/default,1,0"));  // tmux's default TERM
    EXPECT_FALSE(insideGnuScreen("screen-256color", ""));
    EXPECT_FALSE(insideGnuScreen("xterm", ""));
}

}  // namespace
}  // namespace rd
