// SPDX-License-Identifier: GPL-2.0-or-later
// The guest page: the host's screen, its tones and this seat's controls
// over the game stream (docs/remote-play.md). The link's fragment holds the
// token; the page connects back to the host that served it.
import { GamepadReader, SeatControls, listenToKeyboard, listenToTouchPad } from './controls.js';
import * as protocol from './protocol.js';
import { GuestSession, sha256Hex } from './session.js';
import { TonePlayer } from './tones.js';
import { TextScreen, VGA_HEIGHT, VGA_WIDTH, VgaRasteriser, egaCss, layoutFor } from './vga.js';


const spanish = /^es\b/i.test(navigator.language || '');
const T = spanish ? {
  badLinkTitle: 'Este enlace no está completo',
  badLink: 'Pida al anfitrión el enlace de jugador o de espectador: termina en #p=… o #s=… seguido de 32 cifras.',
  connecting: 'Conectando con el anfitrión…',
  waiting: 'Esperando al anfitrión…',
  retrying: 'Se perdió la conexión con el anfitrión: intentándolo de nuevo…',
  lostTitle: 'Se perdió el contacto con el anfitrión',
  seatLostTitle: 'Se perdió el puesto',
  lost: 'El anfitrión no respondió durante demasiado tiempo.',
  unreachable: 'No se puede llegar al anfitrión.',
  joinAgain: 'Entrar de nuevo',
  tryAgain: 'Intentar de nuevo',
  fontFailed: 'No se pudo cargar la fuente de la pantalla desde el anfitrión.',
  ended: { 1: 'El anfitrión terminó la partida', 2: 'Enlace incorrecto', 3: 'La partida está llena',
           4: 'Otra conexión tomó este puesto', 5: 'Versión incorrecta' },
  endedText: { 2: 'Este enlace no sirve para esta partida; pida al anfitrión el enlace de ahora.',
               3: 'Todos los puestos y plazas de espectador están ocupados.',
               4: 'Este puesto se abrió en otra pestaña o en otro dispositivo.',
               5: 'Esta página y el anfitrión no hablan la misma versión; recargue la página.' },
  status: (n) => `(estado ${n})`,
  player: (n) => `Jugador ${n}`,
  watching: 'Espectador',
  seatsFull: 'los puestos están ocupados: usted mira, y tendrá un puesto cuando se libere uno',
  gotBack: 'de vuelta en su puesto',
  seated: 'se liberó un puesto: ahora juega usted',
  seatGivenUp: 'su puesto se liberó mientras no estaba',
  keys: 'flechas o W A S D, Espacio o Intro',
  sound: 'Haga clic o pulse una tecla para el sonido',
  soundTouch: 'Toque la pantalla para el sonido',
  host: 'anfitrión', you: 'usted', guest: 'invitado', free: 'libre', away: 'ausente',
  computer: (level) => `computadora (${{ easy: 'fácil', normal: 'normal', hard: 'difícil' }[level] || level})`,
  spectators: (n) => `${n} mirando`,
  colours: 'Colores',
  coloursTitle: 'Los jugadores en cuatro colores que todos distinguen, también los daltónicos, cada base con su número (o el botón Back del mando)',
} : {
  badLinkTitle: 'This link is not complete',
  badLink: 'Ask the host for the player or the spectator link: it ends in #p=… or #s=… and 32 digits.',
  connecting: 'Connecting to the host…',
  waiting: 'Waiting for the host…',
  retrying: 'The connection to the host is lost: trying again…',
  lostTitle: 'Lost contact with the host',
  seatLostTitle: 'The seat is lost',
  lost: 'The host was out of reach for too long.',
  unreachable: 'The host cannot be reached.',
  joinAgain: 'Join again',
  tryAgain: 'Try again',
  fontFailed: 'The page could not load the screen\'s font from the host.',
  ended: { 1: 'The host ended the game', 2: 'Wrong link', 3: 'The game is full',
           4: 'The seat was taken over', 5: 'Wrong version' },
  endedText: { 2: 'This link is not for this game; ask the host for today\'s link.',
               3: 'All the seats and spectator places are taken.',
               4: 'This seat was opened in another tab or on another device.',
               5: 'This page and the host speak different versions; reload the page.' },
  status: (n) => `(status ${n})`,
  player: (n) => `Player ${n}`,
  watching: 'Watching',
  seatsFull: 'the seats are full: you are watching, and get a seat when one frees',
  gotBack: 'back in your seat',
  seated: 'a seat freed: you play now',
  seatGivenUp: 'your seat was given up while you were away',
  keys: 'arrows or W A S D, Space or Enter',
  sound: 'Click or press a key for sound',
  soundTouch: 'Tap for sound',
  host: 'host', you: 'you', guest: 'guest', free: 'free', away: 'away',
  computer: (level) => `computer (${level})`,
  spectators: (n) => `${n} watching`,
  colours: 'Colours',
  coloursTitle: 'The players in four colours everyone tells apart, colour-blind or not, each base with its number (or the controller\'s Back button)',
};
// Player n's colour in a round: 1 blue, 2 green, 3 cyan, 4 red (bright
// forms); with the colours switch, 2 lime and 3 pink as the picture shows them.
const SEAT_COLOURS = ['', '#5555ff', '#55ff55', '#55ffff', '#ff5555'];
const DISTINCT_SEAT_COLOURS = ['', '#5555ff', '#aaff00', '#ffaaff', '#ff5555'];

