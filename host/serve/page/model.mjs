// @ts-check
// The studio as the page knows it: instances, routers and salvos from the state the
// studio sends first, kept up to date by its changes (docs/page-protocol.md). Pure data:
// applying a change says what it touched, and the views draw that.

/**
 * @typedef {object} Control
 * @property {string} id
 * @property {Record<string, string>} properties
 */
/**
 * @typedef {object} Instance
 * @property {string} instance
 * @property {string} group
 * @property {boolean} selected
 * @property {{ device: number, why: string }[]} stale
 * @property {[number, number, number][]} registered  [device, first, last]
 * @property {string} panel
 * @property {Control[]} controls
 */
/**
 * @typedef {object} Router
 * @property {number} device
 * @property {string} name
 * @property {number} destinations
 * @property {number} sources
 * @property {number} monitoring
 * @property {Map<number, string>} destinationNames
 * @property {Map<number, string>} sourceNames
 * @property {Map<number, number>} routes  destination to source
 * @property {Map<number, string>} locks  destination to holder
 * @property {Set<number>} alwaysArm
 * @property {string} link  "" for a simulated router
 * @property {string} status  "up", "connecting", "away: <why>"; "" for a simulated router
 */
/** @typedef {{ name: string, takes: [number, number, number][], state?: string, outcome?: string }} Salvo */
/**
 * What a change touched.
 * @typedef {object} Touched
 * @property {Set<string>} instances  names; "*" for all of them
 * @property {Set<number>} routers  devices whose rows and tools are to be drawn again
 * @property {Set<number>} remade  devices whose whole card is to be made again
 * @property {[number, number][]} cells  [device, destination] rows of the grid to mark
 * @property {boolean} salvos
 * @property {any[]} lines
 * @property {{ device: number, destination: number, source: number, before: number }[]} routes
 *   the routes that changed, and what each destination had (0: nothing known)
 * @property {{ device: number, destination: number }[]} locks
 * @property {string[]} firings  salvos whose firing began or ended
 * @property {boolean} modes  a position's take mode changed
 */

export class Studio {
  constructor() {
    /** @type {Map<string, Instance>} */
    this.instances = new Map();
    /** @type {Map<number, Router>} */
    this.routers = new Map();
    /** @type {Map<string, Salvo>} */
    this.salvos = new Map();
    /** @type {Map<string, "now" | "arm">} each position's take mode, as the studio keeps it */
    this.takeModes = new Map();
  }

  /** @param {any} state */
  static of(state) {
    const studio = new Studio();
    for (const instance of state.instances) studio.instances.set(instance.instance, instance);
    for (const router of state.routers) studio.routers.set(router.device, routerOf(router));
    for (const salvo of state.salvos) studio.salvos.set(salvo.name, salvo);
    for (const [position, mode] of Object.entries(state.takeModes || {})) studio.takeModes.set(position, mode);
    return studio;
  }

  /** @param {number} device */
  title(device) {
    const router = this.routers.get(device);
    return router && router.name ? router.name : `router ${device}`;
  }
}

/** @param {any} json @returns {Router} */
export function routerOf(json) {
  return {
    device: json.device, name: json.name, destinations: json.destinations, sources: json.sources,
    monitoring: json.monitoring || 0,
    destinationNames: new Map(json.destinationNames), sourceNames: new Map(json.sourceNames),
    routes: new Map(json.routes), locks: new Map(json.locks),
    alwaysArm: new Set(json.alwaysArm || []),
    link: json.link || "", status: json.status || "",
  };
}

/** @returns {Touched} */
export function nothingTouched() {
  return { instances: new Set(), routers: new Set(), remade: new Set(), cells: [], salvos: false,
           lines: [], routes: [], locks: [], firings: [], modes: false };
}

/**
 * What each change does to the studio, by its "change".
 * @type {Record<string, (studio: Studio, change: any, touched: Touched) => void>}
 */
