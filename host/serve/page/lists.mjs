// @ts-check
// A router's destinations or sources as a list box, drawn a window at a time (a router of
// 65,536 destinations costs what a small one does), with a search box above it that
// narrows it. The keyboard: arrows, Page Up/Down, Home and End move; typing a name or a
// number moves to it (blanks included, so "MON 2" finds MON 2), and never chooses, takes,
// or leaves the list; Enter chooses what is active; F2 renames it. A click chooses.
import { el } from "./dom.mjs";
import { matching, typedAhead } from "./model.mjs";

/** How long typed characters add up to one search, in milliseconds. */
const TYPE_AHEAD_MS = 1000;

/**
 * @typedef {object} ListHooks
 * @property {() => import("./model.mjs").Router} router
 * @property {(number: number, at: number, active: boolean) => HTMLElement} row  one row, drawn
 * @property {(number: number, how: "click" | "enter") => void} choose
 * @property {(number: number) => void} rename
 */

export class List {
  /**
   * @param {"destination" | "source"} kind
   * @param {number} rowHeight  pixels
   * @param {string} title  "Video matrix"
   * @param {ListHooks} hooks
   */
  constructor(kind, rowHeight, title, hooks) {
    this.kind = kind;
    this.rowHeight = rowHeight;
    this.hooks = hooks;
    /** @type {number[]} */
    this.items = [];
    this.active = 0;
    this.typed = "";
    this.typedAt = 0;
    const plural = kind === "destination" ? "Destinations" : "Sources";
    this.find = el("input", { type: "search", class: `find-${kind}`, "data-find": kind,
                              placeholder: `Find a ${kind}: number or name`,
                              "aria-label": `Find a ${kind} of ${title}` });
    this.spacer = el("div", { class: "spacer" });
    this.box = el("div", { class: `list ${kind}s`, role: "listbox", tabindex: "0",
                           "aria-label": `${plural} of ${title}`, "data-list": kind }, this.spacer);
    this.find.addEventListener("input", () => { this.active = 0; this.box.scrollTop = 0; this.filter(); });
    this.find.addEventListener("keydown", event => this.findKey(event));
    this.box.addEventListener("scroll", () => this.draw());
    this.box.addEventListener("keydown", event => this.key(event));
    this.box.addEventListener("click", event => {
      const row = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (event.target).closest(".row"));
      if (!row) return;
      this.active = Number(row.dataset.at);
      this.hooks.choose(Number(row.dataset.number), "click");
    });
    this.filter();
  }

  /** The number of the active row, if any. */
  activeNumber() {
    return this.items[this.active];
  }

  filter() {
    const router = this.hooks.router();
    const names = this.kind === "destination" ? router.destinationNames : router.sourceNames;
    this.items = matching(this.kind === "destination" ? router.destinations : router.sources,
                          names, this.find.value);
    this.active = Math.min(this.active, Math.max(0, this.items.length - 1));
    this.spacer.style.height = `${this.items.length * this.rowHeight}px`;
    this.draw();
  }

  /** Makes `number` the active row, in view; false when the list does not show it. @param {number} number */
  show(number) {
    const at = this.items.indexOf(number);
    if (at < 0) return false;
    this.moveTo(at);
    return true;
  }

  /** @param {number} at */
  moveTo(at) {
    this.active = Math.max(0, Math.min(this.items.length - 1, at));
    const top = this.active * this.rowHeight;
    if (top < this.box.scrollTop) this.box.scrollTop = top;
    else if (top + this.rowHeight > this.box.scrollTop + this.box.clientHeight) {
      this.box.scrollTop = top + this.rowHeight - this.box.clientHeight;
    }
    this.draw();
  }

  // Draws the rows in view, and only those.
  draw() {
    const shown = Math.ceil((this.box.clientHeight || 240) / this.rowHeight);
    const first = Math.max(0, Math.floor(this.box.scrollTop / this.rowHeight) - 1);
    const last = Math.min(this.items.length, first + shown + 2);
    const rows = [];
    for (let at = first; at < last; ++at) {
      const row = this.hooks.row(this.items[at], at, at === this.active);
      row.style.top = `${at * this.rowHeight}px`;
      row.style.height = `${this.rowHeight}px`;
      rows.push(row);
    }
    this.spacer.replaceChildren(...rows);
    const active = this.items[this.active];
    if (active !== undefined) {
      this.box.setAttribute("aria-activedescendant", `r${this.hooks.router().device}-${this.kind}-${active}`);
    } else {
      this.box.removeAttribute("aria-activedescendant");
    }
  }

  /** @param {KeyboardEvent} event */
  findKey(event) {
    if (event.key === "ArrowDown" || (event.key === "Enter" && this.items.length)) {
      // Into the list, its first match active: Enter here chooses a destination, and
      // takes nothing.
      event.preventDefault();
      event.stopPropagation();
      this.moveTo(0);
      this.box.focus();
      if (event.key === "Enter" && this.kind === "destination") this.hooks.choose(this.items[0], "enter");
    }
  }

  /** @param {KeyboardEvent} event */
  key(event) {
    const page = Math.max(1, Math.floor((this.box.clientHeight || 240) / this.rowHeight) - 1);
    const moves = /** @type {Record<string, number>} */ ({ ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page });
    const move = moves[event.key];
    if (move !== undefined || event.key === "Home" || event.key === "End") {
      event.preventDefault();
      this.moveTo(event.key === "Home" ? 0 : event.key === "End" ? this.items.length - 1 : this.active + move);
    } else if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      const number = this.activeNumber();
      if (number !== undefined) this.hooks.choose(number, "enter");
    } else if (event.key === "F2") {
      event.preventDefault();
      const number = this.activeNumber();
      if (number !== undefined) this.hooks.rename(number);
    } else if (event.key === "Backspace") {
      event.preventDefault();
      this.typeAhead(this.typed.slice(0, -1));
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      // A blank is part of a name being typed; on its own it does nothing.
      event.preventDefault();
      const fresh = event.timeStamp - this.typedAt > TYPE_AHEAD_MS;
      if (event.key === " " && (fresh || !this.typed)) return;
      this.typeAhead((fresh ? "" : this.typed) + event.key);
    }
  }

  /** @param {string} typed */
  typeAhead(typed) {
    this.typed = typed;
    this.typedAt = performance.now();
    const router = this.hooks.router();
    const names = this.kind === "destination" ? router.destinationNames : router.sourceNames;
    const at = typedAhead(this.items, names, typed);
    if (at >= 0) this.moveTo(at);
  }
}
