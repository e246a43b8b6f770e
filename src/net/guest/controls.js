// SPDX-License-Identifier: GPL-2.0-or-later
// A seat's five controls (up, right, down, left, action) from this device:
// its keyboard, its game controllers and a touch d-pad with an action
// button. The host turns them into the seat's player's keys as bound in
// Options and repeats held ones itself, so the page sends only presses and
// releases, each once, however many keys, buttons or fingers hold a control.
import { CONTROLS } from './protocol.js';

// A key press as the game's key table makes it a PC key (a KeyString): a
// key that has no character by its place on the keyboard (KeyboardEvent.code),
// the cursor keys as NUL + scan code, Enter, Tab; the keypad's 8 6 2 4 with
// Num Lock on give digits, off the cursor keys. [Num Lock on, off].
export const KEY_CODES = {
  ArrowUp: ['\0H', '\0H'], ArrowRight: ['\0M', '\0M'], ArrowDown: ['\0P', '\0P'], ArrowLeft: ['\0K', '\0K'],
  Enter: ['\r', '\r'], NumpadEnter: ['\r', '\r'], Tab: ['\t', '\t'],
  Numpad8: ['8', '\0H'], Numpad6: ['6', '\0M'], Numpad2: ['2', '\0P'], Numpad4: ['4', '\0K'],
  NumpadAdd: ['+', '+'],
};

// Every player's keys as the game binds them at start (up, right, down,
// left, action): whichever set a guest is used to drives the guest's seat.
export const DEFAULT_KEY_MAP = [
  ['\0H', '\0M', '\0P', '\0K', '\r'],
  ['W', 'D', 'X', 'A', '\t'],
  ['8', '6', '2', '4', '+'],
  ['U', 'K', 'M', 'H', ' '],
];
// And S for down, so that W A S D work as they do in other games.
const EXTRA_KEYS = { S: CONTROLS.down };

const CONTROL_OF = new Map(Object.entries(EXTRA_KEYS));
for (const keys of DEFAULT_KEY_MAP) keys.forEach((k, i) => { if (!CONTROL_OF.has(k)) CONTROL_OF.set(k, i + 1); });

// The KeyString of a key press: its code's where it has one, else the
// character it types, upper-cased as the game does in a round.
export function keyStringOf(code, key) {
  const physical = KEY_CODES[code];
  if (physical) return physical[/^[0-9]$/.test(key) || !code.startsWith('Numpad') ? 0 : 1];
  return [...key].length === 1 ? key.toUpperCase() : '';
}

export function controlForKey(code, key) {
  return CONTROL_OF.get(keyStringOf(code, key)) || 0;
}

// Which of the seat's controls are held, by whom (a key, a button, a
// finger): a control is pressed when its first holder comes and released
// when its last one goes.
export class SeatControls {
  constructor(send) {
    this.send = send;  // (control, pressed)
    this.holders = new Map();  // holder -> control
    this.counts = [0, 0, 0, 0, 0, 0];
    this.enabled = true;
  }
  hold(holder, control) {
    const before = this.holders.get(holder);
    if (before === control) return;
    if (before) this.let(holder);
    if (!this.enabled || !control) return;
    this.holders.set(holder, control);
    if (this.counts[control]++ === 0) this.send(control, true);
  }
  let(holder) {
    const control = this.holders.get(holder);
    if (!control) return;
    this.holders.delete(holder);
    if (--this.counts[control] === 0) this.send(control, false);
  }
  // Everything let go: the page lost the focus, the seat went away.
  releaseAll() {
    for (const holder of [...this.holders.keys()]) this.let(holder);
  }
  // Forgets the holders without sending anything (a new connection starts
  // with nothing held).
  forget() {
    this.holders.clear();
    this.counts.fill(0);
  }
}

export function listenToKeyboard(seat, onKey) {
  window.addEventListener('keydown', (e) => {
    onKey(e);
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const control = controlForKey(e.code, e.key);
    if (!control) return;
    e.preventDefault();
    if (!e.repeat) seat.hold(`key ${e.code}`, control);
  }, true);
  window.addEventListener('keyup', (e) => seat.let(`key ${e.code}`), true);
  window.addEventListener('blur', () => seat.releaseAll());
  document.addEventListener('visibilitychange', () => { if (document.hidden) seat.releaseAll(); });
}

