// @ts-check
// A router's card: its destinations and sources (lists.mjs), its crosspoints where they
// fit (grid.mjs), and its tools (lock, break a lock, rename, always arm). What a gesture
// does is the take rules' (take_rules.mjs), through the app; a card only draws what the
// studio says and passes gestures on.
import { el } from "./dom.mjs";
import { Grid, GRID_CELLS } from "./grid.mjs";
import { List } from "./lists.mjs";
import { away, destinationLabel, isMonitor, lockOf, sourceLabel, sourceText } from "./model.mjs";

const DESTINATION_ROW = 52; // three lines: the name, what it carries, its marks
const SOURCE_ROW = 26;

/**
 * What a card asks of the page.
 * @typedef {object} RouterApp
 * @property {string} position
 * @property {() => boolean} connected
 * @property {() => (import("./take_rules.mjs").Pending | null)} pending
 * @property {(device: number, destination: number, how: "click" | "enter") => void} chooseDestination
 * @property {(device: number, source: number, how: "click" | "enter") => void} pickSource
 * @property {(device: number, destination: number, source: number, how: "click" | "enter") => void} chooseCell
 * @property {(device: number, kind: "source" | "destination", number: number) => void} rename
 * @property {(device: number, destination: number) => void} toggleLock
 * @property {(device: number, destination: number) => void} breakLock
 * @property {(device: number, destination: number) => void} toggleAlwaysArm
 */

export class RouterView {
  /**
   * @param {import("./model.mjs").Router} router
   * @param {RouterApp} app
   * @param {RouterView | undefined} old  the card this one replaces: its choice and searches stay
   */
  constructor(router, app, old) {
    this.router = router;
    this.app = app;
    /** @type {number | null} */
    this.chosen = old && old.chosen !== null && router.destinations >= old.chosen ? old.chosen : null;
    const title = router.name || `router ${router.device}`;
    /** @type {List} */
    this.destinations = new List("destination", DESTINATION_ROW, title, {
      router: () => this.router,
      row: (number, at, active) => this.destinationRow(number, at, active),
      choose: (number, how) => app.chooseDestination(router.device, number, how),
      rename: number => app.rename(router.device, "destination", number),
    });
    /** @type {List} */
    this.sources = new List("source", SOURCE_ROW, title, {
      router: () => this.router,
      row: (number, at, active) => this.sourceRow(number, at, active),
      choose: (number, how) => app.pickSource(router.device, number, how),
      rename: number => app.rename(router.device, "source", number),
    });
    if (old) {
      this.destinations.find.value = old.destinations.find.value;
      this.sources.find.value = old.sources.find.value;
      this.destinations.filter();
      this.sources.filter();
    }
    this.grid = router.destinations * router.sources <= GRID_CELLS ? new Grid({
      router: () => this.router,
      state: (destination, source) => this.cellState(destination, source),
      rowNote: destination => {
        const lock = lockOf(this.router, destination, app.position);
        return lock.lock === "other" ? `locked by ${lock.holder}` : lock.lock === "mine" ? "mine" : "";
      },
      choose: (destination, source, how) => app.chooseCell(router.device, destination, source, how),
    }) : null;
    this.tools = {
      lock: el("button", { class: "tool", "data-tool": "lock", onclick: () => this.chosen && app.toggleLock(router.device, this.chosen) }, "Lock"),
      breakLock: el("button", { class: "tool", "data-tool": "break", hidden: true,
                                onclick: () => this.chosen && app.breakLock(router.device, this.chosen) }, "Break lock"),
      alwaysArm: el("button", { class: "tool", "data-tool": "always-arm", "aria-pressed": "false",
                                title: "Takes onto this destination wait for Take on every page, even in Take at once",
                                onclick: () => this.chosen && app.toggleAlwaysArm(router.device, this.chosen) }, "Always arm"),
      renameDestination: el("button", { class: "tool", "data-tool": "rename-destination", hidden: Boolean(router.link),
                                        title: "F2 in the list",
                                        onclick: () => this.rename("destination") }, "Rename destination"),
      renameSource: el("button", { class: "tool", "data-tool": "rename-source", hidden: Boolean(router.link),
                                   title: "F2 in the list",
                                   onclick: () => this.rename("source") }, "Rename source"),
    };
    /** @type {Map<HTMLButtonElement, string>} what each tool says on hover while connected */
    this.titles = new Map(Object.values(this.tools).map(tool => [tool, tool.title]));
    /** @type {boolean | null} */
    this.shownConnected = null;
    const state = router.status ? router.status.split(":")[0] : "";
    const link = router.link
      ? [el("span", { class: `link ${state}`, "data-link": state, title: router.link },
            `router link: ${router.status}${away(router) ? " (tallies may be stale)" : ""}`)] : [];
    const pane = (/** @type {string} */ heading, /** @type {List} */ list) =>
      el("div", { class: "pane" }, el("div", { class: "heading" }, heading), list.find, list.box);
    // In the order Tab reaches them: destinations, sources, the grid, the tools.
    this.card = el("section", { class: "router" + (away(router) ? " away" : "") + (this.grid ? "" : " lists-only"),
                                "data-router": router.device, "aria-label": title },
      el("h3", {}, title, el("span", { class: "size" },
         `router ${router.device} · ${router.destinations} × ${router.sources}` +
         (router.monitoring ? ` · ${router.monitoring} monitoring outputs` : "")), ...link),
      el("div", { class: "router-body" },
         pane("Destinations", this.destinations), pane("Sources", this.sources),
         ...(this.grid ? [this.grid.pane] : [])),
      el("div", { class: "router-tools" }, this.tools.lock, this.tools.breakLock, this.tools.alwaysArm,
         this.tools.renameDestination, this.tools.renameSource));
    this.refresh();
  }

