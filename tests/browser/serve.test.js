// zarn-host serve, end to end in Debian's chromium, headless, as operators at two positions
// use it: a table of gestures x take mode x state and the route each makes (or none); a
// lock of one position refusing the other's take on every road, its holder named; the
// take bar following another page's change; a rename that keeps ON AIR; a package button
// that chooses its destinations and takes both levels; the keyboard's reach; the session
// downloaded, refusals and all, and run again; the page cut off from the server; and then
// a router linked to zarn-host router-sim: a take the router confirms, another client's
// lock, this position's own, and the stale marks while the router is gone and when it
// comes back smaller.
//
//   node serve.test.js <zarn-host> [<chromium>]      exit 0 passed, 1 failed, 77 skipped
// UPDATE_REFERENCE=1 writes the reference screenshot instead of comparing with it;
// WRITE_SCREENSHOTS=1 writes docs/serve.png and docs/operator-view.png (1,400 pixels wide,
// a lock held by another position) too.
"use strict";
const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");
const path = require("node:path");
const os = require("node:os");

const host = process.argv[2];
const browserPath = process.argv[3] || "/usr/bin/chromium";
const reference = path.join(__dirname, "reference", "demo-panels.png");

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

let playwright, PNG, pixelmatch;
try {
  playwright = require("playwright-core");
  ({ PNG } = require("pngjs"));
  pixelmatch = require("pixelmatch");
} catch {
  skip("tests/browser's npm packages are not installed (npm ci --prefix tests/browser)");
}
if (!host || !fs.existsSync(host)) skip(`no zarn-host at ${host}`);
if (!fs.existsSync(browserPath)) skip(`no chromium at ${browserPath} (Debian's package chromium)`);

// ---- zarn-host, started and stopped ----------------------------------------------------

