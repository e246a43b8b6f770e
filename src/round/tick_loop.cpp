// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/tick_loop.h"

#include <string>

#include "platform/timing.h"
#include "round/actor_movement.h"
#include "round/player_controls.h"
#include "text/round_texts.h"

namespace rd {

namespace {

constexpr int kKeyPollsPerTick = 3;
constexpr std::string_view kPause = "p64";
const std::string kSmiley(1, '\x02');

// Every actor that is not gone takes one step; a changed direction counts
// from the next tick. The bound is taken once, before anyone moves.
void movementPass(Machine& machine, RoundState& round, const Settings& settings) {
    const int bound = round.miceCount;
    for (int m = settings.firstActor; m <= bound; ++m) {
        const int dir = round.actors[static_cast<std::size_t>(m)].dir;
        if (dir < 1 || dir > 4) continue;
        const Step step = stepOf(dir);
        moveActor(machine, round, settings, m, step.dy, step.dx);
    }
}

// Lowers the pass's bound past a captured mouse at the end of the table,
// one index a tick.
void trim(RoundState& round) {
    if (round.miceCount >= 1 && round.actors[static_cast<std::size_t>(round.miceCount)].dir == 0) --round.miceCount;
}

// Offers one key to every player in turn; false when the players quit.
// Esc asks the quit question when it is nobody's control. The options
// screen never lets Esc be bound, so in play every Esc asks; every player
// is offered the key before that, so that a player who owns it all the same
// keeps the press.
bool offerKey(Machine& machine, RoundState& round, const Settings& settings, const KeyString& key) {
    bool owned = false;
    for (int p = 1; p <= round.playerCount; ++p) {
        if (handlePlayerKey(machine, round, settings, p, key)) owned = true;
    }
    if (!owned && key == kKeyEsc) return !quitDialog(machine, settings);
    return true;
}

void redrawPlayers(Machine& machine, const RoundState& round) {
    TextConsole& console = machine.console;
    for (int p = 1; p <= round.playerCount; ++p) {
        const Player& player = round.players[static_cast<std::size_t>(p)];
        console.setColor(p, 7);
        console.locate(player.row, player.col);
        console.print(kSmiley);
        drawArrow(machine, round, p);
        console.setColor(7, 0);
    }
}

// The cat that entered a base is put back on a floor or arrow cell at once;
// it shows again with its next drawn move.
void returnCat(Machine& machine, RoundState& round) {
    Actor& cat = round.actors[0];
    if (cat.dir != 0) return;
    cat.dir = machine.rng.draw(1, 4);
    std::uint8_t code = 0;
    do {
        cat.row = machine.rng.draw(2, 21);
        cat.col = machine.rng.draw(2, 20);
        code = round.board.at(cat.row, cat.col);
    } while (code == kBase || code == kBlocked);
}

// Keeps the cat visible over a marker or an arrow drawn after it moved.
void redrawCat(Machine& machine, RoundState& round) {
    if (round.catRedraw != 1) return;
    TextConsole& console = machine.console;
    const Actor& cat = round.actors[0];
    console.setColor(5, 7);
    console.locate(cat.row, cat.col);
    console.print("G");
    round.catRedraw = 0;
    console.setColor(7, 0);
}

}  // namespace

TickResult playTick(Machine& machine, RoundState& round, const Settings& settings) {
    movementPass(machine, round, settings);
    trim(round);
    for (int poll = 0; poll < kKeyPollsPerTick; ++poll) {
        const KeyString key = upper(machine.keyboard.poll());
        // The countdown's last look for keys comes right before the first
        // tick's: its third is the fourth empty one in a row, and the tick
        // rests there as any loop that only polls does.
        machine.idle();
        if (!offerKey(machine, round, settings, key)) return TickResult::quit;
    }
    redrawPlayers(machine, round);
    returnCat(machine, round);
    redrawCat(machine, round);
    machine.host.tickDrawn();
    machine.speaker.play(kPause);
    return round.miceLeft < 1 ? TickResult::finished : TickResult::running;
}

RoundResult playRound(Machine& machine, RoundState& round, const Settings& settings) {
    for (;;) {
        switch (playTick(machine, round, settings)) {
            case TickResult::running: break;
            case TickResult::finished: return RoundResult::finished;
            case TickResult::quit: return RoundResult::quit;
        }
    }
}

bool quitDialog(Machine& machine, const Settings& settings) {
    TextConsole& console = machine.console;
    console.setColor(14);
    console.locate(1, 2);
    console.print(say(texts::kQuitGame, settings.language));
    flushKeyboard(machine.keyboard);
    const Asking asking(machine.host, Prompt::yesNo);
    // Y and S both quit, whichever the language; nothing moves meanwhile.
    for (;;) {
        const KeyString key = upper(machine.keyboard.poll());
        machine.idle();
        if (key == "S" || key == "Y") {
            console.clear();
            console.setWidth(80);
            console.setColor(7, 0);
            return true;
        }
        if (key == "N") {
            console.setColor(7, 0);
            console.locate(1, 2);
            console.print(std::string(26, ' '));
            return false;
        }
    }
}

}  // namespace rd
