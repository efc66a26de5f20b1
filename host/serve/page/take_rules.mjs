// @ts-check
// What each gesture of the operator does, in each take mode and state: the one place that
// decides whether a take is sent, armed, let go of or refused. Pure: a gesture and what the
// page knows in, a decision out; nothing here touches the page or the socket, so that a
// table of cases (tests/page/take_rules.test.mjs) holds every rule.
//
// The rules:
// - A take is sent only from an explicit source choice after a destination choice (a
//   source picked, a crosspoint chosen) in "take at once", or from Take (or Enter) on an
//   armed take that is shown. Nothing else sends one.
// - In "arm, then take", and on a destination marked always arm in either mode, the choice
//   arms the take: it waits, shown, for Take. A second choice of the armed take lets go of
//   it. A salvo is always armed first, its routes shown, in both modes.
// - A take that is on its destination already, or sent and not yet confirmed, is not sent
//   again (a double click takes once).
// - Nothing is sent while the page is not connected, to a router whose link is away, or
//   onto a destination another position or client holds locked; the operator is told why.

/** @typedef {{ device: number, destination: number, source: number }} Take */
/** @typedef {{ kind: "route", takes: Take[] } | { kind: "salvo", name: string }} Pending */
/**
 * What the page knows when a gesture comes.
 * @typedef {object} Situation
 * @property {"now" | "arm"} mode
 * @property {boolean} connected
 * @property {Pending | null} pending
 * @property {(device: number, destination: number) => (number | undefined)} routed
 *   the source on the destination, if one is known
 * @property {(device: number, destination: number) => string} lockedBy
 *   who else holds the destination locked, in words; "" when no one else does
 * @property {(device: number, destination: number) => boolean} alwaysArm
 * @property {(take: Take) => boolean} sent  whether the take is sent and not yet confirmed
 * @property {(device: number) => string} away  why the router takes nothing now, or ""
 * @property {(take: Take) => string} describe  the take in words: "Video 17 TX ← 2 CAM 2"
 */
/**
 * @typedef {{ kind: "pick", takes: Take[] }
 *   | { kind: "take" } | { kind: "cancel" } | { kind: "salvo", name: string }
 *   | { kind: "undo", take: Take }} Gesture
 *   pick: a source chosen (in a list, on a crosspoint), with the take it makes on each
 *   destination it is for; none when no destination is chosen.
 */
/**
 * @typedef {{ do: "send", takes: Take[] } | { do: "arm", pending: Pending }
 *   | { do: "fire", name: string } | { do: "cancel", why: string }
 *   | { do: "none", why: string, problem: boolean }} Decision
 */

export const OFFLINE = "Not connected to zarn-host: nothing is taken until the page is back.";

/** @param {Take} a @param {Take} b */
const same = (a, b) =>
  a.device === b.device && a.destination === b.destination && a.source === b.source;

/** @param {string} why @param {boolean} problem @returns {Decision} */
const none = (why, problem) => ({ do: "none", why, problem });

/**
 * Why these takes cannot be sent, or "".
 * @param {Take[]} takes @param {Situation} s
 */
function refusal(takes, s) {
  if (!s.connected) return OFFLINE;
  for (const take of takes) {
    const holder = s.lockedBy(take.device, take.destination);
    if (holder) return `${s.describe(take)} is refused: the destination is locked by ${holder}.`;
    const away = s.away(take.device);
    if (away) return `${s.describe(take)} is not sent: ${away}.`;
  }
  return "";
}

/**
 * The takes that would change something: not on their destinations, not sent already.
 * @param {Take[]} takes @param {Situation} s
 */
const needed = (takes, s) =>
  takes.filter(take => s.routed(take.device, take.destination) !== take.source && !s.sent(take));

/**
 * What the gesture does.
 * @param {Gesture} gesture @param {Situation} s @returns {Decision}
 */
export function decide(gesture, s) {
  const pending = s.pending;
  switch (gesture.kind) {
    case "cancel":
      return pending ? { do: "cancel", why: "Cancelled: nothing taken." } : none("Nothing is armed.", false);
    case "take": {
      if (!pending) return none("Nothing is armed: pick a destination, then a source.", false);
      if (!s.connected) return none(OFFLINE, true);
      if (pending.kind === "salvo") return { do: "fire", name: pending.name };
      const why = refusal(pending.takes, s);
      if (why) return none(why, true);
      const takes = needed(pending.takes, s);
      return takes.length ? { do: "send", takes }
                          : none(`${s.describe(pending.takes[0])}: on air already, nothing taken.`, false);
    }
    case "salvo":
      if (!s.connected) return none(OFFLINE, true);
      if (pending && pending.kind === "salvo" && pending.name === gesture.name) {
        return { do: "cancel", why: `Let go of salvo ${gesture.name}: nothing fired.` };
      }
      return { do: "arm", pending: { kind: "salvo", name: gesture.name } };
    case "undo": {
      const why = refusal([gesture.take], s);
      if (why) return none(why, true);
      return needed([gesture.take], s).length ? { do: "send", takes: [gesture.take] }
                                              : none(`${s.describe(gesture.take)}: on air already.`, false);
    }
    case "pick": {
      const takes = gesture.takes;
      if (!takes.length) return none("Pick a destination first, then a source.", false);
      if (pending && pending.kind === "route" && pending.takes.length === takes.length &&
          pending.takes.every((take, i) => same(take, takes[i]))) {
        return { do: "cancel", why: "Let go of the armed take: nothing taken." };
      }
      const why = refusal(takes, s);
      if (why) return none(why, true);
      if (!needed(takes, s).length) {
        return none(`${s.describe(takes[0])}: on air already, nothing taken.`, false);
      }
      if (s.mode === "arm" || takes.some(take => s.alwaysArm(take.device, take.destination))) {
        return { do: "arm", pending: { kind: "route", takes } };
      }
      return { do: "send", takes: needed(takes, s) };
    }
  }
  return none("", false);
}