// zarn-host with `args`; `found` resolves with what `pattern` finds in its output.
function start(args, pattern) {
  const server = spawn(host, args, { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  const found = new Promise((resolve, reject) => {
    server.stdout.on("data", chunk => {
      output += chunk;
      const match = output.match(pattern);
      if (match) resolve(match[1]);
    });
    server.on("exit", code => reject(new Error(`zarn-host ${args[0]} ended with ${code}:\n${output}`)));
    setTimeout(() => reject(new Error(`zarn-host ${args[0]} did not come up`)), 15000);
  });
  return { server, found, output: () => output };
}

// zarn-host serve; resolves with the studio's address.
function startServer(more = []) {
  return start(["serve", "--quiet", "--state", "none", "--listen", "127.0.0.1:0", ...more], /the studio is at (http:\/\/\S+\/)/);
}

// zarn-host router-sim serving router 1 of `scenario` (the demo's unless given) over Videohub.
function startRouter(port, scenario) {
  return start(["router-sim", "--state", "none", ...(scenario ? [scenario] : []), "--videohub", `1:${port}`],
               /served over videohub at 127\.0\.0\.1:(\d+)/);
}

async function stopped(child) {
  if (child.exitCode !== null) return child.exitCode;
  const ended = new Promise(resolve => child.on("exit", (code, signal) => resolve(code ?? signal)));
  child.kill("SIGTERM");
  return ended;
}

const pause = ms => new Promise(resolve => setTimeout(resolve, ms));

// ---- The page ---------------------------------------------------------------------------

const at = (url, position) => `${url}?position=${encodeURIComponent(position)}`;
const instance = (page, name) => page.locator(`.instance[data-instance="${name}"]`);
const router = (page, device) => page.locator(`.router[data-router="${device}"]`);
const cell = (page, device, destination, source) =>
  page.locator(`button[data-device="${device}"][data-destination="${destination}"][data-source="${source}"]`);
const row = (page, device, kind, number) => router(page, device).locator(`.row.${kind}[data-${kind}="${number}"]`);
// The row, brought into the list's view by finding its number (a list draws only the rows
// in view).
async function shown(page, device, kind, number) {
  await find(page, device, kind).fill(String(number));
  return row(page, device, kind, number);
}
const list = (page, device, kind) => router(page, device).locator(`[data-list=${kind}]`);
const find = (page, device, kind) => router(page, device).locator(`[data-find=${kind}]`);
const label = (page, name, control) => instance(page, name).locator(`[data-control="${control}"] .text`);
const button = (page, name) => instance(page, name).locator("button.control");
const tool = (page, device, name) => router(page, device).locator(`[data-tool=${name}]`);
const bar = page => page.locator("[data-testid=pending]");
const outcome = page => page.locator("[data-testid=outcome]");

async function selectedNames(page) {
  return page.$$eval(".instance.selected", nodes => nodes.map(n => n.dataset.instance));
}

// Waits (5 s at most) until the locator's text is `text`, then holds it to it.
async function expectText(locator, text) {
  const wanted = typeof text === "string" ? text : null;
  await locator.filter(wanted !== null ? { hasText: wanted } : { hasText: text }).first()
    .waitFor({ timeout: 5000 }).catch(() => {});
  const got = (await locator.first().textContent()).trim();
  if (wanted !== null) assert.equal(got, wanted);
  else assert.match(got, text);
}

async function open(context, url, position) {
  const page = await context.newPage();
  page.on("pageerror", error => { throw error; });
  await page.goto(at(url, position));
  await page.locator(".instance").nth(3).waitFor();
  await page.locator("[data-testid=status]", { hasText: "page: connected" }).waitFor();
  return page;
}

// A socket of its own, at `position`, to send what no page would: gives the answers to
// `messages` (errors and the pong that ends them).
async function rawSocket(page, position, messages) {
  return page.evaluate(async ([where, sent]) => {
    const socket = new WebSocket(`ws://${location.host}/ws?position=${encodeURIComponent(where)}`);
    const answers = [];
    await new Promise(resolve => socket.addEventListener("open", resolve));
    socket.addEventListener("message", event => {
      const message = JSON.parse(event.data);
      if (message.type === "error" || message.type === "pong") answers.push(message);
    });
    for (const text of sent) socket.send(text);
    socket.send(JSON.stringify({ type: "ping", id: 424242 }));
    await new Promise(resolve => {
      const wait = () => answers.some(a => a.type === "pong") ? resolve() : setTimeout(wait, 20);
      wait();
    });
    socket.close();
    return answers;
  }, [position, messages]);
}

// The session as the server keeps it: the Download.
const download = page => page.evaluate(async () => (await fetch("scenario")).text());

// The lines of the Download that say `line`, as any position's ("as ... <line>").
async function taken(page, line) {
  const text = await download(page);
  return text.split("\n").filter(l => l.endsWith(`" ${line}`) || l === line).length;
}

function compareScreenshot(shot) {
  if (process.env.UPDATE_REFERENCE === "1" || !fs.existsSync(reference)) {
    fs.mkdirSync(path.dirname(reference), { recursive: true });
    fs.writeFileSync(reference, shot);
    console.log(`wrote the reference ${reference}`);
    return;
  }
  const expected = PNG.sync.read(fs.readFileSync(reference));
  const actual = PNG.sync.read(shot);
  assert.equal(actual.width, expected.width, "the screenshot's width");
  assert.equal(actual.height, expected.height, "the screenshot's height");
  const differing = pixelmatch(expected.data, actual.data, null, actual.width, actual.height, { threshold: 0.2 });
  const share = differing / (actual.width * actual.height);
  console.log(`screenshot: ${(share * 100).toFixed(2)} % of the pixels differ from the reference`);
  assert.ok(share < 0.01, `${(share * 100).toFixed(2)} % of the pixels differ from the reference`);
}

// ---- The gestures ---------------------------------------------------------------------

// Each case starts with Transmission's video (router 1, destination 20) on GFX (5), in
// the mode given, acts, and says how many takes of 20 <- 3 (CAM 3) the session then holds
// more than before: 1 for a take, 0 for none.
const GESTURES = [
  { name: "a double click on a source, take at once", mode: "now", takes: 1,
    act: async page => { await (await shown(page, 1, "destination", 20)).click(); await (await shown(page, 1, "source", 3)).dblclick(); } },
  { name: "a double click on a source, arm then take", mode: "arm", takes: 0,
    act: async page => { await (await shown(page, 1, "destination", 20)).click(); await (await shown(page, 1, "source", 3)).dblclick(); } },
  { name: "a double click on a crosspoint, take at once", mode: "now", takes: 1,
    act: async page => { await cell(page, 1, 20, 3).dblclick(); } },
  { name: "Enter in the destination search", mode: "now", takes: 0,
    act: async page => { await find(page, 1, "destination").fill("tx"); await page.keyboard.press("Enter"); } },
  { name: "Enter in the source search", mode: "now", takes: 0,
    act: async page => {
      await (await shown(page, 1, "destination", 20)).click();
      await find(page, 1, "source").fill("cam 3");
      await page.keyboard.press("Enter");
    } },
  { name: "Enter on a source, take at once", mode: "now", takes: 1,
    act: async page => {
      await (await shown(page, 1, "destination", 20)).click();
      await list(page, 1, "source").focus();
      await page.keyboard.type("CAM 3");
      await page.keyboard.press("Enter");
    } },
  { name: "Enter on a source, then Enter on the armed take", mode: "arm", takes: 1,
    act: async page => {
      await (await shown(page, 1, "destination", 20)).click();
      await list(page, 1, "source").focus();
      await page.keyboard.type("CAM 3");
      await page.keyboard.press("Enter");
      await page.locator("#takebar.armed").waitFor({ timeout: 5000 });
      await page.keyboard.press("Enter");
    } },
  { name: "an armed take let go of with Escape", mode: "arm", takes: 0,
    act: async page => {
      await cell(page, 1, 20, 3).click();
      await page.locator("#takebar.armed").waitFor({ timeout: 5000 });
      await page.keyboard.press("Escape");
    } },
  { name: "a name typed in the destinations, blanks and all, then Enter", mode: "now", takes: 0,
    act: async page => {
      await list(page, 1, "destination").focus();
      await page.keyboard.type("MON 2");
      await page.keyboard.press("Enter");
      assert.equal(await row(page, 1, "destination", 22).getAttribute("aria-selected"), "true", "MON 2 chosen");
      assert.equal(await row(page, 1, "destination", 21).getAttribute("aria-selected"), "false");
    } },
  { name: "a take at once onto a destination marked always arm: armed, not taken", mode: "now", takes: 0,
    act: async page => {
      await (await shown(page, 1, "destination", 20)).click();
      await tool(page, 1, "always-arm").click();
      await row(page, 1, "destination", 20).locator(".tag.always-arm").waitFor({ timeout: 5000 });
      await (await shown(page, 1, "source", 3)).click();
      await page.locator("#takebar.armed").waitFor({ timeout: 5000 });
      await tool(page, 1, "always-arm").click();
      await row(page, 1, "destination", 20).locator(".tag.always-arm").waitFor({ state: "detached", timeout: 5000 });
    } },
  { name: "Tab from the sources to the grid, then Enter", mode: "now", takes: 0,
    act: async page => {
      await (await shown(page, 1, "destination", 20)).click();
      await list(page, 1, "source").focus();
      await page.keyboard.press("Tab");
      const focused = await page.evaluate(() => document.activeElement.dataset);
      assert.deepEqual([focused.destination, focused.source], ["20", "5"], "the grid's stop is the chosen destination's live cell");
      await page.keyboard.press("Enter");
    } },
];

async function gestures(page) {
  for (const gesture of GESTURES) {
    await page.selectOption("[data-testid=take-mode]", gesture.mode);
    await rawSocket(page, "SETUP", [JSON.stringify({ type: "route", device: 1, destination: 20, source: 5 })]);
    await expectText(label(page, "dest15", "Vid"), "GFX");
    const before = await taken(page, "route 1 20 3");
    await gesture.act(page);
    await pause(300); // what a gesture sends reaches the studio before the Download is read
    const after = await taken(page, "route 1 20 3");
    assert.equal(after - before, gesture.takes, gesture.name);
    assert.equal(await taken(page, "route 1 20 1"), 0, `${gesture.name}: nothing else is taken`);
    await page.keyboard.press("Escape");
    await find(page, 1, "destination").fill("");
    await find(page, 1, "source").fill("");
    console.log(`gesture: ${gesture.name}: ${gesture.takes ? "taken once" : "nothing taken"}`);
  }
  await page.selectOption("[data-testid=take-mode]", "now");
}

// ---- Two positions ----------------------------------------------------------------------

async function twoPositions(context, url, pageA, videohubPort) {
  const pageB = await open(context, url, "GALLERY 2");
  // A locks Transmission: B sees who holds it, on the row and the grid.
  await (await shown(pageA, 1, "destination", 20)).click();
  await tool(pageA, 1, "lock").click();
  await row(pageA, 1, "destination", 20).locator(".tag.mine").waitFor({ timeout: 5000 });
  await expectText(outcome(pageA), "Locked: 20 TX of Video matrix.");
  await (await shown(pageB, 1, "destination", 20)).locator(".tag.locked", { hasText: "LOCKED · GALLERY 1" }).waitFor({ timeout: 5000 });
  await expectText(router(pageB, 1).locator('tr[data-destination="20"] th .note'), "locked by GALLERY 1");
  // B's take on every road is refused, naming the holder; the tally keeps what it had.
  const before = (await label(pageA, "dest15", "Vid").textContent()).trim();
  await cell(pageB, 1, 20, 2).click();
  await expectText(outcome(pageB), /locked by GALLERY 1/);
  await pageB.click('[data-salvo="TX: CAM 1"] button[aria-label^=Fire]');
  await pageB.click("[data-testid=take]");
  await expectText(pageB.locator('[data-salvo="TX: CAM 1"] .outcome'), /failed.*locked by position GALLERY 1/);
  await button(pageB, "cam1").dispatchEvent("mousedown");
  await button(pageB, "cam1").dispatchEvent("mouseup");
  const answers = await rawSocket(pageB, "GALLERY 2", [JSON.stringify({ type: "route", device: 1, destination: 20, source: 4, id: 7 })]);
  const refused = answers.find(a => a.id === 7);
  assert.ok(refused && /locked by position GALLERY 1/.test(refused.error), JSON.stringify(answers));
  const client = await videohubClient(videohubPort, "VIDEO OUTPUT ROUTING:\n19 3\n\n", "NAK\n\n");
  client.destroy();
  await pause(300);
  assert.equal((await label(pageA, "dest15", "Vid").textContent()).trim(), before, "nothing reached Transmission");
  assert.equal((await label(pageA, "cam1", "Tally").textContent()).trim(), "");
  // A's own take reaches it.
  await cell(pageA, 1, 20, 1).click();
  await expectText(label(pageA, "dest15", "Vid"), "CAM 1");
  await expectText(outcome(pageA), "Taken: Video matrix 20 TX ← 1 CAM 1.");
  // B's take bar follows what A did.
  await (await shown(pageB, 1, "destination", 20)).click();
  await expectText(bar(pageB), /20 TX has 1 CAM 1, locked by GALLERY 1/);
  if (process.env.WRITE_SCREENSHOTS === "1") {
    await pageB.setViewportSize({ width: 1400, height: 1000 });
    await pageB.screenshot({ path: path.join(__dirname, "..", "..", "docs", "operator-view.png") });
  }
  // B breaks the lock, after saying so: its refusal is no longer shown, and its take goes.
  pageB.once("dialog", dialog => { assert.match(dialog.message(), /Break the lock GALLERY 1 holds/); dialog.accept(); });
  await tool(pageB, 1, "break").click();
  await row(pageB, 1, "destination", 20).locator(".tag.locked").waitFor({ state: "detached", timeout: 5000 });
  assert.doesNotMatch(await outcome(pageB).textContent(), /locked by/);
  await cell(pageB, 1, 20, 2).click();
  await expectText(label(pageA, "dest15", "Vid"), "CAM 2 WIDE"); // renamed before
  await expectText(bar(pageA), /20 TX has 2 CAM 2 WIDE/); // A's bar: what B did
  const session = await download(pageA);
  assert.match(session, /^as "GALLERY 2" unlock 1 20 force {2}# breaks the lock of position GALLERY 1$/m);
  assert.match(session, /^as "GALLERY 2" refused route 1 20 4 {2}# destination 20 of router 1 is locked by position GALLERY 1$/m);
  assert.match(session, /^as "GALLERY 2" refused fire "TX: CAM 1"/m);
  // An armed salvo fired by another position is armed no longer.
  await pageA.click('[data-salvo="TX: VTR 1"] button[aria-label^=Fire]');
  await pageA.locator("#takebar.armed").waitFor({ timeout: 5000 });
  await pageB.click('[data-salvo="TX: VTR 1"] button[aria-label^=Fire]');
  await pageB.click("[data-testid=take]");
  await pageA.locator("#takebar:not(.armed)").waitFor({ timeout: 5000 });
  await expectText(outcome(pageA), /fired from another position/);
  console.log("positions: a lock holds against another position on every road, and is broken");
  return pageB;
}

// A client of a Videohub router that sends `request` once it has the dump, and stays
// until `answer` comes.
function videohubClient(port, request, answer = "ACK\n\n") {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    let got = "";
    let sent = false;
    socket.on("data", chunk => {
      got += chunk;
      if (!sent && got.includes("VIDEO OUTPUT LOCKS:")) { sent = true; socket.write(request); }
      if (sent && got.includes(answer)) resolve(socket);
    });
    socket.on("error", reject);
    setTimeout(() => reject(new Error(`the Videohub client got: ${got.slice(-200)}`)), 10000);
  });
}

// ---- The whole of it -------------------------------------------------------------------

async function main() {
  const { server, found, output } = startServer(["--videohub", "1:0"]);
  const url = await found;
  const videohubPort = Number((output().match(/served over videohub at 127\.0\.0\.1:(\d+)/) || [])[1]);
  const browser = await playwright.chromium.launch({
    executablePath: browserPath,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--font-render-hinting=none"],
  });
  let failed = false;
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1700 } });
    const page = await open(context, url, "GALLERY 1");
    await expectText(page.locator("[data-testid=position]"), "position: GALLERY 1");

    // The demo as it ended: captions, tallies, Transmission selected.
    assert.equal(await page.locator(".instance").count(), 6);
    await expectText(button(page, "dest12"), "Studio A");
    await expectText(label(page, "dest12", "Vid"), "CAM 3");
    await expectText(label(page, "dest14", "Aud"), "VTR 1 A");
    assert.deepEqual(await selectedNames(page), ["dest15"]);
    compareScreenshot(await page.locator("section.panels").screenshot());
    if (process.env.WRITE_SCREENSHOTS === "1") {
      await page.setViewportSize({ width: 1400, height: 1000 });
      await page.screenshot({ path: path.join(__dirname, "..", "..", "docs", "serve.png") });
      await page.setViewportSize({ width: 1400, height: 1700 });
    }

    // Readable at 1,400 pixels: every source of the grid in view, the transcript folded.
    const grid = await router(page, 1).locator(".grid-pane").boundingBox();
    const last = await router(page, 1).locator('th.source[data-source="8"]').boundingBox();
    assert.ok(last.x + last.width <= grid.x + grid.width + 1, "source 8 of the grid is in view");
    assert.equal(await page.locator("#transcript-pane").getAttribute("open"), null, "the transcript folded");

    // The keyboard's reach: from the top of the page to the first Fire button.
    await page.locator("body").click({ position: { x: 2, y: 2 } });
    let presses = 0;
    while (presses < 60 && !(await page.evaluate(() => (document.activeElement.getAttribute("aria-label") || "").startsWith("Fire salvo")))) {
      await page.keyboard.press("Tab");
      ++presses;
    }
    assert.ok(presses < 60, "the first Fire button is within 60 presses of Tab");
    console.log(`the first Fire button is ${presses} presses of Tab from the top`);

    // Every destination of a router is there to route, named.
    await find(page, 1, "destination").fill("tx");
    await expectText(row(page, 1, "destination", 20).locator(".name"), "TX");
    await find(page, 1, "destination").fill("");

    // The gestures, each case: the route it makes, or none.
    await gestures(page);

    // The take mode is the page's, and stays with it.
    await page.selectOption("[data-testid=take-mode]", "arm");
    await page.reload();
    await page.locator(".instance").nth(3).waitFor();
    assert.equal(await page.inputValue("[data-testid=take-mode]"), "arm");
    await page.selectOption("[data-testid=take-mode]", "now");

    // The last take undone, once the studio reported it.
    await cell(page, 1, 17, 1).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 1");
    await expectText(page.locator("[data-testid=undo]"), /17 STUDIO A back to 3 CAM 3/);
    await page.click("[data-testid=undo]");
    await expectText(label(page, "dest12", "Vid"), "CAM 3");

    // With the keyboard alone: a name typed finds, Enter chooses and then takes.
    await list(page, 2, "destination").focus();
    await page.keyboard.type("34");
    await page.keyboard.press("Enter");
    await page.keyboard.type("mus");
    await page.keyboard.press("Enter");
    await expectText(label(page, "dest13", "Aud"), "MUSIC");

    // A salvo in take at once: shown and asked first, fired by Take.
    await page.click('[data-salvo="TX: VTR 1"] button[aria-label^=Fire]');
    await expectText(bar(page), /Armed: salvo TX: VTR 1: Video matrix 20 TX ← VTR 1; Audio matrix 36 TX ← VTR 1 A/);
    assert.notEqual((await label(page, "dest15", "Vid").textContent()).trim(), "VTR 1", "nothing fired yet");
    await page.click("[data-testid=take]");
    await expectText(label(page, "dest15", "Vid"), "VTR 1");
    await expectText(label(page, "dest15", "Aud"), "VTR 1 A");
    await expectText(page.locator('[data-salvo="TX: VTR 1"] .outcome'), "done, 2 takes");

    // A package button chooses its destinations; both levels taken together.
    await button(page, "dest12").dispatchEvent("mousedown");
    await button(page, "dest12").dispatchEvent("mouseup");
    await instance(page, "dest12").and(page.locator(".selected")).waitFor({ timeout: 5000 });
    assert.equal(await row(page, 1, "destination", 17).getAttribute("aria-selected"), "true");
    assert.equal(await row(page, 2, "destination", 33).getAttribute("aria-selected"), "true");
    await page.selectOption("[data-testid=level]", "all");
    await row(page, 1, "source", 4).click();
    await expectText(label(page, "dest12", "Vid"), "VTR 1");
    await expectText(label(page, "dest12", "Aud"), "VTR 1 A");
    // And with the keyboard.
    await button(page, "dest13").focus();
    await page.keyboard.down(" ");
    await page.keyboard.up(" ");
    await instance(page, "dest13").and(page.locator(".selected")).waitFor({ timeout: 5000 });

    // A source button released: its take goes to the router, ON AIR follows.
    await button(page, "cam1").dispatchEvent("mousedown");
    await button(page, "cam1").dispatchEvent("mouseup");
    await expectText(label(page, "cam1", "Tally"), "ON AIR");

    // A source renamed (F2): the tallies show the new name, and ON AIR stays.
    await cell(page, 1, 20, 2).click();
    await expectText(label(page, "cam2", "Tally"), "ON AIR");
    await find(page, 1, "source").fill("cam 2");
    await list(page, 1, "source").focus();
    page.once("dialog", dialog => dialog.accept("CAM 2 WIDE"));
    await page.keyboard.press("F2");
    await expectText(label(page, "dest15", "Vid"), "CAM 2 WIDE");
    await expectText(label(page, "cam2", "Tally"), "ON AIR");
    await find(page, 1, "source").fill("");

    // Two positions, and a lock between them.
    const second = await twoPositions(context, url, page, videohubPort);

    // Bad messages are answered with an error and change nothing; the page goes on.
    const answers = await rawSocket(page, "GALLERY 1", [
      "nonsense", "[]", JSON.stringify({ type: "frobnicate" }),
      JSON.stringify({ type: "route", device: 1, destination: 0, source: 1 }),
      JSON.stringify({ type: "route", device: 1, destination: 1, source: 0 }),
      JSON.stringify({ type: "route", device: 99, destination: 1, source: 1 }),
      JSON.stringify({ type: "press", instance: "ghost", control: "Button" }),
      "x".repeat(70 * 1024),
    ]);
    assert.equal(answers.filter(a => a.type === "error").length, 8, JSON.stringify(answers));
    assert.ok(answers.some(a => a.type === "pong" && a.id === 424242), "the pong carries its id");

    // The transcript, folded until opened, has the messages and is filtered.
    await page.click("#transcript-pane summary");
    await page.locator("#transcript div", { hasText: "TP 'text=CAM 2 WIDE' '1' 'Vid'" }).first().waitFor();
    await page.selectOption("#filter-instance", "dest14");
    const shownNames = await page.$$eval("#transcript div", rows => rows.map(r => r.textContent));
    assert.ok(shownNames.length > 0 && shownNames.every(t => t.includes("dest14")), "filtered by instance");

    // The session downloaded is a scenario that passes, refusals and all.
    const session = await download(page);
    assert.match(session, /^as "GALLERY 1" route 1 17 1$/m);
    assert.match(session, /^as "GALLERY 1" fire "TX: VTR 1"$/m);
    assert.match(session, /^as "GALLERY 1" release dest12 Button$/m);
    assert.match(session, /^as "GALLERY 2" refused route 1 20 4 /m);
    const file = path.join(os.tmpdir(), `zarn-serve-${process.pid}.scenario`);
    fs.writeFileSync(file, session);
    const replay = spawnSync(host, ["--quiet", file], { encoding: "utf8" });
    fs.unlinkSync(file);
    assert.equal(replay.status, 0, `the downloaded scenario: ${replay.stdout}${replay.stderr}`);

    // Unknown paths are 404; a page of another site cannot open the socket.
    assert.equal(await page.evaluate(async () => (await fetch("nothing")).status), 404);
    await crossSite(context, url, output);

    // The server goes: the page says so, every control that acts is disabled, and nothing
    // is claimed.
    assert.equal(await stopped(server), 0, `zarn-host serve stopped:\n${output()}`);
    assert.ok(output().includes("zarn-host serve: stopped"));
    await page.locator("[data-testid=status]", { hasText: "reconnecting" }).waitFor({ timeout: 10000 });
    await expectText(bar(page), "Not connected to zarn-host: nothing is taken until the page is back.");
    assert.ok(await cell(page, 1, 17, 1).isDisabled(), "a crosspoint is disabled");
    assert.ok(await button(page, "dest12").isDisabled(), "a panel button is disabled");
    assert.ok(await page.locator('[data-salvo="TX: VTR 1"] button[aria-label^=Fire]').isDisabled(), "Fire is disabled");
    await (await shown(page, 1, "destination", 18)).click();
    await (await shown(page, 1, "source", 3)).click();
    await expectText(outcome(page), "Not connected to zarn-host: nothing is taken until the page is back.");
    assert.doesNotMatch(await outcome(page).textContent(), /Taken/);
    await second.close();

    await linkedRouter(browser);
    await silentRouter(browser);
    await keptState(browser);
  } catch (error) {
    failed = true;
    console.error(error);
  } finally {
    await browser.close();
    await stopped(server);
  }
  console.log(failed ? "FAILED" : "passed");
  process.exit(failed ? 1 : 0);
}

