// @ts-check
// The browser panel of zarn-host serve: the studio as the page knows it (model.mjs), drawn
// as panels, routers and salvos, worked from an operator position. Every gesture goes
// through the take rules (take_rules.mjs); the page claims nothing the studio has not
// confirmed: a take is "Taken" when the studio reports the route (on a linked router, when
// the router does), and one not reported in time is said to be so. What the studio sends
// is applied once a frame, however much comes at once.
import { byId } from "./dom.mjs";
import { TakeBar } from "./takebar.mjs";
import { Panels } from "./panels.mjs";
import { Salvos, salvoRoutes } from "./salvos.mjs";
import { SalvoEditor } from "./salvo_editor.mjs";
import { Record } from "./record.mjs";
import { Transcript } from "./transcript.mjs";
import { RouterView } from "./routers.mjs";
import { Connection } from "./protocol.mjs";
import { askPosition, identity, queryOf } from "./position.mjs";
import { OFFLINE, decide } from "./take_rules.mjs";
import {
  Studio, applyChanges, away, destinationLabel, lockOf, sourceLabel,
} from "./model.mjs";

/** @typedef {import("./take_rules.mjs").Take} Take */
/** @typedef {import("./take_rules.mjs").Decision} Decision */
/** @typedef {import("./take_rules.mjs").Gesture} Gesture */
/**
 * A request sent and not yet confirmed by the studio.
 * @typedef {{ id: number, kind: "take", take: Take, before: number | undefined, at: number }
 *   | { id: number, kind: "lock", device: number, destination: number, want: "mine" | "none", at: number }} InFlight
 */
/** @typedef {{ text: string, problem: boolean, holds: () => boolean, until: number }} Outcome */

/** How long a take or a lock may wait for the studio's report before the page says so. */
const CONFIRM_MS = 5000;
/** How long the outcome of an action stays, unless it stops being true first. */
const OUTCOME_MS = 20000;
const UNDO_SECONDS = 10;

/** @param {Take} a @param {Take} b */
const same = (a, b) => a.device === b.device && a.destination === b.destination && a.source === b.source;

class App {
  /** @param {import("./position.mjs").Identity} who */
  constructor(who) {
    this.who = who;
    this.position = who.position;
    this.studio = new Studio();
    /** @type {"now" | "arm"} */
    this.mode = localStorage.getItem("zarn.takeMode") === "arm" ? "arm" : "now";
    /** @type {import("./take_rules.mjs").Pending | null} */
    this.pending = null;
    /** @type {InFlight[]} */
    this.inflight = [];
    /** @type {Outcome | null} */
    this.outcome = null;
    /** @type {{ take: Take, after: number, left: number } | null} */
    this.undoing = null;
    /** @type {number | null} the router the take bar speaks of */
    this.focus = null;
    /** @type {{ targets: { device: number, destination: number }[], level: string } | null} */
    this.package = null;
    /** @type {Map<number, RouterView>} */
    this.views = new Map();
    /** @type {any[][]} */
    this.queue = [];
    this.framed = false;
    this.online = false;
    this.bar = new TakeBar({
      mode: mode => this.setMode(mode),
      level: level => { if (this.package) this.package.level = level; this.drawBar(); },
      take: () => this.gesture({ kind: "take" }),
      cancel: () => this.gesture({ kind: "cancel" }),
      undo: () => this.undoing && this.gesture({ kind: "undo", take: this.undoing.take }),
    }, this.mode);
    this.panels = new Panels({
      connected: () => this.online,
      press: (instance, control) => {
        this.choosePackage(instance);
        this.connection.send({ type: "press", instance: instance.instance, control });
      },
      release: (instance, control) => { this.connection.send({ type: "release", instance: instance.instance, control }); },
      title: device => this.studio.title(device),
    });
    this.salvos = new Salvos({
      connected: () => this.online,
      pending: () => this.pending,
      fire: name => this.gesture({ kind: "salvo", name }),
      edit: name => this.editor.edit(this.studio, name === null ? null : this.studio.salvos.get(name) || null),
      move: (name, place) => { this.connection.send({ type: "salvo-move", salvo: name, place }); },
      remove: name => {
        if (confirm(`Delete salvo ${name}? Every position loses it.`)) this.connection.send({ type: "salvo-delete", salvo: name });
      },
    });
    this.editor = new SalvoEditor({
      connected: () => this.online,
      save: (name, takes) => {
        if (!this.editing(name) && this.studio.salvos.has(name)) {
          this.say(`A salvo ${name} is there already: edit it instead.`, true, () => true);
          this.drawBar();
          return false;
        }
        return this.connection.send({ type: "salvo-save", salvo: name, takes }) !== 0;
      },
      say: text => { this.say(text, true, () => true); this.drawBar(); },
    });
    this.transcript = new Transcript();
    this.connection = new Connection(queryOf(who), {
      state: state => this.applyState(state),
      changes: changes => { this.queue.push(changes); this.frame(); },
      answer: answer => this.answered(answer),
      status: (status, why) => this.connectionIs(status, why),
    });
    this.showPosition();
    document.addEventListener("keydown", event => this.key(event));
    byId("download").setAttribute("href", "scenario" + queryOf(who));
    this.record = new Record(queryOf(who));
    setInterval(() => this.tick(), 500);
    this.connection.open();
  }

