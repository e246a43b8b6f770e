// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/splash.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/mml.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

// Runs the splash on a virtual PC and checks its timing, sounds, key handling and picture. One
// runner hooks into the host's waits and idle moments, notes when each phase ends by looking for
// telltale cells on the screen, and keeps a copy of the finished emblem. Tests can add hooks of
// their own, which are called after the runner's bookkeeping and so see its latest values. These
// hooks and any planned keys have to be set before the run, because it returns only when the
// splash is over. An attribute here is the foreground colour plus 16 times the background colour.
constexpr int kGreyBackground = 16 * 7;
constexpr std::uint8_t kBlackOnGrey = 0 + kGreyBackground;

const std::string kCredit = "T r u m b l e w e f t   I n c .   ! ! !";

Pit units(int n) { return unitsToPit(n); }

// The splash on a virtual PC, with the moments its phases end as the screen
// shows them at the speaker's waits.
struct SplashRun {
    explicit SplashRun(double startSeconds = 36000.0) : host(startSeconds) {}

    void run() {
        host.onWait = [this] {
            const TextConsole& con = m.console;
            // Each moment is kept only the first time its sign is seen. The bottom left cell
            // turning black on grey shows that the wipe is over and the grey screen is up.
            if (!outlineStart && con.attrAt(25, 1) == kBlackOnGrey) outlineStart = host.now();
            // Row 5, column 23 lies inside the red pane but left of its glyph, so a solid red
            // block there means that the panes are painted.
            if (!emblemPause && con.charAt(5, 23) == 219 && con.attrAt(5, 23) == 4 + kGreyBackground) emblemPause = host.now();
            // The T of the mark at the emblem's upper right appears after the jingle. The picture
            // is copied at this point because the screen is cleared again before the run returns.
            if (!jingleReturn && con.charAt(3, 59) == 'T') {
                jingleReturn = host.now();
                emblem = con.image();
            }
            if (onWait) onWait();
        };
        host.onIdle = [this] {
            ++idles;
            // What the screen shows whenever the loop rests: the credit line whole.
            for (std::size_t i = 0; i < kCredit.size(); ++i) {
                const int col = 15 + static_cast<int>(i);
                if (m.console.charAt(23, col) != static_cast<unsigned char>(kCredit[i]) ||
                    m.console.attrAt(23, col) != 15 + kGreyBackground) {
                    ++brokenCreditLines;
                    // Leaving at the first wrong cell makes the counter count idle moments with a
                    // damaged line, not damaged cells.
                    break;
                }
            }
            if (onIdle) onIdle();
        };
        showSplash(m);
        end = host.now();
    }

    // Clock ticks are counted from midnight, not from the start of the run, so the offset is added
    // before rounding down and taken off again afterwards. With an offset of 2.5 ticks and t at 1
    // tick, 3.5 rounds down to 3 and the result is 0.5 tick.
    Pit clockTickStart(Pit t) const { return ((host.midnightOffset() + t) / kPitPerClockTick) * kPitPerClockTick - host.midnightOffset(); }

    // The machine takes both the host and the sound sink when it is built, so both must be
    // declared before it.
    VirtualHost host;
    RecordingSink sound;
    Machine m{host, &sound};
    std::function<void()> onWait;
    std::function<void()> onIdle;

    std::optional<Pit> outlineStart, emblemPause, jingleReturn;
    Pit end = 0;
    ScreenImage emblem;
    int idles = 0;
    int brokenCreditLines = 0;
};

