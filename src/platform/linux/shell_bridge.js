// The page-side interface of the shell: window.__shell.
//
// Installed by the shell as a user script at document start, in the top
// frame of the application's own page only, before any script of the page
// runs. The page's content security policy does not govern user scripts.
//
// Contract (the page wraps it in ui/src/shell.ts):
//
//   __shell.invoke(cmd: string, args?: object): Promise<unknown>
//     Calls a native command with one JSON object of arguments (undefined
//     members are left out; no args sends {}). Resolves with the command's
//     JSON value. Rejects with the AppError object {code, message} when the
//     command failed, or with a plain-text string when the shell refused the
//     call (unknown command, malformed or missing argument, call not from
//     the application's page). A refusal is never an object.
//
//   __shell.listen(event: string, handler: (payload: unknown) => void)
//       : Promise<() => void>
//     Subscribes to a named native event ("vault-locked", payload null).
//     Resolves, once the subscription holds, with a function that ends it.
//
//   __shell.windowIsFocused(): Promise<boolean>
//     Whether the application's window has focus right now.
//
//   __shell.onFocusChanged(handler: (focused: boolean) => void)
//       : Promise<() => void>
//     The handler receives true when the window gains focus and false when
//     it loses it. Resolves with a function that ends the subscription.
//
// __shell and Object.prototype are frozen; __shell cannot be replaced.
// Every call carries the per-start key below, which no page script can read,
// so the native side accepts calls only from this script.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.quillory;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const key = "@CALL_KEY@";
  const focusEvent = "shell:focus-changed";
  const subscribers = new Map();

  function call(cmd, args) {
    let message;
    try {
      message = stringify({ key, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject("invalid args for command " + String(cmd) + ": " + String(error));
    }
    return post(message).then((text) => {
      const envelope = parse(text);
      if (envelope.ok) return envelope.value;
      throw "error" in envelope ? envelope.error : envelope.refusal;
    });
  }

  function subscribe(event, handler) {
    return call("shell:event.listen", { event }).then(() => {
      let handlers = subscribers.get(event);
      if (handlers === undefined) {
        handlers = new Set();
        subscribers.set(event, handlers);
      }
      // A wrapper per subscription, so the same handler can be subscribed
      // twice and each unsubscribe ends exactly one of them.
      const entry = (payload) => handler(payload);
      handlers.add(entry);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        handlers.delete(entry);
        call("shell:event.unlisten", { event }).catch(() => {});
      };
    });
  }

  // Called by the native side. A throwing handler does not keep the event
  // from the others; its error is reported on its own.
  function emit(event, payload) {
    const handlers = subscribers.get(event);
    if (handlers === undefined) return;
    for (const entry of [...handlers]) {
      try {
        entry(payload);
      } catch (error) {
        setTimeout(() => {
          throw error;
        }, 0);
      }
    }
  }

  const shell = Object.freeze({
    invoke: (cmd, args) => call(cmd, args),
    listen: (event, handler) => subscribe(String(event), handler),
    windowIsFocused: () => call("shell:window.is_focused", {}),
    onFocusChanged: (handler) => subscribe(focusEvent, handler),
    __emit: emit,
  });
  Object.defineProperty(window, "__shell", { value: shell, writable: false, configurable: false, enumerable: false });
})();
