import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { keepContextMenusOffPasswordFields, passwordInputProps } from "./passwordInput";

describe("context menus over password fields", () => {
  let stop: () => void;
  beforeEach(() => {
    stop = keepContextMenusOffPasswordFields(document);
  });
  afterEach(() => stop());

  it("are refused on every password field, shown or hidden, and left alone elsewhere", () => {
    render(
      <>
        <input {...passwordInputProps} aria-label="Master password" />
        <span>
          <input {...passwordInputProps} type="text" aria-label="Shown password" />
        </span>
        <input type="password" aria-label="Hidden custom field" />
        <input aria-label="Title" />
        <textarea aria-label="Notes" />
        <p>Select an entry.</p>
      </>,
    );
    const cases: [string, HTMLElement, boolean][] = [
      ["a master password", screen.getByLabelText("Master password"), true],
      ["a password shown as text", screen.getByLabelText("Shown password"), true],
      ["a hidden custom field", screen.getByLabelText("Hidden custom field"), true],
      ["a text field", screen.getByLabelText("Title"), false],
      ["a text area", screen.getByLabelText("Notes"), false],
      ["plain text", screen.getByText("Select an entry."), false],
    ];
    for (const [what, element, refused] of cases) {
      // fireEvent answers false when a listener prevented the default.
      expect(fireEvent.contextMenu(element), what).toBe(!refused);
    }
  });

  it("are refused even when a handler of the page stops the event on its way", () => {
    render(
      <input
        {...passwordInputProps}
        aria-label="Master password"
        onContextMenu={(event) => event.stopPropagation()}
      />,
    );
    expect(fireEvent.contextMenu(screen.getByLabelText("Master password"))).toBe(false);
  });
});
