// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's side of the game stream (docs/remote-play.md): binary
// messages, byte 0 the type, numbers little-endian, times in host
// milliseconds. Decoding checks every length and leaves the screen
// untouched when a message is malformed.
import { MAX_COLS, ROWS } from './vga.js';

export const VERSION = 2;

export const HELLO = 0x01;
export const CONTROL = 0x02;
export const PONG = 0x03;

export const WELCOME = 0x81;
export const SCREEN = 0x82;
export const TONES = 0x83;
export const SEATS = 0x84;
export const PING = 0x85;
export const END = 0x86;
export const YOUR_SEAT = 0x87;
export const BUNDLE = 0x88;

export const RESUMED = 2;     // welcome: the seat given back by the resume token
export const SEATS_FULL = 1;  // welcome: a spectator because the seats are full
export const TAKEN_OVER = 4;  // end: another connection took this seat with its token
const MAX_TONE_START_MS = 2 ** 40;

export const CONTROLS = { up: 1, right: 2, down: 3, left: 4, action: 5 };

// The link's fragment: "#p=TOKEN" for a player, "#s=TOKEN" for a
// spectator, the token 32 hexadecimal digits. null when it is not one.
export function parseLink(hash) {
  const m = /^#?([ps])=([0-9a-fA-F]{32})$/.exec(hash || '');
  if (!m) return null;
  return { role: m[1] === 'p' ? 'player' : 'spectator', token: hexBytes(m[2]) };
}

function hexBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

export function hello(token, resume, name) {
  const ascii = [...(name || '')].filter((c) => c >= ' ' && c <= '~').join('').slice(0, 16);
  const m = new Uint8Array(35 + ascii.length);
  m[0] = HELLO;
  m[1] = VERSION;
  m.set(token, 2);
  if (resume) m.set(resume, 18);
  m[34] = ascii.length;
  for (let i = 0; i < ascii.length; ++i) m[35 + i] = ascii.charCodeAt(i);
  return m;
}

export const control = (which, pressed) => Uint8Array.of(CONTROL, which, pressed ? 1 : 0);

export function pong(sequence) {
  const m = new Uint8Array(5);
  m[0] = PONG;
  new DataView(m.buffer).setUint32(1, sequence, true);
  return m;
}

class Reader {
  constructor(buffer) {
    this.view = new DataView(buffer);
    this.at = 1;
  }
  need(n) {
    if (this.at + n > this.view.byteLength) throw new Error('message cut short');
  }
  u8() { this.need(1); return this.view.getUint8(this.at++); }
  u16() { this.need(2); const v = this.view.getUint16(this.at, true); this.at += 2; return v; }
  u32() { this.need(4); const v = this.view.getUint32(this.at, true); this.at += 4; return v; }
  i32() { this.need(4); const v = this.view.getInt32(this.at, true); this.at += 4; return v; }
  f32() { this.need(4); const v = this.view.getFloat32(this.at, true); this.at += 4; return v; }
  f64() { this.need(8); const v = this.view.getFloat64(this.at, true); this.at += 8; return v; }
  bytes(n) { this.need(n); const b = new Uint8Array(this.view.buffer, this.at, n); this.at += n; return b; }
  // 7 bits a byte, the lowest first, the high bit on all but the last; at
  // most 5 bytes, in the shortest form.
  varint() {
    let v = 0;
    for (let i = 0; i < 5; ++i) {
      const b = this.u8();
      v += (b & 0x7f) * 2 ** (7 * i);
      if (!(b & 0x80)) {
        if (b === 0 && i > 0) break;
        return v;
      }
    }
    throw new Error('a count not in its shortest form');
  }
  ascii(n) { return String.fromCharCode(...this.bytes(n)); }
  done() { if (this.at !== this.view.byteLength) throw new Error('message too long'); }
}

