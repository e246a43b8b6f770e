// SPDX-License-Identifier: GPL-2.0-or-later
// The tune notation: durations in exact units, the PC's pitches, the state
// a string leaves behind, and the strings the speaker refuses.
#include "platform/mml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/fatal.h"

namespace rd {
namespace {

TEST(MmlDuration, WholeNotesNotesAndDotsInUnits) {
    struct Case {
        int tempo, length, dots, units;
    };
    const Case cases[] = {
        {120, 1, 0, 1165}, {200, 1, 0, 699}, {240, 1, 0, 582},  // W = floor(139825 / tempo)
        {120, 64, 0, 18},  {200, 64, 0, 10}, {240, 64, 0, 9},   // D = floor(W / n)
        {120, 4, 0, 291},  {120, 8, 0, 145}, {120, 16, 0, 72},  {120, 32, 0, 36},
        {120, 4, 1, 436},   // 291 + 145
        {120, 8, 1, 217},   // 145 + 72
        {120, 4, 2, 508},   // 291 + 145 + 72
        {120, 64, 3, 33},   // 18 + 9 + 4 + 2: each dot halves the one before, fractions dropped
        {32, 1, 0, 4369},  {255, 64, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mmlDurationUnits(c.tempo, c.length, c.dots), c.units) << c.tempo << " " << c.length << " " << c.dots;
    }
}

TEST(MmlPitch, EveryNoteOfEveryOctaveFromTheTimerDivisors) {
    const int divisors[12] = {18078, 17016, 16070, 15225, 14463, 13559, 12761, 12052, 11418, 10847, 10220, 9642};
    for (int octave = 0; octave <= 6; ++octave) {
        for (int note = 0; note < 12; ++note) {
            const double expected = 1193182.0 / std::floor(divisors[note] / std::pow(2.0, octave));
            EXPECT_DOUBLE_EQ(mmlPitchHz(octave, note), expected) << "octave " << octave << " note " << note;
        }
    }
    EXPECT_NEAR(mmlPitchHz(0, 0), 66.0, 0.05);   // C of octave 0
    EXPECT_NEAR(mmlPitchHz(0, 9), 110.0, 0.05);  // A of octave 0
    EXPECT_NEAR(mmlPitchHz(3, 9), 880.0, 1.0);   // A of octave 3: 1193182 / 1355
}

double hz(int octave, char letter) {
    const int semitone[7] = {9, 11, 0, 2, 4, 5, 7};
    return mmlPitchHz(octave, semitone[letter - 'a']);
}

struct ParseCase {
    std::vector<std::string> before;  // strings played first, on the same state
    std::string mml;
    std::vector<MmlNote> notes;
    MmlState after;
};

TEST(ParseMml, NotesPausesAndTheStateTheyLeave) {
    const ParseCase cases[] = {
        // A pause under normal articulation has the two parts of a note, both silent.
        {{}, "p64", {{0, 16, 2}}, {4, 4, 120, false}},
        {{}, "p32", {{0, 32, 4}}, {4, 4, 120, false}},
        {{}, "t200p64t120", {{0, 9, 1}}, {4, 4, 120, false}},
        {{"t240l64o3c"}, "gt120", {{hz(3, 'g'), 8, 1}}, {3, 64, 120, false}},
        {{"t240l64o2g"}, "ct120", {{hz(2, 'c'), 8, 1}}, {2, 64, 120, false}},
        {{"t120o3ml"}, "l64def", {{hz(3, 'd'), 18, 0}, {hz(3, 'e'), 18, 0}, {hz(3, 'f'), 18, 0}}, {3, 64, 120, true}},
        {{}, "o4l16mncl8e.p64", {{hz(4, 'c'), 63, 9}, {hz(4, 'e'), 190, 27}, {0, 16, 2}}, {4, 8, 120, false}},
        {{}, "o3l4mlg.", {{hz(3, 'g'), 436, 0}}, {3, 4, 120, true}},
        {{"o3l4mlg."}, "o3l8mng", {{hz(3, 'g'), 127, 18}}, {3, 8, 120, false}},
        {{}, "o3l4c", {{hz(3, 'c'), 255, 36}}, {3, 4, 120, false}},
        {{"t200"}, "t120l16o4cl4g", {{hz(4, 'c'), 63, 9}, {hz(4, 'g'), 255, 36}}, {4, 4, 120, false}},
        {{"o2mll64g"}, "cdo1bagfdc",
         {{hz(2, 'c'), 18, 0}, {hz(2, 'd'), 18, 0}, {hz(1, 'b'), 18, 0}, {hz(1, 'a'), 18, 0},
          {hz(1, 'g'), 18, 0}, {hz(1, 'f'), 18, 0}, {hz(1, 'd'), 18, 0}, {hz(1, 'c'), 18, 0}},
         {1, 64, 120, true}},
        {{"o2mll64g"}, "b", {{hz(2, 'b'), 18, 0}}, {2, 64, 120, true}},
        // A pause under legato is one silent part.
        {{"t120o3ml"}, "p64", {{0, 18, 0}}, {3, 4, 120, true}},
        // P without a value takes the default length and leaves it; P n sets nothing.
        {{}, "l8pp16p", {{0, 127, 18}, {0, 63, 9}, {0, 127, 18}}, {4, 8, 120, false}},
        {{}, "l16o3bagl4fp64", {{hz(3, 'b'), 63, 9}, {hz(3, 'a'), 63, 9}, {hz(3, 'g'), 63, 9}, {hz(3, 'f'), 255, 36}, {0, 16, 2}},
         {3, 4, 120, false}},
        // Letters in either case, spaces anywhere between commands.
        {{}, " O3 L8 mL C . ", {{hz(3, 'c'), 217, 0}}, {3, 8, 120, true}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.mml);
        MmlState state;
        for (const std::string& s : c.before) parseMml(s, state);
        EXPECT_EQ(parseMml(c.mml, state), c.notes);
        EXPECT_EQ(state, c.after);
    }
}

TEST(ParseMml, EveryTuneOfTheGameParses) {
    const char* tunes[] = {"p64", "p32", "o4l16mncl8e.p64", "o3l4c", "o3l4mlg.", "o3l8mng", "t200p64t120",
                           "t240l64o3c", "gt120", "t240l64o2g", "ct120", "t120o3ml", "l64def", "t200",
                           "t120l16o4cl4g", "o2mll64g", "o1mll64g", "b", "g", "f", "a", "cdo1bagfdc",
                           "cdo0bagfdc", "l16o3bagl4fp64", "l16o3fgal4bp64"};
    MmlState chained;  // one after the other, as a session of the game might
    for (const char* tune : tunes) {
        MmlState fresh;
        EXPECT_NO_THROW(parseMml(tune, fresh)) << tune;
        EXPECT_NO_THROW(parseMml(tune, chained)) << tune;
    }
}

TEST(ParseMml, CommandsOutsideTheSubsetNameTheStringAndThePosition) {
    struct Case {
        std::string mml;
        std::string message;  // a part of the message
    };
    const Case cases[] = {
        {"x", "unknown command 'X' at position 1 of \"x\""},
        {"o4c#", "unknown command '#' at position 4 of \"o4c#\""},
        {"c8", "unknown command '8' at position 2"},  // a note takes no length of its own here
        {"mb", "unknown articulation at position 1 of \"mb\""},
        {"m", "unknown articulation at position 1"},
        {"o7", "O 7 outside 0..6 at position 1 of \"o7\""},
        {"l0", "L 0 outside 1..64"},
        {"l65", "L 65 outside 1..64"},
        {"t31", "T 31 outside 32..255"},
        {"t256", "T 256 outside 32..255"},
        {"p0", "P 0 outside 1..64"},
        {"p65", "P 65 outside 1..64"},
        {"o", "O without a value"},
        {"c l", "L without a value outside 1..64 at position 3 of \"c l\""},
        {"t99999999999", "T 100000 outside"},
        {"<", "unknown command '<'"},
    };
    for (const Case& c : cases) {
        MmlState state;
        try {
            parseMml(c.mml, state);
            ADD_FAILURE() << "no error for " << c.mml;
        } catch (const ProgrammingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("play: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace rd
