// The shell's own script world on the application's page, where it starts
// the caret of the focused text field again (see caret_blink_timeout.h).
// Installed at document start in the top frame; the page's scripts cannot
// reach this world or change what it calls.
//
// startCaretAgain() starts the caret where it stands, so that it takes up
// the blink setting in force now: WebKit starts a caret when it appears, so
// the selection goes for one frame, then comes back as it was. Should the
// user act in that frame, it comes back at once, before the key, click or
// paste takes effect, so that no input lands without it. During a
// composition of the input method it does nothing: taking the selection away
// would end the composition.
//
// composing() tells whether the input method is composing text now.
(() => {
  let composing = false;
  addEventListener("compositionstart", () => { composing = true; }, true);
  addEventListener("compositionend", () => { composing = false; }, true);
  addEventListener("blur", () => { composing = false; }, true);

  globalThis.composing = () => composing;

  globalThis.startCaretAgain = () => {
    if (composing) return;
    const field = document.activeElement;
    if (field === null || typeof field.setSelectionRange !== "function") return;
    const start = field.selectionStart;
    const end = field.selectionEnd;
    const direction = field.selectionDirection;
    if (start === null || start !== end) return; // no caret: a field without one, or text selected
    const selection = document.getSelection();
    if (selection === null) return;
    const inputs = ["keydown", "beforeinput", "compositionstart", "mousedown", "paste", "drop", "focusout"];
    let back = false;
    const comeBack = () => {
      if (back) return;
      back = true;
      for (const input of inputs) removeEventListener(input, comeBack, true);
      if (document.activeElement === field) field.setSelectionRange(start, end, direction);
    };
    for (const input of inputs) addEventListener(input, comeBack, true);
    selection.removeAllRanges();
    requestAnimationFrame(() => requestAnimationFrame(comeBack));
  };
})();
