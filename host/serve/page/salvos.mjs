// @ts-check
// The salvos: each with its routes, a Fire button and how its last firing ended, and the
// tools that edit, move and delete it (the editor is salvo_editor.mjs). Fire arms the
// salvo in either take mode: its routes are shown on the take bar and it waits for Take,
// so that a salvo is never fired by a slip. Delete asks first.
import { byId, el } from "./dom.mjs";
import { sourceText } from "./model.mjs";

/**
 * @typedef {object} SalvoApp
 * @property {() => boolean} connected
 * @property {() => (import("./take_rules.mjs").Pending | null)} pending
 * @property {(name: string) => void} fire
 * @property {(name: string | null) => void} edit  null for a new salvo
 * @property {(name: string, place: number) => void} move  place from 1
 * @property {(name: string) => void} remove
 */

/**
 * The salvo's routes in words: "Video matrix 20 TX ← CAM 1; Audio matrix 36 TX ← MIC 1".
 * @param {import("./model.mjs").Studio} studio @param {import("./model.mjs").Salvo} salvo
 */
export function salvoRoutes(studio, salvo) {
  return salvo.takes.map(([device, destination, source]) => {
    const router = studio.routers.get(device);
    if (!router) return `router ${device} ${destination} ← ${source}`;
    const name = router.destinationNames.get(destination);
    return `${studio.title(device)} ${destination}${name ? " " + name : ""} ← ${sourceText(router, source)}`;
  }).join("; ");
}

export class Salvos {
  /** @param {SalvoApp} app */
  constructor(app) {
    this.app = app;
    this.root = byId("salvos");
  }

  /** @param {import("./model.mjs").Studio} studio */
  draw(studio) {
    const pending = this.app.pending();
    const armed = pending && pending.kind === "salvo" ? pending.name : null;
    const connected = this.app.connected();
    const salvos = [...studio.salvos.values()];
    const tool = (/** @type {string} */ label, /** @type {string} */ text, /** @type {() => void} */ onclick,
                  /** @type {boolean} */ disabled = false) =>
      el("button", { class: "tool", "aria-label": label, disabled: !connected || disabled, onclick }, text);
    const rows = salvos.map((salvo, index) =>
      el("div", { class: "salvo" + (armed === salvo.name ? " pending" : ""), "data-salvo": salvo.name },
        el("button", { "aria-label": `Fire salvo ${salvo.name}`, disabled: !connected,
                       title: connected ? "Arms the salvo: Take fires it" : "Not connected to zarn-host",
                       onclick: () => this.app.fire(salvo.name) }, armed === salvo.name ? "Armed" : "Fire"),
        el("strong", {}, salvo.name), el("span", { class: "takes" }, salvoRoutes(studio, salvo)),
        el("span", { class: "outcome" + (salvo.state === "failed" ? " failed" : ""), "data-outcome": salvo.state || "" },
           salvo.outcome || ""),
        tool(`Edit salvo ${salvo.name}`, "Edit", () => this.app.edit(salvo.name)),
        tool(`Move salvo ${salvo.name} up`, "↑", () => this.app.move(salvo.name, index), index === 0),
        tool(`Move salvo ${salvo.name} down`, "↓", () => this.app.move(salvo.name, index + 2),
             index === salvos.length - 1),
        tool(`Delete salvo ${salvo.name}`, "Delete", () => this.app.remove(salvo.name))));
    this.root.replaceChildren(...(rows.length ? rows : [el("span", { class: "takes" }, "none defined")]),
      el("button", { class: "tool", "data-testid": "salvo-new", disabled: !connected,
                     onclick: () => this.app.edit(null) }, "New salvo"));
  }
}