  // ---- The studio's messages ------------------------------------------------------

  /** @param {any} state */
  applyState(state) {
    this.studio = Studio.of(state);
    this.followMode(true);
    this.transcript.reset(state.transcript);
    this.remakeRouters();
    this.panels.draw(this.studio.instances.values());
    this.salvos.draw(this.studio);
    this.drawBar();
  }

  remakeRouters() {
    const old = this.views;
    this.views = new Map();
    for (const router of this.studio.routers.values()) this.views.set(router.device, this.routerView(router, old.get(router.device)));
    byId("routers").replaceChildren(...[...this.views.values()].map(view => view.card));
  }

  /** @param {import("./model.mjs").Router} router @param {RouterView | undefined} old */
  routerView(router, old) {
    return new RouterView(router, {
      position: this.position,
      connected: () => this.online,
      pending: () => this.pending,
      chooseDestination: (device, destination, how) => this.chooseDestination(device, destination, how),
      pickSource: (device, source, how) => this.pickSource(device, source, how),
      chooseCell: (device, destination, source, how) => this.chooseCell(device, destination, source, how),
      rename: (device, kind, number) => this.rename(device, kind, number),
      toggleLock: (device, destination) => this.toggleLock(device, destination),
      breakLock: (device, destination) => this.breakLock(device, destination),
      toggleAlwaysArm: (device, destination) => {
        const router = this.studio.routers.get(device);
        if (router) this.connection.send({ type: "always-arm", device, destination, always: !router.alwaysArm.has(destination) });
      },
    }, old);
  }

  // Applies what waits, once a frame (or a tenth of a second, where a hidden page gets no
  // frames), however many messages came.
  frame() {
    if (this.framed) return;
    this.framed = true;
    const run = () => {
      if (!this.framed) return;
      this.framed = false;
      this.applyQueued();
    };
    requestAnimationFrame(run);
    setTimeout(run, 100);
  }

  applyQueued() {
    const batches = this.queue;
    this.queue = [];
    const touched = applyChanges(this.studio, batches.flat());
    if (touched.modes) this.followMode(false);
    for (const device of touched.remade) {
      const router = this.studio.routers.get(device);
      const old = this.views.get(device);
      if (!router) continue;
      const view = this.routerView(router, old);
      this.views.set(device, view);
      if (old) old.card.replaceWith(view.card); else byId("routers").append(view.card);
    }
    /** @type {Map<number, number[]>} */
    const rows = new Map();
    for (const [device, destination] of touched.cells) {
      if (!rows.has(device)) rows.set(device, []);
      /** @type {number[]} */ (rows.get(device)).push(destination);
    }
    for (const device of touched.routers) {
      if (!touched.remade.has(device)) this.views.get(device)?.refresh(rows.get(device) || []);
    }
    if (touched.instances.has("*")) this.panels.draw(this.studio.instances.values());
    else for (const name of touched.instances) {
      const instance = this.studio.instances.get(name);
      if (instance && !this.panels.redraw(instance)) this.panels.draw(this.studio.instances.values());
    }
    if (touched.lines.length) this.transcript.add(touched.lines);
    this.confirm(touched);
    if (touched.salvos || touched.firings.length) this.salvos.draw(this.studio);
    this.drawBar();
  }