// A web site's page, served here on another port, tries the studio's socket as a page of
// any site the operator opens could: refused before anything is sent, and said so.
async function crossSite(context, url, output) {
  const site = http.createServer((request, response) => {
    response.writeHead(200, { "content-type": "text/html" });
    response.end(`<script>
      const socket = new WebSocket("${url.replace("http:", "ws:")}ws?position=EVIL");
      window.outcome = new Promise(resolve => {
        socket.onmessage = event => resolve("got " + event.data.slice(0, 20));
        socket.onclose = () => resolve("closed");
      });
    </script>`);
  });
  await new Promise(resolve => site.listen(0, "127.0.0.1", resolve));
  const evil = await context.newPage();
  try {
    await evil.goto(`http://127.0.0.1:${site.address().port}/`);
    assert.equal(await evil.evaluate(() => window.outcome), "closed");
    const origin = `http://127.0.0.1:${site.address().port}`;
    const deadline = Date.now() + 5000;
    while (!output().includes(`refused a WebSocket from origin "${origin}"`) && Date.now() < deadline) await pause(50);
    assert.ok(output().includes(`refused a WebSocket from origin "${origin}"`), output());
  } finally {
    await evil.close();
    site.close();
  }
}

// Router 1 of the page is a real router's: zarn-host router-sim, killed, and started again
// on the same port smaller.
async function linkedRouter(browser) {
  let sim = startRouter(0);
  const port = await sim.found;
  const { server, found, output } = startServer(["--router", `1 Hub videohub 127.0.0.1:${port}`]);
  const url = await found;
  const page = await open(await browser.newContext({ viewport: { width: 1400, height: 900 } }), url, "GALLERY 1");
  const small = path.join(os.tmpdir(), `zarn-small-${process.pid}.scenario`);
  try {
    await expectText(page.locator('[data-router="1"] .link'), "router link: up");
    await expectText(label(page, "dest12", "Vid"), "CAM 3");

    // A crosspoint clicked: a take, Taken only when the router confirms it.
    await cell(page, 1, 17, 2).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    await expectText(outcome(page), "Taken: Hub 17 STUDIO A ← 2 CAM 2.");
    assert.match(sim.output(), /destination 17 <- source 2/, "the router made the route");
    await cell(page, 1, 5, 2).click();
    await expectText((await shown(page, 1, "destination", 5)).locator(".tally"), "CAM 2");
    await find(page, 1, "destination").fill("");

    // Another client of the router locks output 17: the page shows it and refuses a take
    // there with the reason, sending nothing; when that client goes, so do its lock and
    // the refusal.
    const other = await videohubClient(port, "VIDEO OUTPUT LOCKS:\n16 O\n\n");
    await find(page, 1, "destination").fill("17");
    await row(page, 1, "destination", 17).locator(".tag.locked").waitFor({ timeout: 5000 });
    await cell(page, 1, 17, 3).click();
    await expectText(outcome(page), /17 STUDIO A ← 3 CAM 3 is refused: the destination is locked by another client of the router/);
    other.destroy();
    await row(page, 1, "destination", 17).locator(".tag.locked").waitFor({ state: "detached", timeout: 5000 });
    await expectText(outcome(page), "");
    // And this position's own lock, which the router holds for it.
    await find(page, 1, "destination").fill("18");
    await row(page, 1, "destination", 18).click();
    await tool(page, 1, "lock").click();
    await row(page, 1, "destination", 18).locator(".tag.mine").waitFor({ timeout: 5000 });
    await find(page, 1, "destination").fill("");

    // The router dies: the page says so, and the tallies it feeds keep what they showed,
    // marked stale.
    sim.server.kill("SIGKILL");
    await page.locator('[data-router="1"] .link[data-link="away"]').waitFor({ timeout: 10000 });
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    await expectText(instance(page, "dest12").locator("[data-testid=stale-mark]"), "STALE: Hub away");
    await cell(page, 1, 17, 3).click();
    await expectText(outcome(page), /is not sent: the link of Hub is away/);

    // Back smaller (18 destinations): Edit 1 (19) and Transmission (20) are beyond it, and
    // stale; a route it no longer reports is shown as nothing; the link's refusal is gone.
    fs.writeFileSync(small, 'router 1 "Hub" size 18 8\nsource 1 1 "CAM 1"\nsource 1 2 "CAM 2"\n' +
                            'source 1 3 "CAM 3"\nroute 1 17 1\n');
    sim = startRouter(port, small);
    await sim.found;
    await page.locator('[data-router="1"] .link[data-link="up"]').waitFor({ timeout: 20000 });
    await expectText(label(page, "dest12", "Vid"), "CAM 1");
    await expectText(instance(page, "dest12").locator("[data-testid=stale-mark]"), "");
    await expectText(instance(page, "dest15").locator("[data-testid=stale-mark]"), "STALE: Hub has no such destination now");
    await expectText((await shown(page, 1, "destination", 5)).locator(".tally"), "—");
    assert.doesNotMatch(await outcome(page).textContent(), /away/);
    console.log("linked: confirmed takes, locks, stale marks away and beyond a smaller router");
  } finally {
    await page.context().close();
    fs.rmSync(small, { force: true });
    const code = await stopped(server);
    await stopped(sim.server);
    assert.equal(code, 0, `zarn-host serve with a linked router stopped with ${code}:\n${output()}`);
  }
}

