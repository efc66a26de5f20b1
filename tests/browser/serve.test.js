// zarn-host serve, end to end in Debian's chromium, headless: the demo's panels as the
// operator sees them, a crosspoint clicked, a free destination routed from the lists, a
// take armed and then taken with Enter or let go of with Escape, a take undone, routing
// with the keyboard alone, a salvo fired, a button pressed with the mouse and with the
// keyboard, a second page following, a source renamed, bad socket messages, the session
// downloaded as a scenario that passes, a page of another site refused its socket, a
// screenshot against the reference, a clean stop;
// then a router linked to zarn-host router-sim: a crosspoint clicked is a take the router
// confirms, a lock from another client of the router refuses a take on the page, and
// while the router is gone the page shows the link away and the tallies it feeds stale,
// and when it is back, neither.
//
//   node serve.test.js <zarn-host> [<chromium>]      exit 0 passed, 1 failed, 77 skipped
// UPDATE_REFERENCE=1 writes the reference screenshot instead of comparing with it.
"use strict";
const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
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
  skip("run npm ci in tests/browser first");
}
if (!host || !fs.existsSync(host)) skip(`no zarn-host at ${host}`);
if (!fs.existsSync(browserPath)) skip(`no browser at ${browserPath}`);

// zarn-host with `args`; `address` resolves with what `pattern` finds in its output: the
// page's address for serve, a router's port for router-sim.
function start(args, pattern) {
  const server = spawn(host, args, { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  const address = new Promise((resolve, reject) => {
    server.stdout.on("data", chunk => {
      output += chunk;
      const found = output.match(pattern);
      if (found) resolve(found[1]);
    });
    server.on("exit", code => reject(new Error(`zarn-host ${args[0]} ended with ${code}:\n${output}`)));
    setTimeout(() => reject(new Error(`zarn-host ${args[0]} did not come up`)), 15000);
  });
  return { server, address, output: () => output };
}

// zarn-host serve on a port of the system's choosing; resolves with the page's address.
function startServer(more = []) {
  return start(["serve", "--quiet", "--listen", "127.0.0.1:0", ...more], /(http:\/\/\S+\/)/);
}

// zarn-host router-sim with the demo's routers, router 1 over Videohub.
function startRouter(port) {
  return start(["router-sim", "--videohub", `1:${port}`],
               /served over videohub at 127\.0\.0\.1:(\d+)/);
}

async function stopped(child) {
  const ended = new Promise(resolve => child.on("exit", (code, signal) => resolve(code ?? signal)));
  child.kill("SIGTERM");
  return ended;
}

const net = require("node:net");

const instance = (page, name) => page.locator(`.instance[data-instance="${name}"]`);
const router = (page, device) => page.locator(`.router[data-router="${device}"]`);
const cell = (page, device, destination, source) =>
  page.locator(`button[data-device="${device}"][data-destination="${destination}"][data-source="${source}"]`);
const row = (page, device, kind, number) =>
  router(page, device).locator(`.row.${kind}[data-${kind}="${number}"]`);
const label = (page, name, control) => instance(page, name).locator(`[data-control="${control}"] .text`);
const button = (page, name) => instance(page, name).locator("button.control");

async function selectedNames(page) {
  return page.$$eval(".instance.selected", nodes => nodes.map(n => n.dataset.instance));
}

async function expectText(locator, text) {
  await locator.filter({ hasText: text }).waitFor({ timeout: 5000 }).catch(() => {});
  assert.equal((await locator.textContent()).trim(), text);
}

// A socket of its own, to send what no page would: gives the answers to `messages`.
async function rawSocket(page, messages) {
  return page.evaluate(async sent => {
    const socket = new WebSocket(`ws://${location.host}/ws`);
    const answers = [];
    await new Promise(resolve => socket.addEventListener("open", resolve));
    socket.addEventListener("message", event => {
      const message = JSON.parse(event.data);
      if (message.type === "error" || message.type === "pong") answers.push(message);
    });
    for (const text of sent) socket.send(text);
    socket.send(JSON.stringify({ type: "ping" }));
    await new Promise(resolve => {
      const wait = () => answers.some(a => a.type === "pong") ? resolve() : setTimeout(wait, 20);
      wait();
    });
    socket.close();
    return answers;
  }, messages);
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
  const differing = pixelmatch(expected.data, actual.data, null, actual.width, actual.height,
                               { threshold: 0.2 });
  const share = differing / (actual.width * actual.height);
  console.log(`screenshot: ${(share * 100).toFixed(2)} % of the pixels differ from the reference`);
  assert.ok(share < 0.01, `${(share * 100).toFixed(2)} % of the pixels differ from the reference`);
}

async function main() {
  const { server, address, output } = startServer();
  const url = await address;
  const browser = await playwright.chromium.launch({
    executablePath: browserPath,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--font-render-hinting=none"],
  });
  let failed = false;
  try {
    // Tall enough that the panels need no scrolling, under the take bar that stays on top.
    const context = await browser.newContext({ viewport: { width: 1400, height: 1700 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.locator(".instance").nth(3).waitFor();

    // The demo as it ended: captions, tallies, Transmission selected.
    assert.equal(await page.locator(".instance").count(), 6);
    await expectText(button(page, "dest12"), "Studio A");
    await expectText(label(page, "dest12", "Vid"), "CAM 3");
    await expectText(label(page, "dest14", "Aud"), "VTR 1 A");
    assert.deepEqual(await selectedNames(page), ["dest15"]);
    compareScreenshot(await page.locator("main > section").first().screenshot());

    // Every destination of a router is there to route, named: 24 of the video router.
    const findVideo = router(page, 1).locator("[data-find=destination]");
    await findVideo.fill("tx");
    await expectText(row(page, 1, "destination", 20).locator(".name"), "TX");
    await findVideo.fill("");

    // A crosspoint clicked: the tally follows.
    await cell(page, 1, 17, 2).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 2");

    // A destination no button uses, routed from the lists.
    await findVideo.fill("23");
    await row(page, 1, "destination", 23).click();
    await row(page, 1, "source", 3).click();
    await cell(page, 1, 23, 3).and(page.locator(".on")).waitFor({ timeout: 5000 });
    await expectText(row(page, 1, "destination", 23).locator(".tally"), "CAM 3");
    await findVideo.fill("");

    // Armed, a take waits: Escape lets go of it, Enter takes it.
    await page.selectOption("[data-testid=take-mode]", "arm");
    await cell(page, 1, 17, 4).click();
    await page.locator("#takebar.armed").waitFor({ timeout: 5000 });
    assert.match(await page.textContent("[data-testid=pending]"), /Armed: Video matrix 17 STUDIO A ← 4 VTR 1/);
    assert.equal(await cell(page, 1, 17, 4).getAttribute("class"), "pending");
    await page.keyboard.press("Escape");
    await page.locator("#takebar:not(.armed)").waitFor({ timeout: 5000 });
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    await cell(page, 1, 17, 4).click();
    await page.keyboard.press("Enter");
    await expectText(label(page, "dest12", "Vid"), "VTR 1");
    // The take mode is the page's, and stays with it.
    await page.reload();
    await page.locator(".instance").nth(3).waitFor();
    assert.equal(await page.inputValue("[data-testid=take-mode]"), "arm");
    await page.selectOption("[data-testid=take-mode]", "now");

    // The last take undone: back to what the destination had.
    await cell(page, 1, 17, 1).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 1");
    assert.match(await page.textContent("[data-testid=undo]"), /17 STUDIO A back to 4 VTR 1/);
    await page.click("[data-testid=undo]");
    await expectText(label(page, "dest12", "Vid"), "VTR 1");
    await cell(page, 1, 17, 2).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 2");

    // With the keyboard alone: type in a list to find, Enter to choose and to take.
    await router(page, 2).locator("[data-list=destination]").focus();
    await page.keyboard.type("34");
    await page.keyboard.press("Enter");
    await page.keyboard.type("mus");
    await page.keyboard.press("Enter");
    await expectText(label(page, "dest13", "Aud"), "MUSIC");

    // A salvo fired: both levels of transmission at once, and its outcome.
    await page.click('[data-salvo="TX: VTR 1"] button');
    await expectText(label(page, "dest15", "Vid"), "VTR 1");
    await expectText(label(page, "dest15", "Aud"), "VTR 1 A");
    await expectText(page.locator('[data-salvo="TX: VTR 1"] .outcome'), "done, 2 takes");

    // Pressed and released with the mouse: the selection moves in the group.
    await button(page, "dest12").dispatchEvent("mousedown");
    await button(page, "dest12").dispatchEvent("mouseup");
    await instance(page, "dest12").and(page.locator(".selected")).waitFor({ timeout: 5000 });
    assert.deepEqual(await selectedNames(page), ["dest12"]);
    // And with the keyboard.
    await button(page, "dest13").focus();
    await page.keyboard.down(" ");
    await page.keyboard.up(" ");
    await instance(page, "dest13").and(page.locator(".selected")).waitFor({ timeout: 5000 });
    assert.deepEqual(await selectedNames(page), ["dest13"]);

    // A source button released: its take goes to the router, ON AIR follows.
    await button(page, "cam1").dispatchEvent("mousedown");
    await button(page, "cam1").dispatchEvent("mouseup");
    await expectText(label(page, "cam1", "Tally"), "ON AIR");
    await expectText(label(page, "dest15", "Vid"), "CAM 1");
    await expectText(label(page, "cam2", "Tally"), "");

    // A second page gets the state as it is now, and follows what the first does.
    const second = await context.newPage();
    await second.goto(url);
    await second.locator(".instance").nth(3).waitFor();
    await expectText(label(second, "dest12", "Vid"), "CAM 2");
    assert.deepEqual(await selectedNames(second), ["dest13"]);
    await cell(page, 2, 33, 5).click();
    await expectText(label(second, "dest12", "Aud"), "MUSIC");

    // A source renamed: every tally routed to it shows the new name.
    page.once("dialog", dialog => dialog.accept("MUSIC 2"));
    await page.dblclick('#routers [data-router="2"] th.source[data-source="5"]');
    await expectText(label(second, "dest12", "Aud"), "MUSIC 2");

    // Bad messages are answered with an error and change nothing; the page goes on.
    const answers = await rawSocket(page, [
      "nonsense", "[]", JSON.stringify({ type: "frobnicate" }),
      JSON.stringify({ type: "route", device: 1, destination: 0, source: 1 }),
      JSON.stringify({ type: "route", device: 99, destination: 1, source: 1 }),
      JSON.stringify({ type: "press", instance: "ghost", control: "Button" }),
      "x".repeat(70 * 1024),
    ]);
    assert.equal(answers.filter(a => a.type === "error").length, 7, JSON.stringify(answers));
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    await cell(page, 1, 17, 4).click();
    await expectText(label(second, "dest12", "Vid"), "VTR 1");

    // The transcript beside the panel has the messages, and can be filtered.
    await page.locator("#transcript div", { hasText: "TP 'text=VTR 1' '1' 'Vid'" }).first().waitFor();
    await page.selectOption("#filter-instance", "dest14");
    const shownNames = await page.$$eval("#transcript div", rows => rows.map(r => r.textContent));
    assert.ok(shownNames.length > 0 && shownNames.every(t => t.includes("dest14")),
              "filtered by instance");

    // The session downloaded is a scenario that passes.
    const download = await page.evaluate(async () => (await fetch("scenario")).text());
    assert.match(download, /^route 1 17 2$/m);
    assert.match(download, /^route 1 23 3$/m);
    assert.match(download, /^fire "TX: VTR 1"$/m);
    assert.match(download, /^release dest12 Button$/m);
    assert.match(download, /^expect property dest12 Vid text "VTR 1"$/m);
    const file = path.join(os.tmpdir(), `zarn-serve-${process.pid}.scenario`);
    fs.writeFileSync(file, download);
    const replay = spawnSync(host, ["--quiet", file], { encoding: "utf8" });
    fs.unlinkSync(file);
    assert.equal(replay.status, 0, `the downloaded scenario: ${replay.stdout}${replay.stderr}`);

    // Unknown paths are 404.
    assert.equal(await page.evaluate(async () => (await fetch("nothing")).status), 404);

    // A page of another site (another port of this machine) cannot open the studio's
    // socket, while the real page goes on.
    await crossSite(context, url, output);
    await cell(page, 1, 17, 1).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 1");

    await linkedRouter(browser);
  } catch (error) {
    failed = true;
    console.error(error);
  } finally {
    await browser.close();
  }
  // Stopped cleanly: every component destroyed, exit 0.
  const ended = new Promise(resolve => server.on("exit", code => resolve(code)));
  server.kill("SIGTERM");
  const code = await ended;
  if (code !== 0 || !output().includes("zarn-host serve: stopped")) {
    console.error(`zarn-host serve stopped with ${code}:\n${output()}`);
    failed = true;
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
      const socket = new WebSocket("${url.replace("http:", "ws:")}ws");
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
    while (!output().includes(`refused a WebSocket from origin "${origin}"`) && Date.now() < deadline) {
      await new Promise(resolve => setTimeout(resolve, 50));
    }
    assert.ok(output().includes(`refused a WebSocket from origin "${origin}"`), output());
  } finally {
    await evil.close();
    site.close();
  }
}

// Router 1 of the page is a real router's: zarn-host router-sim, which is killed and
// started again on the same port.
// A client of a Videohub router that sends `request` once it has the dump, and stays.
function videohubClient(port, request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    let got = "";
    let sent = false;
    socket.on("data", chunk => {
      got += chunk;
      if (!sent && got.includes("VIDEO OUTPUT LOCKS:")) { sent = true; socket.write(request); }
      if (sent && got.includes("ACK\n\n")) resolve(socket);
    });
    socket.on("error", reject);
    setTimeout(() => reject(new Error(`the Videohub client got: ${got.slice(-200)}`)), 10000);
  });
}

async function linkedRouter(browser) {
  let sim = startRouter(0);
  const port = await sim.address;
  const { server, address, output } =
    startServer(["--router", `1 Hub videohub 127.0.0.1:${port}`]);
  const url = await address;
  const page = await (await browser.newContext({ viewport: { width: 1400, height: 900 } })).newPage();
  try {
    await page.goto(url);
    await page.locator(".instance").nth(3).waitFor();
    const link = page.locator('[data-router="1"] .link');
    await expectText(link, "router link: up");
    await expectText(label(page, "dest12", "Vid"), "CAM 3");

    // A crosspoint clicked: a take, which the router confirms.
    await cell(page, 1, 17, 2).click();
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    assert.match(sim.output(), /destination 17 <- source 2/, "the router made the route");

    // Another client of the router locks output 17: the page shows it, and refuses a take
    // there with the reason, sending nothing; when that client goes, so does its lock.
    const other = await videohubClient(port, "VIDEO OUTPUT LOCKS:\n16 O\n\n");
    const find = router(page, 1).locator("[data-find=destination]");
    await find.fill("17");
    await row(page, 1, "destination", 17).locator(".tag.locked").waitFor({ timeout: 5000 });
    await cell(page, 1, 17, 3).click();
    await expectText(page.locator("[data-testid=error]"),
                     "17 STUDIO A of Hub is locked by another client of the router: not taken");
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    other.destroy();
    await row(page, 1, "destination", 17).locator(".tag.locked").waitFor({ state: "detached", timeout: 5000 });
    // And this page's own lock, which the router holds for it.
    await find.fill("18");
    await row(page, 1, "destination", 18).click();
    await router(page, 1).locator("[data-tool=lock]").click();
    await row(page, 1, "destination", 18).locator(".tag.own-lock").waitFor({ timeout: 5000 });

    // The router dies: the page says so, and the tallies it feeds keep what they showed,
    // marked stale.
    sim.server.kill("SIGKILL");
    await page.locator('[data-router="1"] .link[data-link="away"]').waitFor({ timeout: 10000 });
    await expectText(label(page, "dest12", "Vid"), "CAM 2");
    await instance(page, "dest12").and(page.locator(".stale")).waitFor({ timeout: 5000 });
    await expectText(instance(page, "dest12").locator("[data-testid=stale-mark]"), "STALE: Hub away");

    // Back as it started: up, the tally is the router's again, and nothing is stale.
    sim = startRouter(port);
    await sim.address;
    await page.locator('[data-router="1"] .link[data-link="up"]').waitFor({ timeout: 20000 });
    await expectText(label(page, "dest12", "Vid"), "CAM 3");
    await instance(page, "dest12").and(page.locator(":not(.stale)")).waitFor({ timeout: 5000 });
  } finally {
    await page.context().close();
    const code = await stopped(server);
    await stopped(sim.server);
    assert.equal(code, 0, `zarn-host serve with a linked router stopped with ${code}:\n${output()}`);
  }
}

main().catch(error => { console.error(error); process.exit(1); });
