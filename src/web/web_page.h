// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's side of the web host, written in JavaScript (web_host.js) and
// called from here. Times are in milliseconds on the page's monotonic clock
// with the time the page was hidden taken out.
#include <cstdint>

extern "C" {

// The host's time since the game started.
double rd_web_now_ms();
// The local time of day, in seconds since midnight.
double rd_web_seconds_today();
// Sleeps up to ms, giving the browser its turn; a key, a controller or the
// page coming back into view ends it early. A sleep the browser let run far
// longer than asked is taken out of the host's time.
void rd_web_sleep(double ms);
// Shows count rectangles (x, y, w, h each, in rects) of the 720 x 400 RGBA
// image at rgba on the canvas: one frame.
void rd_web_blit(const std::uint8_t* rgba, const std::int32_t* rects, int count);
// The border (overscan) colour, 0xRRGGBB: the page around the image.
void rd_web_border(int rgb);
// Reads the browser's game controllers into the host (through the exported
// rd_web_pad_* functions).
void rd_web_poll_pads();
// Whether the page's calm switch is on as the game starts (1) or not (0).
int rd_web_calm_asked();
// Whether the page's colours switch is on as the game starts (1) or not (0),
// and how the picture shows the players from now on (1 in the distinct
// colours), for the switch to show.
int rd_web_colours_asked();
void rd_web_colours_shown(int on);
// The round under way has this many players (0: no round), for the touch
// controls.
void rd_web_round(int players);
// How many of the round's players the computer plays (the last ones), told
// before each round: the touch controls offer pads to the others only.
void rd_web_computer(int count);
// The question the game waits on (a Prompt as a number: 0 none, 1 the
// language, 2 yes or no, 3 any key).
void rd_web_prompt(int kind);
// The game's icon for the tab, size x size pixels of 0x00RRGGBB.
void rd_web_icon(const std::uint32_t* pixels, int size);
// The page's counters, for the tests and the measurements.
void rd_web_stats(double waits, double quietTicks, double quietMs);
// A tone of the speaker for the audio thread, in host ticks.
void rd_web_tone(double freqHz, double start, double end);
// The game has ended: the page offers to play again. failure is the reason
// when it ended on an error, else empty.
void rd_web_ended(const char* failure);
}
