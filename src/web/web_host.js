// SPDX-License-Identifier: GPL-2.0-or-later
// The web host's calls into the page (see web_page.h). The page's own
// script (index.html) sets Module.page before this program starts; these
// functions only hand over to it.
mergeInto(LibraryManager.library, {
  rd_web_now_ms: function () {
    return Module['page'].hostMs();
  },
  rd_web_seconds_today: function () {
    var d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
  },
  rd_web_sleep: function (ms) {
    Asyncify.handleSleep(function (wakeUp) {
      Module['page'].sleep(ms, wakeUp);
    });
  },
  rd_web_blit: function (ptr, rects, count) {
    Module['page'].blit(HEAPU8, ptr, HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * count));
  },
  rd_web_border: function (rgb) {
    Module['page'].border(rgb);
  },
  rd_web_calm_asked: function () {
    return Module['page'].calm ? 1 : 0;
  },
  rd_web_colours_asked: function () {
    return Module['page'].colours ? 1 : 0;
  },
  rd_web_colours_shown: function (on) {
    Module['page'].coloursShown(on !== 0);
  },
  rd_web_round: function (players) {
    Module['page'].round(players);
  },
  rd_web_computer: function (count) {
    Module['page'].computer(count);
  },
  rd_web_prompt: function (kind) {
    Module['page'].prompt(['none', 'language', 'yesNo', 'anyKey', 'options'][kind] || 'none');
  },
  rd_web_icon: function (ptr, size) {
    Module['page'].icon(HEAPU8, ptr, size);
  },
  rd_web_poll_pads: function () {
    Module['page'].pollPads();
  },
  rd_web_stats: function (waits, quietTicks, quietMs) {
    Module['page'].stats(waits, quietTicks, quietMs);
  },
  rd_web_tone: function (freqHz, start, end) {
    Module['page'].tone(freqHz, start, end);
  },
  rd_web_ended: function (failure) {
    Module['page'].ended(UTF8ToString(failure));
  },
});
