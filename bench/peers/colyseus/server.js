// The room match of zanto-server on Colyseus: same messages, deadlines and resolution
// formula, so zanto-load can drive both and compare. A benchmark anchor, not a product:
// no accounts, no robots, no resume after a drop.
//
//   node server.js [--port 2567] [--balance ../../../data/balance.json]
//
// Pairing is Colyseus's own: the queue is joinOrCreate("match"), a room code is a private
// room's id (create with {private: true}, then joinById).
'use strict';

const fs = require('fs');
const path = require('path');
const { Server, Room } = require('@colyseus/core');
const { WebSocketTransport } = require('@colyseus/ws-transport');

const args = process.argv.slice(2);
const arg = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
};
const PORT = Number(arg('--port', 2567));
const BALANCE = JSON.parse(fs.readFileSync(arg('--balance', path.join(__dirname, '../../../data/balance.json')), 'utf8'));

// Match timings (ms), as zanto-server's defaults.
const COIN_MS = 1500, CHOOSE_MS = 6000, LATE_MS = 400, RESULT_MS = 4000, REMATCH_MS = 15000;
const REGULATION_KICKS = 5, MAX_SUDDEN_DEATH_PAIRS = 10;
const GOAL_HALF_WIDTH = 3.66, GOAL_HEIGHT = 2.44, BALL_RADIUS = 0.11, PENALTY_DISTANCE = 11.0;
const ZONES = ['stay', 'left_low', 'left_high', 'right_low', 'right_high', 'center_high'];
const DEFAULT_SHOT = { aimX: 0, aimY: 0.6, power: 0.2, curve: 0 };
const DEFAULT_KEEPER = { zone: 'stay', intensity: 0 };

// Mulberry32, the game's generator: one 32-bit state.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t = ((t + Math.imul(t ^ (t >>> 7), t | 61)) ^ t) >>> 0;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function keeperTarget(k, b) {
  const side = k.zone.startsWith('left_') ? -1 : k.zone.startsWith('right_') ? 1 : 0;
  const x = side === 0 ? 0 : side * (b.diveNear + (b.diveFar - b.diveNear) * k.intensity);
  let y = b.keeperYLow;
  if (k.zone === 'stay') y = b.keeperYStay;
  else if (k.zone === 'center_high') y = b.keeperYCenterHigh;
  else if (k.zone.endsWith('_high')) y = b.keeperYHigh;
  return { x, y };
}

// The game's kick resolution, step for step.
function resolveShot(shot, keeper, seed, b) {
  const next = rng(seed);
  const speed = b.speedMin + (b.speedMax - b.speedMin) * shot.power;
  const sigma = b.dispBase + b.dispPower * shot.power * shot.power;
  const r = sigma * Math.sqrt(next());
  const a = 2 * Math.PI * next();
  const ballX = shot.aimX + shot.curve * b.curveDrift + r * Math.cos(a);
  const ballY = Math.max(BALL_RADIUS, shot.aimY + r * Math.sin(a) + Math.max(0, shot.power - b.overPower) * b.overRise);
  const k = keeperTarget(keeper, b);
  const out = { outcome: 'goal', ballX, ballY, speed, curve: shot.curve, flightTime: PENALTY_DISTANCE / speed, keeperX: k.x, keeperY: k.y };
  if (Math.abs(ballX) > GOAL_HALF_WIDTH + BALL_RADIUS || ballY > GOAL_HEIGHT + BALL_RADIUS) return { ...out, outcome: 'miss' };
  if (Math.abs(ballX) >= GOAL_HALF_WIDTH - BALL_RADIUS || ballY >= GOAL_HEIGHT - BALL_RADIUS) return { ...out, outcome: 'post' };
  const reach = b.reachBase - b.reachSpeedPenalty * (speed - b.speedMin) / (b.speedMax - b.speedMin) - b.curveReachPenalty * Math.abs(shot.curve);
  const zoneReach = keeper.zone === 'stay' || keeper.zone === 'center_high' ? reach * b.centerReachBonus : reach;
  const d = Math.hypot(ballX - k.x, ballY - k.y);
  if (d <= zoneReach * b.catchFrac) out.outcome = 'save_catch';
  else if (d <= zoneReach) out.outcome = 'save_parry';
  else if (d <= zoneReach + b.fingertip && next() < ((zoneReach + b.fingertip - d) / b.fingertip) * 0.5) out.outcome = 'save_parry';
  return out;
}

