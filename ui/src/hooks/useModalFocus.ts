// A modal dialog's hold on the page, for as long as the dialog is mounted:
// the focus moves to `initialFocus` inside it, and every element outside it
// (the siblings of the dialog and of each of its ancestors up to the body)
// is made inert, so neither Tab, the pointer nor assistive technology reaches
// the view behind it. When the dialog goes, those elements are released and
// the focus returns to the element that had it when the dialog opened, if
// that element is still in the page.
//
// Only the elements it made inert are released: one that was inert already
// (the panes behind an overlay) keeps its state. Elements added outside the
// dialog while it is open are not covered.
import { useLayoutEffect, type RefObject } from "react";

export function useModalFocus(
  dialog: RefObject<HTMLElement | null>,
  initialFocus: RefObject<HTMLElement | null>,
): void {
  useLayoutEffect(() => {
    const held = dialog.current;
    if (!held) return;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const madeInert: HTMLElement[] = [];
    for (let node: HTMLElement = held; node !== document.body;) {
      const parent = node.parentElement;
      if (!parent) break;
      for (const sibling of parent.children) {
        if (sibling === node || !(sibling instanceof HTMLElement) || sibling.inert) continue;
        sibling.inert = true;
        madeInert.push(sibling);
      }
      node = parent;
    }
    (initialFocus.current ?? held).focus();
    return () => {
      for (const element of madeInert) element.inert = false;
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, [dialog, initialFocus]);
}
