// SPDX-License-Identifier: GPL-2.0-or-later
#include "round/round_state.h"

#include "platform/fatal.h"
#include "platform/text_console.h"

namespace rd {

// Supplies the starting settings and the small lookups that turn direction codes into glyphs or
// steps and attributes into round colours. Arrow and actor directions are not interchangeable: 3
// is down in arrowCode but left in stepOf. restorePalette and setRoundPalette must agree on
// attributes 2 and 3, or a flash would leave a player's colour changed.
Settings defaultSettings(Language language) {
    Settings settings;
    settings.language = language;
    settings.keyMap[1] = {"", KeyString(kKeyUp), KeyString(kKeyRight), KeyString(kKeyDown), KeyString(kKeyLeft), KeyString(kKeyEnter)};
    settings.keyMap[2] = {"", "W", "D", "X", "A", "\t"};
    settings.keyMap[3] = {"", "8", "6", "2", "4", "+"};
    settings.keyMap[4] = {"", "U", "K", "M", "H", " "};
    settings.firstActor = 0;
    settings.catAppetite = 5;
    return settings;
}

std::uint8_t arrowCode(int arrowDir) {
    switch (arrowDir) {
        case 1: return kArrowUp;
        case 2: return kArrowRight;
        case 3: return kArrowDown;
        default: return kArrowLeft;
    }
}

Step stepOf(int actorDir) {
    switch (actorDir) {
        case 1: return {-1, 0};
        case 2: return {0, 1};
        case 3: return {0, -1};
        case 4: return {1, 0};
        // An actor that is gone has direction 0 and ends here too, so callers must pass over it
        // first.
        default: fatalRange("stepOf", "direction", actorDir, "1..4");
    }
}

void restorePalette(TextConsole& console, int attribute) {
    const int colour = attribute == 3 ? 13 : attribute == 2 ? 48 : attribute;
    console.setPalette(attribute, colour);
}

void setRoundPalette(TextConsole& console) {
    console.setPalette(3, 13);
    console.setPalette(2, 48);
}

}  // namespace rd
