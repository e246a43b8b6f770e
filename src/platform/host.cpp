// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host.h"

#include "platform/frame_pacer.h"

namespace rd {

void Host::tickDrawn() {
    // With no pacer there is no picture to time: nothing happens.
    if (FramePacer* shows = pacer()) shows->tickDrawn();
}

}  // namespace rd
