// SPDX-License-Identifier: GPL-2.0-or-later
#include "screens/options.h"

#include <string>

#include "screens/key_names.h"
#include "text/options_texts.h"

namespace rd {

namespace {

constexpr int kFrameColour = 12;    // light red
constexpr int kTitleColour = 14;    // yellow
constexpr int kHelpColour = 11;     // light cyan
constexpr int kLabelColour = 9;     // light blue
constexpr int kGridColour = 7;      // light grey
constexpr int kKeyColour = 2;       // green
constexpr int kSettingColour = 14;  // yellow
// The cursor is drawn red and at once white on every pass: it flickers.
constexpr int kCursorColour = 4;
constexpr int kCursorFlashColour = 15;

constexpr int kNameFieldWidth = 10;
// The computer players' line, below the cat's.
constexpr int kComputerRow = 18;
constexpr unsigned char kCursorGlyph = 16;  // a triangle pointing right

std::string glyphs(unsigned char code, int count = 1) {
    return std::string(static_cast<std::size_t>(count), static_cast<char>(code));
}

// Cell (player, control) of the grid.
int cellRow(int control) { return 5 + 2 * control; }
// Players and controls count from 1 in these formulas, so the first cell has its cursor at row 7,
// column 16.
int cursorCol(int player) { return 4 + 12 * player; }
int nameCol(int player) { return 5 + 12 * player; }
int gridCol(int player) { return 3 + 12 * player; }

class OptionsScreen {
  public:
    OptionsScreen(Machine& machine, Settings& settings)
        : machine_(machine), console_(machine.console), keyboard_(machine.keyboard), speaker_(machine.speaker),
          host_(machine.host), settings_(settings) {}

    void run() {
        const Asking asking(host_, Prompt::options);
        drawScreen();
        for (;;) {
            // The choice is the display's, and may change beside the game
            // (the page's switch): the line follows it.
            if (host_.playerColours() != shownColours_) drawColours();
            console_.locate(cellRow(cursorControl_), cursorCol(cursorPlayer_));
            console_.setColor(kCursorColour);
            console_.print(glyphs(kCursorGlyph));
            console_.locate(cellRow(cursorControl_), cursorCol(cursorPlayer_));
            console_.setColor(kCursorFlashColour);
            console_.print(glyphs(kCursorGlyph));

            const KeyString key = upper(keyboard_.poll());
            machine_.idle();
            if (key == "+") {
                settings_.catAppetite = settings_.catAppetite >= 900 ? 1 : settings_.catAppetite + 1;
                drawCatSettings();
            } else if (key == "-") {
                settings_.catAppetite = settings_.catAppetite <= 1 ? 900 : settings_.catAppetite - 1;
                drawCatSettings();
            } else if (key == "G") {
                settings_.firstActor = settings_.firstActor == 1 ? 0 : 1;
                drawCatSettings();
            } else if (key == "D") {
                host_.setPlayerColours(shownColours_ == PlayerColours::distinct ? PlayerColours::game
                                                                                : PlayerColours::distinct);
                drawColours();
            } else if (key == "P") {
                settings_.computerPlayers = settings_.computerPlayers >= kMaxPlayers ? 0 : settings_.computerPlayers + 1;
                computerChanged();
            } else if (key == "L") {
                settings_.computerLevel = settings_.computerLevel >= 3 ? 1 : settings_.computerLevel + 1;
                computerChanged();
            } else if (key == kKeyUp) {
                eraseCursor();
                if (cursorControl_ > 1) --cursorControl_;
            } else if (key == kKeyDown) {
                eraseCursor();
                if (cursorControl_ < kControls) ++cursorControl_;
            } else if (key == kKeyLeft) {
                eraseCursor();
                if (cursorPlayer_ > 1) --cursorPlayer_;
            } else if (key == kKeyRight) {
                eraseCursor();
                if (cursorPlayer_ < kMaxPlayers) ++cursorPlayer_;
            } else if (key == kKeyEnter) {
                rebind(cursorPlayer_, cursorControl_);
            } else if (key == kKeyEsc) {
                console_.clear();
                return;
            }
        }
    }

