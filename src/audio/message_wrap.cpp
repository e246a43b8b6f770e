// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/message_wrap.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace rd {

namespace {

int columns(std::string_view text) {
    int count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
    // once.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace

std::string wrapAtSpaces(std::string_view text, int width) {
    if (width <= 0) return std::string(text);
    std::string out;
    int lineColumns = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(at, end - at);
        const int wordColumns = columns(word);
        // The 1 is the joining space: at width 10, a line of 4 takes a word of 5 but not one of 6.
        // An empty line takes a word of whatever length, so no blank line precedes an overlong
        // one.
        if (lineColumns > 0 && lineColumns + 1 + wordColumns > width) {
            out += '\n';
            lineColumns = 0;
        } else if (lineColumns > 0) {
            out += ' ';
            ++lineColumns;
        }
        out += word;
        lineColumns += wordColumns;
        at = end + 1;
    }
    return out;
}

std::string wrapForTerminal(std::string_view text, int fd) {
    winsize size{};
    // A terminal may report 0 columns when its size is unknown; the text then stays whole.
    if (isatty(fd) != 1 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::string(text);
    return wrapAtSpaces(text, size.ws_col);
}

}  // namespace rd
