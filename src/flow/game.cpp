// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/game.h"

#include <algorithm>
#include <type_traits>

#include "platform/cp437.h"
#include "platform/frame_pacer.h"
#include "round/round_end.h"
#include "round/round_setup.h"
#include "round/tick_loop.h"
#include "screens/main_menu.h"
#include "screens/splash.h"
#include "text/program_texts.h"

namespace rd {

namespace {

// The texts are UTF-8, so they go through cp437() before the console prints them. The colour stays
// set afterwards.
void printLine(TextConsole& console, int colour, std::string_view utf8) {
    console.setColor(colour);
    console.print(cp437(utf8));
    console.newLine();
}

static_assert(std::is_same_v<KeyMap, PlayerControls>, "the host is told the key map as it is");

// While it lives, the host knows the players' keys (for game controllers),
// and its pacer that a round runs (a calm one shows whole ticks only).
class RoundControls {
  public:
    // Keeps references and hands the host a pointer to the key map, so `settings` must outlive
    // this object.
    RoundControls(Host& host, const Settings& settings, int players) : host_(host), settings_(settings) {
        // The seats are capped at the round's players: with 4 computer players set and 2 in the
        // round, the host is told 2.
        host_.computerSeats(ComputerSeats{std::min(settings.computerPlayers, players), settings.computerLevel});
        host_.roundControls(&settings.keyMap, players);
        if (FramePacer* pacer = host_.pacer()) pacer->roundRunning(true);
    }
    // Runs on an exception too, so the host is never left with a pointer to a key map that has
    // gone.
    ~RoundControls() {
        host_.roundControls(nullptr, 0);
        // Gives back the uncapped count, 4 in the example above, so a small round does not lower
        // the setting.
        host_.computerSeats(ComputerSeats{settings_.computerPlayers, settings_.computerLevel});
        if (FramePacer* pacer = host_.pacer()) pacer->roundRunning(false);
    }
    // A copy's destructor would take the keys from the host while the round still runs.
    RoundControls(const RoundControls&) = delete;
    RoundControls& operator=(const RoundControls&) = delete;

  private:
    Host& host_;
    const Settings& settings_;
};

// Round after round on the 40-column screen, until a quit or a "no".
void playRounds(Machine& machine, const Settings& settings) {
    machine.console.setWidth(40);
    setRoundPalette(machine.console);
    RoundState round;
    for (;;) {
        setupRound(machine, round, settings);
        RoundResult result;
        {
            // Made after setupRound, with the player count the round then holds; the inner scope
            // ends it before endRound.
            const RoundControls controls(machine.host, settings, round.playerCount);
            result = playRound(machine, round, settings);
        }
        if (result == RoundResult::quit) return;
        if (endRound(machine, round, settings) == EndChoice::mainMenu) return;
    }
}

}  // namespace

Language askLanguage(Machine& machine) {
    TextConsole& console = machine.console;
    printLine(console, 15, texts::kTitleLine);
    printLine(console, 7, "");
    console.newLine();
    printLine(console, 9, texts::kSelectLanguage);
    printLine(console, 9, texts::kSelectLanguageSpanish);
    console.newLine();
    printLine(console, 14, texts::kEnglishChoice);
    printLine(console, 14, texts::kSpanishChoice);
    // Holds until either return below, so the host knows the question for as long as keys are
    // polled.
    const Asking asking(machine.host, Prompt::language);
    for (;;) {
        const KeyString key = machine.keyboard.poll();
        if (key == "1") return Language::english;
        if (key == "2") return Language::spanish;
        // Reached when no key or any other key came; such keys are dropped.
        machine.idle();
    }
}

void runGame(Machine& machine, ComputerSeats computer) {
    machine.rng.seed(machine.clock.seconds());
    const Language language = askLanguage(machine);
    showSplash(machine);
    // One Settings serves the whole game: it is passed to the menu each time and read by the
    // rounds that follow.
    Settings settings = defaultSettings(language);
    settings.computerPlayers = computer.count;
    settings.computerLevel = computer.level;
    machine.host.computerSeats(computer);
    while (runMainMenu(machine, settings) == MenuChoice::start) playRounds(machine, settings);
}

}  // namespace rd
