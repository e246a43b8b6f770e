// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the game's host, as far as the guest page sees it: the
// page's files over HTTP on a loopback port the system picks, with the
// host's headers, and the game stream over a WebSocket of its own (RFC
// 6455, binary messages, no extensions), its messages built and read as
// docs/remote-play.md describes them. The test plays the host's part
// through it: it sends screens, tones, seats, pings and ends, and reads the
// hello and the controls the page sends back.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.bin': 'application/octet-stream' };

export const hex = (bytes) => Buffer.from(bytes).toString('hex');

// Host messages.
export const message = {
  welcome(role, seat, reason, resume, hostTime) {
    const m = Buffer.alloc(29);
    m[0] = 0x81; m[1] = 2; m[2] = role === 'player' ? 1 : 2; m[3] = seat; m[4] = reason;
    if (resume) Buffer.from(resume).copy(m, 5);
    m.writeDoubleLE(hostTime, 21);
    return m;
  },
  seats(seats, spectators) {
    const parts = [Buffer.from([0x84])];
    for (const s of seats) parts.push(Buffer.from([s.state, s.name.length]), Buffer.from(s.name, 'ascii'));
    const tail = Buffer.alloc(2);
    tail.writeUInt16LE(spectators);
    return Buffer.concat([...parts, tail]);
  },
  // The first tone's start, then to the microsecond from it: each tone's
  // gap after the one before (not for the first) and its length.
  tones(list) {
    const bytes = [0x83, list.length];
    const head = Buffer.alloc(8);
    head.writeDoubleLE(list[0].start);
    bytes.push(...head);
    const varint = (v) => { while (v >= 0x80) { bytes.push((v % 0x80) | 0x80); v = Math.floor(v / 0x80); } bytes.push(v); };
    let cursor = 0;
    list.forEach((t, i) => {
      const start = i === 0 ? 0 : Math.max(cursor, Math.round((t.start - list[0].start) * 1000));
      const end = Math.max(start + 1, Math.round((t.end - list[0].start) * 1000));
      if (i > 0) varint(start - cursor);
      varint(end - start);
      const hz = Buffer.alloc(4);
      hz.writeFloatLE(t.hz);
      bytes.push(...hz);
      cursor = end;
    });
    return Buffer.from(bytes);
  },
  ping(sequence, hostTime) {
    const m = Buffer.alloc(13);
    m[0] = 0x85; m.writeUInt32LE(sequence, 1); m.writeDoubleLE(hostTime, 5);
    return m;
  },
  end(reason, status, text) {
    const t = Buffer.from(text, 'utf8');
    const m = Buffer.alloc(7 + t.length);
    m[0] = 0x86; m[1] = reason; m.writeInt32LE(status, 2); m[6] = t.length; t.copy(m, 7);
    return m;
  },
};

// A client message as an object.
export function readClientMessage(b) {
  switch (b[0]) {
    case 0x01: return { type: 'hello', version: b[1], token: hex(b.subarray(2, 18)), resume: hex(b.subarray(18, 34)),
                        name: b.subarray(35, 35 + b[34]).toString('ascii'), length: b.length };
    case 0x02: return { type: 'control', control: b[1], pressed: b[2] === 1, length: b.length };
    case 0x03: return { type: 'pong', sequence: b.readUInt32LE(1), length: b.length };
    default: return { type: 'unknown', byte: b[0], length: b.length };
  }
}

