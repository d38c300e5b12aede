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
//   __shell.renewPage(handover: object): Promise<void>
//     After a lock: has this page replaced by a fresh copy of itself in a new
//     web process, which loads under this page and takes its place once it
//     calls pageShown(). The copy finds `handover` (a JSON object of at most
//     4 KiB that must hold no secret) as its own __shell.handover. Asked of
//     a page that is not on screen, or while a copy is loading, it does
//     nothing.
//
//   __shell.pageShown(): Promise<void>
//     This page has painted: a fresh copy takes the place of the page it
//     replaces. Harmless on a page that replaces nothing.
//
//   __shell.handover: object | null
//     What the page that asked for this one handed over; null on a page
//     that nobody asked for (the first, and one started by a reload).
//
// The bridge also tells the window the page's theme, which the popups that
// the toolkit draws for the page (a select's list, a text field's menu)
// follow: the root element's data-theme, "dark" or "light", and "system"
// for anything else (the lock screens carry none), when the page starts and
// whenever the attribute changes ("shell:window.theme").
//
// __shell and Object.prototype are frozen; __shell cannot be replaced.
// Every call carries the per-start key below, which no page script can read,
// so the native side accepts calls only from this script.
//
// A page script can replace globals and the members of every prototype but
// Object.prototype. So that such a script sees no message, no raw reply and
// no subscription of ours, everything the bridge calls after it is installed
// is taken here, before any script of the page runs, and called through
// these copies: nothing below looks up a global or a prototype member at
// call time. That covers the promise of the reply as well: its own
// `constructor` is set to undefined before it is chained, so chaining it
// asks neither Promise.prototype.constructor nor Promise[Symbol.species]
// (either could hand the promise, and with it the raw reply, to the page).
// Arrays are neither spread nor iterated, and lists are kept in objects
// without a prototype.
(() => {
  "use strict";
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const handler = window.webkit.messageHandlers.quillory;
  const post = uncurry(handler.postMessage, handler);
  const then = uncurry(Promise.prototype.then);
  const rejected = Promise.reject.bind(Promise);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const later = setTimeout.bind(window);
  const defineProperty = Object.defineProperty;
  const createRecord = Object.create;
  const freeze = Object.freeze;
  const NewMap = Map;
  const NewSet = Set;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const setAdd = uncurry(Set.prototype.add);
  const setDelete = uncurry(Set.prototype.delete);
  const setForEach = uncurry(Set.prototype.forEach);
  const NewObserver = MutationObserver;
  const observe = uncurry(MutationObserver.prototype.observe);
  const rootOf = uncurry(Object.getOwnPropertyDescriptor(Document.prototype, "documentElement").get);
  const getAttribute = uncurry(Element.prototype.getAttribute);
  const pageDocument = document;

  const key = "@CALL_KEY@";
  const handover = @HANDOVER@;
  const focusEvent = "shell:focus-changed";
  const subscribers = new NewMap();

  // Chains `promise` without consulting anything the page can change.
  function settle(promise, onValue, onError) {
    defineProperty(promise, "constructor", { value: undefined });
    return then(promise, onValue, onError);
  }

  function call(cmd, args) {
    let message;
    try {
      message = stringify({ key, cmd: toText(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return rejected("invalid args for command " + toText(cmd) + ": " + toText(error));
    }
    return settle(post(message), (text) => {
      const envelope = parse(text);
      if (envelope.ok) return envelope.value;
      throw "error" in envelope ? envelope.error : envelope.refusal;
    });
  }

  function subscribe(event, handler) {
    return settle(call("shell:event.listen", { event }), () => {
      let handlers = mapGet(subscribers, event);
      if (handlers === undefined) {
        handlers = new NewSet();
        mapSet(subscribers, event, handlers);
      }
      // A wrapper per subscription, so the same handler can be subscribed
      // twice and each unsubscribe ends exactly one of them.
      const entry = (payload) => handler(payload);
      setAdd(handlers, entry);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        setDelete(handlers, entry);
        settle(call("shell:event.unlisten", { event }), undefined, () => {});
      };
    });
  }

  // Called by the native side. Every handler subscribed when the event
  // arrives hears it; a throwing handler does not keep the event from the
  // others, and its error is reported on its own.
  function emit(event, payload) {
    const handlers = mapGet(subscribers, event);
    if (handlers === undefined) return;
    const current = createRecord(null);
    let count = 0;
    setForEach(handlers, (entry) => {
      current[count] = entry;
      count += 1;
    });
    for (let index = 0; index < count; index += 1) {
      try {
        current[index](payload);
      } catch (error) {
        later(() => {
          throw error;
        }, 0);
      }
    }
  }

  let toldTheme = null;
  function tellTheme() {
    const root = rootOf(pageDocument);
    const value = root === null ? null : getAttribute(root, "data-theme");
    const theme = value === "dark" || value === "light" ? value : "system";
    if (theme === toldTheme) return;
    toldTheme = theme;
    settle(call("shell:window.theme", { theme }), undefined, () => {});
  }
  observe(new NewObserver(tellTheme), pageDocument, {
    attributes: true,
    attributeFilter: ["data-theme"],
    subtree: true,
  });
  tellTheme();

  const shell = freeze({
    invoke: (cmd, args) => call(cmd, args),
    listen: (event, handler) => subscribe(toText(event), handler),
    windowIsFocused: () => call("shell:window.is_focused", {}),
    onFocusChanged: (handler) => subscribe(focusEvent, handler),
    renewPage: (handed) => settle(call("shell:page.renew", { handover: handed }), () => undefined),
    pageShown: () => settle(call("shell:page.shown", {}), () => undefined),
    handover: handover === null ? null : freeze(handover),
    __emit: emit,
  });
  defineProperty(window, "__shell", { value: shell, writable: false, configurable: false, enumerable: false });
})();
