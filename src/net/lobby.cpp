// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/lobby.h"

#include <qrencode.h>

#include "platform/cp437.h"
#include "platform/timing.h"

namespace rd::net {

namespace {

// Draws a text screen with links, seats and a QR code, then polls the seat feed and the keyboard
// until a key arrives. The fixed text and the code are drawn once; only the seat list is drawn
// again, when the feed's version changes. The wording of a seat is shared between that list and
// the one-line title.
constexpr int kQuietZone = 2;  // modules of light around the code (readers cope with two)
constexpr int kQrTop = 3;
constexpr int kQrLeft = 3;
constexpr int kSeatsColumn = 46;

// Already CP437 codes, so drawQr prints them without the conversion printAt makes.
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kUpperHalf = 223;
constexpr std::uint8_t kLowerHalf = 220;

void printAt(TextConsole& console, int row, int col, int colour, std::string_view utf8) {
    console.locate(row, col);
    console.setColor(colour, 0);
    console.print(cp437(utf8));
}

// Guests' names are printable ASCII already; anything else becomes '?'.
std::string asciiOnly(const std::string& name) {
    std::string out;
    for (const char c : name) out += (c >= 0x20 && c <= 0x7E) ? c : '?';
    return out;
}

std::string seatText(const SeatInfo& seat) {
    switch (seat.state) {
        case SeatState::free: return "free";
        case SeatState::hostKeyboard: return "this keyboard";
        case SeatState::guest: return seat.name.empty() ? "a guest" : asciiOnly(seat.name);
        case SeatState::away: return (seat.name.empty() ? std::string("a guest") : asciiOnly(seat.name)) + " (away)";
        case SeatState::computer: return "computer (" + asciiOnly(seat.name) + ")";
    }
    return "";
}

void drawSeats(TextConsole& console, const Seats& seats) {
    printAt(console, 9, kSeatsColumn, 11, "Seats");
    for (int n = 1; n <= 4; ++n) {
        const SeatInfo& seat = seats.seats[static_cast<std::size_t>(n - 1)];
        std::string line = "Player " + std::to_string(n) + ": " + seatText(seat);
        // Exactly 34 characters, columns 46 to 79: the blanks wipe what a longer text left there,
        // and a long name is cut rather than wrapped.
        line.resize(80 - kSeatsColumn, ' ');
        const int colour = seat.state == SeatState::free       ? 8
                           : seat.state == SeatState::away     ? 6
                           : seat.state == SeatState::computer ? 7
                                                               : 15;
        printAt(console, 10 + n, kSeatsColumn, colour, line);
    }
    std::string watching = "Spectators: " + std::to_string(seats.spectators);
    watching.resize(80 - kSeatsColumn, ' ');
    printAt(console, 16, kSeatsColumn, 7, watching);
}

void drawQr(TextConsole& console, const std::vector<std::vector<bool>>& modules) {
    // Two modules a cell: the upper in the cell's top half, the lower in its bottom half.
    const int size = static_cast<int>(modules.size());
    for (int y = 0; y < size; y += 2) {
        console.locate(kQrTop + y / 2, kQrLeft);
        console.setColor(15, 0);
        std::string row;
        for (int x = 0; x < size; ++x) {
            // Light modules are the lit ones and dark ones stay background, so on the black screen
            // the code keeps its usual dark-on-light look, quiet zone included.
            const bool topLight = !modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // An odd size leaves the last row without a partner, which counts as light. A code 29
            // modules wide is 33 with its quiet zone, so y = 32 stands alone and the code takes 17
            // text rows.
            const bool bottomLight = y + 1 >= size || !modules[static_cast<std::size_t>(y + 1)][static_cast<std::size_t>(x)];
            row += static_cast<char>(topLight && bottomLight ? kFullBlock
                                     : topLight              ? kUpperHalf
                                     : bottomLight           ? kLowerHalf
                                                             : ' ');
        }
        console.print(row);
    }
}

}  // namespace

std::vector<std::vector<bool>> qrModules(const std::string& text) {
    // Version 0 lets the library pick the smallest code that holds the text, and level L, the
    // lowest error correction, helps keep it small enough for the screen.
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L);
    if (code == nullptr) return {};
    const int width = code->width;
    const int size = width + 2 * kQuietZone;
    std::vector<std::vector<bool>> modules(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size), false));
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // In libqrencode's module bytes only bit 0 is the colour; the other bits tell what
            // part of the code a module belongs to.
            modules[static_cast<std::size_t>(y + kQuietZone)][static_cast<std::size_t>(x + kQuietZone)] =
                (code->data[y * width + x] & 1) != 0;
        }
    }
    QRcode_free(code);
    return modules;
}

std::string seatsTitle(const Seats& seats) {
    std::string title = "RATTLEDASH";
    for (int n = 2; n <= 4; ++n) {
        const SeatInfo& seat = seats.seats[static_cast<std::size_t>(n - 1)];
        title += "  " + std::to_string(n) + ": " +
                 (seat.state == SeatState::free ? std::string("free") : seatText(seat));
    }
    if (seats.spectators > 0) title += "  watching: " + std::to_string(seats.spectators);
    return title;
}

void runLobby(Machine& machine, const LobbyLinks& links, const GameFeed& feed) {
    TextConsole& console = machine.console;
    console.setWidth(80);
    console.setColor(7, 0);
    console.clear();
    printAt(console, 1, 3, 15, "RATTLEDASH: a game to join");
    printAt(console, 3, kSeatsColumn, 14, "Scan the code with a phone, or");
    printAt(console, 4, kSeatsColumn, 14, "open the players' link in a");
    printAt(console, 5, kSeatsColumn, 14, "browser, or join from a terminal:");
    printAt(console, 6, kSeatsColumn, 7, "rattledash --join LINK");
    const std::vector<std::vector<bool>> modules = qrModules(links.player);
    // 38 modules fill 19 text rows, 3 to 21, just above the links on row 22; 40 columns would end
    // at 42, left of the seats. The height decides: a size of 37 is drawn, 41 is not, and the
    // screen then has the links alone.
    if (!modules.empty() && static_cast<int>(modules.size()) <= 2 * 19 && static_cast<int>(modules.size()) <= 40) {
        drawQr(console, modules);
    }
    printAt(console, 22, 3, 11, "Players:    ");
    // 64 characters from column 15 end at 78, so a long link stays on its row. The QR code still
    // holds the whole link.
    printAt(console, 22, 15, 15, links.player.substr(0, 64));
    printAt(console, 23, 3, 11, "Spectators: ");
    printAt(console, 23, 15, 7, links.spectator.substr(0, 64));
    printAt(console, 25, 30, 14, "Press any key to start");

    // A value no early version should have, so that the first pass draws the seats.
    std::uint64_t shown = ~std::uint64_t{0};
    for (;;) {
        std::uint64_t version = 0;
        const Seats seats = feed.seats(&version);
        if (version != shown) {
            shown = version;
            drawSeats(console, seats);
        }
        if (!machine.keyboard.poll().empty()) break;
        machine.idle();
    }
    // Further keys typed in the lobby would otherwise wait for whatever reads the keyboard next.
    flushKeyboard(machine.keyboard);
    console.setColor(7, 0);
    console.clear();
}

}  // namespace rd::net
