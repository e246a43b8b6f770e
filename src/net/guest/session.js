// SPDX-License-Identifier: GPL-2.0-or-later
// What a guest does with what its host says, the same in every client: the
// host's clock mapped onto the page's, when each tone sounds, which screen
// shows, when the link counts as lost, when to try again and when to give
// up, and what goes back to the host. Pure rules on the clock the caller
// gives (performance.now() in the page): guest.js only carries the bytes.
// `rattledash --join` follows the same rules in C++ (src/net/guest_core.cpp),
// and both pass the same table of cases (tests/net/guest_behaviour.txt;
// docs/remote-play.md, "One guest behaviour").
import * as protocol from './protocol.js';
import { TextScreen } from './vga.js';

// The host says something at least every second; this long without a word,
// the link counts as lost.
export const HOST_SILENT_MS = 3000;
// How long a host keeps a seat for its resume token once it is away, unless
// the host says otherwise (the seat message).
export const DEFAULT_SEAT_HOLD_MS = 60000;
// The pauses before each try after the link broke: growing, then every 4 s.
const RETRY_MS = [250, 500, 1000, 2000, 4000];
const MAX_KEPT_TONES = 512;

export const retryDelayMs = (attempt) => RETRY_MS[Math.min(attempt, RETRY_MS.length - 1)];

// Host time onto this page's clock: the smallest `arrival - hostTime` seen,
// aged. Between samples it grows by AGE_PER_MS of the time passed (500 ppm,
// well beyond the drift of two quartz clocks), so a clock that runs ahead of
// the host's never makes tones late; a smaller sample replaces it at once.
export class HostClock {
  static AGE_PER_MS = 0.0005;
  constructor() { this.known = false; this.base = 0; this.baseAt = 0; }
  heard(hostTime, now) {
    const lag = now - hostTime;
    if (!this.known || lag < this.offsetAt(now)) {
      this.known = true;
      this.base = lag;
      this.baseAt = now;
    }
  }
  // This page's time minus the host's, as of `now`.
  offsetAt(now) { return this.base + Math.max(0, now - this.baseAt) * HostClock.AGE_PER_MS; }
  reset() { this.known = false; }
}

// When the host's tones sound here: at `start + offset + delay`, the delay
// small and adaptive. A late tone raises the delay at once by what it missed
// and a little more, so that it and the tones after it play whole and in
// rhythm; a tone beyond saving (its end more than the largest delay ago) is
// dropped and changes nothing. Between tunes, once a second at most, the
// delay comes down by what every tone of the last tune had to spare (less a
// margin), 5 ms a second at most. Never a tone before the end of the last.
export class ToneTimer {
  static START_DELAY_MS = 60;
  static MIN_DELAY_MS = 30;
  static MAX_DELAY_MS = 300;
  static GROW_EXTRA_MS = 15;
  static SPARE_MS = 20;
  static SHRINK_MS_A_SECOND = 5;

  constructor(now = 0) {
    this.delayMs = ToneTimer.START_DELAY_MS;
    this.scheduledUntil = 0;
    this.lastCheck = now;
    this.spare = Infinity;
    this.stats = { played: 0, dropped: 0, clipped: 0, late: 0 };
  }

  late(missed, now) {
    ++this.stats.late;
    this.delayMs = Math.min(ToneTimer.MAX_DELAY_MS, this.delayMs + missed + ToneTimer.GROW_EXTRA_MS);
    this.spare = Infinity;
    this.lastCheck = now;
  }