  /**
   * What the studio reported: the takes and locks it confirms, an armed take someone else
   * made or a salvo someone fired (no longer to be armed).
   * @param {import("./model.mjs").Touched} touched
   */
  confirm(touched) {
    for (const route of touched.routes) {
      const index = this.inflight.findIndex(f => f.kind === "take" && same(f.take, route));
      if (index < 0) continue;
      const sent = /** @type {InFlight & { kind: "take" }} */ (this.inflight[index]);
      this.inflight.splice(index, 1);
      const take = sent.take;
      this.say(`Taken: ${this.describe(take)}.`, false,
               () => this.studio.routers.get(take.device)?.routes.get(take.destination) === take.source);
      if (sent.before !== undefined && sent.before !== take.source) {
        this.undoing = { take: { ...take, source: sent.before }, after: take.source, left: UNDO_SECONDS };
      }
    }
    for (const changed of touched.locks) {
      const index = this.inflight.findIndex(f => f.kind === "lock" && f.device === changed.device &&
                                                 f.destination === changed.destination);
      const router = this.studio.routers.get(changed.device);
      if (index < 0 || !router) continue;
      const sent = /** @type {InFlight & { kind: "lock" }} */ (this.inflight[index]);
      if (lockOf(router, changed.destination, this.position).lock !== sent.want) continue;
      this.inflight.splice(index, 1);
      this.say(`${sent.want === "mine" ? "Locked" : "Unlocked"}: ${this.where(changed.device, changed.destination)}.`, false,
               () => lockOf(router, changed.destination, this.position).lock === sent.want);
    }
    const pending = this.pending;
    if (pending && pending.kind === "salvo" && touched.firings.includes(pending.name)) {
      this.pending = null;
      this.say(`Salvo ${pending.name} was fired from another position: no longer armed here.`, false, () => true);
    }
    if (pending && pending.kind === "route") {
      const routed = (/** @type {Take} */ take) =>
        this.studio.routers.get(take.device)?.routes.get(take.destination) === take.source;
      const locked = pending.takes.find(take => this.situation().lockedBy(take.device, take.destination));
      if (pending.takes.every(routed)) {
        this.pending = null;
        this.say(`${this.describe(pending.takes[0])} is on air already: the armed take is let go of.`, false, () => true);
      } else if (locked) {
        this.pending = null;
        this.say(`${this.where(locked.device, locked.destination)} was locked by ` +
                 `${this.situation().lockedBy(locked.device, locked.destination)}: the armed take is let go of.`, true,
                 () => Boolean(this.situation().lockedBy(locked.device, locked.destination)));
      }
    }
  }

  /** @param {{ type: string, id?: number, error?: string }} answer */
  answered(answer) {
    if (answer.type !== "error") return;
    const index = this.inflight.findIndex(f => f.id === answer.id);
    const sent = index >= 0 ? this.inflight.splice(index, 1)[0] : null;
    const text = answer.error || "refused";
    // A refusal for a lock stops being true when the lock goes.
    const about = sent ? (sent.kind === "take" ? sent.take : sent) : null;
    this.say(text, true, () => !about || !/locked/.test(text) ||
                               Boolean(this.situation().lockedBy(about.device, about.destination)));
  }

