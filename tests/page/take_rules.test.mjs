// The take rules: a table of gesture x take mode x state -> what the page does.
//   node --test tests/page/
import { test } from "node:test";
import assert from "node:assert/strict";
import { decide, OFFLINE } from "../../host/serve/page/take_rules.mjs";

const TX = { device: 1, destination: 20, source: 3 };     // CAM 3 to TX, which has CAM 1
const TX_AUDIO = { device: 2, destination: 36, source: 3 };

// A situation: TX carries source 1, nothing is locked, armed or sent, the link is up.
function situation(over = {}) {
  return {
    mode: "now", connected: true, pending: null,
    routes: { "1:20": 1, "2:36": 1 }, locks: {}, alwaysArmed: [], inFlight: [], away: "",
    ...over,
  };
}

function decideIn(gesture, given) {
  const s = situation(given);
  return decide(gesture, {
    mode: s.mode, connected: s.connected, pending: s.pending,
    routed: (device, destination) => s.routes[`${device}:${destination}`],
    lockedBy: (device, destination) => s.locks[`${device}:${destination}`] || "",
    alwaysArm: (device, destination) => s.alwaysArmed.includes(`${device}:${destination}`),
    sent: take => s.inFlight.some(t => JSON.stringify(t) === JSON.stringify(take)),
    away: () => s.away,
    describe: take => `${take.device}/${take.destination} <- ${take.source}`,
  });
}

const pick = (...takes) => ({ kind: "pick", takes });
const armedTx = { kind: "route", takes: [TX] };
const send = (...takes) => ({ do: "send", takes });
const arm = pending => ({ do: "arm", pending });

// [name, gesture, situation, what happens: a decision, or "none", "none!" (a problem) or "cancel"]
const cases = [
  // A source chosen after a destination.
  ["take at once: a pick takes", pick(TX), {}, send(TX)],
  ["arm then take: a pick arms", pick(TX), { mode: "arm" }, arm(armedTx)],
  ["always arm: a pick arms even at once", pick(TX), { alwaysArmed: ["1:20"] }, arm(armedTx)],
  ["no destination chosen: nothing", pick(), {}, "none"],
  ["double click at once: the second finds it sent", pick(TX), { inFlight: [TX] }, "none"],
  ["double click at once, confirmed between: on air already", pick(TX), { routes: { "1:20": 3 } }, "none"],
  ["double click to arm: the second lets go", pick(TX), { mode: "arm", pending: armedTx }, "cancel"],
  ["another source while armed: armed anew", pick({ ...TX, source: 4 }), { mode: "arm", pending: armedTx },
   arm({ kind: "route", takes: [{ ...TX, source: 4 }] })],
  ["a take while disconnected: nothing", pick(TX), { connected: false }, "none!"],
  ["arming while disconnected: nothing", pick(TX), { connected: false, mode: "arm" }, "none!"],
  ["onto another's lock: refused", pick(TX), { locks: { "1:20": "GALLERY 2" } }, "none!"],
  ["to a router that is away: not sent", pick(TX), { away: "the link is away: gone" }, "none!"],
  ["both levels of a package at once", pick(TX, TX_AUDIO), {}, send(TX, TX_AUDIO)],
  ["both levels, one locked: neither", pick(TX, TX_AUDIO), { locks: { "2:36": "MCR" } }, "none!"],
  ["both levels, one on already: the other", pick(TX, TX_AUDIO), { routes: { "1:20": 3, "2:36": 1 } }, send(TX_AUDIO)],
  // Take (the button, or Enter on what is shown armed).
  ["take with nothing armed: nothing", { kind: "take" }, {}, "none"],
  ["take of the armed take", { kind: "take" }, { mode: "arm", pending: armedTx }, send(TX)],
  ["take while disconnected: nothing", { kind: "take" }, { mode: "arm", pending: armedTx, connected: false }, "none!"],
  ["take of a take locked since it was armed", { kind: "take" }, { pending: armedTx, locks: { "1:20": "MCR" } }, "none!"],
  ["take of a take another made since", { kind: "take" }, { pending: armedTx, routes: { "1:20": 3 } }, "none"],
  ["take of an armed salvo fires it", { kind: "take" }, { pending: { kind: "salvo", name: "TX" } }, { do: "fire", name: "TX" }],
  // Salvos: armed first, in either mode.
  ["a salvo at once is armed first", { kind: "salvo", name: "TX" }, {}, arm({ kind: "salvo", name: "TX" })],
  ["a salvo to arm", { kind: "salvo", name: "TX" }, { mode: "arm" }, arm({ kind: "salvo", name: "TX" })],
  ["the armed salvo again lets go", { kind: "salvo", name: "TX" }, { pending: { kind: "salvo", name: "TX" } }, "cancel"],
  ["a salvo while disconnected: nothing", { kind: "salvo", name: "TX" }, { connected: false }, "none!"],
  // Cancel, Undo.
  ["cancel what is armed", { kind: "cancel" }, { pending: armedTx }, "cancel"],
  ["cancel with nothing armed", { kind: "cancel" }, {}, "none"],
  ["undo takes back at once, even in arm mode", { kind: "undo", take: TX }, { mode: "arm" }, send(TX)],
  ["undo while disconnected: nothing", { kind: "undo", take: TX }, { connected: false }, "none!"],
  ["undo onto another's lock: refused", { kind: "undo", take: TX }, { locks: { "1:20": "MCR" } }, "none!"],
];

for (const [name, gesture, given, wanted] of cases) {
  test(name, () => {
    const got = decideIn(gesture, given);
    if (wanted === "none" || wanted === "none!") {
      assert.equal(got.do, "none", JSON.stringify(got));
      assert.equal(got.problem, wanted === "none!", got.why);
    } else if (wanted === "cancel") {
      assert.equal(got.do, "cancel", JSON.stringify(got));
    } else {
      assert.deepEqual(got, wanted);
    }
  });
}

test("every refusal says why, and a disconnected page says so", () => {
  assert.equal(decideIn(pick(TX), { connected: false }).why, OFFLINE);
  assert.match(decideIn(pick(TX), { locks: { "1:20": "GALLERY 2" } }).why, /locked by GALLERY 2/);
  assert.match(decideIn(pick(TX), { away: "the link of Hub is away: gone" }).why, /the link of Hub is away/);
});
