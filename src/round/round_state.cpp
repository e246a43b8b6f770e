#include "round/round_state.h"

#include "platform/fatal.h"
#include "platform/text_console.h"

namespace rd {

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
