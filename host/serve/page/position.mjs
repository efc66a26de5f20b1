// @ts-check
// Who this page is: the operator position it works from and the token it shows. Both come
// from the page's own address (/?position=GALLERY%201&token=...); a position not given
// there is the one this browser remembers, or is asked for once and remembered.

const KEY = "zarn.position";

/**
 * @typedef {object} Identity
 * @property {string} position
 * @property {string} token  "" for none
 * @property {boolean} fixed  the address gives the position: it is not asked for again
 */

/**
 * The page's identity; null when no position is given and none is answered.
 * @param {string} search  the address's query, "?position=..."
 * @param {Storage} storage
 * @param {(question: string) => (string | null)} ask
 * @returns {Identity | null}
 */
export function identity(search, storage, ask) {
  const query = new URLSearchParams(search);
  const token = query.get("token") || "";
  const given = (query.get("position") || "").trim();
  if (given) return { position: given, token, fixed: true };
  const remembered = storage.getItem(KEY);
  if (remembered) return { position: remembered, token, fixed: false };
  return askPosition(storage, ask, token);
}

/**
 * Asks for a position (again), remembering the answer.
 * @param {Storage} storage
 * @param {(question: string) => (string | null)} ask
 * @param {string} token
 * @returns {Identity | null}
 */
export function askPosition(storage, ask, token) {
  const answer = (ask("Which operator position is this page at? Its position's name, " +
                      "such as GALLERY 1:") || "").trim();
  if (!answer) {
    storage.removeItem(KEY);
    return null;
  }
  storage.setItem(KEY, answer);
  return { position: answer, token, fixed: false };
}

/**
 * The query that names this page's position and token to the server.
 * @param {Identity} who
 */
export function queryOf(who) {
  const query = new URLSearchParams({ position: who.position });
  if (who.token) query.set("token", who.token);
  return "?" + query.toString();
}
