// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/actor_movement.h"

#include <string_view>

#include "platform/fatal.h"
#include "round/side_panel.h"

namespace rd {

namespace {

// Glyphs as code page 437 text, ready to print: no conversion per step.
constexpr std::string_view kFloorGlyph{"\xDB", 1};
constexpr std::string_view kMouseGlyph{"M"};
constexpr std::string_view kCatGlyph{"G"};

constexpr int kFloorColour = 7;   // light grey
constexpr int kMouseColour = 0;   // black, on light grey
constexpr int kCatColour = 5;     // magenta, on light grey
constexpr int kActorBack = 7;
constexpr int kWhite = 15;
constexpr int kFlashColour = 63;  // bright white

constexpr int kCat = 0;

bool isArrow(std::uint8_t code) { return code >= kArrowUp && code <= kArrowLeft; }

// The arrow cell sets the actor's direction; ActorDir numbers left 3 and
// down 4, ArrowDir the other way round, so this goes by the cell's code.
int dirFromArrow(std::uint8_t code) {
    switch (code) {
        case kArrowUp: return 1;
        case kArrowRight: return 2;
        case kArrowDown: return 4;
        default: return 3;  // kArrowLeft
    }
}

void mouseCapture(Machine& machine, RoundState& round, int owner) {
    auto& score = round.score[static_cast<std::size_t>(owner)];
    score = score + 1;
    round.miceLeft = round.miceLeft - 1;
    showMiceLeft(machine, round);
    showScore(machine, round, owner);
    // Everything drawn in the owner's colour (bases, marker, panel label)
    // shows white while the first note sounds.
    machine.console.setPalette(owner, kFlashColour);
    machine.speaker.play("t240l64o3c");
    restorePalette(machine.console, owner);
    machine.speaker.play("gt120");
}

void catCapture(Machine& machine, RoundState& round, const Settings& settings, int owner) {
    machine.console.setColor(kWhite);
    auto& score = round.score[static_cast<std::size_t>(owner)];
    const int appetite = settings.catAppetite;
    for (int eaten = 1; eaten <= appetite; ++eaten) {
        if (score == 0) break;
        score = score - 1;
        machine.console.setPalette(owner, kFlashColour);
        showScore(machine, round, owner);
        machine.speaker.play("t240l64o2g");
        restorePalette(machine.console, owner);
        machine.speaker.play("ct120");
    }
}

void enterBase(Machine& machine, RoundState& round, const Settings& settings, int m, int baseRow, int baseCol) {
    Actor& cat = round.actors[kCat];
    if (cat.dir != 0) cat.dir = machine.rng.draw(1, 4);
    round.actors[static_cast<std::size_t>(m)].dir = 0;
    // The base's owner is the colour it was drawn in: colour p on black.
    const int owner = machine.console.attrAt(baseRow, baseCol);
    if (owner < 1 || owner > kMaxPlayers) fatalRange("moveActor", "base attribute", owner, "1..4");
    if (m == kCat) {
        catCapture(machine, round, settings, owner);
    } else {
        mouseCapture(machine, round, owner);
    }
    machine.console.setColor(kFloorColour);
}

}  // namespace

// Called for every live actor on every tick, up to 901 times: it looks
// ahead in the board, never on the screen, and allocates nothing unless a
// base is entered.
void moveActor(Machine& machine, RoundState& round, const Settings& settings, int m, int dy, int dx) {
    if (m < 0 || m > kMaxMice) fatalRange("moveActor", "actor", m, "0..900");
    TextConsole& console = machine.console;
    Actor& actor = round.actors[static_cast<std::size_t>(m)];
    const int r = actor.row;
    const int c = actor.col;

    // 1. Leave the cell; an arrow there stays visible.
    if (!isArrow(round.board.at(r, c))) {
        console.locate(r, c);
        console.print(kFloorGlyph);
    }

    // 2. Look ahead.
    const std::uint8_t ahead = round.board.at(r + dy, c + dx);

    // 3. Decide.
    bool drawn = true;
    if (ahead == kBlocked) {
        if (dy == 0) {
            actor.dir = actor.dir == 2 ? 3 : 2;
        } else {
            actor.dir = actor.dir == 1 ? 4 : 1;
        }
        dy = 0;
        dx = 0;
    } else if (ahead == kBase) {
        enterBase(machine, round, settings, m, r + dy, c + dx);
        drawn = false;
    } else if (isArrow(ahead)) {
        actor.dir = dirFromArrow(ahead);
        drawn = false;  // hidden under the arrow
    }

    // 4. Move; a captured actor keeps the base cell as its position.
    actor.row = r + dy;
    actor.col = c + dx;

    // 5. Draw.
    if (!drawn) return;
    console.locate(actor.row, actor.col);
    if (m == kCat) {
        console.setColor(kCatColour, kActorBack);
        console.print(kCatGlyph);
        round.catRedraw = 1;
    } else {
        console.setColor(kMouseColour, kActorBack);
        console.print(kMouseGlyph);
    }
    console.setColor(kFloorColour, 0);
}

}  // namespace rd