  /** @param {"source" | "destination"} kind */
  rename(kind) {
    const number = kind === "destination" ? this.chosen : this.sources.activeNumber();
    if (number) this.app.rename(this.router.device, kind, number);
  }

  /** The take armed on this router, if any: its source for each destination. */
  armed() {
    const pending = this.app.pending();
    /** @type {Map<number, number>} */
    const armed = new Map();
    if (pending && pending.kind === "route") {
      for (const take of pending.takes) {
        if (take.device === this.router.device) armed.set(take.destination, take.source);
      }
    }
    return armed;
  }

  /** @param {number} destination @param {number} source @returns {"on" | "pending" | ""} */
  cellState(destination, source) {
    if (this.armed().get(destination) === source) return "pending";
    return this.router.routes.get(destination) === source ? "on" : "";
  }

  /** @param {number} number @param {number} at @param {boolean} active */
  destinationRow(number, at, active) {
    const router = this.router;
    const on = router.routes.get(number);
    const armed = this.armed().get(number);
    const lock = lockOf(router, number, this.app.position);
    const stale = away(router);
    const classes = ["row", "destination"];
    if (number === this.chosen) classes.push("chosen");
    if (armed !== undefined) classes.push("pending");
    if (stale) classes.push("stale");
    if (active) classes.push("active");
    const marks = [];
    if (isMonitor(router, number)) marks.push(el("span", { class: "tag monitor" }, "MON"));
    if (router.alwaysArm.has(number)) marks.push(el("span", { class: "tag always-arm" }, "ARM"));
    if (lock.lock === "other") marks.push(el("span", { class: "tag locked" }, `LOCKED · ${lock.holder}`));
    if (lock.lock === "mine") marks.push(el("span", { class: "tag mine" }, "MINE"));
    if (stale) marks.push(el("span", { class: "tag stale" }, "STALE"));
    const carried = armed !== undefined ? `→ ${sourceText(router, armed)}` : on ? sourceText(router, on) : "—";
    const description = `${destinationLabel(router, number)}: ${on ? sourceLabel(router, on) : "nothing routed"}` +
      (armed !== undefined ? `, armed to take ${sourceLabel(router, armed)}` : "") +
      (lock.lock === "other" ? `, locked by ${lock.holder}` : lock.lock === "mine" ? ", locked by this position" : "") +
      (stale ? ", may be stale" : "");
    return el("div", { class: classes.join(" "), role: "option", id: `r${router.device}-destination-${number}`,
                       "aria-selected": String(number === this.chosen), "aria-label": description, title: description,
                       "data-number": number, "data-at": at, "data-destination": number },
      el("div", { class: "line" }, el("span", { class: "num" }, String(number)),
         el("span", { class: "name" }, router.destinationNames.get(number) || "")),
      el("div", { class: "line second" }, el("span", { class: "tally" }, carried)),
      el("div", { class: "line marks" }, ...marks));
  }