TEST(Splash, PhasesTakeTheirTimeAndTheCreditEndsOnTheFirstPassPastFourSeconds) {
    // Different starting points within a clock tick, midnight among them.
    for (double start : {36000.0, 36000.03, 86395.0}) {
        SCOPED_TRACE(start);
        SplashRun s(start);
        s.run();
        ASSERT_TRUE(s.outlineStart && s.emblemPause && s.jingleReturn);

        // Wipe: 34 pauses of 18 units, about 1.05 s.
        EXPECT_EQ(*s.outlineStart, units(34 * 18));
        EXPECT_NEAR(pitToSeconds(*s.outlineStart), 1.05, kSecondsPerClockTick);
        // Outline: 161 pauses of 10 units at tempo 200, about 2.76 s.
        EXPECT_EQ(*s.emblemPause - *s.outlineStart, units(161 * 10));
        EXPECT_NEAR(pitToSeconds(*s.emblemPause - *s.outlineStart), 2.76, kSecondsPerClockTick);
        // Emblem: one pause of 10 units, then the jingle's C and G.
        const std::vector<ToneSegment> tones = s.sound.tones();
        ASSERT_EQ(tones.size(), 2u);
        // The second argument counts semitones above C, so 7 gives the G of the same octave.
        EXPECT_EQ(tones[0].freqHz, mmlPitchHz(4, 0));
        EXPECT_EQ(tones[1].freqHz, mmlPitchHz(4, 7));
        EXPECT_EQ(tones[0].start, *s.emblemPause + units(10));
        // The jingle returns while the end of the G still sounds: ~0.54 s.
        EXPECT_EQ(*s.jingleReturn - tones[0].start, units(72 + 245));
        EXPECT_NEAR(pitToSeconds(*s.jingleReturn - tones[0].start), 0.54, kSecondsPerClockTick);
        EXPECT_LT(*s.jingleReturn, tones[1].end);
        // Credit: the first pass that finds the clock more than 4 s past t0,
        // 73 clock ticks after the tick of t0.
        EXPECT_EQ(s.end, s.clockTickStart(*s.jingleReturn) + 73 * kPitPerClockTick);
        EXPECT_NEAR(pitToSeconds(s.end - *s.jingleReturn), 4.0, kSecondsPerClockTick);
        // The idle hook is what checks the credit line, so a count of zero broken lines means
        // something only if the hook ran many times.
        EXPECT_GT(s.idles, 60);
        EXPECT_EQ(s.brokenCreditLines, 0);

        // Back to a cleared black screen, tempo 120, octave 4, length 4.
        const TextConsole& con = s.m.console;
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(con.rowText(row), std::string(80, ' ')) << row;
        EXPECT_EQ(con.attrAt(23, 15), 7);
        EXPECT_EQ(con.foreground(), 7);
        EXPECT_EQ(con.background(), 0);
        EXPECT_EQ(s.m.speaker.state().tempo, 120);
        EXPECT_EQ(s.m.speaker.state().octave, 4);
        EXPECT_EQ(s.m.speaker.state().length, 4);
    }
}