function judge(kicks, score, taken) {
  const n = kicks.length;
  if (n <= 2 * REGULATION_KICKS) {
    if (score.A + (REGULATION_KICKS - taken.A) < score.B) return 'B';
    if (score.B + (REGULATION_KICKS - taken.B) < score.A) return 'A';
    return null;
  }
  if (n % 2 !== 0) return null;
  if (score.A !== score.B) return score.A > score.B ? 'A' : 'B';
  return n >= 2 * (REGULATION_KICKS + MAX_SUDDEN_DEATH_PAIRS) ? 'draw' : null;
}

const num = (v, lo, hi) => typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;
const validShot = (s) => s && num(s.aimX, -6, 6) && num(s.aimY, 0, 3.3) && num(s.power, 0, 1) && num(s.curve, -1, 1);
const validKeeper = (k) => k && ZONES.includes(k.zone) && num(k.intensity, 0, 1);

class MatchRoom extends Room {
  onCreate(options) {
    this.maxClients = 2;
    this.isPrivate = !!(options && options.private);
    if (this.isPrivate) this.setPrivate(true);
    // The match lives apart from the Room's own fields (it has `locked`, `state`, ...).
    this.g = { seats: [], games: 0 };  // seats: [A, B] clients
    this.onMessage('choice', (c, m) => this.onChoice(c, m, false));
    this.onMessage('lock', (c, m) => this.onChoice(c, m, true));
    this.onMessage('rematch', (c) => this.onRematch(c));
    this.onMessage('leave_match', (c) => this.onLeave(c));
  }

  tell(client, t, msg) {
    if (client) client.send(t, { ...msg, serverNow: Date.now() });
  }

  fail(client, code) {
    this.tell(client, 'error', { code });
  }

  onJoin(client) {
    this.g.seats.push(client);
    if (this.g.seats.length === 1 && this.isPrivate) this.tell(client, 'room_ready', { code: this.roomId });
    if (this.g.seats.length === 2) this.startMatch();
  }

  onLeave(client) {
    const i = this.g.seats.indexOf(client);
    if (i < 0) return;
    if (this.g.phase !== 'ended' && this.g.phase !== undefined) this.endMatch(i === 0 ? 'B' : 'A', 'forfeit');
    this.g.seats[i] = null;
  }

  startMatch() {
    this.g.games += 1;
    this.g.matchId = `${this.roomId}:${this.g.games}`;
    this.g.first = Math.random() < 0.5 ? 'A' : 'B';
    this.g.kicks = [];
    this.g.score = { A: 0, B: 0 };
    this.g.taken = { A: 0, B: 0 };
    this.g.kick = 0;
    this.g.rematch = [false, false];
    this.g.seats.forEach((c, i) =>
      this.tell(c, 'match_start', {
        matchId: this.g.matchId, you: i === 0 ? 'A' : 'B', first: this.g.first, kind: this.isPrivate ? 'room' : 'quick',
        opponent: { username: '', kit: null, elo: 1000, robot: false },
      }));
    this.g.phase = 'coin';
    this.later(COIN_MS, () => this.openKick());
  }

  later(ms, fn) {
    if (this.g.timer) this.g.timer.clear();
    this.g.timer = this.clock.setTimeout(fn, ms);
  }

  shooter() { return this.g.kicks.length % 2 === 0 ? this.g.first : (this.g.first === 'A' ? 'B' : 'A'); }
  roleOf(i) { return (i === 0 ? 'A' : 'B') === this.shooter() ? 'shooter' : 'keeper'; }

