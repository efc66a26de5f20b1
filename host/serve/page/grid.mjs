// @ts-check
// A router's crosspoints as a grid, where they fit: a row a destination, a column a
// source, each cell a button. The whole grid is one stop of the Tab key; inside it the
// arrows, Home and End move, and Enter chooses the crosspoint (as a click does).
import { el } from "./dom.mjs";
import { destinationLabel, sourceText } from "./model.mjs";

/** A router of more crosspoints than this has its lists only. */
export const GRID_CELLS = 2048;

/**
 * @typedef {object} GridHooks
 * @property {() => import("./model.mjs").Router} router
 * @property {(destination: number, source: number) => "on" | "pending" | ""} state
 * @property {(destination: number) => string} rowNote  "locked by GALLERY 1", "mine", or ""
 * @property {(destination: number, source: number, how: "click" | "enter") => void} choose
 */

export class Grid {
  /** @param {GridHooks} hooks */
  constructor(hooks) {
    this.hooks = hooks;
    const router = hooks.router();
    /** @type {Map<string, HTMLButtonElement>} */
    this.cells = new Map();
    /** @type {HTMLButtonElement | null} */
    this.stop = null; // the one cell Tab reaches
    const head = el("tr", {}, el("th", { scope: "col" }, "dest \\ src"));
    for (let source = 1; source <= router.sources; ++source) {
      head.append(el("th", { class: "source", scope: "col", "data-source": source, title: sourceText(router, source) },
                     el("span", {}, sourceText(router, source))));
    }
    this.body = el("tbody");
    for (let destination = 1; destination <= router.destinations; ++destination) {
      const row = el("tr", { "data-destination": destination },
                     el("th", { class: "destination", scope: "row" }, destinationLabel(router, destination)));
      for (let source = 1; source <= router.sources; ++source) {
        const cell = el("button", {
          tabindex: "-1", "data-device": router.device, "data-destination": destination, "data-source": source,
          title: `route ${router.device} ${destination} ${source}`,
          onclick: () => this.hooks.choose(destination, source, "click"),
        });
        this.cells.set(`${destination},${source}`, cell);
        row.append(el("td", {}, cell));
      }
      this.body.append(row);
    }
    this.pane = el("div", { class: "grid-pane" },
                   el("table", { class: "crosspoints", "aria-label": `Crosspoints of ${router.name || "router " + router.device}` },
                      el("thead", {}, head), this.body));
    this.pane.addEventListener("keydown", event => this.key(event));
    this.roveTo(1, 1);
    this.markAll();
  }

  /** @param {number} destination @param {number} source */
  cell(destination, source) {
    return this.cells.get(`${destination},${source}`);
  }

  /** Tab reaches this cell. @param {number} destination @param {number} source */
  roveTo(destination, source) {
    const cell = this.cell(destination, source);
    if (!cell || cell === this.stop) return;
    if (this.stop) this.stop.tabIndex = -1;
    cell.tabIndex = 0;
    this.stop = cell;
  }

  /** @param {KeyboardEvent} event */
  key(event) {
    const cell = /** @type {HTMLElement} */ (event.target);
    if (!cell.dataset || !cell.dataset.source) return;
    const router = this.hooks.router();
    let destination = Number(cell.dataset.destination);
    let source = Number(cell.dataset.source);
    const moves = /** @type {Record<string, [number, number]>} */ ({
      ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] });
    if (event.key === "Enter") {
      event.preventDefault(); // not the button's own click: the rules say what Enter does
      event.stopPropagation();
      this.hooks.choose(destination, source, "enter");
      return;
    }
    if (event.key === " ") { event.preventDefault(); return; }
    if (moves[event.key]) {
      destination = Math.max(1, Math.min(router.destinations, destination + moves[event.key][0]));
      source = Math.max(1, Math.min(router.sources, source + moves[event.key][1]));
    } else if (event.key === "Home") source = 1;
    else if (event.key === "End") source = router.sources;
    else return;
    event.preventDefault();
    this.roveTo(destination, source);
    this.stop?.focus();
  }

  /** Marks a destination's row: its cells and its heading. @param {number} destination */
  markRow(destination) {
    const router = this.hooks.router();
    for (let source = 1; source <= router.sources; ++source) {
      const cell = this.cell(destination, source);
      if (!cell) continue;
      const state = this.hooks.state(destination, source);
      cell.className = state;
      cell.textContent = state === "pending" ? "?" : state === "on" ? "●" : "";
      cell.setAttribute("aria-label", `${destinationLabel(router, destination)} ← ${sourceText(router, source)}` +
                        (state === "on" ? ", routed" : state === "pending" ? ", armed" : ""));
    }
    const heading = /** @type {HTMLElement | null} */ (this.body.children[destination - 1]?.firstElementChild);
    if (!heading) return;
    const note = this.hooks.rowNote(destination);
    heading.className = "destination" + (note.startsWith("locked") ? " locked" : note ? " mine" : "");
    heading.replaceChildren(destinationLabel(router, destination),
                            ...(note ? [el("span", { class: "note" }, note)] : []));
  }

  markAll() {
    const router = this.hooks.router();
    for (let destination = 1; destination <= router.destinations; ++destination) this.markRow(destination);
  }

  /** Shows the destination's row, and makes its live cell (or its first) the Tab stop. @param {number} destination */
  showRow(destination) {
    const row = /** @type {HTMLElement | undefined} */ (this.body.children[destination - 1]);
    if (row) this.pane.scrollTop = Math.max(0, row.offsetTop - this.pane.clientHeight / 2);
    const live = this.hooks.router().routes.get(destination);
    this.roveTo(destination, live || 1);
  }
}
