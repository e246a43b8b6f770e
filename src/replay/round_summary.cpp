// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/round_summary.h"

#include <optional>

#include "platform/text_console.h"

namespace rd::replay {

namespace {

// The figure printed from `col` (a blank or a minus sign, then digits).
std::optional<int> numberAt(const TextConsole& console, int row, int col) {
    if (console.width() != 40) return std::nullopt;
    bool negative = false;
    while (col <= 40 && console.charAt(row, col) == ' ') ++col;
    if (col <= 40 && console.charAt(row, col) == '-') {
        negative = true;
        ++col;
    }
    int value = 0;
    int digits = 0;
    // Stopping at six digits keeps the value within an int, and the column test keeps the read on
    // its row.
    while (col <= 40 && digits < 6 && console.charAt(row, col) >= '0' && console.charAt(row, col) <= '9') {
        value = value * 10 + (console.charAt(row, col++) - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return negative ? -value : value;
}

constexpr int kPanelCol = 22;
constexpr int kStageCol = 29;

}  // namespace

void RoundSummary::look(const TextConsole& console) {
    if (console.width() != 40) return;
    // The prompt ends in a colon before the number, in either language.
    bool prompt = false;
    for (int col = 2; col < kStageCol; ++col) prompt = prompt || console.charAt(1, col) == ':';
    if (!prompt) return;
    // The read starts in column 28, so a blank or minus sign before the digits is taken in. A
    // prompt still without digits leaves stage_ as it was.
    if (const auto stage = numberAt(console, 1, kStageCol - 1)) stage_ = *stage;
}

void RoundSummary::start(const TextConsole& console) {
    players_ = 0;
    // The labels are on rows 5, 8, 11 and 14. The highest one that isn't blank sets the count, so
    // a blank row below it is counted too.
    for (int p = 1; p <= 4; ++p) {
        if (console.width() == 40 && console.charAt(3 * p + 2, kPanelCol + 1) != ' ') players_ = p;
    }
    mice_ = numberAt(console, 19, kPanelCol + 1).value_or(0);
    // Fills left_ and scores_ at once, so that end() has this round's figures even if no further
    // tick comes.
    tick(console);
}

void RoundSummary::tick(const TextConsole& console) {
    if (console.width() != 40) return;
    // Where no number can be read the last count stays, while a score falls to 0.
    left_ = numberAt(console, 19, kPanelCol + 1).value_or(left_);
    for (int p = 1; p <= players_; ++p) {
        scores_[static_cast<std::size_t>(p)] = numberAt(console, 3 * p + 3, kPanelCol).value_or(0);
    }
}

std::string RoundSummary::end(int round, bool stopped) const {
    std::string line = "round " + std::to_string(round) + ": stage " + std::to_string(stage_) + ", " +
                       std::to_string(players_) + (players_ == 1 ? " player, " : " players, ") +
                       std::to_string(mice_) + " mice: ";
    if (stopped) line += "stopped at";
    else if (left_ > 0) line += "quit at";
    for (int p = 1; p <= players_; ++p) {
        // The line already ends in a space unless a word was added, so the first score goes
        // without one when no mice are left: "mice: 160 140", but "mice: quit at 160 140, 12
        // left".
        line += (p == 1 && left_ == 0 && !stopped ? "" : " ") + std::to_string(scores_[static_cast<std::size_t>(p)]);
    }
    if (left_ > 0) line += ", " + std::to_string(left_) + " left";
    return line;
}

}  // namespace rd::replay