  /** @param {string} status @param {string} why */
  connectionIs(status, why) {
    const badge = byId("status");
    const online = status === "connected";
    badge.textContent = online ? "page: connected" : status === "refused" ? "page: refused"
      : status === "connecting" ? "page: connecting" : "page: disconnected, reconnecting";
    badge.className = "badge" + (online ? " connected" : "");
    document.body.classList.toggle("offline", !online);
    if (this.online && !online) {
      // Nothing armed or sent can be vouched for now.
      if (this.pending) this.pending = null;
      if (this.inflight.length) {
        this.inflight = [];
        this.say("Not confirmed: the page lost its connection before the studio reported what it sent; " +
                 "the routes show as they are once it is back.", true, () => true);
      }
    }
    this.online = online;
    if (status === "refused") {
      this.say(`zarn-host refuses this page: ${why}`, true, () => !this.online);
      if (!this.who.fixed && /position/.test(why)) this.changePosition();
    }
    for (const view of this.views.values()) view.refresh();
    this.panels.draw(this.studio.instances.values());
    this.salvos.draw(this.studio);
    this.drawBar();
  }

  // ---- Gestures --------------------------------------------------------------------

  situation() {
    const routers = this.studio.routers;
    return {
      mode: this.mode,
      connected: this.online,
      pending: this.pending,
      routed: (/** @type {number} */ device, /** @type {number} */ destination) => routers.get(device)?.routes.get(destination),
      lockedBy: (/** @type {number} */ device, /** @type {number} */ destination) => {
        const router = routers.get(device);
        const lock = router ? lockOf(router, destination, this.position) : null;
        return lock && lock.lock === "other" ? lock.holder : "";
      },
      alwaysArm: (/** @type {number} */ device, /** @type {number} */ destination) =>
        Boolean(routers.get(device)?.alwaysArm.has(destination)),
      sent: (/** @type {Take} */ take) => this.inflight.some(f => f.kind === "take" && same(f.take, take)),
      away: (/** @type {number} */ device) => {
        const router = routers.get(device);
        return router && away(router) ? `the link of ${this.studio.title(device)} is ${router.status}` : "";
      },
      describe: (/** @type {Take} */ take) => this.describe(take),
    };
  }

  /** @param {Gesture} gesture */
  gesture(gesture) {
    const situation = this.situation();
    const decision = decide(gesture, situation);
    this.perform(decision, gesture, situation);
  }

  /**
   * @param {Decision} decision @param {Gesture} gesture
   * @param {ReturnType<App["situation"]>} situation
   */
  perform(decision, gesture, situation) {
    const armed = this.pending;
    if (gesture.kind === "take") this.pending = null;
    switch (decision.do) {
      case "send": {
        /** @type {Take | null} */
        let last = null;
        for (const take of decision.takes) {
          const id = this.connection.send({ type: "route", ...take });
          if (!id) break;
          this.inflight.push({ id, kind: "take", take, before: situation.routed(take.device, take.destination), at: Date.now() });
          last = take;
        }
        if (last) {
          const take = last;
          const router = this.studio.routers.get(take.device);
          this.say(`Sent: ${this.describe(take)}; waiting for ${router && router.link ? this.studio.title(take.device) : "the studio"} to confirm it.`,
                   false, () => situation.sent(take));
        } else {
          this.say(OFFLINE, true, () => !this.online);
        }
        this.pending = null;
        break;
      }
      case "arm":
        this.pending = decision.pending;
        this.outcome = null;
        break;
      case "fire":
        if (this.connection.send({ type: "fire", salvo: decision.name })) {
          this.say(`Fired salvo ${decision.name}: its outcome shows beside it.`, false, () => true);
        } else {
          this.say(OFFLINE, true, () => !this.online);
        }
        break;
      case "cancel":
        this.pending = null;
        this.say(decision.why, false, () => true);
        break;
      case "none": {
        // A refusal stays shown while the same gesture would still be refused so (the lock
        // is still held, the link still away, the page still cut off).
        /** @type {Gesture} */
        const again = gesture.kind === "take" && armed && armed.kind === "route"
          ? { kind: "pick", takes: armed.takes } : gesture;
        const still = () => {
          const now = decide(again, { ...this.situation(), pending: null });
          return now.do === "none" && now.why === decision.why;
        };
        if (decision.why) this.say(decision.why, decision.problem, decision.problem ? still : () => true);
        break;
      }
    }
    for (const view of this.views.values()) view.refresh();
    this.salvos.draw(this.studio);
    this.drawBar();
  }