  private:
    std::string say(const Bilingual& text) const { return rd::say(text, settings_.language); }

    void computerChanged() {
        drawComputerLine();
        // A hosted game's guests see which seats the computer plays.
        host_.computerSeats(ComputerSeats{settings_.computerPlayers, settings_.computerLevel});
    }
    std::string nameOf(const KeyString& key) const { return keyName(key, settings_.language); }

    void printAt(int row, int col, const std::string& text) {
        console_.locate(row, col);
        console_.print(text);
    }

    void drawScreen() {
        console_.clear();
        console_.setPalette(2, 2);  // its default: the key names are drawn in colour 2

        console_.setColor(kFrameColour);
        printAt(1, 1, glyphs(201) + glyphs(205, 78) + glyphs(187));
        for (int row = 2; row <= 22; ++row) {
            printAt(row, 1, glyphs(186));
            printAt(row, 80, glyphs(186));
        }
        printAt(23, 1, glyphs(200) + glyphs(205, 78) + glyphs(188));

        console_.setColor(kTitleColour);
        printAt(1, settings_.language == Language::spanish ? 28 : 29, say(texts::kKeyboardConfiguration));

        console_.setColor(kHelpColour);
        printAt(2, 3, say(texts::kOptionsHowToChange));
        printAt(3, 3, say(texts::kOptionsHowToLeave));
        printAt(19, 3, say(texts::kOptionsCatKeys));
        printAt(20, 3, say(texts::kOptionsNumLock));
        printAt(22, 3, say(texts::kOptionsMotto));

        console_.setColor(kLabelColour);
        for (int p = 1; p <= kMaxPlayers; ++p) {
            printAt(5, nameCol(p), say(texts::kPlayerHeader));
            console_.printNumber(p);
        }

        drawGrid();

        console_.setColor(kLabelColour);
        for (int k = 1; k <= kControls; ++k) printAt(cellRow(k), 5, say(texts::kControlLabels[static_cast<std::size_t>(k)]));
        printAt(17, 5, say(texts::kCatLabel));
        printAt(17, 30, say(texts::kCatAppetiteLabel));

        drawAllKeys();
        drawCatSettings();
        // The screen looks as it always has until the computer plays or P
        // or L (keys that did nothing here) are pressed.
        if (settings_.computerPlayers > 0) drawComputerLine();
        drawColours();
    }

    // Four columns of 12 x 11 characters, then the outer edges over the
    // first column's left side and just right of the last column.
    void drawGrid() {
        console_.setColor(kGridColour);
        for (int p = 1; p <= kMaxPlayers; ++p) {
            const int col = gridCol(p);
            printAt(6, col, glyphs(194) + glyphs(196, 11));
            for (int k = 1; k <= kControls; ++k) printAt(cellRow(k), col, glyphs(179) + glyphs(' ', 11));
            // Separators go between the controls only; the row below the last control is the
            // bottom edge, drawn next.
            for (int k = 1; k < kControls; ++k) printAt(cellRow(k) + 1, col, glyphs(197) + glyphs(196, 11));
            printAt(16, col, glyphs(193) + glyphs(196, 11));
        }
        constexpr unsigned char left[11] = {218, 179, 195, 179, 195, 179, 195, 179, 195, 179, 192};
        constexpr unsigned char right[11] = {191, 179, 180, 179, 180, 179, 180, 179, 180, 179, 217};
        // Replaces the junctions that the loop put in the first column with corners and left-hand
        // tees.
        for (int i = 0; i < 11; ++i) printAt(6 + i, gridCol(1), glyphs(left[i]));
        // Column 63, one step past the fourth player's cells.
        for (int i = 0; i < 11; ++i) printAt(6 + i, gridCol(5), glyphs(right[i]));
    }

    void drawAllKeys() {
        console_.setColor(kKeyColour);
        for (int p = 1; p <= kMaxPlayers; ++p) {
            for (int k = 1; k <= kControls; ++k) printAt(cellRow(k), nameCol(p), nameOf(keyAt(p, k)));
        }
    }

