// SPDX-License-Identifier: GPL-2.0-or-later
// The page's replays. Every game played here is recorded in memory; "Save
// replay" beside the picture (and the goodbye) saves it as a file. A replay
// chosen with "Watch a replay", dropped on the page, or named in the address
// (index.html#replay=NAME, NAME relative to the page) is played instead of
// a game: Space pauses, Right and Left change the speed, Esc or q ends it.
//
// index.html loads this first and, before it starts the game, waits for
// window.rattledashBeforeGame(Module), which hands the game the replay's
// bytes (Module.replay) when there is one.
'use strict';
(function () {
  const KEY = 'rattledash-replay';
  const state = { lines: [], ended: null, playing: '' };
  window.rattledashReplay = state;

  function statusLine() {
    let line = document.getElementById('replay-status');
    if (!line) {
      line = document.createElement('p');
      line.id = 'replay-status';
      line.setAttribute('role', 'status');
      (document.getElementById('status') || document.body).appendChild(line);
    }
    return line;
  }
  function say(text) { statusLine().textContent = text; }

  // A file's bytes for the next load of the page (a reload starts the game
  // afresh, with the replay in place of the keyboard).
  function playFile(file) {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      const bytes = new Uint8Array(reader.result);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      try {
        sessionStorage.setItem(KEY, JSON.stringify({ name: file.name, data: btoa(text) }));
      } catch (e) {
        say(`${file.name} is too large to play here · ${file.name} es demasiado grande`);
        return;
      }
      // Without a #replay=NAME of the address, which would take its place.
      if (location.hash) {
        const url = new URL(location.href);
        url.hash = '';
        history.replaceState(null, '', url.href);
      }
      location.reload();
    };
    reader.onerror = () => say(`Cannot read ${file.name} · No se puede leer ${file.name}`);
    reader.readAsArrayBuffer(file);
  }

  function stamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}`;
  }

  // The recording so far, as the game holds it.
  function recording(Module) {
    if (typeof Module._rd_web_recording_size !== 'function') return null;
    const size = Module._rd_web_recording_size();
    const at = Module._rd_web_recording();
    return Module.HEAPU8.slice(at, at + size);
  }

  function save(Module) {
    const bytes = recording(Module);
    if (!bytes || bytes.length === 0) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = `rattledash-${stamp()}.rdr`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function controls(Module) {
    const bar = document.getElementById('controls') || document.body;
    const saveButton = document.createElement('button');
    saveButton.type = 'button';
    saveButton.id = 'save-replay';
    saveButton.title = 'Save this session as a replay file';
    saveButton.textContent = 'Save replay · Guardar';
    saveButton.addEventListener('click', () => save(Module));
    const picker = document.createElement('input');
    picker.type = 'file';
    picker.accept = '.rdr,application/octet-stream';
    picker.id = 'replay-file';
    picker.hidden = true;
    picker.addEventListener('change', () => playFile(picker.files[0]));
    const watchButton = document.createElement('button');
    watchButton.type = 'button';
    watchButton.id = 'watch-replay';
    watchButton.title = 'Play a replay file (or drop one on the page)';
    watchButton.textContent = 'Watch a replay · Ver';
    watchButton.addEventListener('click', () => picker.click());
    // The buttons take no keys: the keyboard stays the game's.
    for (const b of [saveButton, watchButton]) b.addEventListener('keydown', (e) => e.preventDefault());
    bar.append(saveButton, watchButton, picker);
    window.addEventListener('dragover', (e) => { e.preventDefault(); });
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      if (e.dataTransfer && e.dataTransfer.files.length > 0) playFile(e.dataTransfer.files[0]);
    });
    state.bytes = () => {
      const bytes = recording(Module);
      let text = '';
      for (let i = 0; bytes && i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
      return btoa(text);
    };
  }

  // The replay for this load: from a file picked or dropped before the
  // reload, else from #replay=NAME.
  async function replayBytes() {
    const kept = sessionStorage.getItem(KEY);
    if (kept) {
      sessionStorage.removeItem(KEY);
      const { name, data } = JSON.parse(kept);
      return { name, bytes: Uint8Array.from(atob(data), (c) => c.charCodeAt(0)) };
    }
    const named = new URLSearchParams(location.hash.slice(1)).get('replay');
    if (!named) return null;
    const url = new URL(named, location.href);
    if (url.origin !== location.origin) {
      say(`A replay comes from this page's own site only · Solo repeticiones de este sitio`);
      return null;
    }
    const response = await fetch(url).catch(() => null);
    if (!response || !response.ok) {
      say(`Cannot load the replay ${named}${response ? ` (${response.status})` : ''} · No se puede cargar ${named}`);
      return null;
    }
    return { name: named, bytes: new Uint8Array(await response.arrayBuffer()) };
  }

  window.rattledashBeforeGame = async (Module) => {
    controls(Module);
    const found = await replayBytes();
    Module.replay = {
      bytes: found ? found.bytes : null,
      round(line) { state.lines.push(line); say(line); },
      ended(line, ok) {
        state.ended = { line, ok };
        say(`${state.playing}: ${line}`);
        if (Module.page && typeof Module.page.ended === 'function') Module.page.ended('');
      },
      refused(why) { state.ended = { line: why, ok: false }; say(`${state.playing} ${why}`); },
    };
    if (found) {
      state.playing = found.name;
      document.getElementById('save-replay').hidden = true;  // nothing is recorded during a replay
      say(`Replay of ${found.name}: Space pauses, Right and Left change the speed, Esc ends it · ` +
          'Espacio pausa, Derecha e Izquierda cambian la velocidad, Esc termina');
    }
  };
})();