  /** @param {number} device @param {number} destination @param {"click" | "enter"} how */
  chooseDestination(device, destination, how) {
    const view = this.views.get(device);
    if (!view) return;
    this.package = null;
    this.chooseIn(view, destination);
    if (how === "enter") view.sources.box.focus();
  }

  /** @param {RouterView} view @param {number} destination */
  chooseIn(view, destination) {
    const pending = this.pending;
    if (pending && pending.kind === "route" &&
        pending.takes.some(take => take.device === view.router.device && take.destination !== destination)) {
      this.pending = null;
      this.say("Let go of the armed take: another destination is chosen.", false, () => true);
    }
    this.focus = view.router.device;
    view.choose(destination);
    this.drawBar();
  }

  /** @param {number} device @param {number} source @param {"click" | "enter"} how */
  pickSource(device, source, how) {
    const view = this.views.get(device);
    if (!view) return;
    this.focus = device;
    /** @type {Take[]} */
    let takes = view.chosen !== null ? [{ device, destination: view.chosen, source }] : [];
    const married = this.package;
    if (married && married.level === "all" && married.targets.some(t => t.device === device)) {
      // Both levels of the package: the same source on each, where the router has it.
      takes = married.targets.filter(t => source <= (this.studio.routers.get(t.device)?.sources || 0))
                             .map(t => ({ device: t.device, destination: t.destination, source }));
    }
    this.pick(takes, how);
  }

  /** @param {number} device @param {number} destination @param {number} source @param {"click" | "enter"} how */
  chooseCell(device, destination, source, how) {
    const view = this.views.get(device);
    if (!view) return;
    this.package = null;
    if (view.chosen !== destination) this.chooseIn(view, destination);
    this.focus = device;
    this.pick([{ device, destination, source }], how);
  }

  /**
   * A source chosen: with Enter on the take that is armed and shown, that take is made;
   * otherwise the rules say what the choice does.
   * @param {Take[]} takes @param {"click" | "enter"} how
   */
  pick(takes, how) {
    const pending = this.pending;
    const armedHere = pending && pending.kind === "route" && pending.takes.length === takes.length &&
                      pending.takes.every((take, i) => same(take, takes[i]));
    this.gesture(how === "enter" && armedHere ? { kind: "take" } : { kind: "pick", takes });
  }

  /** A package button pressed: its destinations chosen, a level each. @param {import("./model.mjs").Instance} instance */
  choosePackage(instance) {
    const targets = (instance.registered || [])
      .filter(([device, first, last]) => first === last && this.views.has(device))
      .map(([device, destination]) => ({ device, destination }));
    if (!targets.length) return;
    for (const target of targets) {
      const view = /** @type {RouterView} */ (this.views.get(target.device));
      this.chooseIn(view, target.destination);
    }
    this.focus = targets[0].device;
    this.package = targets.length > 1 ? { targets, level: String(targets[0].device) } : null;
    this.drawBar();
  }

  /** Whether the editor is open on that salvo (not on a new one). @param {string} name */
  editing(name) {
    return this.editor.editing === name;
  }

  /** The operator chose a take mode: the position's, kept by the studio. @param {"now" | "arm"} mode */
  setMode(mode) {
    this.useMode(mode);
    this.connection.send({ type: "take-mode", mode });
  }

  /**
   * Takes the position's mode as the studio keeps it (another page of the position may
   * have changed it). A position the studio keeps none for gets this page's, from the
   * state only, so that it is kept from now on.
   * @param {boolean} fromState
   */
  followMode(fromState) {
    const kept = this.studio.takeModes.get(this.position);
    if (kept === "now" || kept === "arm") {
      if (kept !== this.mode) this.useMode(kept);
    } else if (fromState) {
      this.connection.send({ type: "take-mode", mode: this.mode });
    }
  }

  /** @param {"now" | "arm"} mode */
  useMode(mode) {
    this.mode = mode;
    localStorage.setItem("zarn.takeMode", mode);
    this.bar.showMode(mode);
    if (this.pending) this.gesture({ kind: "cancel" });
    this.drawBar();
  }