const $ = (id) => document.getElementById(id);
const stage = $('stage');
const canvas = $('screen');
const bar = $('bar');
const notice = $('notice');
const dpad = $('dpad');
const actionButton = $('action');

const stats = { state: 'starting', role: '', seat: 0, welcomeReason: -1, messages: 0, screens: 0, sequence: -1,
                badMessages: 0, frames: 0, connections: 0, endReason: 0, endStatus: 0, seats: null, spectators: 0 };
const link = protocol.parseLink(location.hash);
const screen = new TextScreen();  // what the canvas shows: the session's screen of now
const tones = new TonePlayer();
let raster = null;
let socket = null;
let ended = false;
let touch = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
let soundStarted = false;
let note = '';

const seat = new SeatControls((control, pressed) => send(protocol.control(control, pressed)));
const gamepads = new GamepadReader(seat, () => colours.set(!colours.on));
const showHeld = listenToTouchPad(seat, dpad, actionButton);

// For the tests: what the page holds, and the tones as timed and as played.
const toneStats = {
  get delayMs() { return session ? session.tones.delayMs : 0; },
  get dropped() { return session ? session.tones.stats.dropped : 0; },
  get late() { return session ? session.tones.stats.late : 0; },
  get played() { return tones.stats.played; },
  get log() { return tones.stats.log; },
};
window.rdGuest = { stats, screen, tones: toneStats, audioState: () => (tones.ctx ? tones.ctx.state : 'none') };

// ---- The picture: the 720 x 400 image, scaled sharp ----
const source = document.createElement('canvas');
source.width = VGA_WIDTH;
source.height = VGA_HEIGHT;
const source2d = source.getContext('2d', { alpha: false });
const stepped = document.createElement('canvas');
const stepped2d = stepped.getContext('2d', { alpha: false });
const screen2d = canvas.getContext('2d', { alpha: false });
window.rdGuest.source = source;
let place = null;
let framePending = false;
let wholeFrame = true;

function scheduleFrame() {
  if (framePending) return;
  framePending = true;
  requestAnimationFrame(frame);
}

function frame() {
  framePending = false;
  gamepads.poll();
  if (gamepads.seen && !ended) scheduleFrame();
  if (!raster || !place) return;
  const changed = raster.update(screen);
  if (changed) source2d.putImageData(raster.image, 0, 0, changed.x, changed.y, changed.w, changed.h);
  if (!changed && !wholeFrame) return;
  wholeFrame = false;
  ++stats.frames;
  const { w, h, stepX, stepY } = place;
  if (w === VGA_WIDTH * stepX && h === VGA_HEIGHT * stepY) {
    screen2d.imageSmoothingEnabled = false;
    screen2d.drawImage(source, 0, 0, w, h);
    return;
  }
  // Whole multiples with nearest-neighbour, then smoothly to the size shown.
  stepped2d.imageSmoothingEnabled = false;
  stepped2d.drawImage(source, 0, 0, stepped.width, stepped.height);
  screen2d.imageSmoothingEnabled = true;
  screen2d.imageSmoothingQuality = 'low';
  screen2d.drawImage(stepped, 0, 0, w, h);
}

