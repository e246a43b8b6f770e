// SPDX-License-Identifier: GPL-2.0-or-later
// The guest page's rules (src/net/guest/session.js) through the table of
// cases that --join's C++ core passes too (tests/net/guest_behaviour.txt,
// whose head says how to read it). Node.js alone, no browser.
//
//   node tests/net/guest/behaviour_test.mjs [TABLE]
//
// Exit status 0 when every case holds, 1 otherwise.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { GuestSession, sha256Hex } from '../../../src/net/guest/session.js';
import { message } from './stand_in_host.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const table = process.argv[2] || path.join(here, '..', 'guest_behaviour.txt');
const NEAR = 1e-6;

const bytes = (hex) => Uint8Array.from(hex.match(/../g) || [], (b) => parseInt(b, 16));
const hex = (b) => Buffer.from(b).toString('hex');
const buffer = (b) => Uint8Array.from(b).buffer;

function varint(v, out) {
  while (v >= 0x80) { out.push((v % 0x80) | 0x80); v = Math.floor(v / 0x80); }
  out.push(v);
}

// Host messages from the table's words.
function hostMessage(verb, a, rest) {
  switch (verb) {
    case 'in': return bytes(a[0]);
    case 'welcome': return message.welcome(a[0], Number(a[1]), Number(a[2]), bytes(a[3]), Number(a[4]));
    case 'ping': return message.ping(Number(a[0]), Number(a[1]));
    case 'tones': {
      const list = [];
      for (let i = 0; i + 2 < a.length; i += 3) list.push({ start: Number(a[i]), end: Number(a[i + 1]), hz: Number(a[i + 2]) });
      return message.tones(list);
    }
    case 'yourseat': {
      const m = Buffer.alloc(22);
      m[0] = 0x87; m[1] = Number(a[0]);
      Buffer.from(bytes(a[1])).copy(m, 2);
      m.writeUInt32LE(Number(a[2]), 18);
      return m;
    }
    case 'end': return message.end(Number(a[0]), Number(a[1]), rest.split(' ').slice(2).join(' '));
    case 'bundle': {
      const out = [0x88, a.length];
      for (const h of a) { const b = bytes(h); varint(b.length, out); out.push(...b); }
      return Uint8Array.from(out);
    }
    default: return null;
  }
}

// The generators, unrolled into plain steps.
function unroll(step, out) {
  const n = (i) => Number(step.args[i]);
  if (step.verb === 'pings') {
    const period = step.args.length > 5 ? n(5) : 0;
    for (let k = 0; k < n(0); ++k) {
      const jitter = period > 0 && k % period === period - 1 ? n(4) : 0;
      out.push({ ...step, at: step.at + k * n(1) + jitter, verb: 'ping', args: [String(k + 1), String(n(2) + k * n(3))] });
    }
  } else if (step.verb === 'tonesevery') {
    for (let k = 0; k < n(0); ++k) {
      const start = n(2) + k * n(3) + n(4);
      out.push({ ...step, at: step.at + k * n(1), verb: 'tones', args: [String(start), String(start + n(5)), step.args[6]] });
    }
  } else if (step.verb === 'ticks') {
    for (let k = 0; k < n(0); ++k) out.push({ ...step, at: step.at + k * n(1), verb: 'tick', args: [] });
  } else {
    out.push(step);
  }
}

function loadCases() {
  const cases = [];
  fs.readFileSync(table, 'utf8').split('\n').forEach((text, i) => {
    if (!text || text.startsWith('#')) return;
    const w = text.split(/\s+/).filter(Boolean);
    if (w[0] === 'case') {
      cases.push({ title: text.slice(5), line: i + 1, player: true, token: null, resume: null, steps: [] });
    } else if (w[0] === 'link') {
      const c = cases[cases.length - 1];
      c.player = w[1] === 'p';
      c.token = bytes(w[2]);
      if (w[3]) c.resume = bytes(w[3]);
    } else {
      const verbAt = text.indexOf(w[1]);
      unroll({ at: Number(w[0]), line: i + 1, verb: w[1], args: w.slice(2), rest: text.slice(verbAt + w[1].length + 1) },
        cases[cases.length - 1].steps);
    }
  });
  // Sorted by time, those of one time in the order written.
  for (const c of cases) c.steps = c.steps.map((s, i) => ({ ...s, i })).sort((x, y) => x.at - y.at || x.i - y.i);
  return cases;
}

const rowText = (s, row) => String.fromCharCode(...s.chars.subarray((row - 1) * 80, (row - 1) * 80 + s.width)).replace(/ +$/, '');
const near = (x, y) => Math.abs(x - y) <= NEAR;