// One host message as an object; throws on a malformed one.
export function decode(buffer) {
  const r = new Reader(buffer);
  const type = r.view.byteLength ? r.view.getUint8(0) : -1;
  let m;
  switch (type) {
    case WELCOME: {
      m = { type, version: r.u8() };
      const role = r.u8();
      m.seat = r.u8();
      m.reason = r.u8();
      m.resume = Uint8Array.from(r.bytes(16));
      m.hostTime = r.f64();
      if (role < 1 || role > 2 || m.reason > 2 || !Number.isFinite(m.hostTime)) throw new Error('a welcome out of bounds');
      m.role = role === 1 ? 'player' : 'spectator';
      if ((role === 1) !== (m.seat >= 2 && m.seat <= 4) || (role === 2 && m.seat !== 0)) throw new Error('a welcome to no seat');
      break;
    }
    case SCREEN:
      m = decodeScreen(r);
      break;
    case TONES: {
      // Times to the microsecond from the first tone's start.
      const count = r.u8();
      const base = r.f64();
      if (count === 0 || !Number.isFinite(base) || base < 0 || base > MAX_TONE_START_MS) throw new Error('tones without a start');
      const tones = [];
      let cursor = 0;
      for (let i = 0; i < count; ++i) {
        const start = cursor + (i === 0 ? 0 : r.varint());
        const length = r.varint();
        const hz = r.f32();
        if (length === 0 || !(hz > 0) || hz > 40000) throw new Error('a tone of no length or no pitch');
        cursor = start + length;
        tones.push({ start: base + start / 1000, end: base + cursor / 1000, hz });
      }
      m = { type, tones };
      break;
    }
    case SEATS: {
      const seats = [];
      for (let i = 0; i < 4; ++i) {
        const state = r.u8();
        const name = r.ascii(r.u8());
        if (state > 4 || /[^ -~]/.test(name)) throw new Error('a seat out of bounds');
        seats.push({ state, name });
      }
      m = { type, seats, spectators: r.u16() };
      break;
    }
    case PING:
      m = { type, sequence: r.u32(), hostTime: r.f64() };
      if (!Number.isFinite(m.hostTime)) throw new Error('a ping time that is no number');
      break;
    case END: {
      const reason = r.u8();
      const status = r.i32();
      const text = new TextDecoder().decode(r.bytes(r.u8()));
      if (reason < 1 || reason > 5) throw new Error(`end reason ${reason}`);
      m = { type, reason, status, text };
      break;
    }
    case YOUR_SEAT: {
      m = { type, seat: r.u8(), resume: Uint8Array.from(r.bytes(16)), holdMs: r.u32() };
      if ((m.seat !== 0 && (m.seat < 2 || m.seat > 4)) || (m.seat === 0) !== m.resume.every((b) => b === 0)) {
        throw new Error('a seat out of bounds');
      }
      break;
    }
    case BUNDLE: {
      // Several messages, each as it would come alone (never a bundle).
      const count = r.u8();
      if (count === 0) throw new Error('an empty bundle');
      const messages = [];
      for (let i = 0; i < count; ++i) {
        const length = r.varint();
        const bytes = r.bytes(length);
        if (length === 0 || bytes[0] === BUNDLE) throw new Error('a bundle in a bundle');
        messages.push(bytes.slice().buffer);
      }
      m = { type, messages };
      break;
    }
    default:
      throw new Error(`unknown message type ${type}`);
  }
  r.done();
  return m;
}

function decodeScreen(r) {
  const m = { type: SCREEN, flags: r.u8() };
  if (m.flags & ~0x0f || ((m.flags & 1) && m.flags !== 0x0f) || ((m.flags & 2) && !(m.flags & 1))) {
    throw new Error(`screen flags ${m.flags}`);
  }
  m.whole = (m.flags & 1) !== 0;
  if (m.whole) {
    m.sequence = r.u32();
    m.hostTime = r.f64();
    if (!Number.isFinite(m.hostTime)) throw new Error('a screen time that is no number');
  } else {
    // Counted from the screen the page holds (applyScreen).
    m.steps = r.varint();
    m.micros = r.varint();
    if (m.steps === 0 || m.steps > 0xffffffff) throw new Error('a step of no screens');
  }
  if (m.flags & 2) {
    m.width = r.u8();
    if (m.width !== 40 && m.width !== 80) throw new Error(`screen width ${m.width}`);
  }
  if (m.flags & 4) {
    m.palette = Uint8Array.from(r.bytes(16));
    if (m.palette.some((c) => c > 63)) throw new Error('palette colour beyond 63');
  }
  if (m.flags & 8) {
    m.border = r.u8();
    if (m.border > 63) throw new Error('border colour beyond 63');
  }
  m.coded = r.bytes(r.view.byteLength - r.at);
  return m;
}