// Where everything goes: the screen as large as fits, and on a touch
// screen the d-pad and the action button beside it (landscape) or under it
// (portrait).
function layout() {
  const controls = touch && stats.role === 'player';
  document.body.classList.toggle('with-pad', controls);
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const barH = bar.offsetHeight;
  let area = { x: 0, y: 0, w: vw, h: vh - barH };
  if (controls) {
    const margin = Math.round(Math.min(vw, vh) * 0.03);
    if (vw > vh) {
      const size = Math.round(Math.min(vh * 0.5, vw * 0.2));
      area = { x: size + 2 * margin, y: 0, w: vw - 2 * (size + 2 * margin), h: vh - barH };
      placeBox(dpad, margin, (vh - barH - size) / 2, size);
      placeBox(actionButton, vw - margin - size * 0.8, (vh - barH - size * 0.8) / 2, size * 0.8);
    } else {
      const screenH = Math.min(vh * 0.55, (vw * 400 * 1.35) / 720 + 2 * margin);
      const room = vh - barH - screenH;
      const size = Math.round(Math.max(60, Math.min(vw * 0.45, room - 2 * margin)));
      area = { x: 0, y: 0, w: vw, h: screenH };
      placeBox(dpad, margin * 2, screenH + (room - size) / 2, size);
      placeBox(actionButton, vw - margin * 2 - size * 0.7, screenH + (room - size * 0.7) / 2, size * 0.7);
    }
  }
  Object.assign(stage.style, { left: `${area.x}px`, top: `${area.y}px`, width: `${area.w}px`, height: `${area.h}px` });
  const dpr = window.devicePixelRatio || 1;
  const l = layoutFor(Math.round(area.w * dpr), Math.round(area.h * dpr));
  place = l;
  if (canvas.width !== l.w || canvas.height !== l.h) {
    canvas.width = l.w;
    canvas.height = l.h;
  }
  stepped.width = VGA_WIDTH * l.stepX;
  stepped.height = VGA_HEIGHT * l.stepY;
  Object.assign(canvas.style, { left: `${l.x / dpr}px`, top: `${l.y / dpr}px`, width: `${l.w / dpr}px`, height: `${l.h / dpr}px` });
  actionButton.style.fontSize = `${Math.round(actionButton.offsetWidth * 0.3)}px`;
  wholeFrame = true;
  scheduleFrame();
}

function placeBox(element, x, y, size) {
  Object.assign(element.style, { left: `${Math.round(x)}px`, top: `${Math.round(y)}px`, width: `${Math.round(size)}px`, height: `${Math.round(size)}px` });
}

function showBorder() {
  stage.style.background = egaCss(screen.border);
}

// ---- Colours: the players in four colours everyone tells apart ----
// This page's way of showing the host's screen (docs/colours.md): the
// host's own screen and every other guest's stay as they are. The switch
// in the bar or a controller's Back button; remembered.
const colours = {
  on: false,
  button: document.createElement('button'),
  init() {
    try { this.on = localStorage.getItem('rattledash.colours') === 'on'; } catch (e) { /* not kept */ }
    this.button.type = 'button';
    this.button.id = 'colours';
    this.button.textContent = T.colours;
    this.button.title = T.coloursTitle;
    this.button.addEventListener('click', () => { this.set(!this.on); canvas.focus(); });
    this.show();
  },
  set(on) {
    this.on = on;
    try { localStorage.setItem('rattledash.colours', on ? 'on' : 'off'); } catch (e) { /* not kept */ }
    this.show();
    showBar();
  },
  show() {
    this.button.setAttribute('aria-pressed', this.on ? 'true' : 'false');
    stats.colours = this.on;
    if (raster) raster.distinct = this.on;
    scheduleFrame();
  },
};

// ---- The line under the screen ----
function showBar() {
  const parts = [];
  const span = (text, cls, colour) => {
    const s = document.createElement('span');
    s.textContent = text;
    if (cls) s.className = cls;
    if (colour) s.style.color = colour;
    return s;
  };
  if (stats.role === 'player') parts.push(span(T.player(stats.seat), 'you', (colours.on ? DISTINCT_SEAT_COLOURS : SEAT_COLOURS)[stats.seat]));
  else if (stats.role === 'spectator') parts.push(span(T.watching, 'you'));
  // Early in the line, which a phone's narrow bar may cut short.
  parts.push(colours.button);
  if (note) parts.push(span(note));
  if (stats.seats) {
    const names = stats.seats.map((s, i) => {
      const n = i + 1;
      const who = n === stats.seat && stats.role === 'player' ? T.you
        : s.state === 1 ? T.host : s.state === 0 ? T.free : s.state === 4 ? T.computer(s.name) : s.name || T.guest;
      return `${n} ${who}${s.state === 3 ? ` (${T.away})` : ''}`;
    });
    parts.push(span(names.join(' · ')));
    if (stats.spectators) parts.push(span(T.spectators(stats.spectators)));
  }
  if (stats.role === 'player' && !touch) parts.push(span(T.keys));
  if (!soundStarted && stats.state === 'playing') parts.push(span(touch ? T.soundTouch : T.sound, 'hint'));
  bar.replaceChildren(...parts.flatMap((p, i) => (i ? [document.createTextNode(' · '), p] : [p])));
  if (document.body.classList.contains('with-pad') !== (touch && stats.role === 'player')) layout();
}

