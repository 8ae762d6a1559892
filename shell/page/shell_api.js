// Injected at document start into our own pages: the page's one way to the
// desktop program, `window.__shell`.
(() => {
  "use strict";
  if (window.__shell) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrelin;
  if (!channel) return;

  // Every call answers one JSON text: {"ok": result} or {"err": "plain text"}.
  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then((answer) => {
      const parsed = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(parsed, "err")) throw parsed.err;
      return parsed.ok;
    });

  const listeners = new Map();
  const listen = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("listen needs a handler function");
    const name = String(event);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };

  // Called by the program with the events of a short interval as one JSON
  // text, [[name, payload], ...], in the order they happened: each listener
  // sees each event, in that order, and one failing listener stops no other.
  const deliver = (batchJson) => {
    for (const [name, payload] of JSON.parse(batchJson)) {
      const set = listeners.get(name);
      if (!set || set.size === 0) continue;
      for (const handler of Array.from(set)) {
        try {
          handler(payload);
        } catch (error) {
          console.error("Event handler failed", name, error);
        }
      }
    }
  };
  Object.defineProperty(window, "__shellDeliver", { value: deliver });

  // Every desktop operation (window, app, autostart, updater, process) goes
  // through this one request; the interface gives them their types.
  const shell = {
    invoke: (command, args) => send({ kind: "invoke", command: String(command), args: args === undefined ? {} : args }),
    listen,
    request: (kind, op, args) => send({ kind: String(kind), op: String(op), args: args === undefined ? {} : args }),
  };
  Object.defineProperty(window, "__shell", { value: Object.freeze(shell), enumerable: true });

  // Printing goes through the program's own print operation, which picks the
  // paper by what the page prints (the engine's own window.print() does not,
  // and does nothing at all in automation runs).
  Object.defineProperty(window, "print", {
    value: () => {
      shell.request("print", "page").catch((error) => console.error("Printing failed", error));
    },
  });

  // Drag regions: pressing the primary button on an element marked
  // data-drag-region and moving the pointer moves the frameless window; a
  // double click toggles maximize, as on a system title bar. The drag starts
  // only once the pointer moves: a drag hands the pointer to the window
  // manager, and the second press of a double click would never come back.
  const DRAG_THRESHOLD = 4;
  const inDragRegion = (target) => target instanceof Element && target.hasAttribute("data-drag-region");
  let pressed = null;
  document.addEventListener("mousedown", (event) => {
    pressed = null;
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    event.preventDefault();
    if (event.detail === 2) {
      shell.request("window", "toggleMaximize").catch(() => {});
      return;
    }
    pressed = { x: event.screenX, y: event.screenY };
  });
  document.addEventListener("mousemove", (event) => {
    if (!pressed) return;
    if ((event.buttons & 1) === 0) {
      pressed = null;
      return;
    }
    if (Math.abs(event.screenX - pressed.x) < DRAG_THRESHOLD && Math.abs(event.screenY - pressed.y) < DRAG_THRESHOLD) return;
    pressed = null;
    shell.request("window", "startDragging").catch(() => {});
  });
  document.addEventListener("mouseup", () => {
    pressed = null;
  });
})();