  // One message's tones, in order of start, arrived at `now`; appends to `out`.
  add(tones, clock, now, out) {
    if (!clock.known) return;
    const offset = clock.offsetAt(now);
    for (const tone of tones) {
      if (tone.end + offset + ToneTimer.MAX_DELAY_MS <= now) {
        // Beyond saving (the host or the network stood still): no cause to
        // hold every later tone back.
        ++this.stats.dropped;
        continue;
      }
      let start = tone.start + offset + this.delayMs;
      if (start < now) this.late(now - start, now);
      else this.spare = Math.min(this.spare, start - now);
      start = tone.start + offset + this.delayMs;
      const end = tone.end + offset + this.delayMs;
      if (start < now) {
        ++this.stats.clipped;  // late by more than the largest delay: what is left of it
        start = now;
      }
      start = Math.max(start, this.scheduledUntil);
      if (end <= start) {
        ++this.stats.dropped;
        continue;
      }
      this.scheduledUntil = end;
      ++this.stats.played;
      out.push({ start, end, hz: tone.hz, host: tone.start, arrived: now });
    }
  }

  // A host time's moment here, with the delay (a spectator's screens keep
  // time with its tones); a late one raises the delay as a late tone does.
  due(hostTime, clock, now) {
    const offset = clock.offsetAt(now);
    const at = hostTime + offset + this.delayMs;
    if (at < now && hostTime + offset + ToneTimer.MAX_DELAY_MS > now) this.late(now - at, now);
    return Math.max(now, hostTime + offset + this.delayMs);
  }

  // Called now and then: between tunes the delay comes down.
  tick(now) {
    const seconds = (now - this.lastCheck) / 1000;
    if (seconds < 1) return;
    if (now > this.scheduledUntil && this.spare !== Infinity && this.spare > ToneTimer.SPARE_MS &&
        this.delayMs > ToneTimer.MIN_DELAY_MS) {
      this.delayMs = Math.max(ToneTimer.MIN_DELAY_MS,
        this.delayMs - Math.min(this.spare - ToneTimer.SPARE_MS, ToneTimer.SHRINK_MS_A_SECOND * seconds));
    }
    this.spare = Infinity;
    this.lastCheck = now;
  }

  // A new connection: nothing scheduled is in the way of what comes.
  reset() { this.scheduledUntil = 0; }
}

const ZERO_TOKEN = new Uint8Array(16);
const isZero = (bytes) => !bytes || bytes.every((b) => b === 0);
const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

function copyScreen(from) {
  const s = new TextScreen();
  s.width = from.width;
  s.chars.set(from.chars);
  s.attrs.set(from.attrs);
  s.palette.set(from.palette);
  s.border = from.border;
  s.sequence = from.sequence;
  s.hostTime = from.hostTime;
  return s;
}

// The states, as the C++ core names them.
export const CONNECTING = 'connecting';  // the first connection is being made
export const JOINED = 'joined';          // welcomed: a seat or a spectator's place
export const WAITING = 'waiting';        // the host fell silent or the link broke: trying again
export const LOST = 'lost';              // the host stayed out of reach past its seat hold: given up
export const ENDED = 'ended';            // the host said goodbye (or refused)
export const FAILED = 'failed';          // never reached the host

export class GuestSession {
  // config: { token, player, name, resume } (tokens as 16 bytes; resume may be null).
  constructor(config, now) {
    this.config = config;
    this.state = CONNECTING;
    this.open = false;
    this.trying = false;
    this.connectAt = now;
    this.openedAt = 0;
    this.lastHeard = 0;
    this.lostSince = 0;
    this.attempt = 0;
    this.askedToResume = false;
    this.welcome = null;
    this.seat = 0;
    this.resume = config.player && config.resume ? Uint8Array.from(config.resume) : ZERO_TOKEN;
    this.resumeVersion = 0;
    this.seatGivenUp = false;
    this.holdMs = DEFAULT_SEAT_HOLD_MS;
    this.seats = null;
    this.spectators = 0;
    this.ended = null;
    this.failure = '';
    this.malformed = 0;
    this.clock = new HostClock();
    this.tones = new ToneTimer(now);
    this.scheduled = [];
    this.netScreen = new TextScreen();
    this.haveScreen = false;
    this.shown = new TextScreen();
    this.screenVersion = 0;
    this.due = [];  // a spectator's screens waiting for their time
  }