// Game controllers in the browser's standard mapping: the d-pad (buttons
// 12 up, 15 right, 13 down, 14 left) or the left stick beyond the dead zone
// the game uses, and the south button (0) for the action.
const STICK_DEAD_ZONE = 12000 / 32767;
const PAD_BUTTONS = [[12, CONTROLS.up], [15, CONTROLS.right], [13, CONTROLS.down], [14, CONTROLS.left], [0, CONTROLS.action]];

// Back (button 8) is the page's own: it calls onBack once a press.
const PAD_BACK = 8;

export class GamepadReader {
  constructor(seat, onBack = null) {
    this.seat = seat;
    this.onBack = onBack;
    this.backHeld = [false, false, false, false];
    this.seen = false;
    window.addEventListener('gamepadconnected', () => { this.seen = true; });
  }
  poll() {
    if (!this.seen || !navigator.getGamepads) return;
    const pads = navigator.getGamepads();
    for (let i = 0; i < 4; ++i) {
      const pad = pads[i];
      const live = pad && pad.connected;
      for (const [button, control] of PAD_BUTTONS) {
        const holder = `pad ${i} button ${button}`;
        if (live && pad.buttons[button] && pad.buttons[button].pressed) this.seat.hold(holder, control);
        else this.seat.let(holder);
      }
      const back = !!(live && pad.buttons[PAD_BACK] && pad.buttons[PAD_BACK].pressed);
      if (back && !this.backHeld[i] && this.onBack) this.onBack();
      this.backHeld[i] = back;
      const x = live ? pad.axes[0] || 0 : 0;
      const y = live ? pad.axes[1] || 0 : 0;
      this.stick(`pad ${i} x`, x, CONTROLS.left, CONTROLS.right);
      this.stick(`pad ${i} y`, y, CONTROLS.up, CONTROLS.down);
    }
  }
  stick(holder, value, negative, positive) {
    if (value < -STICK_DEAD_ZONE) this.seat.hold(holder, negative);
    else if (value > STICK_DEAD_ZONE) this.seat.hold(holder, positive);
    else this.seat.let(holder);
  }
}

// The touch d-pad: a finger holds the direction of its place from the
// pad's middle (nothing within the middle fifth) and may slide to another;
// the action button holds the action while touched. Every finger counts on
// its own, so one thumb steers while the other presses the action.
export function listenToTouchPad(seat, dpad, button) {
  const direction = (e) => {
    const r = dpad.getBoundingClientRect();
    const dx = (e.clientX - (r.left + r.width / 2)) / (r.width / 2);
    const dy = (e.clientY - (r.top + r.height / 2)) / (r.height / 2);
    if (Math.hypot(dx, dy) < 0.2) return 0;
    if (Math.abs(dx) > Math.abs(dy)) return dx > 0 ? CONTROLS.right : CONTROLS.left;
    return dy > 0 ? CONTROLS.down : CONTROLS.up;
  };
  const show = () => {
    for (const [name, control] of Object.entries(CONTROLS)) {
      const part = name === 'action' ? button : dpad.querySelector(`[data-control="${name}"]`);
      if (part) part.classList.toggle('held', seat.counts[control] > 0);
    }
  };
  const finger = (e) => `finger ${e.pointerId}`;
  dpad.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    dpad.setPointerCapture(e.pointerId);
    seat.hold(finger(e), direction(e));
    show();
  });
  dpad.addEventListener('pointermove', (e) => {
    if (!dpad.hasPointerCapture(e.pointerId)) return;
    const control = direction(e);
    if (control) seat.hold(finger(e), control);
    else seat.let(finger(e));
    show();
  });
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    button.setPointerCapture(e.pointerId);
    seat.hold(finger(e), CONTROLS.action);
    show();
  });
  for (const part of [dpad, button]) {
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      part.addEventListener(type, (e) => { seat.let(finger(e)); show(); });
    }
  }
  return show;
}