// A router that takes every take and lock and confirms none of them: the page says, once
// the wait is over, that they were not confirmed, and never that they were made.
async function silentRouter(browser) {
  const router = net.createServer(socket => {
    socket.write("VIDEOHUB DEVICE:\nDevice present: true\nModel name: Silent\nVideo inputs: 2\n" +
                 "Video outputs: 2\n\nINPUT LABELS:\n0 A\n1 B\n\nVIDEO OUTPUT ROUTING:\n0 0\n1 0\n\n");
    let heard = "";
    socket.on("data", chunk => {
      heard += chunk;
      let end;
      while ((end = heard.indexOf("\n\n")) >= 0) { heard = heard.slice(end + 2); socket.write("ACK\n\n"); }
    });
    socket.on("error", () => {});
  });
  await new Promise(resolve => router.listen(0, "127.0.0.1", resolve));
  const { server, found, output } = startServer(["--router", `1 Silent videohub 127.0.0.1:${router.address().port}`]);
  const url = await found;
  const page = await open(await browser.newContext({ viewport: { width: 1400, height: 900 } }), url, "GALLERY 1");
  try {
    await expectText(page.locator('[data-router="1"] .link'), "router link: up");
    await cell(page, 1, 1, 2).click();
    await expectText(outcome(page), "Sent: Silent destination 1 ← 2 B; waiting for Silent to confirm it.");
    await page.locator("[data-testid=outcome]", { hasText: "Not confirmed" }).waitFor({ timeout: 10000 });
    await expectText(outcome(page), "Not confirmed: Silent did not report the take of Silent destination 1 ← 2 B within 5 s.");
    await (await shown(page, 1, "destination", 2)).click();
    await tool(page, 1, "lock").click();
    await page.locator("[data-testid=outcome]", { hasText: "Not confirmed" }).waitFor({ timeout: 10000 });
    await expectText(outcome(page), "Not confirmed: Silent did not report the lock of destination 2 of Silent within 5 s.");
    assert.equal(await cell(page, 1, 1, 2).getAttribute("class"), "", "the take is not shown as made");
    console.log("silent: a take and a lock the router never confirms are said to be so");
  } finally {
    await page.context().close();
    assert.equal(await stopped(server), 0, output());
    router.close();
  }
}