// ---- The cells' range coder (docs/remote-play.md, "Cells") ----

class RangeDecoder {
  constructor(bytes) {
    this.bytes = bytes;
    this.at = 0;
    this.range = 0xffffffff;
    this.code = 0;
    for (let i = 0; i < 4; ++i) this.code = ((this.code << 8) | this.next()) >>> 0;
  }
  next() { return this.at < this.bytes.length ? this.bytes[this.at++] : 0; }
  // counts: [zeros, ones] of this kind of bit so far, at index k.
  bit(counts, k) {
    const zeros = counts[2 * k];
    const ones = counts[2 * k + 1];
    let p = Math.floor(((2 * zeros + 1) * 4096) / (2 * (zeros + ones) + 2));
    p = Math.min(Math.max(p, 1), 4095);
    const bound = (this.range >>> 12) * p;
    let bit = 0;
    if (this.code < bound) {
      this.range = bound;
    } else {
      this.code -= bound;
      this.range -= bound;
      bit = 1;
    }
    counts[2 * k + bit] += 1;
    while (this.range < 0x1000000) {
      this.range = (this.range * 256) >>> 0;
      this.code = ((this.code * 256) + this.next()) >>> 0;
    }
    return bit;
  }
  byte(counts) {
    let node = 1;
    for (let k = 0; k < 8; ++k) node = node * 2 + this.bit(counts, node);
    return node - 256;
  }
}

// The cells of `width` x 25 told against chars/attrs (strided by MAX_COLS),
// written into them; throws on a message that is not well formed.
function decodeCells(coded, chars, attrs, width) {
  const d = new RangeDecoder(coded);
  if (d.code >= d.range) throw new Error('screen code beyond its range');
  const changedCounts = new Uint16Array(16);
  const asLearnt = new Uint16Array(2);
  const character = new Uint16Array(512);
  const attrKept = new Uint16Array(2);
  const attribute = new Uint16Array(512);
  const learnt = new Map();  // what a cell that was (ch << 8 | attr) became
  const changed = new Uint8Array(ROWS * width);
  for (let i = 0; i < ROWS * width; ++i) {
    const at = Math.floor(i / width) * MAX_COLS + (i % width);
    const was = (chars[at] << 8) | attrs[at];
    const left = i % width !== 0 && changed[i - 1];
    const up = i >= width && changed[i - width];
    const known = learnt.get(was);
    const context = (left ? 1 : 0) + (up ? 2 : 0) + (known !== undefined ? 4 : 0);
    if (!d.bit(changedCounts, context)) continue;
    changed[i] = 1;
    if (known !== undefined && d.bit(asLearnt, 0)) {
      chars[at] = known >> 8;
      attrs[at] = known & 0xff;
      continue;
    }
    const ch = d.byte(character);
    const attr = d.bit(attrKept, 0) ? attrs[at] : d.byte(attribute);
    const now = (ch << 8) | attr;
    if (now === was) throw new Error('a cell said to change into what it was');
    chars[at] = ch;
    attrs[at] = attr;
    learnt.set(was, now);
  }
  if (d.at < coded.length) throw new Error('screen bytes left over');
}

// Applies a screen message to a TextScreen (vga.js); throws, changing
// nothing, when the message is not well formed for it.
export function applyScreen(screen, m, haveScreen = true) {
  if (!m.whole && !haveScreen) throw new Error('a difference before any whole screen');
  if (!m.whole) {
    m.sequence = ((screen.sequence || 0) + m.steps) % 2 ** 32;
    m.hostTime = (Math.round((screen.hostTime || 0) * 1000) + m.micros) / 1000;
  }
  const width = m.width || screen.width;
  const chars = m.whole ? new Uint8Array(screen.chars.length).fill(32) : Uint8Array.from(screen.chars);
  const attrs = m.whole ? new Uint8Array(screen.attrs.length).fill(7) : Uint8Array.from(screen.attrs);
  decodeCells(m.coded, chars, attrs, width);
  screen.width = width;
  screen.chars.set(chars);
  screen.attrs.set(attrs);
  if (m.palette) screen.palette.set(m.palette);
  if (m.border !== undefined) screen.border = m.border;
  screen.sequence = m.sequence;
  screen.hostTime = m.hostTime;
}