    // The trailing blanks of the figure wipe out the last digit of a longer
    // earlier value.
    void drawCatSettings() {
        console_.setColor(kSettingColour);
        printAt(17, 11, say(settings_.firstActor == 1 ? texts::kCatOff : texts::kCatOn));
        console_.locate(17, 62);
        console_.printNumber(settings_.catAppetite);
        console_.print(" ");
    }

    // Row 21: how this host's display shows the players, a choice of the
    // display's that may change beside the game (the page's switch). The
    // screen looks as it always has until the display shows the distinct
    // colours or D (a key that did nothing here) is pressed; from then on
    // the line stays for this visit.
    void drawColours() {
        shownColours_ = host_.playerColours();
        if (!coloursLine_ && shownColours_ == PlayerColours::game) return;
        coloursLine_ = true;
        console_.setColor(kHelpColour);
        printAt(21, 3, say(texts::kOptionsColours));
        console_.setColor(kSettingColour);
        printAt(21, 4 + static_cast<int>(say(texts::kOptionsColours).size()),
                say(shownColours_ == PlayerColours::distinct ? texts::kCatOn : texts::kCatOff));
    }

    void drawComputerLine() {
        console_.setColor(kLabelColour);
        printAt(kComputerRow, 5, say(texts::kComputerLabel));
        printAt(kComputerRow, 29, say(texts::kComputerLevelLabel));
        console_.setColor(kHelpColour);
        printAt(kComputerRow, 45, say(texts::kComputerKeys));
        drawComputerSettings();
    }

    void drawComputerSettings() {
        console_.setColor(kSettingColour);
        console_.locate(kComputerRow, 24);
        console_.printNumber(settings_.computerPlayers);
        const int level = settings_.computerLevel >= 1 && settings_.computerLevel <= 3 ? settings_.computerLevel : 2;
        printAt(kComputerRow, 36, say(texts::kComputerLevels[static_cast<std::size_t>(level)]));
    }

    void eraseCursor() { printAt(cellRow(cursorControl_), cursorCol(cursorPlayer_), " "); }

    // Refers into the settings themselves, so assigning to the result changes the binding at once.
    KeyString& keyAt(int player, int control) {
        return settings_.keyMap[static_cast<std::size_t>(player)][static_cast<std::size_t>(control)];
    }

    // Waits for the new key with a blinking underscore; a key already bound
    // elsewhere is not refused: that control gets this one's old key.
    void rebind(int p, int k) {
        const int row = cellRow(k);
        const int col = nameCol(p);
        printAt(row, col, glyphs(' ', kNameFieldWidth));
        const KeyString oldKey = keyAt(p, k);

        KeyString newKey;
        const Asking asking(host_, Prompt::anyKey, Prompt::options);
        do {
            printAt(row, col, "_");
            speaker_.play("p32");
            printAt(row, col, " ");
            speaker_.play("p32");
            newKey = upper(keyboard_.poll());
        } while (newKey.empty());

        console_.setColor(kKeyColour);
        if (newKey == kKeyEsc) {
            printAt(row, col, nameOf(keyAt(p, k)));
            return;
        }
        printAt(row, col, nameOf(newKey));
        keyAt(p, k) = newKey;
        for (int q = 1; q <= kMaxPlayers; ++q) {
            for (int j = 1; j <= kControls; ++j) {
                if (keyAt(q, j) != newKey || (q == p && j == k)) continue;
                keyAt(q, j) = oldKey;
                printAt(cellRow(j), nameCol(q), glyphs(' ', kNameFieldWidth));
                printAt(cellRow(j), nameCol(q), nameOf(oldKey));
                break;  // on with the next player
            }
        }
    }

    Machine& machine_;
    TextConsole& console_;
    Keyboard& keyboard_;
    Speaker& speaker_;
    Host& host_;
    Settings& settings_;
    int cursorControl_ = 1;
    int cursorPlayer_ = 1;
    PlayerColours shownColours_ = PlayerColours::game;
    bool coloursLine_ = false;
};

}  // namespace

void runOptions(Machine& machine, Settings& settings) { OptionsScreen(machine, settings).run(); }

}  // namespace rd