function showNotice(title, text, button) {
  $('notice-title').textContent = title;
  $('notice-text').textContent = text || '';
  const b = $('notice-button');
  b.style.display = button ? '' : 'none';
  b.textContent = button || '';
  notice.classList.add('shown');
}
const hideNotice = () => notice.classList.remove('shown');
$('notice-button').addEventListener('click', () => location.reload());

// ---- The connection: the session decides, this only carries the bytes ----
function send(bytes) {
  if (bytes && socket && socket.readyState === WebSocket.OPEN) socket.send(bytes);
}

// The seat's resume token outlives the tab (a reload, a closed tab, a
// restarted browser), kept under the player token's SHA-256, never the
// token itself, with when it was kept, so that old games' entries go.
const KEPT_FOR_MS = 24 * 60 * 60 * 1000;
const storageKey = () => `rattledash-seat-${sha256Hex(link.token)}`;

function savedResume() {
  try {
    for (let i = localStorage.length - 1; i >= 0; --i) {
      const key = localStorage.key(i);
      if (!key || !key.startsWith('rattledash-seat-')) continue;
      const kept = JSON.parse(localStorage.getItem(key) || 'null');
      if (!kept || !(Date.now() - kept.at < KEPT_FOR_MS)) localStorage.removeItem(key);
    }
    const kept = JSON.parse(localStorage.getItem(storageKey()) || 'null');
    if (kept && /^[0-9a-f]{32}$/.test(kept.resume)) return Uint8Array.from(kept.resume.match(/../g), (b) => parseInt(b, 16));
  } catch (e) { /* storage refused or spoilt: no resuming */ }
  return null;
}

function keepResume(bytes) {
  try {
    if (bytes.some((b) => b)) {
      const resume = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      localStorage.setItem(storageKey(), JSON.stringify({ resume, at: Date.now() }));
    } else {
      localStorage.removeItem(storageKey());
    }
  } catch (e) { /* storage refused: no resuming */ }
}

let session = null;
let resumeKept = 0;
let screenShown = 0;
let shown = { state: '', seat: -1 };
let noteUntil = 0;

function connect() {
  const now = performance.now();
  session.connecting(now);
  ++stats.connections;
  const url = `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/ws`;
  const ws = new WebSocket(url);
  socket = ws;
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    if (ws !== socket) return;
    ws.send(session.opened(performance.now()));
  };
  ws.onmessage = (e) => {
    if (ws !== socket) return;
    if (!(e.data instanceof ArrayBuffer)) { ++stats.badMessages; return; }
    const malformed = session.malformed;
    for (const reply of session.received(e.data, performance.now())) send(reply);
    if (session.malformed !== malformed) {
      ++stats.badMessages;
      console.warn('RATTLEDASH: a message from the host is malformed');
    } else {
      ++stats.messages;
    }
    if (!session.open) {
      // The host said goodbye.
      socket = null;
      ws.close();
    }
    update();
  };
  ws.onclose = () => {
    if (ws !== socket) return;
    socket = null;
    session.closed(performance.now(), 'the connection to the host broke');
    update();
  };
}

// Shows what the session says: the screen, the tones, the notice and the bar.
let dueTimer = 0;

