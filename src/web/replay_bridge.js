// SPDX-License-Identifier: GPL-2.0-or-later
// The web sessions' calls into the page (see web_session.cpp). The page's
// replay script (replay_page.js) sets Module.replay before this program
// starts: the bytes of the replay to play, if any, and what to do with the
// lines a replay prints.
mergeInto(LibraryManager.library, {
  rd_web_replay_size: function () {
    var bytes = Module['replay'] && Module['replay'].bytes;
    return bytes ? bytes.length : 0;
  },
  rd_web_replay_copy: function (to) {
    HEAPU8.set(Module['replay'].bytes, to);
  },
  rd_web_replay_round: function (line) {
    Module['replay'].round(UTF8ToString(line));
  },
  rd_web_replay_ended: function (line, ok) {
    Module['replay'].ended(UTF8ToString(line), ok !== 0);
  },
  rd_web_replay_refused: function (why) {
    Module['replay'].refused(UTF8ToString(why));
  },
});
