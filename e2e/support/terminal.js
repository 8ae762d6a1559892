// A fingerprint terminal simulated over plain HTTP on the loopback gateway,
// and the local time stamps it sends.

const pad = (n) => String(n).padStart(2, "0");

/** The local date `offset` days from today, as YYYY-MM-DD. */
export const localDay = (offset = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

/** The local time now, as a terminal stamps a punch. */
export const localNow = () => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
};

/** A terminal speaking the push protocol to the gateway. */
export function terminal(port, serial) {
  const url = (path, query = "") => `http://127.0.0.1:${port}${path}?SN=${serial}${query}`;
  const send = async (path, query, init) => {
    const reply = await fetch(url(path, query), init);
    return { status: reply.status, body: await reply.text() };
  };
  return {
    handshake: () => send("/iclock/cdata", "&options=all&pushver=2.4.1"),
    upload: (lines) => send("/iclock/cdata", "&table=ATTLOG&Stamp=9999", { method: "POST", body: lines.map((l) => `${l}\n`).join("") }),
    poll: () => send("/iclock/getrequest", ""),
    answer: (id, code) => send("/iclock/devicecmd", "", { method: "POST", body: `ID=${id}&Return=${code}&CMD=DATA\n` }),
  };
}
