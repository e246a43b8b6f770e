// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/main_menu.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/timing.h"
#include "screens/logo.h"
#include "screens/options.h"
#include "text/menu_texts.h"

namespace rd {

namespace {

// Screen rows of the items; the cursor sits on one of them.
constexpr int kStartRow = 18;
constexpr int kOptionsRow = 19;
constexpr int kHelpRow = 20;
constexpr int kExitRow = 21;

constexpr int kLogoCol = 9;
constexpr int kSecondLogoCol = 39;
constexpr int kDashCol = 32;
constexpr int kItemCol = 36;
constexpr int kCursorCol = 34;
constexpr char kCursorGlyph = '\x10';  // a triangle pointing right

constexpr int kRainFrames = 60;
constexpr double kRainToneTicks = 0.5;  // clock ticks: 16 units
constexpr float kReplaySeconds = 10.0f;

// Colours.
constexpr int kBuildUpColour = 14;  // yellow
constexpr int kLargeLogoColour = 12;  // light red
constexpr int kSmallLogoColour = 9;   // light blue
constexpr int kTextColour = 5;        // shown black while the menu is up
constexpr int kItemColour = 4;        // red
constexpr int kCursorColour = 13;     // light magenta

// While the menu is up the background (attribute 0) shows bright white and
// attribute 5 black.
constexpr int kWhite = 63;
constexpr int kBlack = 0;
constexpr int kDefaultAttribute5 = 5;

constexpr std::string_view kFramePause = "p64";

// One note of the flash, and what the background shows after it.
struct Flash {
    std::string_view tune;
    int background;
};
using FlashTune = std::array<Flash, 6>;

// Fourteen 1/64 notes in legato: this one flashes the background white three
// times and leaves it black...
constexpr FlashTune kHighFlashTune{{
    {"o2mll64g", kWhite}, {"b", kBlack}, {"g", kWhite}, {"f", kBlack}, {"a", kWhite}, {"cdo1bagfdc", kBlack}}};
// ...and this one, an octave lower, flashes it black and leaves it white.
constexpr FlashTune kLowFlashTune{{
    {"o1mll64g", kBlack}, {"b", kWhite}, {"g", kBlack}, {"f", kWhite}, {"a", kBlack}, {"cdo0bagfdc", kWhite}}};

// Rules page colours: the heading, the rule under it, the text.
constexpr int kRulesHeadingColour = 13;
constexpr int kRulesRuleColour = 12;
constexpr int kRulesTextColour = 7;

class MainMenu {
  public:
    MainMenu(Machine& machine, Settings& settings)
        : machine_(machine), console_(machine.console), settings_(settings) {}

    MenuChoice run() {
        console_.clear();
        for (;;) {
            logoRain();
            buildUp();
            drawMenu();
            if (const auto choice = menuLoop()) return *choice;
        }
    }

  private:
    // The game printed every text with a line feed after it; here all of
    // them are on rows 1..23 and end before the last column, where the line
    // feed changes nothing, so only the goodbye line keeps it.
    void printAt(int row, int col, std::string_view text) {
        console_.locate(row, col);
        console_.print(text);
    }

    void printSmallLogo(int firstRow, int col) {
        for (int i = 1; i <= 4; ++i) printAt(firstRow + i - 1, col, rows_[static_cast<std::size_t>(i)]);
    }

    // Copies of the small logo fall in random colours and are never erased,
    // each with a tone 100 Hz higher than the last. Keys are thrown away.
    void logoRain() {
        for (int n = 1; n <= kRainFrames; ++n) {
            const int top = machine_.rng.draw(1, 18);
            const int left = machine_.rng.draw(1, 60);
            const int colour = machine_.rng.draw(1, 15);
            console_.setColor(colour);
            printSmallLogo(top + 1, left);
            machine_.speaker.sound(100.0 * n - 36.0, kRainToneTicks);
            machine_.speaker.play(kFramePause);
            flushKeyboard(machine_.keyboard);
        }
    }

    void buildUp() {
        console_.clear();
        console_.setColor(kBuildUpColour);
        printSmallLogo(2, kLogoCol);
        flash(kHighFlashTune);
        printSmallLogo(2, kSecondLogoCol);
        flash(kHighFlashTune);
    }

    void flash(const FlashTune& tune) {
        for (const Flash& step : tune) {
            machine_.speaker.play(step.tune);
            console_.setPalette(0, step.background);
        }
    }