export const CHANGES = {
  instance(studio, change, touched) {
    studio.instances.set(change.instance.instance, change.instance);
    touched.instances.add("*");
  },
  gone(studio, change, touched) {
    studio.instances.delete(change.instance);
    touched.instances.add("*");
  },
  property(studio, change, touched) {
    const instance = studio.instances.get(change.instance);
    const control = instance && instance.controls.find(c => c.id === change.control);
    if (!instance || !control) return;
    control.properties[change.property] = change.value;
    touched.instances.add(change.instance);
  },
  selected(studio, change, touched) {
    const instance = studio.instances.get(change.instance);
    if (instance) { instance.selected = change.selected; touched.instances.add(change.instance); }
  },
  stale(studio, change, touched) {
    const instance = studio.instances.get(change.instance);
    if (instance) { instance.stale = change.stale; touched.instances.add(change.instance); }
  },
  registered(studio, change, touched) {
    const instance = studio.instances.get(change.instance);
    if (instance) instance.registered = change.registered;
    touched.instances.add(change.instance);
  },
  router(studio, change, touched) {
    studio.routers.set(change.router.device, routerOf(change.router));
    touched.remade.add(change.router.device);
    touched.instances.add("*"); // the stale marks name the router
    touched.salvos = true;
  },
  route(studio, change, touched) {
    const router = studio.routers.get(change.device);
    if (!router) return;
    const before = router.routes.get(change.destination) || 0;
    if (change.source === 0) router.routes.delete(change.destination);
    else router.routes.set(change.destination, change.source);
    touched.routers.add(change.device);
    touched.cells.push([change.device, change.destination]);
    touched.routes.push({ device: change.device, destination: change.destination, source: change.source,
                          before });
  },
  source(studio, change, touched) {
    const router = studio.routers.get(change.device);
    if (!router) return;
    router.sourceNames.set(change.source, change.name);
    touched.remade.add(change.device); // its lists find by name, its grid heads say it
    touched.salvos = true;
  },
  destination(studio, change, touched) {
    const router = studio.routers.get(change.device);
    if (!router) return;
    router.destinationNames.set(change.destination, change.name);
    touched.remade.add(change.device);
    touched.salvos = true;
  },
  lock(studio, change, touched) {
    const router = studio.routers.get(change.device);
    if (!router) return;
    if (change.holder) router.locks.set(change.destination, change.holder);
    else router.locks.delete(change.destination);
    touched.routers.add(change.device);
    touched.cells.push([change.device, change.destination]);
    touched.locks.push({ device: change.device, destination: change.destination });
  },
  "always-arm"(studio, change, touched) {
    const router = studio.routers.get(change.device);
    if (!router) return;
    if (change.always) router.alwaysArm.add(change.destination);
    else router.alwaysArm.delete(change.destination);
    touched.routers.add(change.device);
  },
  salvo(studio, change, touched) {
    studio.salvos.set(change.salvo.name, change.salvo);
    touched.salvos = true;
  },
  "salvo-gone"(studio, change, touched) {
    studio.salvos.delete(change.salvo);
    touched.salvos = true;
  },
  "salvo-order"(studio, change, touched) {
    const salvos = new Map();
    for (const name of change.salvos) {
      const salvo = studio.salvos.get(name);
      if (salvo) salvos.set(name, salvo);
    }
    for (const [name, salvo] of studio.salvos) if (!salvos.has(name)) salvos.set(name, salvo);
    studio.salvos = salvos;
    touched.salvos = true;
  },
  "take-mode"(studio, change, touched) {
    studio.takeModes.set(change.position, change.mode);
    touched.modes = true;
  },
  firing(studio, change, touched) {
    const salvo = studio.salvos.get(change.salvo);
    if (salvo) { salvo.state = change.state; salvo.outcome = change.outcome; }
    touched.salvos = true;
    touched.firings.push(change.salvo);
  },
  line(studio, change, touched) {
    touched.lines.push(change.line);
  },
  "lines-skipped"(studio, change, touched) {
    touched.lines.push({ type: "note", text: `(${change.count} lines of the transcript are not shown here)` });
  },
};

