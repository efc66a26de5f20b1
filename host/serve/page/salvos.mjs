// @ts-check
// The salvos: each with its routes, a Fire button and how its last firing ended. Fire
// arms the salvo in either take mode: its routes are shown on the take bar and it waits
// for Take, so that a salvo is never fired by a slip.
import { byId, el } from "./dom.mjs";
import { sourceText } from "./model.mjs";

/**
 * @typedef {object} SalvoApp
 * @property {() => boolean} connected
 * @property {() => (import("./take_rules.mjs").Pending | null)} pending
 * @property {(name: string) => void} fire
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
    const rows = [...studio.salvos.values()].map(salvo =>
      el("div", { class: "salvo" + (armed === salvo.name ? " pending" : ""), "data-salvo": salvo.name },
        el("button", { "aria-label": `Fire salvo ${salvo.name}`, disabled: !connected,
                       title: connected ? "Arms the salvo: Take fires it" : "Not connected to zarn-host",
                       onclick: () => this.app.fire(salvo.name) }, armed === salvo.name ? "Armed" : "Fire"),
        el("strong", {}, salvo.name), el("span", { class: "takes" }, salvoRoutes(studio, salvo)),
        el("span", { class: "outcome" + (salvo.state === "failed" ? " failed" : ""), "data-outcome": salvo.state || "" },
           salvo.outcome || "")));
    this.root.replaceChildren(...(rows.length ? rows : [el("span", { class: "takes" }, "none defined")]));
  }
}