function run(c) {
  const problems = [];
  const session = new GuestSession({ token: c.token, player: c.player, name: '', resume: c.resume }, 0);
  let sent = [];
  let tones = [];
  const expect = (ok, step, what) => { if (!ok) problems.push(`line ${step.line} (${step.verb} at ${step.at}): ${what}`); };
  for (const s of c.steps) {
    const a = s.args;
    const t = s.at;
    const m = hostMessage(s.verb, a, s.rest);
    if (s.verb === 'connecting') {
      session.connecting(t);
    } else if (s.verb === 'open') {
      session.connecting(t);
      sent.push(hex(session.opened(t)));
    } else if (s.verb === 'closed') {
      session.closed(t, 'the connection broke');
    } else if (s.verb === 'tick') {
      const closeNow = session.tick(t);
      expect(closeNow === (a[0] === 'close'), s, `tick said close: ${closeNow}`);
    } else if (s.verb === 'control') {
      const b = session.control(Number(a[0]), a[1] === '1');
      if (b) sent.push(hex(b));
    } else if (m) {
      for (const reply of session.received(buffer(m), t)) sent.push(hex(reply));
    } else if (s.verb === 'connect') {
      const want = session.wantsConnection(t);
      expect(want === (a[0] === 'yes'), s, `wants a connection: ${want}`);
    } else if (s.verb === 'sent') {
      const wanted = a[0] === 'none' ? [] : a;
      if (a[0] !== '*') expect(JSON.stringify(sent) === JSON.stringify(wanted), s, `sent ${JSON.stringify(sent)}`);
      sent = [];
    } else if (s.verb === 'state') {
      expect(session.state === a[0], s, `state ${session.state}`);
    } else if (s.verb === 'seat') {
      expect(session.seat === Number(a[0]), s, `seat ${session.seat}`);
    } else if (s.verb === 'resume') {
      const r = session.resume.every((b) => b === 0) ? 'none' : hex(session.resume);
      expect(r === a[0], s, `resume ${r}`);
    } else if (s.verb === 'seatgivenup') {
      expect(session.seatGivenUp === (a[0] === 'yes'), s, `seat given up: ${session.seatGivenUp}`);
    } else if (s.verb === 'hold') {
      expect(near(session.holdMs, Number(a[0])), s, `hold ${session.holdMs}`);
    } else if (s.verb === 'malformed') {
      expect(session.malformed === Number(a[0]), s, `malformed ${session.malformed}`);
    } else if (s.verb === 'offset') {
      const o = session.clock.offsetAt(t);
      expect(session.clock.known && near(o, Number(a[0])), s, `offset ${o}`);
    } else if (s.verb === 'delay') {
      expect(near(session.tones.delayMs, Number(a[0])), s, `delay ${session.tones.delayMs}`);
    } else if (s.verb === 'tone') {
      tones.push(...session.takeTones());
      if (a[0] === 'none') {
        expect(tones.length === 0, s, `${tones.length} more tones`);
      } else {
        const tone = tones.shift();
        expect(tone && near(tone.start, Number(a[0])) && near(tone.end, Number(a[1])) && near(tone.hz, Number(a[2])), s,
          `tone ${JSON.stringify(tone)}`);
      }
    } else if (s.verb === 'lead') {
      tones.push(...session.takeTones());
      const leads = tones.map((tone) => tone.start - tone.arrived);
      expect(leads.length > 0 && leads.every((l) => l >= Number(a[0]) && l <= Number(a[1])), s,
        `leads from ${Math.min(...leads)} to ${Math.max(...leads)}`);
      tones = [];
    } else if (s.verb === 'stats') {
      const st = session.tones.stats;
      const got = [st.played, st.late, st.dropped, st.clipped].join(' ');
      expect(got === a.slice(0, 4).join(' '), s, `stats ${got}`);
    } else if (s.verb === 'screen') {
      const want = s.rest.slice(s.rest.indexOf(' ') + 1);
      const got = rowText(session.screen(t), Number(a[0]));
      expect(got === want, s, `row "${got}"`);
    } else if (s.verb === 'screens') {
      session.screen(t);
      expect(session.screenVersion === Number(a[0]), s, `screens ${session.screenVersion}`);
    } else if (s.verb === 'key') {
      const digest = sha256Hex(bytes(a[0]));
      expect(digest === a[1], s, `digest ${digest}`);
    } else {
      problems.push(`line ${s.line}: no such step: ${s.verb}`);
    }
  }
  return problems;
}

let failed = 0;
const cases = loadCases();
for (const c of cases) {
  const problems = run(c);
  console.log(`${problems.length ? 'FAIL' : 'ok  '} ${c.title}`);
  for (const p of problems.slice(0, 10)) console.log(`       ${p}`);
  if (problems.length) ++failed;
}
console.log(`${cases.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