/**
 * Applies changes in order; gives what they touched.
 * @param {Studio} studio @param {any[]} changes @param {Touched} [touched]
 */
export function applyChanges(studio, changes, touched = nothingTouched()) {
  for (const change of changes) {
    const apply = change && Object.prototype.hasOwnProperty.call(CHANGES, change.change)
      ? CHANGES[change.change] : null;
    if (apply) apply(studio, change, touched);
  }
  return touched;
}

// ---- Words for what the model holds ---------------------------------------------------

/** "17 STUDIO A", or "destination 17" @param {Router} router @param {number} destination */
export function destinationLabel(router, destination) {
  const name = router.destinationNames.get(destination);
  return name ? `${destination} ${name}` : `destination ${destination}`;
}

/** "3 CAM 3", or "source 3" @param {Router} router @param {number} source */
export function sourceLabel(router, source) {
  const name = router.sourceNames.get(source);
  return name ? `${source} ${name}` : `source ${source}`;
}

/** The name, or the number. @param {Router} router @param {number} source */
export const sourceText = (router, source) => router.sourceNames.get(source) || String(source);

/** Whether the router's link is not up (its routes may be stale). @param {Router} router */
export const away = router => Boolean(router.link) && !router.status.startsWith("up");

/** @param {Router} router @param {number} destination */
export const isMonitor = (router, destination) => destination > router.destinations - router.monitoring;

/**
 * A lock's holder in an operator's words: a position's name, "the studio", or the client.
 * @param {string} holder
 */
export function holderLabel(holder) {
  if (holder.startsWith("position ")) return holder.slice("position ".length);
  return holder === "here" ? "the studio" : holder;
}

/**
 * The destination's lock as the page's position sees it.
 * @param {Router} router @param {number} destination @param {string} position
 * @returns {{ lock: "none" | "mine" | "other", holder: string }}
 */
export function lockOf(router, destination, position) {
  const holder = router.locks.get(destination);
  if (!holder) return { lock: "none", holder: "" };
  return { lock: holder === `position ${position}` ? "mine" : "other", holder: holderLabel(holder) };
}

/**
 * Matching numbers from 1 to count: whose number starts with, or whose name holds, `find`.
 * @param {number} count @param {Map<number, string>} names @param {string} find
 */
export function matching(count, names, find) {
  const wanted = find.trim().toLowerCase();
  const all = [];
  for (let n = 1; n <= count; ++n) {
    if (!wanted) { all.push(n); continue; }
    const name = names.get(n);
    if (String(n).startsWith(wanted) || (name && name.toLowerCase().includes(wanted))) all.push(n);
  }
  return all;
}

/**
 * Type-ahead: the first of `items` (from `from` on, round to the start) whose number
 * starts with `typed`, else whose name starts with it, else whose name holds it; -1 for
 * none. Blanks count: "MON 2" finds "MON 2", not "MON 1".
 * @param {number[]} items @param {Map<number, string>} names @param {string} typed @param {number} from
 */
export function typedAhead(items, names, typed, from = 0) {
  const wanted = typed.toLowerCase();
  if (!wanted.trim()) return -1;
  const order = items.map((_, i) => (from + i) % items.length);
  const tests = [
    (/** @type {number} */ n) => String(n).startsWith(wanted.trim()),
    (/** @type {number} */ n) => (names.get(n) || "").toLowerCase().startsWith(wanted),
    (/** @type {number} */ n) => (names.get(n) || "").toLowerCase().includes(wanted),
  ];
  for (const test of tests) {
    const found = order.find(i => test(items[i]));
    if (found !== undefined) return found;
  }
  return -1;
}
