import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../testing/fakeShell";
import { setPageVisibility } from "../testing/pageVisibility";
import { defaultVault, fixedNow, makeEntry, vaultWith } from "../testing/fixtures";
import type { Vault } from "../types";
import { copyToClipboard } from "./clipboard";
import { dayMs } from "./trash";
import { useVault, VaultProvider, type VaultContextValue } from "./VaultProvider";

/** Renders a provider and hands back its latest context value. */
function renderProvider(vault: Vault, lock = vi.fn()) {
  const latest: { value: VaultContextValue | null } = { value: null };
  function Probe() {
    latest.value = useVault();
    return <p data-testid="notice">{latest.value.notice?.message ?? ""}</p>;
  }
  const view = render(
    <VaultProvider initialVault={vault} lock={lock}>
      <Probe />
    </VaultProvider>,
  );
  return {
    ...view,
    lock,
    vault: () => latest.value!,
    notice: () => view.getByTestId("notice").textContent,
  };
}

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("idle auto-lock", () => {
  it("locks at the first check after autoLockMinutes without activity, and activity postpones it", async () => {
    vi.useFakeTimers({ now: fixedNow });
    installFakeShell({ vault: defaultVault() });
    const { lock } = renderProvider(vaultWith([], { autoLockMinutes: 1 }));
    await act(async () => vi.advanceTimersByTime(45_000));
    fireEvent.keyDown(window, { key: "a" });
    await act(async () => vi.advanceTimersByTime(45_000));
    expect(lock).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(15_000));
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("locks at once when a page hidden for longer shows again", async () => {
    vi.useFakeTimers({ now: fixedNow, toFake: ["Date"] });
    installFakeShell({ vault: defaultVault() });
    const { lock } = renderProvider(vaultWith([], { autoLockMinutes: 5 }));
    vi.setSystemTime(fixedNow + 5 * 60_000);
    act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("never locks by itself with autoLockMinutes 0", async () => {
    vi.useFakeTimers({ now: fixedNow });
    installFakeShell({ vault: defaultVault() });
    const { lock, unmount } = renderProvider(vaultWith([], { autoLockMinutes: 0 }));
    await act(async () => vi.advanceTimersByTime(3 * 3_600_000));
    expect(lock).not.toHaveBeenCalled();
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("VaultProvider", () => {
  it("purges entries deleted more than 30 days ago once, and saves that", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const vault = vaultWith([
      makeEntry({ id: "old", deletedAt: new Date(fixedNow - 30 * dayMs - 1).toISOString() }),
      makeEntry({ id: "kept", deletedAt: new Date(fixedNow - 30 * dayMs).toISOString() }),
    ]);
    const fake = installFakeShell({ vault });
    fake.unlocked = true;
    const view = renderProvider(vault);
    await flush();
    expect(fake.callsOf("save_vault")).toHaveLength(1);
    expect(view.vault().vault.entries.map((entry) => entry.id)).toEqual(["kept"]);
    view.rerender(
      <VaultProvider initialVault={vault} lock={view.lock}>
        <p />
      </VaultProvider>,
    );
    await flush();
    expect(fake.callsOf("save_vault")).toHaveLength(1);
  });

  it("a purge whose save fails rolls back with the message and leaves no unhandled rejection", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const vault = vaultWith([makeEntry({ id: "old", deletedAt: "2020-01-01T00:00:00.000Z" })]);
    const fake = installFakeShell({ vault });
    fake.failNext("save_vault", { code: "io", message: "could not access the vault file" });
    const view = renderProvider(vault);
    await flush();
    expect(view.notice()).toBe("could not access the vault file");
    expect(view.vault().vault.entries).toHaveLength(1);
  });

  it("sends no save after a lock: changes not yet started are dropped", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const fake = installFakeShell({ vault: defaultVault() });
    fake.unlocked = true;
    fake.pause("save_vault");
    const view = renderProvider(defaultVault());
    act(() => view.vault().addCategory("Travel"));
    act(() => view.vault().addProject("Launch"));
    const entrySave = view
      .vault()
      .saveEntry(makeEntry({ id: "e" }))
      .catch((error: unknown) => error);
    await flush();
    expect(fake.heldCount("save_vault")).toBe(1);
    view.unmount();
    fake.release("save_vault");
    await flush();
    expect(await entrySave).toEqual({ code: "locked", message: "vault is locked" });
    expect(fake.callsOf("save_vault")).toHaveLength(1);
  });

  it("answers a refusal at once with its notice and queues nothing", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const fake = installFakeShell({ vault: defaultVault() });
    const view = renderProvider(vaultWith([makeEntry({ id: "e", deletedAt: "x" })]));
    act(() => view.vault().deleteCategory(view.vault().vault.categories[0]!.id));
    expect(view.notice()).toBe(
      "Items in this category are kept. Move them to another category before deleting this one.",
    );
    act(() => {
      expect(view.vault().renameTag("a", "  ")).toBeNull();
    });
    expect(view.notice()).toBe("Enter a name.");
    await flush();
    expect(fake.callsOf("save_vault")).toHaveLength(0);
  });

  it("shows one notice at a time, the newest for its own full 3 seconds", async () => {
    vi.useFakeTimers({ now: fixedNow });
    installFakeShell({ vault: defaultVault() });
    const view = renderProvider(defaultVault());
    act(() => view.vault().showNotice("first"));
    await act(async () => vi.advanceTimersByTime(2000));
    act(() => view.vault().showNotice("second", "alert"));
    await act(async () => vi.advanceTimersByTime(2500));
    expect(view.notice()).toBe("second");
    expect(view.vault().notice).toEqual({ message: "second", role: "alert" });
    await act(async () => vi.advanceTimersByTime(500));
    expect(view.notice()).toBe("");
  });

  it("keeps a notice while the page is hidden: it goes once it has been shown for 3 seconds", async () => {
    vi.useFakeTimers({ now: fixedNow });
    installFakeShell({ vault: defaultVault() });
    const view = renderProvider(defaultVault());
    act(() => view.vault().showNotice("Saved, but the backup could not be written."));
    await act(async () => vi.advanceTimersByTime(1000));
    setPageVisibility("hidden");
    await act(async () => vi.advanceTimersByTime(10 * 60_000));
    setPageVisibility("visible");
    await act(async () => vi.advanceTimersByTime(1999));
    expect(view.notice()).toBe("Saved, but the backup could not be written.");
    await act(async () => vi.advanceTimersByTime(1));
    expect(view.notice()).toBe("");
  });

  it.each([
    ["Ctrl with =", "at lg", { code: "Equal", ctrlKey: true }],
    ["Ctrl-Shift with =", "at lg", { code: "Equal", ctrlKey: true, shiftKey: true }],
    ["Ctrl with - on the keypad", "at sm", { code: "NumpadSubtract", ctrlKey: true }],
    ["Ctrl-Meta with =", "unchanged", { code: "Equal", ctrlKey: true, metaKey: true }],
    ["Ctrl-Alt with =", "unchanged", { code: "Equal", ctrlKey: true, altKey: true }],
    ["= alone", "unchanged", { code: "Equal" }],
    ["Ctrl with 0 at md", "unchanged", { code: "Digit0", ctrlKey: true }],
  ])("%s leaves the text size %s", async (_, saved, key) => {
    vi.useFakeTimers({ now: fixedNow });
    const fake = installFakeShell({ vault: defaultVault() });
    fake.unlocked = true;
    renderProvider(defaultVault());
    const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    await flush();
    const saves = fake.callsOf("save_vault");
    if (saved === "unchanged") {
      expect(saves).toHaveLength(0);
    } else {
      expect(event.defaultPrevented).toBe(true);
      expect((saves[0]!.args.vault as Vault).settings.fontSize).toBe(saved.slice(3));
      expect(document.documentElement.style.getPropertyValue("--text-scale")).toBe(
        saved === "at lg" ? "1.12" : "0.9",
      );
    }
  });

  it("steps the text size once per press while a save is outstanding: three presses from sm end at xl", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const fake = installFakeShell({ vault: defaultVault() });
    fake.unlocked = true;
    fake.pause("save_vault");
    const view = renderProvider(vaultWith([], { fontSize: "sm" }));
    const press = () =>
      act(() => {
        window.dispatchEvent(
          new KeyboardEvent("keydown", { code: "Equal", ctrlKey: true, bubbles: true }),
        );
      });
    press();
    await flush();
    expect(fake.heldCount("save_vault")).toBe(1);
    press();
    press();
    fake.release("save_vault");
    await flush();
    const sizes = fake.callsOf("save_vault").map((call) => (call.args.vault as Vault).settings);
    expect(sizes.map((settings) => settings.fontSize)).toEqual(["md", "lg", "xl"]);
    expect(view.vault().vault.settings.fontSize).toBe("xl");
    expect(document.documentElement.style.getPropertyValue("--text-scale")).toBe("1.25");
  });

  it("saves nothing for a press that finds the size already at its end when its turn comes", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const fake = installFakeShell({ vault: defaultVault() });
    fake.unlocked = true;
    fake.pause("save_vault");
    renderProvider(vaultWith([], { fontSize: "lg" }));
    for (let i = 0; i < 3; i++) {
      act(() => {
        window.dispatchEvent(
          new KeyboardEvent("keydown", { code: "NumpadAdd", ctrlKey: true, bubbles: true }),
        );
      });
    }
    await flush();
    fake.release("save_vault");
    await flush();
    expect(
      fake.callsOf("save_vault").map((call) => (call.args.vault as Vault).settings.fontSize),
    ).toEqual(["xl"]);
  });

  it("applies the theme to the page while mounted and takes it away on lock", () => {
    installFakeShell({ vault: defaultVault() });
    const { unmount } = renderProvider(vaultWith([], { theme: "dark", fontSize: "xl" }));
    const root = document.documentElement;
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.style.getPropertyValue("--text-scale")).toBe("1.25");
    unmount();
    expect(root.hasAttribute("data-theme")).toBe(false);
    expect(root.style.getPropertyValue("--text-scale")).toBe("");
  });

  it("copies with the vault's clear delay and reports it; without a provider it uses 30 s silently", async () => {
    vi.useFakeTimers({ now: fixedNow });
    const fake = installFakeShell({ vault: defaultVault() });
    const view = renderProvider(vaultWith([], { clipboardClearSeconds: 45 }));
    await act(async () => copyToClipboard("hunter2"));
    expect(fake.clipboard).toEqual({ text: "hunter2", clearAfterSeconds: 45 });
    expect(view.notice()).toBe("Copied. Clears in 45s.");
    await act(async () => copyToClipboard("x".repeat(5000)));
    expect(view.notice()).toBe("clipboard text is too long");
    view.unmount();
    await copyToClipboard("later");
    expect(fake.clipboard).toEqual({ text: "later", clearAfterSeconds: 30 });
  });

  it("shows no notice for a copy that a lock overtook", async () => {
    const fake = installFakeShell({ vault: defaultVault() });
    const view = renderProvider(vaultWith([]));
    act(() => view.vault().showNotice("before"));
    fake.failNext("copy_to_clipboard", { code: "locked", message: "vault is locked" });
    await act(async () => copyToClipboard("hunter2"));
    expect(fake.clipboard).toBeNull();
    expect(view.notice()).toBe("before");
  });

  it("takes a change clicked as soon as the provider's first view is on screen", async () => {
    // A committed view is clickable before React runs its passive effects: the
    // save queue must already exist then, or the change is dropped silently.
    const fake = installFakeShell({ vault: defaultVault() });
    fake.unlocked = true;
    function TurnOffOffer() {
      const { vault, updateSettings } = useVault();
      return (
        <button
          onClick={() => void updateSettings({ ...vault.settings, askToEnableTouchId: false })}
        >
          Don't ask again
        </button>
      );
    }
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const wasActEnvironment = actEnvironment.IS_REACT_ACT_ENVIRONMENT;
    actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      // Clicked from the mutation callback of the commit itself, as a test
      // that waits for the button on screen does.
      const clicked = new Promise<void>((resolve) => {
        const observer = new MutationObserver(() => {
          const button = container.querySelector("button");
          if (!button) return;
          observer.disconnect();
          fireEvent.click(button);
          resolve();
        });
        observer.observe(container, { childList: true, subtree: true });
      });
      root.render(
        <VaultProvider initialVault={defaultVault()} lock={vi.fn()}>
          <TurnOffOffer />
        </VaultProvider>,
      );
      await clicked;
      await waitFor(() => expect(fake.storedVault!.settings.askToEnableTouchId).toBe(false));
    } finally {
      actEnvironment.IS_REACT_ACT_ENVIRONMENT = wasActEnvironment;
      await act(async () => root.unmount());
      container.remove();
    }
  });

  it("useVault outside a provider says so", () => {
    function Lost() {
      useVault();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Lost />)).toThrow("useVault requires an unlocked vault");
  });
});
