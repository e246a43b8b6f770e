// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/mml.h"

#include <array>
#include <cctype>
#include <string>

#include "platform/fatal.h"
#include "platform/pit_time.h"

namespace rd {

namespace {

// Timer divisors of octave 0, C to B.
constexpr std::array<int, 12> kOctave0Divisor = {18078, 17016, 16070, 15225, 14463, 13559,
                                                 12761, 12052, 11418, 10847, 10220, 9642};
// Semitone of each letter A..G.
constexpr std::array<int, 7> kLetterNote = {9, 11, 0, 2, 4, 5, 7};

// Cursor over one MML string. It holds a view and not a copy, so the text must outlive it.
// Positions count from 0 inside and are reported from 1.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    bool atEnd() {
        skipSpaces();
        return pos_ >= text_.size();
    }
    char peekUpper() {
        skipSpaces();
        return pos_ < text_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_]))) : '\0';
    }
    std::size_t position() const { return pos_; }
    void advance() { ++pos_; }

    // Digits after a command; -1 when there are none.
    int number() {
        skipSpaces();
        if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) return -1;
        // A run of digits ends at a space, so "T12 0" gives 12 and leaves the 0 to be read as a
        // command.
        long value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            value = value * 10 + (text_[pos_] - '0');
            // Capped so that a long run of digits can't overflow; the cap is still above every
            // range parseMml accepts, so such a value is refused.
            if (value > 100000) value = 100000;
            ++pos_;
        }
        return static_cast<int>(value);
    }

    [[noreturn]] void fail(std::size_t at, std::string_view what) const {
        std::string message(what);
        message += " at position " + std::to_string(at + 1) + " of \"" + std::string(text_) + "\"";
        fatal("play", message);
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// peekUpper skips spaces, so the dots in "C . ." both count.
int countDots(Reader& in) {
    int dots = 0;
    while (in.peekUpper() == '.') {
        in.advance();
        ++dots;
    }
    return dots;
}

// Under normal articulation the last eighth, rounded down, is silent: 291 units become 255 + 36.
// The two parts always add up to units.
MmlNote shaped(double freqHz, int units, bool legato) {
    if (legato) return MmlNote{freqHz, units, 0};
    const int silent = units / 8;
    return MmlNote{freqHz, units - silent, silent};
}

}  // namespace

// Tempo and length must not be 0. At tempo 120 and length 4, whole is 1165 and the duration 291;
// one dot adds 145 (436), a second adds 72 (508). Once addition has been halved to 0, further dots
// change nothing.
int mmlDurationUnits(int tempo, int length, int dots) {
    const int whole = 139825 / tempo;
    int duration = whole / length;
    int addition = duration;
    for (int i = 0; i < dots; ++i) {
        addition /= 2;
        duration += addition;
    }
    return duration;
}

// The shift rounds the divisor down, as a whole-number timer needs: note 9 in octave 4 gives 10847
// >> 4 = 677, about 1762.5 Hz.
double mmlPitchHz(int octave, int note) {
    const int divisor = kOctave0Divisor.at(static_cast<std::size_t>(note)) >> octave;
    return static_cast<double>(kPitHz) / divisor;
}

std::vector<MmlNote> parseMml(std::string_view mml, MmlState& state) {
    std::vector<MmlNote> notes;
    Reader in(mml);
    // A missing number arrives as -1, which is below every low bound used here, so one test
    // catches both absent and out-of-range values.
    auto ranged = [&in](std::size_t at, char command, int value, int low, int high) {
        if (value < low || value > high) {
            std::string what(1, command);
            if (value < 0) {
                what += " without a value";
            } else {
                what += ' ';
                what += std::to_string(value);
            }
            what.append(" outside ").append(std::to_string(low)).append("..").append(std::to_string(high));
            in.fail(at, what);
        }
        return value;
    };
    while (!in.atEnd()) {
        // atEnd has just skipped the spaces, so this is the position of the command letter itself,
        // kept for messages after the cursor has moved on.
        const std::size_t at = in.position();
        const char command = in.peekUpper();
        in.advance();
        switch (command) {
            case 'O': state.octave = ranged(at, command, in.number(), 0, 6); break;
            case 'L': state.length = ranged(at, command, in.number(), 1, 64); break;
            case 'T': state.tempo = ranged(at, command, in.number(), 32, 255); break;
            case 'P': {
                const int n = in.number();
                // A length given to P holds for this pause only; state.length stays as L left it.
                // P0 is refused, which also keeps the division by length valid.
                const int length = n < 0 ? state.length : ranged(at, command, n, 1, 64);
                const int units = mmlDurationUnits(state.tempo, length, countDots(in));
                notes.push_back(shaped(0.0, units, state.legato));
                break;
            }
            case 'M': {
                const char mode = in.peekUpper();
                if (mode == 'N') {
                    state.legato = false;
                } else if (mode == 'L') {
                    state.legato = true;
                } else {
                    in.fail(at, "unknown articulation");
                }
                in.advance();
                break;
            }
            case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
                // Digits after a note letter are not read as its length: in "C4" the 4 comes back
                // round as an unknown command.
                const int note = kLetterNote[static_cast<std::size_t>(command - 'A')];
                const int units = mmlDurationUnits(state.tempo, state.length, countDots(in));
                notes.push_back(shaped(mmlPitchHz(state.octave, note), units, state.legato));
                break;
            }
            // A dot that follows neither a note nor a pause ends up here too, as in "L8.".
            default: in.fail(at, std::string("unknown command '") + command + "'");
        }
    }
    return notes;
}

}  // namespace rd