  /** @param {number} number @param {number} at @param {boolean} active */
  sourceRow(number, at, active) {
    const router = this.router;
    const live = this.chosen !== null && router.routes.get(this.chosen) === number;
    const armed = this.chosen !== null && this.armed().get(this.chosen) === number;
    const classes = ["row", "source"];
    if (live) classes.push("live");
    if (armed) classes.push("pending");
    if (active) classes.push("active");
    return el("div", { class: classes.join(" "), role: "option", id: `r${router.device}-source-${number}`,
                       "aria-selected": String(armed), "aria-label": sourceLabel(router, number) +
                       (live ? ", on the chosen destination" : "") + (armed ? ", armed" : ""),
                       "data-number": number, "data-at": at, "data-source": number },
      el("span", { class: "num" }, String(number)),
      el("span", { class: "name" }, router.sourceNames.get(number) || ""),
      ...(live ? [el("span", { class: "tag live" }, "ON IT")] : []));
  }

  /** Chooses a destination: its row, its row of the grid. @param {number} destination */
  choose(destination) {
    this.chosen = destination;
    this.destinations.show(destination);
    if (this.grid) this.grid.showRow(destination);
    this.refresh();
  }

  /**
   * Draws what changed: the rows in view, the grid's rows that changed (all of them
   * unless given), the tools.
   * @param {number[] | null} [rows]
   */
  refresh(rows = null) {
    this.destinations.draw();
    this.sources.draw();
    if (this.grid) {
      if (rows) for (const destination of rows) this.grid.markRow(destination);
      else this.grid.markAll();
    }
    const chosen = this.chosen;
    const lock = chosen ? lockOf(this.router, chosen, this.app.position) : null;
    const connected = this.app.connected();
    const offline = connected ? "" : "Not connected to zarn-host: nothing can be done here until the page is back";
    this.tools.lock.textContent = !chosen ? "Lock" : lock && lock.lock === "mine" ? `Unlock ${chosen}` : `Lock ${chosen}`;
    this.tools.lock.disabled = !connected || !chosen || (lock !== null && lock.lock === "other");
    this.tools.breakLock.hidden = !(lock && lock.lock === "other");
    this.tools.breakLock.disabled = !connected;
    const marked = chosen !== null && this.router.alwaysArm.has(chosen);
    this.tools.alwaysArm.setAttribute("aria-pressed", String(marked));
    this.tools.alwaysArm.disabled = !connected || !chosen;
    this.tools.renameDestination.disabled = !connected || !chosen;
    this.tools.renameSource.disabled = !connected || this.sources.activeNumber() === undefined;
    if (this.shownConnected !== connected) {
      // Nothing that acts can be used while the page is cut off, and each says why.
      this.shownConnected = connected;
      for (const [tool, title] of this.titles) tool.title = offline || title;
      if (this.grid) for (const cell of this.grid.cells.values()) cell.disabled = !connected;
    }
  }
}
