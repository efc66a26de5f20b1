// The router page at scale, in Debian's chromium, headless, driven by playwright-core
// (tests/browser's packages). For each router it measures:
//   - load: from opening the page until it is usable (the lists drawn, and a search for
//     the last destination finds it);
//   - a route change from another page: from that page's send until this page shows the
//     new tally (20 changes: the median and the worst);
//   - what the page holds then: its JavaScript heap, its DOM nodes, and the private
//     memory (what no other process shares) of its renderer, beside that of a renderer
//     of an empty page in the same browser, each router in a browser of its own.
// The routers are a 1152 x 1152 one and a 65535-destination one, every destination and
// source named and routed. Figures only: nothing here passes or fails on a time.
//
//   node bench/router_page.js <zarn-host> [<chromium>] [--screenshot <file.png>]
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const playwright = require(path.join(__dirname, "../tests/browser/node_modules/playwright-core"));

const args = process.argv.slice(2);
const shotAt = args.indexOf("--screenshot");
const screenshot = shotAt >= 0 ? args.splice(shotAt, 2)[1] : null;
const host = args[0];
const browserPath = args[1] || "/usr/bin/chromium";
if (!host) {
  console.error("usage: node bench/router_page.js <zarn-host> [<chromium>] [--screenshot <file.png>]");
  process.exit(2);
}

// A scenario of one router, every destination and source named, destination d routed
// from source (d mod sources) + 1; destination 17 is locked by another panel.
function scenarioOf(destinations, sources) {
  const lines = [`router 1 "Main router" size ${destinations} ${sources}`];
  for (let s = 1; s <= sources; ++s) lines.push(`source 1 ${s} "SRC ${s}"`);
  for (let d = 1; d <= destinations; ++d) {
    lines.push(`destination 1 ${d} "DEST ${d}"`);
    lines.push(`route 1 ${d} ${(d % sources) + 1}`);
  }
  lines.push(`lock 1 17 "MCR panel"`);
  const file = path.join(os.tmpdir(), `zarn-router-page-${destinations}x${sources}-${process.pid}.scenario`);
  fs.writeFileSync(file, lines.join("\n") + "\n");
  return file;
}

function serve(scenario) {
  const server = spawn(host, ["serve", "--quiet", "--state", "none", "--listen", "127.0.0.1:0", scenario],
                       { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  const address = new Promise((resolve, reject) => {
    server.stdout.on("data", chunk => {
      output += chunk;
      const found = output.match(/(http:\/\/\S+\/)/);
      if (found) resolve(found[1]);
    });
    server.on("exit", code => reject(new Error(`zarn-host serve ended with ${code}:\n${output}`)));
  });
  return { server, address };
}

// The private memory of the browser's largest renderer: the page's.
async function rendererMemory(browser) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send("SystemInfo.getProcessInfo");
  let most = 0;
  for (const process of processInfo.filter(p => p.type === "renderer")) {
    try {
      const rollup = fs.readFileSync(`/proc/${process.id}/smaps_rollup`, "utf8");
      const kB = field => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(rollup)[1]);
      most = Math.max(most, (kB("Private_Clean") + kB("Private_Dirty")) * 1024);
    } catch { /* gone */ }
  }
  await session.detach();
  return most;
}

function launch() {
  return playwright.chromium.launch({
    executablePath: browserPath,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--font-render-hinting=none"],
  });
}

async function emptyPageMemory() {
  const browser = await launch();
  const page = await (await browser.newContext()).newPage();
  await page.goto("data:text/html,<p>an empty page</p>");
  await page.waitForTimeout(500);
  const memory = await rendererMemory(browser);
  await browser.close();
  return memory;
}

const mb = bytes => `${(bytes / (1 << 20)).toFixed(1)} MB`;

async function measure(destinations, sources) {
  const browser = await launch();
  try {
    return await measureIn(browser, destinations, sources);
  } finally {
    await browser.close();
  }
}

