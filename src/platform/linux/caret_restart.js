// Starts the caret of the focused text field again, where it is, so that it
// takes up the blink setting in force now (see caret_blink_timeout.h).
//
// Run by the shell in a script world of its own. WebKit starts a caret when
// it appears: the selection goes for one frame, then comes back as it was.
// Should the user act in that frame, it comes back at once, before the key,
// click or paste takes effect, so that no input lands without it.
(() => {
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
})();
