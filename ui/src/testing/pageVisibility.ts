import { act } from "@testing-library/react";
import { vi } from "vitest";

/** Makes the page report `state` and tells it so; undone by vi.restoreAllMocks. */
export function setPageVisibility(state: DocumentVisibilityState): void {
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(state);
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}
