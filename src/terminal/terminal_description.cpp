// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/terminal_description.h"

#include <cctype>
#include <clocale>
#include <cstdlib>

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

// ncurses' terminfo interface, last: it defines many short macros.
#include <term.h>

namespace rd {

namespace {

// A string capability without its padding ($<5>, which only slow hardware
// terminals need), or "" where the description has none.
std::string stringCapability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    std::string out;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>') ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

bool flagCapability(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

bool hasString(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

std::string normalisedCharset(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c != '-' && c != '_') out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

}  // namespace

std::optional<TerminalDescription> readTerminalDescription(std::string_view term, std::string& error) {
    error.clear();
    if (term.empty()) {
        error = "TERM is not set, so nothing says what this terminal can do; set it (e.g. TERM=xterm-256color) or try "
                "rattledash --window";
        return std::nullopt;
    }
    const std::string name(term);
    // The descriptor is only looked at for the window size, which the game
    // reads itself.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int status = 0;
    const int result = setupterm(name.c_str(), fd, &status);
    if (fd >= 0) close(fd);
    if (result != 0) {  // OK
        error = status == -1 ? "no terminfo database is installed (ncurses-base), so TERM=" + name +
                                   " cannot be looked up; try rattledash --window"
                             : "no description of the terminal type TERM=" + name +
                                   " (install ncurses-term, or set TERM to this terminal's type), or try "
                                   "rattledash --window";
        return std::nullopt;
    }
    TerminalDescription d;
    d.name = name;
    d.cursorAddress = hasString("cup") && !flagCapability("hc");
    const int colours = tigetnum(const_cast<char*>("colors"));
    d.colours = colours > 0 ? colours : 0;
    d.bold = hasString("bold");
    d.backColourErase = flagCapability("bce");
    d.columnAddress = hasString("hpa");
    d.trueColour = flagCapability("RGB") || flagCapability("Tc");
    d.synchronizedOutput = hasString("Sync");
    d.enterAlternate = stringCapability("smcup");
    d.leaveAlternate = stringCapability("rmcup");
    if (d.enterAlternate.empty() || d.leaveAlternate.empty()) d.enterAlternate.clear(), d.leaveAlternate.clear();
    d.hideCursor = stringCapability("civis");
    d.showCursor = stringCapability("cnorm");
    if (d.hideCursor.empty() || d.showCursor.empty()) d.hideCursor.clear(), d.showCursor.clear();
    del_curterm(cur_term);
    return d;
}

std::string cannotDraw(const TerminalDescription& description) {
    if (!description.cursorAddress) return "this terminal cannot place the cursor; try rattledash --window";
    return "";
}

TerminalFeatures featuresFor(const TerminalDescription& d, std::string_view colorterm) {
    TerminalFeatures f;
    if (d.colours >= 256) {
        f.colours = d.trueColour || colorterm == "truecolor" || colorterm == "24bit" ? ColorMode::truecolor
                                                                                     : ColorMode::xterm256;
    } else if (d.colours >= 16) {
        f.colours = ColorMode::ansi16;
    } else if (d.colours >= 8) {
        f.colours = ColorMode::ansi8;
    } else {
        f.colours = ColorMode::monochrome;
    }
    f.bold = d.bold;
    // Of the 8-colour terminals only the Linux console is known to show
    // bold in the bright colours; xterm may or may not (its boldColors
    // resource), mlterm does not.
    f.boldIsBright = d.name.rfind("linux", 0) == 0;
    f.backColourErase = d.backColourErase;
    f.columnAddress = d.columnAddress;
    f.enterAlternate = d.enterAlternate;
    f.leaveAlternate = d.leaveAlternate;
    f.hideCursor = d.hideCursor;
    f.showCursor = d.showCursor;
    // Mode 2026 where the description has it; a terminal with an alternate
    // screen parses every control sequence and is asked whether it has it
    // (the answer, if any, comes with the keys).
    f.synchronizedOutput = d.synchronizedOutput;
    f.askSynchronizedOutput = !d.synchronizedOutput && !d.enterAlternate.empty();
    return f;
}

bool insideTmux(std::string_view term, std::string_view tmuxVariable) {
    return !tmuxVariable.empty() || term.rfind("tmux", 0) == 0 || term.rfind("screen-", 0) == 0;
}

bool insideGnuScreen(std::string_view term, std::string_view tmuxVariable) {
    return tmuxVariable.empty() && (term == "screen" || term.rfind("screen.", 0) == 0);
}

std::string localeCharset() {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::string charset;
    if (std::setlocale(LC_ALL, "") != nullptr) {
        charset = nl_langinfo(CODESET);
        if (charset == "ANSI_X3.4-1968") charset.clear();  // C and POSIX
    } else {
        // Not installed: the name still says what the terminal shows.
        std::string name;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') {
                name = value;
                break;
            }
        }
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos) charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    std::setlocale(LC_ALL, before.c_str());  // the game itself runs in the locale it started in
    return charset;
}

std::string charsetProblem(std::string_view charset) {
    if (charset.empty() || normalisedCharset(charset) == "UTF8") return "";
    return "the locale's character set is " + std::string(charset) +
           ", but the game draws in UTF-8; run it in a UTF-8 locale (e.g. LC_ALL=C.UTF-8)";
}

}  // namespace rd