    // Also where the menu comes back after Options and Help.
    void drawMenu() {
        console_.setPalette(0, kWhite);
        console_.setPalette(5, kBlack);
        console_.setColor(kLargeLogoColour);
        for (int i = 5; i <= 13; ++i) printAt(i + 1, kLogoCol, rows_[static_cast<std::size_t>(i)]);
        console_.setColor(kSmallLogoColour);
        for (int i = 1; i <= 4; ++i) {
            printAt(1 + i, kSecondLogoCol, rows_[static_cast<std::size_t>(i)]);
            printAt(1 + i, kLogoCol, rows_[static_cast<std::size_t>(i)]);
        }
        printAt(3, kDashCol, rows_[14]);
        printAt(4, kDashCol, rows_[15]);
        console_.setColor(kTextColour);
        printAt(1, kLogoCol, cp437(texts::kMenuMaker));
        flash(kLowFlashTune);
        printAt(15, kLogoCol, say(texts::kMenuCredit, settings_.language));
        printAt(16, kLogoCol, cp437(texts::kMenuPowerLine));
        printAt(23, kLogoCol, cp437(texts::kMenuMotto));
        console_.setColor(kItemColour);
        for (int i = 0; i < 4; ++i) {
            printAt(kStartRow + i, kItemCol, say(texts::kMenuItems[static_cast<std::size_t>(i)], settings_.language));
        }
        selectedRow_ = kStartRow;
        console_.setColor(kCursorColour);
        printAt(selectedRow_, kCursorCol, std::string(1, kCursorGlyph));
        menuShownAt_ = machine_.clock.seconds();
        flushKeyboard(machine_.keyboard);
    }

    void moveCursor(int row) {
        console_.setColor(kCursorColour);
        printAt(selectedRow_, kCursorCol, " ");
        selectedRow_ = row;
        printAt(selectedRow_, kCursorCol, std::string(1, kCursorGlyph));
    }

    // Returns the choice that leaves the menu, or nothing when the menu has
    // been left alone for more than 10 seconds and the intro plays again.
    std::optional<MenuChoice> menuLoop() {
        for (;;) {
            const KeyString key = machine_.keyboard.poll();  // as read: no upper-casing
            machine_.idle();
            if (key == kKeyUp) {
                moveCursor(selectedRow_ == kStartRow ? kExitRow : selectedRow_ - 1);
            } else if (key == kKeyDown) {
                moveCursor(selectedRow_ == kExitRow ? kStartRow : selectedRow_ + 1);
            } else if (key == kKeyEnter) {
                machine_.speaker.play(kConfirmTune);
                switch (selectedRow_) {
                    case kStartRow:
                        return MenuChoice::start;
                    case kOptionsRow:
                        console_.setPalette(0, kBlack);
                        runOptions(machine_, settings_);
                        console_.setPalette(0, kWhite);
                        drawMenu();
                        continue;
                    case kHelpRow:
                        showRules();
                        drawMenu();
                        continue;
                    default:
                        sayGoodbye();
                        endProgram(machine_);
                        return MenuChoice::exit;
                }
            }
            // Moving the cursor does not restart the 10 seconds.
            if (secondsPassed(machine_.clock, kReplaySeconds, menuShownAt_) == 1) return std::nullopt;
        }
    }

    void showRules() {
        console_.setPalette(0, kBlack);
        console_.clear();
        const std::span<const std::string_view> lines =
            settings_.language == Language::spanish ? std::span<const std::string_view>(texts::kRulesSpanish)
                                                    : std::span<const std::string_view>(texts::kRulesEnglish);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int colour = i == 0 ? kRulesHeadingColour : i == 1 ? kRulesRuleColour : kRulesTextColour;
            console_.setColor(colour, 0);
            console_.print(cp437(lines[i]));
            console_.newLine();
        }
        // Any key returns, an extended one too; the keyboard is not flushed
        // first, so a key typed before the page came up is taken at once.
        while (machine_.keyboard.poll().empty()) machine_.idle();
        console_.setPalette(0, kWhite);
        console_.clear();
    }

    void sayGoodbye() {
        console_.setPalette(0, kBlack);
        console_.setPalette(5, kDefaultAttribute5);
        console_.setColor(7, 0);
        console_.clear();
        printAt(1, 1, say(texts::kGoodbye, settings_.language));
        console_.newLine();  // the shell's prompt comes back on the next line
    }

    Machine& machine_;
    TextConsole& console_;
    Settings& settings_;
    const LogoRows rows_ = logoRows();
    int selectedRow_ = kStartRow;
    float menuShownAt_ = 0.0f;
};

}  // namespace

MenuChoice runMainMenu(Machine& machine, Settings& settings) { return MainMenu(machine, settings).run(); }

}  // namespace rd
