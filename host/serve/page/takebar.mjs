// @ts-check
// The take bar, at the top of the page: the take mode, the level a package button routes,
// what is armed (or what the chosen destination carries now), Take and Cancel, Undo, and
// what became of the last action. It only draws what it is given; the page keeps it true.
import { byId } from "./dom.mjs";

/**
 * @typedef {object} Bar
 * @property {boolean} connected
 * @property {boolean} armed
 * @property {string} status  what is armed, or what the chosen destination carries now
 * @property {{ text: string, problem: boolean } | null} outcome
 * @property {string | null} undo  the Undo button's words, null for no undo
 * @property {{ value: string, label: string }[] | null} levels  a package's levels, null for none
 * @property {string} level
 */

/**
 * @typedef {object} BarApp
 * @property {(mode: "now" | "arm") => void} mode
 * @property {(level: string) => void} level
 * @property {() => void} take
 * @property {() => void} cancel
 * @property {() => void} undo
 */

export class TakeBar {
  /** @param {BarApp} app @param {"now" | "arm"} mode */
  constructor(app, mode) {
    this.root = byId("takebar");
    this.mode = /** @type {HTMLSelectElement} */ (byId("take-mode"));
    this.levels = /** @type {HTMLSelectElement} */ (byId("level"));
    this.levelLabel = byId("level-label");
    this.status = byId("pending");
    this.outcome = byId("outcome");
    this.take = /** @type {HTMLButtonElement} */ (byId("take"));
    this.cancel = /** @type {HTMLButtonElement} */ (byId("cancel"));
    this.undo = /** @type {HTMLButtonElement} */ (byId("undo"));
    this.mode.value = mode;
    this.mode.addEventListener("change", () => app.mode(this.mode.value === "arm" ? "arm" : "now"));
    this.levels.addEventListener("change", () => app.level(this.levels.value));
    this.take.addEventListener("click", () => app.take());
    this.cancel.addEventListener("click", () => app.cancel());
    this.undo.addEventListener("click", () => app.undo());
    this.shownLevels = "";
  }

  /** Shows the take mode chosen elsewhere. @param {"now" | "arm"} mode */
  showMode(mode) {
    this.mode.value = mode;
  }

  /** @param {Bar} bar */
  draw(bar) {
    this.root.classList.toggle("armed", bar.armed);
    this.root.classList.toggle("offline", !bar.connected);
    this.status.textContent = bar.status;
    this.take.disabled = !bar.armed || !bar.connected;
    this.take.title = bar.connected ? "Enter" : "Not connected to zarn-host";
    this.cancel.disabled = !bar.armed;
    this.outcome.textContent = bar.outcome ? bar.outcome.text : "";
    this.outcome.classList.toggle("problem", Boolean(bar.outcome && bar.outcome.problem));
    this.undo.hidden = bar.undo === null;
    this.undo.disabled = !bar.connected;
    this.undo.textContent = bar.undo || "";
    const levels = JSON.stringify(bar.levels);
    if (levels !== this.shownLevels) {
      this.shownLevels = levels;
      this.levels.replaceChildren(...(bar.levels || []).map(level => new Option(level.label, level.value)));
    }
    this.levelLabel.hidden = bar.levels === null;
    this.levels.value = bar.level;
  }
}
