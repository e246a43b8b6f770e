// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker on the virtual host: the exact timeline the game's tunes make,
// and when play and sound hand control back, which paces the whole game.
#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"

namespace rd {
namespace {

// A segment in units: frequency (0 silent), start from the first segment of
// the string under test, length.
struct Part {
    double freqHz;
    Pit startUnits;
    Pit lengthUnits;
    friend bool operator==(const Part&, const Part&) = default;
};

// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of Part; without it a failed comparison would print raw bytes.
void PrintTo(const Part& p, std::ostream* os) { *os << "{" << p.freqHz << " Hz, " << p.startUnits << ", " << p.lengthUnits << "}"; }

// The Machine is handed the host and the sink, so both are declared before it: members are built
// in this order and destroyed in reverse.
struct Rig {
    VirtualHost host{0.0};
    RecordingSink sink;
    Machine m{host, &sink};

    // The parts recorded from `from` on, timed from the first of them.
    std::vector<Part> partsSince(std::size_t from) const {
        std::vector<Part> out;
        for (std::size_t i = from; i < sink.segments.size(); ++i) {
            const ToneSegment& s = sink.segments[i];
            // The divisions below drop a remainder, so a length that is not a whole number of
            // units has to be caught here.
            EXPECT_EQ((s.end - s.start) % kPitPerUnit, 0);
            const Pit origin = sink.segments[from].start;
            out.push_back({s.freqHz, (s.start - origin) / kPitPerUnit, (s.end - s.start) / kPitPerUnit});
        }
        return out;
    }
};

double hz(int octave, char letter) {
    // Indexed from 'a', while an octave counts up from c: a is 9 semitones above c, b is 11. The
    // letter must be a lower-case a to g.
    const int semitone[7] = {9, 11, 0, 2, 4, 5, 7};
    return mmlPitchHz(octave, semitone[letter - 'a']);
}

TEST(Speaker, TheTimelineOfTheGamesTunes) {
    struct Case {
        std::vector<std::string> before;
        std::string mml;
        std::vector<Part> parts;
        int tempoAfter;
    };
    // The lengths fit one pattern. At tempo 120 a 64th is 18 units, and normal articulation sounds
    // 7/8 of it, 15.75, to the nearest unit: 16 + 2. At tempo 200 it is 10 units, 9 + 1. A dot
    // adds half and drops the fraction: a quarter of 291 becomes 436. Legato leaves one part. A
    // pause is split as a note is, with both parts silent.
    const Case cases[] = {
        {{}, "p64", {{0, 0, 16}, {0, 16, 2}}, 120},
        {{}, "t200p64t120", {{0, 0, 9}, {0, 9, 1}}, 120},  // a 10-unit pause; tempo back at 120
        {{"t240l64o3c"}, "gt120", {{hz(3, 'g'), 0, 8}, {0, 8, 1}}, 120},  // 9 units at tempo 240
        {{"t120o3ml"}, "l64def", {{hz(3, 'd'), 0, 18}, {hz(3, 'e'), 18, 18}, {hz(3, 'f'), 36, 18}}, 120},
        {{}, "o4l16mncl8e.p64",
         {{hz(4, 'c'), 0, 63}, {0, 63, 9}, {hz(4, 'e'), 72, 190}, {0, 262, 27}, {0, 289, 16}, {0, 305, 2}}, 120},
        {{}, "o3l4mlg.", {{hz(3, 'g'), 0, 436}}, 120},
        {{"t200"}, "t120l16o4cl4g", {{hz(4, 'c'), 0, 63}, {0, 63, 9}, {hz(4, 'g'), 72, 255}, {0, 327, 36}}, 120},
        {{"t200"}, "p64", {{0, 0, 9}, {0, 9, 1}}, 200},  // the splash's pauses
        {{"o1mll64g"}, "cdo0bagfdc",
         {{hz(1, 'c'), 0, 18}, {hz(1, 'd'), 18, 18}, {hz(0, 'b'), 36, 18}, {hz(0, 'a'), 54, 18},
          {hz(0, 'g'), 72, 18}, {hz(0, 'f'), 90, 18}, {hz(0, 'd'), 108, 18}, {hz(0, 'c'), 126, 18}},
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mml);
        Rig rig;
        // Octave, length, tempo and articulation carry over between strings: after "o1mll64g" the
        // next string's c is a legato 64th in octave 1.
        for (const std::string& s : c.before) rig.m.speaker.play(s);
        // Taken after the preparing strings, to leave their segments out. The check needs no wait,
        // as play has recorded its segments by the time it returns.
        const std::size_t from = rig.sink.segments.size();
        rig.m.speaker.play(c.mml);
        EXPECT_EQ(rig.partsSince(from), c.parts);
        EXPECT_EQ(rig.m.speaker.state().tempo, c.tempoAfter);
    }
}

TEST(Speaker, ATuneFollowsTheOneBeforeWithoutAGap) {
    Rig rig;
    rig.m.speaker.play("t240l64o3c");  // returns as the C starts: 8 units sounding, at most 10 left
    EXPECT_EQ(rig.host.now(), 0);
    rig.m.speaker.play("gt120");
    EXPECT_EQ(rig.partsSince(0), (std::vector<Part>{{hz(3, 'c'), 0, 8}, {0, 8, 1}, {hz(3, 'g'), 9, 8}, {0, 17, 1}}));
    // Ten units before the end of G's sounding part would be 17 - 10 = 7, when G has not begun, so
    // play holds on until the C's silence ends at 9.
    EXPECT_EQ(rig.host.now(), unitsToPit(9));
}

// A pass of `work` units, then "p64": the pass length once the loop runs.
Pit passUnits(bool legato, int work) {
    Rig rig;
    if (legato) rig.m.speaker.play("t120o3ml");
    std::vector<Pit> returns;
    for (int pass = 0; pass < 12; ++pass) {
        rig.host.advance(unitsToPit(work));
        rig.m.speaker.play("p64");
        returns.push_back(rig.host.now());
    }
    // The interval between the second and third returns counts as the settled pass; later ones
    // must equal it, so a slow drift fails too.
    for (std::size_t i = 3; i < returns.size(); ++i) EXPECT_EQ(returns[i] - returns[i - 1], returns[2] - returns[1]);
    return (returns[2] - returns[1]) / kPitPerUnit;
}

TEST(Speaker, APassEndingInP64TakesEighteenUnitsUntilItsWorkOverrunsTheReturnMargin) {
    struct Case {
        bool legato;
        int workUnits;
        Pit passUnits;
    };
    // A pass is the larger of 18 and the return point plus the work. Normally that sum is 6 +
    // work, so 12 still fits and 13 gives 19; in legato it is 8 + work, so 10 fits and 11 gives
    // 19.
    const Case cases[] = {
        // Normal articulation: play returns 6 units into the pause's 16-unit sounding part.
        {false, 0, 18}, {false, 5, 18}, {false, 11, 18}, {false, 12, 18}, {false, 13, 19}, {false, 30, 36},
        // Legato: one 18-unit part, play returns 8 units into it.
        {true, 0, 18}, {true, 9, 18}, {true, 10, 18}, {true, 11, 19}, {true, 20, 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passUnits(c.legato, c.workUnits), c.passUnits) << (c.legato ? "legato" : "normal") << ", work " << c.workUnits;
    }
}

TEST(Speaker, ARainFrameIsTheToneAndThePauseThirtyFourUnits) {
    Rig rig;
    std::vector<Pit> returns;
    for (int frame = 1; frame <= 60; ++frame) {
        rig.host.advance(unitsToPit(3));  // drawing the frame
        // Half a tick is 16 units. The play below waits them out and returns 6 units into its
        // pause; the 12 left cover the 3 of drawing, so a frame lasts 16 + 18 = 34.
        rig.m.speaker.sound(100.0 * frame - 36.0, 0.5);
        rig.m.speaker.play("p64");
        returns.push_back(rig.host.now());
    }
    for (std::size_t i = 1; i < returns.size(); ++i) EXPECT_EQ(returns[i] - returns[i - 1], unitsToPit(34)) << i;
    const std::vector<Part> parts = rig.partsSince(0);
    EXPECT_EQ(parts[0], (Part{64.0, 0, 16}));
    // A frame records three parts, the tone and the pause's 16 and 2 silent units, so index 3 is
    // the second frame's tone.
    EXPECT_EQ(parts[3], (Part{164.0, 34, 16}));
    EXPECT_EQ(parts.back(), (Part{0, 59 * 34 + 32, 2}));
}

TEST(Speaker, SoundQueuesTicksTimesThirtyTwoUnitsToTheNearestAndReturnsAtOnce) {
    struct Case {
        double ticks;
        Pit units;
    };
    // 0.02 * 32 = 0.64 goes up to 1 unit, while 0.01 * 32 = 0.32 goes down to 0 and leaves the end
    // of the queue at the current time.
    const Case cases[] = {{0.5, 16}, {1.0, 32}, {2.0, 64}, {0.02, 1}, {0.01, 0}, {0.07, 2}, {18.2, 582}, {0.3, 10}};
    for (const Case& c : cases) {
        Rig rig;
        rig.host.advance(1000);
        rig.m.speaker.sound(440.0, c.ticks);
        EXPECT_EQ(rig.host.now(), 1000) << c.ticks;
        EXPECT_EQ(rig.m.speaker.queueEnd(), 1000 + unitsToPit(c.units)) << c.ticks;
    }
}

TEST(Speaker, SoundWaitsOnlyWhenThirtyTwoNotesAreQueued) {
    Rig rig;
    for (int i = 0; i < 32; ++i) rig.m.speaker.sound(440.0, 1.0);
    EXPECT_EQ(rig.host.now(), 0);
    rig.m.speaker.sound(440.0, 1.0);  // waits for the first note to end
    EXPECT_EQ(rig.host.now(), unitsToPit(32));
    rig.m.speaker.sound(440.0, 1.0);
    EXPECT_EQ(rig.host.now(), unitsToPit(64));
    rig.host.advance(unitsToPit(32 * 3));  // three more have ended meanwhile: room for three
    const Pit now = rig.host.now();
    for (int i = 0; i < 3; ++i) rig.m.speaker.sound(440.0, 1.0);
    EXPECT_EQ(rig.host.now(), now);
    // 32 + 1 + 1 + 3 = 37 notes, back to back.
    EXPECT_EQ(rig.m.speaker.queueEnd(), unitsToPit(37 * 32));
}

TEST(Speaker, PlayWaitsForEveryEarlierNoteThenReturnsWithTenUnitsLeft) {
    Rig rig;
    for (int i = 0; i < 3; ++i) rig.m.speaker.sound(440.0, 1.0);
    rig.m.speaker.play("o3l4c");  // 255 sounding + 36 silent, after 96 units of tones
    // The 10 units are counted back from the end of the sounding 255, not from the end of the 36
    // silent ones.
    EXPECT_EQ(rig.host.now(), unitsToPit(96 + 255 - 10));
    rig.m.speaker.waitUntilSilent();
    EXPECT_EQ(rig.host.now(), unitsToPit(96 + 291));
}

TEST(Speaker, ATuneAfterSilenceStartsNow) {
    Rig rig;
    rig.m.speaker.play("p64");
    rig.host.advance(unitsToPit(1000));
    const Pit now = rig.host.now();
    rig.m.speaker.play("o3l8c");
    // The pause recorded segments 0 and 1, so index 2 is the C; it starts at the current time, not
    // where the pause ended.
    EXPECT_EQ(rig.sink.segments[2].start, now);
}

TEST(Speaker, EndProgramWaitsForTheLastNote) {
    Rig rig;
    rig.m.speaker.play("o3l4c");
    rig.m.speaker.sound(100.0, 2.0);
    endProgram(rig.m);
    EXPECT_EQ(rig.host.now(), rig.m.speaker.queueEnd());
    // The tone follows the whole quarter note, its silence included: 291, then 2 ticks of 32.
    EXPECT_EQ(rig.host.now(), unitsToPit(291 + 64));
}

TEST(Speaker, OutOfRangeTonesAreProgrammingErrors) {
    Rig rig;
    // 37 Hz is the lowest pitch accepted, as the call with 37.0 below shows.
    EXPECT_THROW(rig.m.speaker.sound(36.9, 1.0), ProgrammingError);
    EXPECT_THROW(rig.m.speaker.sound(440.0, -1.0), ProgrammingError);
    EXPECT_NO_THROW(rig.m.speaker.sound(37.0, 1.0));
    EXPECT_THROW(rig.m.speaker.play("o4q"), ProgrammingError);
}

}  // namespace
}  // namespace rd
