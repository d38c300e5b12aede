import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TotpCode } from "./TotpCode";

vi.mock("../vault/clipboard", () => ({ copyToClipboard: vi.fn(async () => {}) }));
const { copyToClipboard } = await import("../vault/clipboard");

// RFC 6238's SHA-1 seed as a setup key, 8 digits: 94287082 at 59 s.
const rfcSecret = "otpauth://totp/Example?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";

let visibility: DocumentVisibilityState = "visible";
function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

beforeEach(() => {
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  // Only the tick and the clock are faked; the HMAC resolves on real time.
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(0);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.mocked(copyToClipboard).mockClear();
});

function codeText() {
  return document.querySelector(".totp-code")?.textContent;
}
function meterFill() {
  return document.querySelector<HTMLElement>(".totp-meter-fill")!;
}
function tick(ms = 1000) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

describe("TotpCode", () => {
  it("shows the code in two halves with its seconds, and copies it without the space", async () => {
    vi.setSystemTime(59_000);
    render(<TotpCode secret={rfcSecret} />);
    expect(screen.getByText("Two-factor code")).toBeTruthy();
    expect(codeText()).toBe("—");
    const copy = screen.getByRole("button", { name: "Copy two-factor code" });
    expect((copy as HTMLButtonElement).disabled).toBe(true);

    expect(await screen.findByText("9428 7082")).toBeTruthy();
    expect(screen.getByText("1s")).toBeTruthy();
    expect(document.querySelector(".totp-time")!.classList.contains("totp-ending")).toBe(true);
    expect(meterFill().style.transform).toBe(`scaleX(${1 / 30})`);

    fireEvent.click(copy);
    expect(copyToClipboard).toHaveBeenCalledWith("94287082");
  });

  it("computes once per period, recounts the seconds each tick, and snaps the meter back at a boundary", async () => {
    const sign = vi.spyOn(crypto.subtle, "sign");
    vi.setSystemTime(50_000); // 10 s left in the period
    render(<TotpCode secret={rfcSecret} />);
    await screen.findByText("10s");
    expect(sign).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".totp-ending")).toBeNull();

    tick(4_000);
    expect(screen.getByText("6s")).toBeTruthy();
    tick();
    expect(screen.getByText("5s")).toBeTruthy();
    expect(document.querySelector(".totp-ending")).not.toBeNull();
    expect(meterFill().classList.contains("jump")).toBe(false);
    expect(sign).toHaveBeenCalledTimes(1);

    tick(5_000); // 60 s: a new period
    expect(await screen.findByText("30s")).toBeTruthy();
    expect(sign).toHaveBeenCalledTimes(2);
    expect(codeText()).not.toBe("9428 7082");
    expect(meterFill().classList.contains("jump")).toBe(true);
    expect(meterFill().style.transform).toBe("scaleX(1)");
    expect(document.querySelector(".totp-ending")).toBeNull();

    tick();
    expect(screen.getByText("29s")).toBeTruthy();
    expect(meterFill().classList.contains("jump")).toBe(false);
  });

  it("computes nothing while the page is hidden and a fresh code at once on return", async () => {
    const sign = vi.spyOn(crypto.subtle, "sign");
    vi.setSystemTime(50_000);
    render(<TotpCode secret={rfcSecret} />);
    await screen.findByText("9428 7082");

    setVisibility("hidden");
    expect(vi.getTimerCount()).toBe(0);
    vi.setSystemTime(95_000); // later periods, still hidden
    tick(5_000);
    expect(sign).toHaveBeenCalledTimes(1);
    expect(codeText()).toBe("9428 7082");

    setVisibility("visible"); // at 100 s: 20 s left
    await screen.findByText("20s");
    expect(sign).toHaveBeenCalledTimes(2);
    expect(codeText()).not.toBe("9428 7082");
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([
    ["a bare key of 9 characters", "ABCDEFGHI"],
    ["an hotp link", "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP"],
    [
      "a link with SHA-256 spelled with a hyphen",
      "otpauth://totp/x?secret=JBSWY3DP&algorithm=SHA-256",
    ],
  ])("shows the failure text, never a code, for %s", (_, secret) => {
    render(<TotpCode secret={secret} />);
    expect(screen.getByText("Two-factor code")).toBeTruthy();
    expect(
      screen.getByText("This two-factor secret can't be read. Edit the entry to fix it."),
    ).toBeTruthy();
    expect(document.querySelector(".totp-code")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts over with no code shown when the secret changes, and stops when it goes away", async () => {
    vi.setSystemTime(59_000);
    const { rerender, unmount } = render(<TotpCode secret={rfcSecret} />);
    await screen.findByText("9428 7082");
    rerender(<TotpCode secret="JBSWY3DPEHPK3PXP" />);
    expect(codeText()).toBe("—");
    await vi.waitUntil(() => codeText() !== "—");
    expect(codeText()).toMatch(/^\d{3} \d{3}$/);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