  /** @param {number} device @param {"source" | "destination"} kind @param {number} number */
  rename(device, kind, number) {
    const router = this.studio.routers.get(device);
    if (!router) return;
    if (router.link) { this.say(`The names of ${this.studio.title(device)} are its router's.`, true, () => true); return; }
    const names = kind === "source" ? router.sourceNames : router.destinationNames;
    const label = kind === "source" ? sourceLabel(router, number) : destinationLabel(router, number);
    const given = prompt(`New name of ${label} of ${this.studio.title(device)}`, names.get(number) || "");
    if (given && given !== names.get(number)) this.connection.send({ type: "name", device, [kind]: number, name: given });
  }

  /** @param {number} device @param {number} destination */
  toggleLock(device, destination) {
    const router = this.studio.routers.get(device);
    if (!router) return;
    const mine = lockOf(router, destination, this.position).lock === "mine";
    const id = this.connection.send({ type: mine ? "unlock" : "lock", device, destination });
    if (id) {
      this.inflight.push({ id, kind: "lock", device, destination, want: mine ? "none" : "mine", at: Date.now() });
      this.say(`Sent: the ${mine ? "unlock" : "lock"} of ${this.where(device, destination)}; waiting for it to be confirmed.`,
               false, () => this.inflight.some(f => f.id === id));
      this.drawBar();
    }
  }

  /** @param {number} device @param {number} destination */
  breakLock(device, destination) {
    const router = this.studio.routers.get(device);
    if (!router) return;
    const lock = lockOf(router, destination, this.position);
    if (lock.lock !== "other") return;
    if (!confirm(`Break the lock ${lock.holder} holds on ${this.where(device, destination)}? ` +
                 `The transcript and the session will say that position ${this.position} broke it.`)) return;
    const id = this.connection.send({ type: "unlock", device, destination, force: true });
    if (id) {
      this.inflight.push({ id, kind: "lock", device, destination, want: "none", at: Date.now() });
      this.say(`Sent: breaking the lock of ${this.where(device, destination)}; waiting for it to be confirmed.`,
               false, () => this.inflight.some(f => f.id === id));
      this.drawBar();
    }
  }

  changePosition() {
    const answer = askPosition(localStorage, question => prompt(question), this.who.token);
    if (!answer) return;
    this.who = answer;
    this.position = answer.position;
    this.connection.query = queryOf(answer);
    byId("download").setAttribute("href", "scenario" + queryOf(answer));
    this.showPosition();
    this.remakeRouters();
  }

  showPosition() {
    byId("position").textContent = `position: ${this.position}`;
    const change = /** @type {HTMLButtonElement} */ (byId("change-position"));
    change.hidden = this.who.fixed;
    change.onclick = () => { this.changePosition(); location.reload(); };
  }

  /** @param {KeyboardEvent} event */
  key(event) {
    const target = /** @type {HTMLElement} */ (event.target);
    if (event.key === "Escape" && this.pending) {
      event.preventDefault();
      this.gesture({ kind: "cancel" });
    } else if (event.key === "Enter" && this.pending &&
               !["INPUT", "SELECT", "TEXTAREA", "BUTTON", "A"].includes(target.tagName) &&
               !target.closest("[role=listbox], .grid-pane")) {
      // Enter takes what is armed and shown, from anywhere that is not a control of its own.
      event.preventDefault();
      this.gesture({ kind: "take" });
    }
  }

  // ---- Time: confirmations that do not come, Undo's seconds, outcomes that age -----