// What operators set is kept in the state file: salvos made, edited, moved and deleted in
// the salvo editor, and the position's take mode, are there when serve is started again
// on the same file; and the record of who did what, searched and exported on the page.
async function keptState(browser) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "zarn-kept-"));
  const state = path.join(folder, "demo.sqlite3");
  const serveKept = () => start(["serve", "--quiet", "--state", state, "--listen", "127.0.0.1:0"],
                                /the studio is at (http:\/\/\S+\/)/);
  let served = serveKept();
  let page = await open(await browser.newContext({ viewport: { width: 1400, height: 900 } }),
                        await served.found, "GALLERY 1");
  const salvoNames = () => page.$$eval("[data-salvo]", rows => rows.map(row => row.dataset.salvo));
  try {
    // A take, for the record.
    await cell(page, 1, 19, 2).click();
    await expectText(outcome(page), /^Taken: /);
    // A new salvo of two takes.
    await page.click("[data-testid=salvo-new]");
    const editor = page.locator("[data-testid=salvo-editor]");
    await editor.getByLabel("Salvo name").fill("REHEARSAL");
    await editor.getByLabel("Destination").fill("19");
    await editor.getByLabel("Source").fill("3");
    await editor.getByText("Add take").click();
    await editor.getByLabel("Destination").nth(1).fill("20");
    await editor.getByLabel("Source").nth(1).fill("4");
    await page.click("[data-testid=salvo-save]");
    await page.locator('[data-salvo="REHEARSAL"]').waitFor({ timeout: 5000 });
    // Edited: its second take goes, its first takes another source.
    await page.click('[aria-label="Edit salvo REHEARSAL"]');
    await editor.getByLabel("Source").first().fill("2");
    await editor.getByLabel("Remove this take").nth(1).click();
    await page.click("[data-testid=salvo-save]");
    await expectText(page.locator('[data-salvo="REHEARSAL"] .takes'), /^Video matrix 19 \S.* ← CAM 2$/);
    // Moved up to the top, and one of the demo's deleted (Delete asks first).
    await page.click('[aria-label="Move salvo REHEARSAL up"]');
    await page.click('[aria-label="Move salvo REHEARSAL up"]');
    page.once("dialog", dialog => dialog.accept());
    await page.click('[aria-label="Delete salvo TX: CAM 1"]');
    const deadline = Date.now() + 5000;
    while ((await salvoNames()).join() !== "REHEARSAL,TX: VTR 1" && Date.now() < deadline) await pause(50);
    assert.deepEqual(await salvoNames(), ["REHEARSAL", "TX: VTR 1"]);
    // The take mode of the position: another page of it follows once the studio has it.
    const other = await open(await browser.newContext(), await served.found, "GALLERY 1");
    await page.selectOption("[data-testid=take-mode]", "arm");
    const following = Date.now() + 5000;
    while ((await other.locator("[data-testid=take-mode]").inputValue()) !== "arm" && Date.now() < following) await pause(50);
    assert.equal(await other.locator("[data-testid=take-mode]").inputValue(), "arm", "the other page follows");
    await other.context().close();
    await page.context().close();
    assert.equal(await stopped(served.server), 0, served.output());

    served = serveKept();
    page = await open(await browser.newContext({ viewport: { width: 1400, height: 900 } }),
                      await served.found, "GALLERY 1");
    await page.locator('[data-salvo="REHEARSAL"]').waitFor({ timeout: 5000 });
    assert.deepEqual(await salvoNames(), ["REHEARSAL", "TX: VTR 1"]);
    await expectText(page.locator('[data-salvo="REHEARSAL"] .takes'), /^Video matrix 19 \S.* ← CAM 2$/);
    assert.equal(await page.locator("[data-testid=take-mode]").inputValue(), "arm");

    // The record, searched by destination, by position and by time, and exported.
    await page.click("[data-testid=record-pane] summary");
    const search = page.locator("[data-testid=record-search]");
    const entries = page.locator("[data-testid=record-entry]");
    await search.getByLabel("Router").fill("1");
    await search.getByLabel("Destination").fill("19");
    await page.click("[data-testid=record-find]");
    await expectText(entries.locator("td").nth(2), "route 1 19 2");
    assert.equal(await entries.count(), 1);
    assert.equal(await entries.locator("td").nth(1).textContent(), "position GALLERY 1");
    await search.getByLabel("Router").fill("");
    await search.getByLabel("Destination").fill("");
    await search.getByLabel("Position").fill("GALLERY 1");
    await page.click("[data-testid=record-find]");
    await page.locator("[data-testid=record-entry]", { hasText: "salvo-delete" }).waitFor({ timeout: 5000 });
    assert.match(await page.locator("[data-testid=record-results]").textContent(), /take mode arm/);
    await search.getByLabel("From").fill("2099-01-01T00:00");
    await page.click("[data-testid=record-find]");
    await expectText(page.locator("[data-testid=record-results]"), "Nothing recorded matches.");
    await search.getByLabel("From").fill("");
    const exported = await page.evaluate(async () => {
      const get = async id => (await fetch(document.getElementById(id).getAttribute("href"))).text();
      return { csv: await get("record-csv"), json: JSON.parse(await get("record-json")) };
    });
    assert.match(exported.csv, /^time,who,action,device,destination,outcome\r\n/);
    assert.match(exported.csv, /,position GALLERY 1,route 1 19 2,1,19,done\r\n/);
    assert.ok(exported.json.some(e => e.action === 'salvo-delete "TX: CAM 1"' && e.who === "position GALLERY 1"),
              JSON.stringify(exported.json));
    console.log("kept: salvos made, edited, moved and deleted, and the take mode, after a restart; the record searched and exported");
  } finally {
    await page.context().close();
    assert.equal(await stopped(served.server), 0, served.output());
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch(error => { console.error(error); process.exit(1); });
