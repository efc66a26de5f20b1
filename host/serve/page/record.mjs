// @ts-check
// The record of who did what, searched from the page: by router and destination, by
// position, and by time, newest first; and the same search exported as CSV or JSON. The
// studio keeps the record in its state file (GET /record); a serve that keeps none says so.
import { byId, el } from "./dom.mjs";

/** @typedef {{ time: string, who: string, action: string, device?: number, destination?: number, outcome: string }} Entry */

export class Record {
  /** @param {string} query  this page's "?position=...&token=..." */
  constructor(query) {
    this.query = query;
    this.form = /** @type {HTMLFormElement} */ (byId("record-search"));
    this.results = byId("record-results");
    this.csv = /** @type {HTMLAnchorElement} */ (byId("record-csv"));
    this.json = /** @type {HTMLAnchorElement} */ (byId("record-json"));
    this.form.addEventListener("submit", event => { event.preventDefault(); this.search(); });
    this.form.addEventListener("input", () => this.link());
    this.link();
  }

  /** The search's parameters, as the form has them. */
  parameters() {
    const field = (/** @type {string} */ name) =>
      /** @type {HTMLInputElement} */ (this.form.elements.namedItem(name)).value.trim();
    const parameters = new URLSearchParams(this.query);
    const time = (/** @type {string} */ text) => String(new Date(text).getTime());
    if (field("device")) parameters.set("device", field("device"));
    if (field("device") && field("destination")) parameters.set("destination", field("destination"));
    if (field("by")) parameters.set("by", field("by"));
    if (field("from")) parameters.set("from", time(field("from")));
    if (field("to")) parameters.set("to", time(field("to")));
    parameters.set("limit", "500");
    return parameters;
  }

  link() {
    const parameters = this.parameters();
    parameters.set("limit", "100000");
    parameters.set("download", "1");
    this.json.href = `record?${parameters}`;
    parameters.set("format", "csv");
    this.csv.href = `record?${parameters}`;
  }

  async search() {
    this.results.replaceChildren(el("span", {}, "Searching…"));
    let answer;
    try {
      answer = await fetch(`record?${this.parameters()}`);
    } catch {
      this.results.replaceChildren(el("span", { class: "problem" }, "Not connected to zarn-host."));
      return;
    }
    if (!answer.ok) {
      this.results.replaceChildren(el("span", { class: "problem" }, (await answer.text()).trim()));
      return;
    }
    /** @type {Entry[]} */
    const entries = await answer.json();
    const where = (/** @type {Entry} */ e) =>
      e.device === undefined ? "" : `router ${e.device}${e.destination ? " destination " + e.destination : ""}`;
    const rows = entries.map(e => el("tr", { "data-testid": "record-entry" },
      el("td", {}, new Date(e.time).toLocaleString()), el("td", {}, e.who), el("td", {}, e.action),
      el("td", {}, where(e)), el("td", { class: e.outcome === "done" ? "" : "problem" }, e.outcome)));
    this.results.replaceChildren(entries.length
      ? el("table", {}, el("tr", {}, ...["When", "Who", "What", "Where", "Outcome"].map(h => el("th", {}, h))), ...rows)
      : el("span", {}, "Nothing recorded matches."));
  }
}