  tick() {
    const now = Date.now();
    let changed = false;
    for (const sent of this.inflight.filter(f => now - f.at > CONFIRM_MS)) {
      this.inflight.splice(this.inflight.indexOf(sent), 1);
      const device = sent.kind === "take" ? sent.take.device : sent.device;
      const router = this.studio.routers.get(device);
      const who = router && router.link ? this.studio.title(device) : "The studio";
      const what = sent.kind === "take" ? `the take of ${this.describe(sent.take)}`
        : `the ${sent.want === "mine" ? "lock" : "unlock"} of ${this.where(sent.device, sent.destination)}`;
      this.say(`Not confirmed: ${who} did not report ${what} within ${CONFIRM_MS / 1000} s.`, true, () => true);
      changed = true;
    }
    if (this.undoing && --this.undoing.left <= 0) { this.undoing = null; changed = true; }
    if (this.undoing) changed = true;
    if (this.outcome && this.outcome.until < now) { this.outcome = null; changed = true; }
    if (changed) this.drawBar();
  }

  // ---- Words and the take bar ---------------------------------------------------------

  /** @param {string} text @param {boolean} problem @param {() => boolean} holds */
  say(text, problem, holds) {
    this.outcome = { text, problem, holds, until: Date.now() + OUTCOME_MS };
  }

  /** "Video matrix 17 STUDIO A ← 2 CAM 2" @param {Take} take */
  describe(take) {
    const router = this.studio.routers.get(take.device);
    if (!router) return `router ${take.device} ${take.destination} ← ${take.source}`;
    return `${this.studio.title(take.device)} ${destinationLabel(router, take.destination)} ← ${sourceLabel(router, take.source)}`;
  }

  /** "17 STUDIO A of Video matrix" @param {number} device @param {number} destination */
  where(device, destination) {
    const router = this.studio.routers.get(device);
    return router ? `${destinationLabel(router, destination)} of ${this.studio.title(device)}` : `destination ${destination}`;
  }

  // What is armed, or what the chosen destination carries now.
  status() {
    if (!this.online) return OFFLINE;
    const pending = this.pending;
    if (pending && pending.kind === "route") {
      return `Armed: ${pending.takes.map(take => this.describe(take)).join(" and ")}. Take (Enter) or Cancel (Escape).`;
    }
    if (pending && pending.kind === "salvo") {
      const salvo = this.studio.salvos.get(pending.name);
      return `Armed: salvo ${pending.name}${salvo ? ": " + salvoRoutes(this.studio, salvo) : ""}. ` +
             "Take (Enter) fires it, Cancel (Escape) lets go.";
    }
    const view = this.focus !== null ? this.views.get(this.focus) : undefined;
    if (!view || view.chosen === null) return "Pick a destination, then a source.";
    const router = view.router;
    const on = router.routes.get(view.chosen);
    const lock = lockOf(router, view.chosen, this.position);
    return `${this.studio.title(router.device)}: ${destinationLabel(router, view.chosen)} has ` +
           `${on ? sourceLabel(router, on) : "nothing routed"}` +
           (lock.lock === "other" ? `, locked by ${lock.holder}` : lock.lock === "mine" ? ", locked by this position" : "") +
           (away(router) ? ` (the link is ${router.status}: it may be stale)` : "") + ". Pick a source.";
  }

  drawBar() {
    if (this.outcome && !this.outcome.holds()) this.outcome = null;
    const undo = this.undoing;
    if (undo && this.studio.routers.get(undo.take.device)?.routes.get(undo.take.destination) !== undo.after) {
      this.undoing = null; // someone took it on: there is nothing to undo
    }
    const router = this.undoing ? this.studio.routers.get(this.undoing.take.device) : undefined;
    const pack = this.package;
    this.bar.draw({
      connected: this.online,
      armed: this.pending !== null,
      status: this.status(),
      outcome: this.outcome,
      undo: this.undoing && router ? `Undo: ${destinationLabel(router, this.undoing.take.destination)} back to ` +
                                     `${sourceLabel(router, this.undoing.take.source)} (${this.undoing.left} s)` : null,
      levels: pack ? [...pack.targets.map(t => ({ value: String(t.device), label: this.studio.title(t.device) })),
                      { value: "all", label: "All levels together" }] : null,
      level: pack ? pack.level : "",
    });
  }
}

const who = identity(location.search, localStorage, question => prompt(question));
if (who) new App(who);
else byId("status").textContent = "page: no position (reload the page to give this page its position)";
