/**
 * Attributes of every input that holds a password or another secret: no
 * completion, capitalisation, correction or spelling, and the mark that keeps
 * its context menu away even while the password is shown as plain text.
 */
export const passwordInputProps = Object.freeze({
  type: "password",
  autoComplete: "off",
  autoCapitalize: "off",
  autoCorrect: "off",
  spellCheck: false,
  "data-holds-password": "",
} as const);

const passwordFieldSelector = 'input[type="password"], [data-holds-password]';

/** Whether a context menu asked for on `target` would open over a password field. */
export function isPasswordField(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(passwordFieldSelector) !== null;
}

/**
 * A password field offers no context menu at all, revealed or not: its Cut
 * and Copy would put the secret on the clipboard without the timed clear of
 * the page's own copy buttons. Other text fields keep the window's editing
 * menu. Listens in the capture phase, before any handler of the page can
 * stop the event. Answers the function that stops listening.
 */
export function keepContextMenusOffPasswordFields(target: Document): () => void {
  const refuse = (event: Event) => {
    if (isPasswordField(event.target)) event.preventDefault();
  };
  target.addEventListener("contextmenu", refuse, true);
  return () => target.removeEventListener("contextmenu", refuse, true);
}