function update() {
  const now = performance.now();
  const sessionScreen = session.screen(now);
  // A spectator's screens wait for their own time: a look then.
  clearTimeout(dueTimer);
  if (session.due.length) dueTimer = setTimeout(update, Math.max(0, session.due[0].at - now));
  if (session.screenVersion !== screenShown) {
    screenShown = session.screenVersion;
    screen.width = sessionScreen.width;
    screen.chars.set(sessionScreen.chars);
    screen.attrs.set(sessionScreen.attrs);
    screen.palette.set(sessionScreen.palette);
    if (screen.border !== sessionScreen.border) {
      screen.border = sessionScreen.border;
      showBorder();
    }
    ++stats.screens;
    stats.sequence = sessionScreen.sequence;
    scheduleFrame();
  }
  const timed = session.takeTones();
  if (timed.length) tones.add(timed);
  if (session.resumeVersion !== resumeKept) {
    resumeKept = session.resumeVersion;
    keepResume(session.resume);
  }
  if (noteUntil && now >= noteUntil) {
    noteUntil = 0;
    note = session.welcome && session.welcome.reason === protocol.SEATS_FULL && !session.seat ? T.seatsFull : '';
    showBar();
  }
  const state = session.state;
  if (ended || (state === shown.state && session.seat === shown.seat && session.seats === stats.seats)) return;
  const was = shown;
  shown = { state, seat: session.seat };
  stats.state = state === 'joined' ? 'playing' : state;
  stats.role = state === 'joined' ? (session.seat ? 'player' : 'spectator') : stats.role;
  stats.seat = session.seat;
  stats.seats = session.seats;
  stats.spectators = session.spectators;
  seat.enabled = state === 'joined' && session.seat !== 0;
  if (was.state !== state || was.seat !== session.seat) {
    // A new connection or a new seat starts with nothing held.
    seat.forget();
    showHeld();
  }
  if (state === 'joined') {
    if (was.state !== 'joined') {
      stats.welcomeReason = session.welcome.reason;
      hideNotice();
      if (session.seatGivenUp) note = T.seatGivenUp;
      else if (session.welcome.reason === protocol.SEATS_FULL && !session.seat) note = T.seatsFull;
      else if (session.welcome.reason === protocol.RESUMED) note = T.gotBack;
      else note = '';
      noteUntil = note && note !== T.seatsFull ? now + 5000 : 0;
    } else if (was.seat === 0 && session.seat !== 0) {
      note = T.seated;
      noteUntil = now + 5000;
    }
    layout();
  } else if (state === 'waiting') {
    showNotice(T.waiting, T.retrying);
  } else if (state === 'lost') {
    showNotice(was.seat > 0 || session.welcome?.role === 'player' ? T.seatLostTitle : T.lostTitle, T.lost, T.joinAgain);
  } else if (state === 'failed') {
    showNotice(T.lostTitle, T.unreachable, T.tryAgain);
  } else if (state === 'ended') {
    finish(session.ended);
  }
  showBar();
}

// The host said goodbye (or refused): the reason, and the page stops.
function finish(m) {
  ended = true;
  stats.endReason = m.reason;
  stats.endStatus = m.status;
  note = '';
  stats.seats = null;
  seat.forget();
  showHeld();
  seat.enabled = false;
  const title = m.reason === 1 && !spanish ? m.text.charAt(0).toUpperCase() + m.text.slice(1) : T.ended[m.reason] || m.text;
  const status = m.status ? ` ${T.status(m.status)}` : '';
  showNotice(title + status, T.endedText[m.reason] || '');
  setTimeout(() => tones.close(), 1000);
}

function look() {
  if (!session || ended) return;
  const now = performance.now();
  if ((session.tick(now) || session.state === 'lost') && socket) {
    const ws = socket;
    socket = null;
    ws.close();
  }
  if (session.wantsConnection(now)) connect();
  update();
}
setInterval(look, 100);

// ---- The player's hands ----
// The bar loses its hint for sound: at once for a key, at the end of a
// press for a finger or the mouse, whose press on the bar's switch would
// otherwise end beside it once the line is centred anew.
function gesture(barNow = true) {
  if (soundStarted) return;
  soundStarted = true;
  tones.start();
  if (barNow) showBar();
  else window.addEventListener('pointerup', () => setTimeout(showBar, 0), { once: true });
}
listenToKeyboard(seat, () => gesture());
window.addEventListener('pointerdown', (e) => {
  gesture(false);
  if (e.pointerType === 'touch' && !touch) {
    touch = true;
    layout();
    showBar();
  }
}, true);
window.addEventListener('gamepadconnected', () => scheduleFrame());
// Nothing of the browser's own while playing: no scrolling, zooming,
// selecting or context menu.
for (const type of ['contextmenu', 'selectstart', 'dblclick', 'gesturestart']) {
  document.addEventListener(type, (e) => e.preventDefault());
}
document.addEventListener('touchmove', (e) => e.preventDefault(), { passive: false });
document.addEventListener('touchstart', (e) => { if (e.touches.length > 1) e.preventDefault(); }, { passive: false });
window.addEventListener('resize', layout);

async function start() {
  colours.init();
  layout();
  showBar();
  if (!link) {
    stats.state = 'bad link';
    showNotice(T.badLinkTitle, T.badLink);
    return;
  }
  showNotice(T.connecting, '');
  try {
    const response = await fetch('vga-font.bin', { cache: 'no-store' });
    if (!response.ok) throw new Error(`${response.status}`);
    raster = new VgaRasteriser(new Uint8Array(await response.arrayBuffer()));
    colours.show();
  } catch (e) {
    stats.state = 'no font';
    showNotice(T.lostTitle, T.fontFailed, T.tryAgain);
    return;
  }
  window.addEventListener('hashchange', () => location.reload());
  session = new GuestSession({ token: link.token, player: link.role === 'player', name: '', resume: link.role === 'player' ? savedResume() : null },
    performance.now());
  look();
}
start();
