// @ts-check
// The salvo editor: a salvo's name and its takes, a row each (router, destination,
// source), saved whole. A new salvo is named here; an existing one keeps its name. The
// editor closes when the salvo is sent; what the studio refuses (a take beyond its router)
// comes back as an error on the take bar, like any other refusal.
import { byId, el } from "./dom.mjs";

/**
 * @typedef {object} EditorApp
 * @property {() => boolean} connected
 * @property {(name: string, takes: number[][]) => boolean} save  false when nothing was sent
 * @property {(text: string) => void} say
 */

export class SalvoEditor {
  /** @param {EditorApp} app */
  constructor(app) {
    this.app = app;
    this.root = byId("salvo-editor");
    /** @type {string | null} the salvo being edited, "" for a new one, null when closed */
    this.editing = null;
  }

  get open() { return this.editing !== null; }

  /**
   * Opens the editor on a salvo, or on a new one.
   * @param {import("./model.mjs").Studio} studio
   * @param {import("./model.mjs").Salvo | null} salvo
   */
  edit(studio, salvo) {
    this.editing = salvo ? salvo.name : "";
    const routers = [...studio.routers.values()];
    const rows = el("div", { class: "takes-rows", "data-testid": "salvo-takes" });
    /** @param {number[]} take */
    const addRow = take => {
      const router = el("select", { "aria-label": "Router" },
        ...routers.map(r => new Option(studio.title(r.device), String(r.device))));
      router.value = String(take[0] ?? (routers[0] ? routers[0].device : 0));
      const destination = el("input", { type: "number", min: "1", "aria-label": "Destination",
                                        value: take[1] ?? "" });
      const source = el("input", { type: "number", min: "1", "aria-label": "Source", value: take[2] ?? "" });
      const row = el("div", { class: "take-row" }, router, destination, el("span", {}, "←"), source,
        el("button", { type: "button", class: "tool", "aria-label": "Remove this take",
                       onclick: () => row.remove() }, "×"));
      rows.append(row);
    };
    for (const take of salvo ? salvo.takes : []) addRow(take);
    if (!salvo) addRow([]);
    const name = el("input", { "aria-label": "Salvo name", value: salvo ? salvo.name : "",
                               required: true, maxlength: "255", readonly: Boolean(salvo) });
    const form = el("form", { class: "salvo-form" },
      el("label", {}, "Name ", name),
      rows,
      el("div", { class: "salvo-form-tools" },
        el("button", { type: "button", class: "tool", onclick: () => addRow([]) }, "Add take"),
        el("button", { type: "submit", "data-testid": "salvo-save" }, "Save salvo"),
        el("button", { type: "button", class: "tool", onclick: () => this.close() }, "Cancel")));
    form.addEventListener("submit", event => {
      event.preventDefault();
      const takes = [...rows.querySelectorAll(".take-row")].map(row => {
        const [router, destination, source] = /** @type {NodeListOf<HTMLInputElement>} */ (row.querySelectorAll("select, input"));
        return [Number(router.value), Number(destination.value), Number(source.value)];
      });
      const wrong = takes.findIndex(take => take.some((n, i) => !Number.isInteger(n) || n < (i === 0 ? 0 : 1)));
      if (!name.value.trim()) { this.app.say("A salvo needs a name."); return; }
      if (!takes.length) { this.app.say("A salvo needs at least one take."); return; }
      if (wrong >= 0) { this.app.say(`Take ${wrong + 1} needs a destination and a source, from 1.`); return; }
      if (this.app.save(name.value.trim(), takes)) this.close();
    });
    this.root.replaceChildren(el("h3", {}, salvo ? `Edit salvo ${salvo.name}` : "New salvo"), form);
    this.root.hidden = false;
    name.focus();
  }

  close() {
    this.editing = null;
    this.root.hidden = true;
    this.root.replaceChildren();
  }
}
