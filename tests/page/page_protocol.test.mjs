// The page's side of docs/page-protocol.md: it sends exactly the messages the document
// lists from the page, with their fields, and reads every message and change the document
// lists from the studio. (tests/host/page_protocol_test.cpp holds the server to it.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { PAGE_MESSAGES, STUDIO_MESSAGES } from "../../host/serve/page/protocol.mjs";
import { CHANGES } from "../../host/serve/page/model.mjs";

const document = readFileSync(new URL("../../docs/page-protocol.md", import.meta.url), "utf8");

// The rows of the table under `heading`: the first cell's name and the fields of the second.
function table(heading) {
  const section = document.split(/^#+ /m).find(part => part.startsWith(heading + "\n"));
  assert.ok(section, `docs/page-protocol.md has "${heading}"`);
  const rows = new Map();
  for (const line of section.split("\n")) {
    const cells = line.split("|").map(cell => cell.trim());
    const name = /^`([\w-]+)`$/.exec(cells[1] || "");
    if (!name) continue;
    const fields = [...(cells[2] || "").matchAll(/`([\w-]+)`(\?)? \w+/g)].map(m => m[1] + (m[2] || ""));
    rows.set(name[1], fields);
  }
  return rows;
}

test("the page sends what the document lists, with its fields", () => {
  const documented = table("From the page");
  assert.deepEqual([...Object.keys(PAGE_MESSAGES)].sort(), [...documented.keys()].sort());
  for (const [type, fields] of documented) assert.deepEqual(PAGE_MESSAGES[type], fields, type);
});

test("the page reads every message of the studio", () => {
  assert.deepEqual([...STUDIO_MESSAGES].sort(), [...table("From the studio").keys()].sort());
});

test("the page applies every change the studio sends", () => {
  assert.deepEqual(Object.keys(CHANGES).sort(), [...table("Changes").keys()].sort());
});
