// @ts-check
// The page's socket to the studio (docs/page-protocol.md has every message both ways):
// it connects as the page's position, numbers what it sends so that a refusal names the
// message it is about, and connects again when the socket goes, each time a little later.
// While it is not connected nothing is sent, and the page is told so.

/** The messages the page sends, with their fields ("?" for one that may be left out). */
export const PAGE_MESSAGES = {
  press: ["instance", "control"],
  release: ["instance", "control"],
  route: ["device", "destination", "source"],
  name: ["device", "source?", "destination?", "name"],
  lock: ["device", "destination"],
  unlock: ["device", "destination", "force?"],
  fire: ["salvo"],
  "always-arm": ["device", "destination", "always"],
  "salvo-save": ["salvo", "takes"],
  "salvo-delete": ["salvo"],
  "salvo-move": ["salvo", "place"],
  "take-mode": ["mode"],
  ping: [],
};

/**
 * How often a connected page says it is there (a ping): the server, when it has all the
 * pages it takes, gives the place of a page that has said nothing for 5 s to a new page
 * of its own machine.
 */
export const KEEP_ALIVE_MS = 2000;

/** The messages of the studio the page reads. */
export const STUDIO_MESSAGES = ["state", "changes", "pong", "error"];

/**
 * @typedef {object} Handlers
 * @property {(state: any) => void} state  the whole studio, first on every connection
 * @property {(changes: any[]) => void} changes
 * @property {(answer: { type: string, id?: number, error?: string }) => void} answer
 *   an error or a pong
 * @property {(status: "connecting" | "connected" | "reconnecting" | "refused", why: string) => void} status
 */

export class Connection {
  /**
   * @param {string} query  "?position=...&token=..."
   * @param {Handlers} handlers
   */
  constructor(query, handlers) {
    this.query = query;
    this.handlers = handlers;
    /** @type {WebSocket | null} */
    this.socket = null;
    this.backoff = 250;
    this.nextId = 1;
    this.connected = false;
    /** @type {ReturnType<typeof setInterval> | undefined} */
    this.keepAlive = undefined;
  }

  open() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const socket = new WebSocket(`${scheme}//${location.host}/ws${this.query}`);
    this.socket = socket;
    let opened = false;
    this.handlers.status(this.backoff === 250 ? "connecting" : "reconnecting", "");
    socket.onopen = () => {
      opened = true;
      this.connected = true;
      this.backoff = 250;
      this.handlers.status("connected", "");
      this.keepAlive = setInterval(() => this.send({ type: "ping" }), KEEP_ALIVE_MS);
    };
    socket.onmessage = event => {
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      if (!message || typeof message !== "object") return;
      if (message.type === "state") this.handlers.state(message);
      else if (message.type === "changes" && Array.isArray(message.changes)) this.handlers.changes(message.changes);
      else if (message.type === "error" || message.type === "pong") this.handlers.answer(message);
    };
    socket.onclose = () => {
      clearInterval(this.keepAlive);
      this.connected = false;
      this.socket = null;
      if (opened) this.again("");
      else this.whyRefused().then(why => this.again(why));
    };
  }

  /** @param {string} refused  why the server refuses this page's socket, or "" */
  again(refused) {
    if (refused) this.handlers.status("refused", refused);
    else this.handlers.status("reconnecting", "");
    setTimeout(() => this.open(), refused ? 5000 : this.backoff);
    this.backoff = Math.min(this.backoff * 2, 5000);
  }

  // A socket closed before it opened: the server says why, over plain HTTP, when it
  // refuses this page's position or token.
  async whyRefused() {
    try {
      const answer = await fetch(`ws${this.query}`);
      return answer.status === 403 ? (await answer.text()).trim() : "";
    } catch {
      return "";
    }
  }

  /**
   * Sends `message` with an id of its own; gives the id, or 0 when nothing was sent (the
   * page is not connected).
   * @param {Record<string, any>} message
   */
  send(message) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return 0;
    const id = this.nextId++;
    this.socket.send(JSON.stringify({ ...message, id }));
    return id;
  }
}