async function measureIn(browser, destinations, sources) {
  const scenario = scenarioOf(destinations, sources);
  const started = Date.now();
  const { server, address } = serve(scenario);
  const url = await address;
  const served = Date.now() - started;
  const context = await browser.newContext({ viewport: { width: 1400, height: 760 } });
  const page = await context.newPage();
  const last = String(destinations);

  // Load: usable once the lists are drawn and a search finds the last destination.
  const opened = Date.now();
  await page.goto(url + "?position=BENCH");
  const list = page.locator('.router[data-router="1"] [data-list=destination]');
  await list.locator(".row").first().waitFor({ timeout: 60000 });
  await page.fill('.router[data-router="1"] [data-find=destination]', last);
  await page.locator(`.row.destination[data-destination="${last}"]`).waitFor({ timeout: 60000 });
  const load = Date.now() - opened;

  // Route changes from another page, shown here: destination 1000 is in view.
  await page.fill('.router[data-router="1"] [data-find=destination]', "1000");
  const other = await context.newPage();
  await other.goto(url + "?position=BENCH%202");
  await other.locator('.router[data-router="1"] [data-list=destination] .row').first().waitFor({ timeout: 60000 });
  // The other page's takes go over a socket of its own, as its page's would.
  await other.evaluate(() => new Promise(resolve => {
    window.benchSocket = new WebSocket(`ws://${location.host}/ws?position=BENCH%202`);
    window.benchSocket.onopen = resolve;
  }));
  const delays = [];
  for (let i = 0; i < 20; ++i) {
    const source = ((1000 + i) % sources) + 1;
    const wanted = `SRC ${source}`;
    const shown = page.evaluate(text => new Promise(resolve => {
      const tally = () => document.querySelector('.row.destination[data-destination="1000"] .tally');
      if (tally() && tally().textContent === text) { resolve(Date.now()); return; }
      const watch = new MutationObserver(() => {
        if (tally() && tally().textContent === text) { watch.disconnect(); resolve(Date.now()); }
      });
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    }), wanted);
    await page.waitForTimeout(20);
    const sent = await other.evaluate(s => {
      const at = Date.now();
      window.benchSocket.send(JSON.stringify({ type: "route", device: 1, destination: 1000, source: s }));
      return at;
    }, source);
    delays.push((await shown) - sent);
  }
  delays.sort((a, b) => a - b);
  await other.close();

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const { metrics } = await cdp.send("Performance.getMetrics");
  const metric = name => metrics.find(m => m.name === name).value;
  const memory = await rendererMemory(browser);
  if (screenshot && destinations === 1152) {
    // The operator's view: a destination chosen, a take armed, a lock another holds.
    await page.selectOption("[data-testid=take-mode]", "arm");
    await page.fill('.router[data-router="1"] [data-find=destination]', "DEST 1");
    // DEST 12 to DEST 17 in view (after DEST 1, 10 and 11), 17 locked by another panel.
    await page.$eval('.router[data-router="1"] [data-list=destination]', box => { box.scrollTop = 3 * 52; });
    await page.click('.row.destination[data-destination="12"]');
    await page.fill('.router[data-router="1"] [data-find=source]', "SRC 4");
    await page.click('.row.source[data-source="4"]');
    await page.screenshot({ path: screenshot });
    console.log(`wrote ${screenshot}`);
  }
  await context.close();
  server.kill("SIGTERM");
  await new Promise(resolve => server.on("exit", resolve));
  fs.unlinkSync(scenario);
  return { destinations, sources, served, load, median: delays[10], worst: delays[19],
           heap: metric("JSHeapUsedSize"), nodes: metric("Nodes"), memory };
}

async function main() {
  const rows = [];
  for (const [destinations, sources] of [[1152, 1152], [65535, 1152]]) {
    rows.push(await measure(destinations, sources));
  }
  const empty = await emptyPageMemory();
  console.log("router          serve up   page usable   route from another page   JS heap   DOM nodes   renderer private memory");
  console.log("                                         (median / worst of 20)");
  for (const r of rows) {
    console.log(`${`${r.destinations} x ${r.sources}`.padEnd(15)} ${`${(r.served / 1000).toFixed(2)} s`.padEnd(10)} ` +
                `${`${(r.load / 1000).toFixed(2)} s`.padEnd(13)} ${`${r.median} ms / ${r.worst} ms`.padEnd(25)} ` +
                `${mb(r.heap).padEnd(9)} ${String(r.nodes).padEnd(11)} ${mb(r.memory)}`);
  }
  console.log(`(an empty page's renderer: ${mb(empty)})`);
}

main().catch(error => { console.error(error); process.exit(1); });