  openKick() {
    this.g.phase = 'choose';
    this.g.deadline = Date.now() + CHOOSE_MS;
    this.g.choice = [null, null];
    this.g.locked = [false, false];
    this.g.seats.forEach((c, i) => this.tell(c, 'kick_start', { kick: this.g.kick, role: this.roleOf(i), deadline: this.g.deadline }));
    this.later(CHOOSE_MS + LATE_MS, () => this.resolveKick());
  }

  onChoice(client, msg, lock) {
    const i = this.g.seats.indexOf(client);
    if (i < 0 || this.g.phase === 'ended' || this.g.phase === undefined || !msg) return this.fail(client, 'invalid');
    const kick = msg.kick;
    if (!Number.isInteger(kick)) return this.fail(client, 'invalid');
    if (kick < this.g.kick || (kick === this.g.kick && this.g.phase === 'result')) return this.fail(client, 'too_late');
    if (kick > this.g.kick || this.g.phase !== 'choose') return this.fail(client, 'invalid');
    if (this.g.locked[i]) return this.fail(client, 'locked');
    if (Date.now() > this.g.deadline + LATE_MS) return this.fail(client, 'too_late');
    if (!lock) {
      const shooter = this.roleOf(i) === 'shooter';
      const v = shooter ? msg.shot : msg.keeper;
      if ((shooter ? msg.keeper : msg.shot) !== undefined || !(shooter ? validShot(v) : validKeeper(v))) return this.fail(client, 'invalid');
      this.g.choice[i] = v;
      return;
    }
    if (!this.g.choice[i]) return this.fail(client, 'invalid');
    this.g.locked[i] = true;
    if (this.g.locked[0] && this.g.locked[1]) this.resolveKick();
  }

  resolveKick() {
    const si = this.shooter() === 'A' ? 0 : 1;
    const shot = this.g.choice[si] && this.g.choice[si].aimX !== undefined ? this.g.choice[si] : DEFAULT_SHOT;
    const keep = this.g.choice[1 - si] && this.g.choice[1 - si].zone !== undefined ? this.g.choice[1 - si] : DEFAULT_KEEPER;
    const result = resolveShot(shot, keep, (Math.random() * 4294967296) >>> 0, BALANCE);
    const side = this.shooter();
    const scored = result.outcome === 'goal';
    this.g.kicks.push({ side, scored });
    this.g.taken[side] += 1;
    if (scored) this.g.score[side] += 1;
    this.g.seats.forEach((c) => this.tell(c, 'kick_result', { kick: this.g.kick, result, score: this.g.score, kicks: this.g.kicks }));
    this.g.kick += 1;
    const winner = judge(this.g.kicks, this.g.score, this.g.taken);
    if (winner) return this.endMatch(winner, 'normal');
    this.g.phase = 'result';
    this.later(RESULT_MS, () => this.openKick());
  }

  endMatch(winner, reason) {
    this.g.phase = 'ended';
    if (this.g.timer) this.g.timer.clear();
    this.g.rematchUntil = Date.now() + REMATCH_MS;
    this.g.seats.forEach((c) => this.tell(c, 'match_end', { winner, score: this.g.score, reason }));
  }

  onRematch(client) {
    const i = this.g.seats.indexOf(client);
    if (i < 0 || this.g.phase !== 'ended' || Date.now() >= this.g.rematchUntil || !this.g.seats[1 - i]) return this.fail(client, 'no_rematch');
    this.g.rematch[i] = true;
    if (!this.g.rematch[1 - i]) {
      this.tell(client, 'rematch_waiting', {});
      this.tell(this.g.seats[1 - i], 'rematch_offer', { expiresAt: this.g.rematchUntil });
      return;
    }
    this.startMatch();
  }
}

const server = new Server({ transport: new WebSocketTransport(), greet: false });
server.define('match', MatchRoom);
server.listen(PORT, '127.0.0.1').then(() => console.log(`listening on 127.0.0.1:${PORT}`));
process.on('SIGTERM', () => server.gracefullyShutdown().then(() => process.exit(0)));