  // ---- The network's side ----
  wantsConnection(now) {
    return (this.state === CONNECTING || this.state === WAITING) && !this.open && !this.trying && now >= this.connectAt;
  }
  connecting() { this.trying = true; }
  // The connection is open: the hello to send.
  opened(now) {
    this.trying = false;
    this.open = true;
    this.openedAt = now;
    this.lastHeard = now;
    this.askedToResume = !isZero(this.resume);
    return protocol.hello(this.config.token, this.resume, this.config.name || '');
  }
  // A message from the host (an ArrayBuffer); returns what to answer.
  received(buffer, now) {
    const replies = [];
    if (!this.open) return replies;
    this.lastHeard = now;
    let m;
    try {
      m = protocol.decode(buffer);
    } catch (e) {
      // A host of a later version may say more; nothing here depends on it.
      ++this.malformed;
      return replies;
    }
    this.handle(m, now, replies, false);
    return replies;
  }
  // The connection closed, or could not be made (why, in one line).
  closed(now, why) { this.broken(now, why); }
  // Time passes. True when the open connection is to be closed now (the
  // host fell silent); closed() is then not needed.
  tick(now) {
    this.tones.tick(now);
    if (this.open && now - this.lastHeard >= HOST_SILENT_MS) {
      this.broken(now, 'the host does not answer');
      return true;
    }
    this.giveUpIfDue(now);
    return false;
  }
  // A control of this guest's seat: the message, or null when there is no
  // seat to play (a spectator, a link that is down, a game that ended).
  control(control, pressed) {
    if (!this.open || this.state !== JOINED || this.seat === 0) return null;
    return protocol.control(control, pressed);
  }

  // ---- What the guest shows ----
  // The screen to show at `now` (a spectator's screens keep their host times).
  screen(now) {
    while (this.due.length && this.due[0].at <= now) {
      this.shown = this.due.shift().screen;
      ++this.screenVersion;
    }
    return this.shown;
  }
  // Tones scheduled since the last call, on this page's clock.
  takeTones() { return this.scheduled.splice(0); }

  setResume(token) {
    if (sameBytes(token, this.resume)) return;
    this.resume = Uint8Array.from(token);
    ++this.resumeVersion;
  }

  handle(m, now, replies, bundled) {
    switch (m.type) {
      case protocol.SCREEN:
        this.screenMessage(m, now, bundled);
        break;
      case protocol.WELCOME:
        if (bundled) return;
        // A new connection: perhaps a host started again, with a clock of its own.
        this.clock.reset();
        this.clock.heard(m.hostTime, now);
        this.tones.reset();
        this.haveScreen = false;
        this.due = [];
        this.welcome = m;
        this.seat = m.role === 'player' ? m.seat : 0;
        this.seatGivenUp = this.askedToResume && m.reason !== protocol.RESUMED;
        this.askedToResume = false;
        this.setResume(m.role === 'player' ? m.resume : ZERO_TOKEN);
        this.state = JOINED;
        this.attempt = 0;
        break;
      case protocol.YOUR_SEAT:
        if (bundled) return;
        this.seat = m.seat;
        this.setResume(m.resume);
        this.holdMs = m.holdMs;
        break;
      case protocol.TONES:
        this.tones.add(m.tones, this.clock, now, this.scheduled);
        if (this.scheduled.length > MAX_KEPT_TONES) this.scheduled.splice(0, this.scheduled.length - MAX_KEPT_TONES);
        break;
      case protocol.SEATS:
        this.seats = m.seats;
        this.spectators = m.spectators;
        break;
      case protocol.PING:
        this.clock.heard(m.hostTime, now);
        replies.push(protocol.pong(m.sequence));
        break;
      case protocol.END:
        if (bundled) return;
        this.ended = m;
        this.state = ENDED;
        this.open = false;
        this.seat = 0;
        // A seat taken over lives on elsewhere, with the same token.
        if (m.reason !== protocol.TAKEN_OVER) this.setResume(ZERO_TOKEN);
        break;
      case protocol.BUNDLE:
        if (bundled) return;
        for (const inner of m.messages) {
          let im;
          try {
            im = protocol.decode(inner);
          } catch (e) {
            ++this.malformed;
            continue;
          }
          this.handle(im, now, replies, true);
        }
        break;
    }
  }

  screenMessage(m, now, bundled) {
    try {
      protocol.applyScreen(this.netScreen, m, this.haveScreen);
    } catch (e) {
      ++this.malformed;
      return;
    }
    this.haveScreen = true;
    this.clock.heard(this.netScreen.hostTime, now);
    if (!bundled && !this.due.length) {
      this.shown = copyScreen(this.netScreen);
      ++this.screenVersion;
      return;
    }
    // A spectator's screens come a few at a time: each shows at its own
    // host time, on the clock its tones keep.
    this.due.push({ at: this.tones.due(this.netScreen.hostTime, this.clock, now), screen: copyScreen(this.netScreen) });
  }

  // The link is down (closed, never made, or silent): try again or give up.
  broken(now, why) {
    this.open = false;
    this.trying = false;
    switch (this.state) {
      case ENDED: case LOST: case FAILED: return;
      case JOINED:
        // Straight back, with the seat's token; then more and more slowly.
        this.state = WAITING;
        this.lostSince = this.lastHeard;
        this.attempt = 0;
        this.connectAt = now;
        return;
      case CONNECTING:
        if (isZero(this.resume)) {
          // Never in: a wrong address, a host that is not there.
          this.state = FAILED;
          this.failure = why;
          return;
        }
        // Back after a restart with a seat to resume: tried as long as a link that broke.
        this.state = WAITING;
        this.lostSince = now;
        break;
      default: break;
    }
    this.connectAt = now + retryDelayMs(this.attempt++);
    this.giveUpIfDue(now);
  }

  giveUpIfDue(now) {
    if (this.state !== WAITING || this.open || now - this.lostSince < HOST_SILENT_MS + this.holdMs) return;
    // The host has let the seat go by now, if it is there at all (a try
    // still under way is abandoned).
    this.state = LOST;
    this.trying = false;
    this.seat = 0;
    this.setResume(ZERO_TOKEN);
  }
}

// SHA-256 of some bytes as 64 hexadecimal digits: the name a seat's resume
// token is kept under (the player token's digest, never the token). Written
// out here because crypto.subtle exists only on secure pages, and a game
// night's page is usually plain http on the local network.
const K = new Uint32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

export function sha256Hex(bytes) {
  const length = bytes.length;
  const blocks = Math.ceil((length + 9) / 64);
  const data = new Uint8Array(blocks * 64);
  data.set(bytes);
  data[length] = 0x80;
  const view = new DataView(data.buffer);
  view.setUint32(data.length - 8, Math.floor((length * 8) / 2 ** 32));
  view.setUint32(data.length - 4, (length * 8) >>> 0);
  const h = new Uint32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
  const w = new Uint32Array(64);
  const rotr = (x, n) => (x >>> n) | (x << (32 - n));
  for (let block = 0; block < blocks; ++block) {
    for (let i = 0; i < 16; ++i) w[i] = view.getUint32(block * 64 + i * 4);
    for (let i = 16; i < 64; ++i) {
      const s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >>> 3);
      const s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >>> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    let [a, b, c, d, e, f, g, hh] = h;
    for (let i = 0; i < 64; ++i) {
      const t1 = (hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i]) >>> 0;
      const t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) >>> 0;
      hh = g; g = f; f = e; e = (d + t1) >>> 0; d = c; c = b; b = a; a = (t1 + t2) >>> 0;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  return Array.from(h, (x) => x.toString(16).padStart(8, '0')).join('');
}
