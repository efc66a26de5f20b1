// @ts-check
// The developer's transcript: every message both ways, warnings and failures, filtered by
// instance and kind. It folds away (closed unless the operator opens it, and remembered),
// and keeps the last 5,000 lines, of which it shows the last 2,000.
import { byId, el } from "./dom.mjs";

const KEPT = 5000;
const SHOWN = 2000;

/** @param {any} line */
function lineText(line) {
  if (line.type === "step") return `== ${line.at ? line.at + ": " : ""}${line.text}`;
  if (line.type === "message") return `${line.from} > ${line.to}  ${line.kind}  ${line.text}` +
                                      (line.answer ? "  => " + line.answer : "");
  if (line.type === "reply") return `reply of ${line.instance}: ${line.text}`;
  if (line.type === "warning") return `warning: ${line.instance ? line.instance + ": " : ""}${line.text}`;
  if (line.type === "failure") return `${line.at ? line.at + ": " : ""}${line.text}`;
  return String(line.text);
}

/** @param {any} line */
const lineInstance = line => line.type === "message" ? (line.from === "host" ? line.to : line.from) : line.instance || "";

export class Transcript {
  constructor() {
    /** @type {any[]} */
    this.lines = [];
    /** @type {Set<string>} */
    this.instances = new Set();
    this.pane = /** @type {HTMLDetailsElement} */ (byId("transcript-pane"));
    this.view = byId("transcript");
    this.byInstance = /** @type {HTMLSelectElement} */ (byId("filter-instance"));
    this.byKind = /** @type {HTMLSelectElement} */ (byId("filter-kind"));
    this.pane.open = localStorage.getItem("zarn.transcript") === "open";
    this.pane.addEventListener("toggle", () => {
      localStorage.setItem("zarn.transcript", this.pane.open ? "open" : "closed");
      if (this.pane.open) this.redraw();
    });
    this.byInstance.addEventListener("change", () => this.redraw());
    this.byKind.addEventListener("change", () => this.redraw());
  }

  /** @param {any} line */
  shown(line) {
    const instance = this.byInstance.value;
    const kind = this.byKind.value;
    if (instance && lineInstance(line) !== instance) return false;
    if (kind === "message") return line.type === "message";
    if (kind === "problems") return line.type === "warning" || line.type === "failure";
    if (kind !== "") return line.type === "message" && String(line.kind) === kind;
    return true;
  }

  /** @param {any[]} lines */
  add(lines) {
    for (const line of lines) {
      this.lines.push(line);
      const who = lineInstance(line);
      if (who && who !== "host" && !this.instances.has(who)) {
        this.instances.add(who);
        this.byInstance.append(el("option", { value: who }, who));
      }
    }
    if (this.lines.length > KEPT) this.lines.splice(0, this.lines.length - KEPT);
    if (!this.pane.open) return; // drawn when opened
    const atEnd = this.view.scrollTop + this.view.clientHeight >= this.view.scrollHeight - 4;
    this.view.append(...lines.slice(-SHOWN).filter(line => this.shown(line))
                                         .map(line => el("div", { class: line.type }, lineText(line))));
    while (this.view.childElementCount > SHOWN) this.view.firstElementChild?.remove();
    if (atEnd) this.view.scrollTop = this.view.scrollHeight;
  }

  /** @param {any[]} lines */
  reset(lines) {
    this.lines = [];
    this.view.replaceChildren();
    this.add(lines);
    this.redraw();
  }

  redraw() {
    if (!this.pane.open) return;
    this.view.replaceChildren(...this.lines.filter(line => this.shown(line)).slice(-SHOWN)
      .map(line => el("div", { class: line.type }, lineText(line))));
    this.view.scrollTop = this.view.scrollHeight;
  }
}