// One guest's WebSocket: received messages in order, waiters on them.
class Guest {
  constructor(socket, request, clock) {
    this.socket = socket;
    // The host pings every second; a test sets `silent` to play a host
    // that stopped answering.
    this.silent = false;
    let sequence = 0;
    this.pinger = setInterval(() => { if (!this.silent) this.send(message.ping(++sequence, clock())); }, 1000);
    this.request = request;
    this.received = [];
    this.closed = false;
    this.buffer = Buffer.alloc(0);
    this.listeners = [];
    socket.on('data', (d) => this.data(d));
    socket.on('close', () => { this.closed = true; clearInterval(this.pinger); this.notify(); });
    socket.on('error', () => {});
  }
  data(d) {
    this.buffer = Buffer.concat([this.buffer, d]);
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const opcode = b[0] & 0x0f;
      let length = b[1] & 0x7f;
      let at = 2;
      if (length === 126) { if (b.length < 4) return; length = b.readUInt16BE(2); at = 4; }
      else if (length === 127) { if (b.length < 10) return; length = Number(b.readBigUInt64BE(2)); at = 10; }
      const masked = (b[1] & 0x80) !== 0;
      const mask = masked ? b.subarray(at, at + 4) : null;
      if (masked) at += 4;
      if (b.length < at + length) return;
      const payload = Buffer.from(b.subarray(at, at + length));
      if (mask) for (let i = 0; i < payload.length; ++i) payload[i] ^= mask[i % 4];
      this.buffer = b.subarray(at + length);
      if (opcode === 0x2) this.received.push({ ...readClientMessage(payload), at: Date.now() });
      else if (opcode === 0x1) this.received.push({ type: 'text', at: Date.now() });
      else if (opcode === 0x8) { this.frame(0x8, payload.subarray(0, 2)); this.socket.end(); }
      else if (opcode === 0x9) this.frame(0xa, payload);
      this.notify();
    }
  }
  notify() { for (const l of this.listeners.splice(0)) l(); }
  frame(opcode, payload) {
    if (this.closed) return;
    const n = payload.length;
    const head = n < 126 ? Buffer.from([0x80 | opcode, n]) : n < 65536 ? Buffer.from([0x80 | opcode, 126, n >> 8, n & 255])
      : (() => { const h = Buffer.alloc(10); h[0] = 0x80 | opcode; h[1] = 127; h.writeBigUInt64BE(BigInt(n), 2); return h; })();
    this.socket.write(Buffer.concat([head, payload]));
    if (opcode === 0x2) this.lastSent = Date.now();
  }
  send(bytes) { this.frame(0x2, Buffer.from(bytes)); }
  // A screen message, a whole one as presented now on the host's clock (a
  // difference tells its time as a step from the screen before).
  sendScreen(bytes, hostTime) {
    const m = Buffer.from(bytes);
    if (m[1] & 1) m.writeDoubleLE(hostTime, 6);
    this.send(m);
  }
  close(code) {
    const c = Buffer.alloc(2);
    c.writeUInt16BE(code);
    this.frame(0x8, c);
    this.socket.end();
  }
  // The connection dropped without a closing handshake.
  drop() { this.socket.destroy(); this.closed = true; clearInterval(this.pinger); }
  // Waits for a message matching `test` among those after index `from`.
  async next(what, test, timeoutMs = 5000, from = 0) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const i = this.received.findIndex((m, k) => k >= from && test(m));
      if (i >= 0) return this.received[i];
      if (Date.now() > until) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, Math.max(1, until - Date.now()));
        this.listeners.push(() => { clearTimeout(timer); resolve(); });
      });
    }
  }
  controls(from = 0) { return this.received.slice(from).filter((m) => m.type === 'control').map((m) => [m.control, m.pressed]); }
}

// guestDir: the page's files; fontFile: the VGA font to serve; clock():
// the host's time in ms.
export function startStandInHost(guestDir, fontFile, clock) {
  const guests = [];
  const waiting = [];
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const host = req.headers.host;
    const headers = {
      'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff', 'Referrer-Policy': 'no-referrer', 'X-Frame-Options': 'DENY',
      'Content-Security-Policy': `default-src 'self'; connect-src 'self' ws://${host} wss://${host}; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'`,
    };
    const name = req.url === '/' ? 'index.html' : req.url.slice(1);
    const file = name === 'vga-font.bin' ? fontFile : /^[a-z0-9_.-]+$/.test(name) ? path.join(guestDir, name) : null;
    if (req.method !== 'GET' || !file || !fs.existsSync(file)) {
      res.writeHead(404, headers);
      res.end();
      return;
    }
    res.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  server.on('upgrade', (req, socket) => {
    const origin = req.headers.origin;
    if (req.url !== '/ws' || (origin && origin !== `http://${req.headers.host}`)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const accept = crypto.createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    socket.setNoDelay(true);
    const guest = new Guest(socket, req, clock);
    guests.push(guest);
    if (process.env.RD_DEBUG) console.log(`     guest ${guests.length} connects`);
    for (const w of waiting.splice(0)) w();
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolve({
        url, guests, requests,
        // The next guest to connect (after `count` of them have).
        async guest(count, timeoutMs = 10000) {
          const until = Date.now() + timeoutMs;
          while (guests.length <= count) {
            if (Date.now() > until) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for guest ${count + 1} to connect`);
            await new Promise((r) => { const t = setTimeout(r, 100); waiting.push(() => { clearTimeout(t); r(); }); });
          }
          return guests[count];
        },
        close() {
          for (const g of guests) g.drop();
          return new Promise((r) => server.close(r));
        },
      });
    });
  });
}
