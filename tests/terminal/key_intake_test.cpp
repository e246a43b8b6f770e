// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/key_intake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rd {
namespace {

constexpr const char* kEsc = "\x1b";

// One thing that happens: keys arrive (while the game waits: the terminal
// is read nowhere else), or the game reads `count` keys (all of them with
// -1: a flush).
struct Step {
    enum Kind { arrives, reads } kind;
    std::vector<KeyString> keys;
    int count = 0;
    std::string after;  // the keys then waiting in the keyboard, Esc as '^'
    std::size_t held = 0;
};

std::string shown(const Keyboard& keyboard) {
    Keyboard copy = keyboard;
    std::string text;
    for (KeyString key = copy.take(); !key.empty(); key = copy.take()) text += key == kEsc ? "^" : key;
    return text;
}

struct IntakeCase {
    const char* name;
    std::vector<Step> steps;
};

class KeyIntakeSteps : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(KeyIntakeSteps, KeysEnterAsThePcWouldHaveSeenThem) {
    Keyboard keyboard;
    KeyIntake intake;
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        if (step.kind == Step::reads) {
            for (int i = 0; i != step.count && !keyboard.take().empty(); ++i) {
            }
        } else {
            intake.arrive(step.keys, keyboard);
        }
        EXPECT_EQ(shown(keyboard), step.after);
        EXPECT_EQ(intake.held(), step.held);
        EXPECT_LE(intake.held() + keyboard.waiting(), kKeyBufferSize) << "more waits than the keyboard holds";
        EXPECT_EQ(keyboard.room(), kKeyBufferSize - keyboard.waiting() - intake.held()) << "held keys take room";
    }
}

std::vector<KeyString> many(const std::string& letters) {
    std::vector<KeyString> keys;
    for (const char c : letters) keys.emplace_back(1, c);
    return keys;
}

const IntakeCase kIntakeCases[] = {
    {"KeysWithoutEscGoStraightIn",
     {{Step::arrives, {"a", "b"}, 0, "ab", 0}, {Step::arrives, {"c"}, 0, "abc", 0}}},
    {"AFullBufferDropsTheRest",
     {{Step::arrives, many("abcdefghijklmnopq"), 0, "abcdefghijklmno", 0},
      {Step::reads, {}, 2, "cdefghijklmno", 0},
      {Step::arrives, many("xyz"), 0, "cdefghijklmnoxy", 0}}},
    // tmux's Esc glued to the Y: the question's flush cannot take the Y.
    {"AKeyGluedToAnEscWaitsUntilTheGameHasTakenItAndWaited",
     {{Step::arrives, {kEsc, "y"}, 0, "^", 1},
      {Step::reads, {}, 1, "", 1},
      {Step::reads, {}, -1, "", 1},  // the question's flush
      {Step::arrives, {}, 0, "y", 0}}},
    // The decoder's Esc timeout has passed, and Y comes before the game
    // has read the Esc: it waits behind the Esc all the same.
    {"AKeyThatComesWhileAnEscWaitsIsHeldToo",
     {{Step::arrives, {"a", kEsc}, 0, "a^", 0},
      {Step::arrives, {"y"}, 0, "a^", 1},
      {Step::reads, {}, 1, "^", 1},
      {Step::arrives, {}, 0, "^", 1},  // the Esc is still there
      {Step::reads, {}, 1, "", 1},
      {Step::arrives, {"z"}, 0, "yz", 0}}},
    {"OneEscAtATime",
     {{Step::arrives, {kEsc, "a", kEsc, "b"}, 0, "^", 3},
      {Step::reads, {}, 1, "", 3},
      {Step::arrives, {}, 0, "a^", 1},
      {Step::reads, {}, 2, "", 1},
      {Step::arrives, {}, 0, "b", 0}}},
    {"HeldKeysCountAsWaiting",
     {{Step::arrives, many("abcd"), 0, "abcd", 0},
      {Step::arrives, {kEsc}, 0, "abcd^", 0},
      {Step::arrives, many("ABCDEFGHIJKLMNOP"), 0, "abcd^", 10},
      {Step::reads, {}, 5, "", 10},
      {Step::arrives, many("QRSTUV"), 0, "ABCDEFGHIJQRSTU", 0}}},
    {"AnEscTheFullBufferDroppedHoldsNothing",
     {{Step::arrives, many("abcdefghijklmno"), 0, "abcdefghijklmno", 0},
      {Step::arrives, {kEsc}, 0, "abcdefghijklmno", 0},
      {Step::reads, {}, 1, "bcdefghijklmno", 0},
      {Step::arrives, {"y"}, 0, "bcdefghijklmnoy", 0}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyIntakeSteps, ::testing::ValuesIn(kIntakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd
