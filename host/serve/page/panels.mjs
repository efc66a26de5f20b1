// @ts-check
// The panels: every placed instance as a card, drawn from its controls' properties (the
// first control is its button; the others, labels such as the tallies), grouped by
// destination group; and the legend of what each colour means, one word a state.
import { byId, el } from "./dom.mjs";

/** The component sheets an operator meets, in a word each, and their colours. */
const SHEETS = /** @type {Record<string, [string | null, string]>} */ ({
  selected: ["Selected", "#4f8cff"], idle: ["Idle", "#3a4250"], on_air: ["On air", "#c62828"],
  off: ["Off", "#3a4250"], on: ["On", "#2e7d32"], preview: ["Preview", "#2e7d32"],
  alarm: ["Alarm", "#d84315"], wide: [null, "#2b323d"],
});
/** What the router views' marks mean. */
const ROUTER_MARKS = [["Routed", "background:var(--live)"],
                      ["Armed", "background:var(--pending);color:#000"],
                      ["Locked", "background:var(--locked)"],
                      ["Mine", "background:var(--mine);color:#000"],
                      ["Stale", "background:var(--stale)"]];

/**
 * @typedef {object} PanelApp
 * @property {() => boolean} connected
 * @property {(instance: import("./model.mjs").Instance, control: string) => void} press
 * @property {(instance: import("./model.mjs").Instance, control: string) => void} release
 * @property {(device: number) => string} title  a router's name
 */

export class Panels {
  /** @param {PanelApp} app */
  constructor(app) {
    this.app = app;
    /** @type {Map<string, { colour: string, words: string | null, known: boolean }>} */
    this.sheets = new Map();
    this.legend = byId("legend");
    this.root = byId("panels");
    this.drawLegend();
  }

  /** A sheet's style; a sheet not known gets a striped colour of its own. @param {string | undefined} name */
  sheetStyle(name) {
    if (!name) return "";
    if (!this.sheets.has(name)) {
      let hash = 0;
      for (const c of name) hash = (hash * 31 + (c.codePointAt(0) || 0)) >>> 0;
      const known = Object.prototype.hasOwnProperty.call(SHEETS, name) ? SHEETS[name] : null;
      this.sheets.set(name, known ? { colour: known[1], words: known[0], known: true }
                                  : { colour: `hsl(${hash % 360} 55% 38%)`, words: `Sheet "${name}"`, known: false });
      this.drawLegend();
    }
    const sheet = /** @type {{ colour: string, known: boolean }} */ (this.sheets.get(name));
    return sheet.known ? `background:${sheet.colour}`
      : `background:repeating-linear-gradient(45deg,${sheet.colour} 0 6px,#1f242c 6px 9px)`;
  }

  drawLegend() {
    const sheets = [...this.sheets.entries()].filter(([, sheet]) => sheet.words)
      .map(([name, sheet]) => el("span", { style: this.sheetStyle(name), "data-sheet": name }, sheet.words || ""));
    this.legend.replaceChildren(
      el("span", { class: "legend-title" }, "Buttons"), ...sheets,
      el("span", { class: "legend-title" }, "Routers"),
      ...ROUTER_MARKS.map(([words, style]) => el("span", { style, "data-legend": words }, words)));
  }

  /** @param {import("./model.mjs").Instance} instance */
  card(instance) {
    const stale = instance.stale && instance.stale.length > 0;
    const connected = this.app.connected();
    const card = el("div", { class: "instance" + (instance.selected ? " selected" : "") + (stale ? " stale" : ""),
                             "data-instance": instance.instance });
    card.append(el("div", { class: "name" }, el("span", {}, instance.instance),
                   el("span", { class: "mark", "data-testid": "selected-mark" }, "SELECTED")));
    if (instance.controls.length === 0) card.append(el("div", { class: "label" }, "(shows no panel)"));
    instance.controls.forEach((control, position) => {
      const p = control.properties;
      const sheet = [p.stylesheet, p.statesheet].map(name => this.sheetStyle(name)).filter(Boolean).join(";");
      if (position === 0) {
        // The first control is the button: the mouse and the keyboard press and release it.
        const button = el("button", { class: "control", style: sheet, "data-control": control.id,
                                      disabled: !connected,
                                      title: connected ? `${instance.instance} ${control.id}` : "Not connected to zarn-host" },
                          p.text || "");
        const press = () => { button.classList.add("down"); this.app.press(instance, control.id); };
        const release = () => {
          if (!button.classList.contains("down")) return;
          button.classList.remove("down");
          this.app.release(instance, control.id);
        };
        button.addEventListener("mousedown", press);
        button.addEventListener("mouseup", release);
        button.addEventListener("mouseleave", release);
        button.addEventListener("keydown", e => {
          if ((e.key === " " || e.key === "Enter") && !e.repeat) { e.preventDefault(); e.stopPropagation(); press(); }
        });
        button.addEventListener("keyup", e => { if (e.key === " " || e.key === "Enter") { e.preventDefault(); release(); } });
        card.append(button);
      } else {
        card.append(el("div", { class: "label", style: this.sheetStyle(p.statesheet), "data-control": control.id },
          el("span", { class: "id" }, control.id), el("span", { class: "text" }, p.text || "")));
      }
    });
    const why = (/** @type {{ device: number, why: string }} */ s) =>
      `${this.app.title(s.device)} ${s.why === "beyond" ? "has no such destination now" : "away"}`;
    card.append(el("div", { class: "stale-mark", "data-testid": "stale-mark" },
                   stale ? `STALE: ${instance.stale.map(why).join(", ")}` : ""));
    return card;
  }

  /** @param {Iterable<import("./model.mjs").Instance>} instances */
  draw(instances) {
    /** @type {Map<string, import("./model.mjs").Instance[]>} */
    const groups = new Map();
    for (const instance of instances) {
      const name = instance.group || "";
      if (!groups.has(name)) groups.set(name, []);
      /** @type {import("./model.mjs").Instance[]} */ (groups.get(name)).push(instance);
    }
    this.root.replaceChildren(...[...groups.entries()].map(([name, members]) =>
      el("div", { class: "group", "data-group": name },
         el("h3", {}, name ? "group " + name : "no group"),
         el("div", { class: "instances" }, ...members.map(instance => this.card(instance))))));
  }

  /** Draws one instance again; false when it is not drawn yet. @param {import("./model.mjs").Instance} instance */
  redraw(instance) {
    const old = this.root.querySelector(`.instance[data-instance="${CSS.escape(instance.instance)}"]`);
    if (!old) return false;
    old.replaceWith(this.card(instance));
    return true;
  }
}