TEST(Splash, KeysBeforeTheCreditAreDiscardedAndDoNotShortenIt) {
    SplashRun quiet;
    quiet.run();
    struct Case {
        const char* when;
        Pit at;
    };
    // The times follow from the phases in speaker units: the wipe ends at 612, the outline 1610
    // later at 2222, the emblem's pause at 2232 and the jingle 317 later at 2549. A key at 2226
    // thus falls into the short pause before the jingle.
    const Case cases[] = {
        {"wipe", units(300)},
        {"wipe, first pause", 0},
        {"outline", units(1500)},
        {"outline, cross", units(2100)},
        {"emblem pause", units(2226)},
        {"jingle", units(2400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        SplashRun s;
        s.host.keyAt(c.at, "x");
        // A plain key and an extended one arrive together, so discarding just one key, or half of
        // a two-part key, would leave something behind for the checks below.
        s.host.keyAt(c.at, extendedKey(72));
        s.run();
        EXPECT_EQ(s.end, quiet.end);
        EXPECT_EQ(s.m.keyboard.poll(), "");
        EXPECT_EQ(s.host.keysPending(), 0u);
    }
}

TEST(Splash, KeyDuringTheCreditEndsItAtTheEndOfThePass) {
    SplashRun s;
    Pit typedAt = -1;
    s.onIdle = [&] {
        // The key is typed once, in the first idle moment at least a second into the credit. That
        // is well before the four seconds are up, so an end at this very time can only come from
        // the key.
        if (typedAt < 0 && s.jingleReturn && s.host.now() >= *s.jingleReturn + kPitHz) {
            typedAt = s.host.now();
            s.host.type(" ");
        }
    };
    s.run();
    ASSERT_GE(typedAt, 0);
    EXPECT_EQ(s.end, typedAt);  // the pass itself takes no time
    EXPECT_EQ(s.brokenCreditLines, 0);
    EXPECT_EQ(s.m.keyboard.poll(), "");  // used up: the menu will not see it
    EXPECT_EQ(s.m.console.rowText(23), std::string(80, ' '));
}

// Every pass shows the sixteen colours in order: a display that samples
// the screen in the middle of a pass sees the line in the colour being drawn.
TEST(Splash, CreditPassDrawsTheSixteenColoursInOrder) {
    SplashRun s;
    int colour = -1;
    int checked = 0;
    const auto lineLength = static_cast<std::uint64_t>(kCredit.size());
    s.onIdle = [&] {
        TextConsole& con = s.m.console;
        // Each idle moment first checks the snapshot armed one pass earlier and then arms the
        // next, so one colour is checked per pass. The first moment has nothing to check yet,
        // which the starting value of -1 marks.
        if (colour >= 0 && con.snapshotTaken()) {
            const ScreenImage& seen = con.snapshot();
            for (int col = 15; col < 15 + static_cast<int>(kCredit.size()); ++col) {
                ASSERT_EQ(seen.at(23, col).attr, colour + kGreyBackground) << "colour " << colour;
            }
            ++checked;
        }
        colour = (colour + 1) % 16;
        con.armSnapshot(lineLength * static_cast<std::uint64_t>(colour + 1));
    };
    s.run();
    // With one colour per pass, 32 checks mean that the sixteen colours were each seen twice.
    EXPECT_GE(checked, 32);
}

TEST(Splash, WipeSweepsABandDownAndLeavesTheLastTwoRows) {
    SplashRun s;
    TextConsole& con = s.m.console;
    // Text is put on the last two rows before the splash starts, so that a wipe reaching too far
    // down would overwrite it.
    con.locate(24, 1);
    con.print("prompt");
    con.locate(25, 1);
    con.print("status");
    const unsigned char band[8] = {176, 177, 178, 219, 176, 177, 178, 219};
    int step = 0;
    s.onWait = [&] {
        // The wipe makes 34 pauses; later waits belong to the outline and show another picture.
        // The counter still rises past 34, and the check after the run uses it to make sure that
        // every step was looked at.
        if (++step > 34) return;
        for (int row = 1; row <= 23; ++row) {
            // k tells how many steps ago the band reached this row. At step 10, row 11 is still
            // blank, row 10 has the lightest shade in dark grey, row 6 has it in light grey (k is
            // 4), and row 2 with k at 8 is solid and stays so.
            const int k = step - row;
            const unsigned char ch = k < 0 ? ' ' : k > 7 ? 219 : band[k];
            const int attr = k < 0 ? 7 : k <= 3 ? 8 : 7;
            ASSERT_EQ(con.rowText(row), std::string(80, static_cast<char>(ch))) << "step " << step << ", row " << row;
            ASSERT_EQ(con.attrAt(row, 80), attr) << "step " << step << ", row " << row;
        }
        ASSERT_EQ(con.rowText(24).substr(0, 6), "prompt");
        ASSERT_EQ(con.rowText(25).substr(0, 6), "status");
    };
    s.run();
    EXPECT_GE(step, 34);
}

// What each cell of the finished emblem may hold.
enum class Part { background, outline, outlineHalf, paneTop, pane, glyphArea, shadow, shadowHalf, mark };

struct PaneSpec {
    int top, bottom, left, right;  // the pane's inside; `top` is the row of the half blocks
    int colour;
    int glyphTop, glyphBottom, glyphLeft, glyphRight;
};
constexpr PaneSpec kPanes[] = {
    {3, 10, 23, 37, 4, 4, 9, 25, 37},    // top left, red
    {3, 10, 39, 53, 1, 4, 9, 43, 53},    // top right, blue
    {11, 18, 23, 37, 5, 12, 17, 25, 37},  // bottom left, magenta
    {11, 18, 39, 53, 2, 12, 17, 43, 53},  // bottom right, green
};

Part partAt(int row, int col, const PaneSpec** pane) {
    *pane = nullptr;
    // The first match decides. The pointer stays null except for the three pane kinds, so callers
    // may use it only for those.
    if (row == 3 && col >= 59 && col <= 61) return Part::mark;
    if (row == 5 && col >= 55 && col <= 59) return Part::shadowHalf;
    if (row >= 6 && row <= 18 && col >= 55 && col <= 59) return Part::shadow;
    if (row >= 19 && row <= 21 && col >= 27 && col <= 59) return Part::shadow;
    // The outline's lower edge is expected as half blocks only in columns 22 to 26, because from
    // column 27 on the shadow covers this row.
    if (row == 19 && col >= 22 && col <= 26) return Part::outlineHalf;
    if (row >= 3 && row <= 18 && (col == 22 || col == 38 || col == 54)) return Part::outline;
    for (const PaneSpec& p : kPanes) {
        if (row < p.top || row > p.bottom || col < p.left || col > p.right) continue;
        *pane = &p;
        if (row == p.top) return Part::paneTop;
        // The glyph lies inside the pane, so it has to be tested before the plain pane is
        // returned.
        if (row >= p.glyphTop && row <= p.glyphBottom && col >= p.glyphLeft && col <= p.glyphRight) return Part::glyphArea;
        return Part::pane;
    }
    return Part::background;
}

TEST(Splash, EmblemFillsFourPanesWithAGlyphEachAndCastsAShadow) {
    SplashRun s;
    s.run();
    ASSERT_TRUE(s.jingleReturn);
    const ScreenImage& im = s.emblem;
    int glyphCells[4] = {};
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
            const Cell cell = im.at(row, col);
            const PaneSpec* pane = nullptr;
            switch (partAt(row, col, &pane)) {
                case Part::background:
                    EXPECT_EQ(cell, (Cell{' ', kBlackOnGrey}));
                    break;
                case Part::mark:
                    // Columns 59 to 61 pick the T, the blank and the M out of the literal.
                    EXPECT_EQ(cell, (Cell{static_cast<std::uint8_t>("T M"[col - 59]), kBlackOnGrey}));
                    break;
                case Part::outline:
                case Part::shadow:
                    // A solid block hides its background, so only the foreground has to be black
                    // and the background may be anything.
                    EXPECT_EQ(cell.ch, 219);  // solid black
                    EXPECT_EQ(cell.attr % 16, 0);
                    break;
                case Part::outlineHalf:
                    EXPECT_EQ(cell, (Cell{223, kBlackOnGrey}));
                    break;
                case Part::shadowHalf:
                    EXPECT_EQ(cell, (Cell{220, kBlackOnGrey}));
                    break;
                case Part::paneTop:
                    // The outline's upper half, the pane's colour below it.
                    EXPECT_EQ(cell, (Cell{223, static_cast<std::uint8_t>(16 * pane->colour)}));
                    break;
                case Part::pane:
                    EXPECT_EQ(cell, (Cell{219, static_cast<std::uint8_t>(pane->colour + kGreyBackground)}));
                    break;
                case Part::glyphArea: {
                    EXPECT_EQ(cell.attr, pane->colour + kGreyBackground);
                    EXPECT_TRUE(cell.ch == 219 || cell.ch == 220 || cell.ch == 223 || cell.ch == ' ') << int{cell.ch};
                    // The glyph is made of the cells where the pane's solid block gives way to a
                    // half block or a blank and the grey shows through. The pointer's distance
                    // from the start of the table gives the pane's index.
                    if (cell.ch != 219) ++glyphCells[pane - kPanes];
                    break;
                }
            }
        }
    }
    // A pane with no glyph at all would pass the cell checks above, since solid blocks are allowed
    // in the glyph area. This count is what demands one in each pane.
    for (int count : glyphCells) EXPECT_GT(count, 10);
}

}  // namespace
}  // namespace rd
