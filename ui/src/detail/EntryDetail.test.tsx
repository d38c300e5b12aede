import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { secretMask } from "../hooks/useReveal";
import { makeEntry, vaultWith } from "../testing/fixtures";
import { renderVaultView } from "../testing/renderVaultView";

const detail = () => screen.getByRole("region", { name: "Entry" });
const list = () => screen.getByRole("region", { name: "Entries" });
const nav = () => screen.getByRole("navigation", { name: "Vault" });
const valueOf = (term: string) => {
  const dt = Array.from(detail().querySelectorAll("dt")).find((dt) => dt.textContent === term);
  if (!dt) throw new Error(`the detail has no ${term}`);
  return dt.nextElementSibling as HTMLElement;
};

const entry = makeEntry({
  id: "a",
  title: "Mail <b>x</b>",
  username: "ann",
  password: "s3cret",
  urls: ["https://one.example", "javascript:alert(1)"],
  customFields: [
    { label: "PIN", value: "1234", hidden: true },
    { label: "", value: "", hidden: false },
  ],
  passwordHistory: [{ password: "older", changedAt: "2025-02-01T00:00:00.000Z" }],
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the entry detail", () => {
  it("masks secrets until shown and masks them again after the reveal time", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderVaultView(
      vaultWith([entry, makeEntry({ id: "b", title: "Other", password: "" })], {
        revealSeconds: 5,
      }),
    );
    fireEvent.click(within(list()).getByRole("button", { name: /^Mail/ }));
    expect(within(detail()).getByRole("heading", { name: "Mail <b>x</b>" })).toBeTruthy();
    const password = valueOf("Password").querySelector(".secret")!;
    expect(password.textContent).toBe(secretMask);
    fireEvent.click(within(valueOf("Password")).getByRole("button", { name: "Show" }));
    expect(password.textContent).toBe("s3cret");
    await act(async () => vi.advanceTimersByTime(5000));
    expect(password.textContent).toBe(secretMask);

    // A hidden custom field has Show; a visible empty one shows None and has no button.
    expect(valueOf("PIN").textContent).toContain(secretMask);
    expect(within(valueOf("Field")).queryByRole("button")).toBeNull();
    expect(valueOf("Field").textContent).toBe("None");

    // Another entry starts masked; an empty password shows None when revealed.
    fireEvent.click(within(valueOf("Password")).getByRole("button", { name: "Show" }));
    fireEvent.click(within(list()).getByRole("button", { name: /^Other/ }));
    const other = valueOf("Password").querySelector(".secret")!;
    expect(other.textContent).toBe(secretMask);
    fireEvent.click(within(valueOf("Password")).getByRole("button", { name: "Show" }));
    expect(other.textContent).toBe("None");
  });

  it("shows web addresses as plain text and copies exactly what is stored", async () => {
    const { user, fake } = renderVaultView(vaultWith([entry]));
    await user.click(within(list()).getByRole("button", { name: /^Mail/ }));
    const urls = valueOf("URLs");
    expect(urls.querySelectorAll("a")).toHaveLength(0);
    expect(Array.from(urls.querySelectorAll(".url-text")).map((url) => url.textContent)).toEqual(
      entry.urls,
    );
    await user.click(within(detail()).getByRole("button", { name: "Copy password" }));
    await user.click(within(detail()).getByText("Password history"));
    await user.click(
      within(detail()).getByRole("button", { name: "Copy password from 2025-02-01T00:00:00.000Z" }),
    );
    await waitFor(() => expect(fake.callsOf("copy_to_clipboard")).toHaveLength(2));
    expect(fake.callsOf("copy_to_clipboard").map((call) => call.args.text)).toEqual([
      "s3cret",
      "older",
    ]);
  });

  it("stars an entry, clears its history, and disables Clear history when there is none", async () => {
    const { user, fake } = renderVaultView(vaultWith([entry]));
    await user.click(within(list()).getByRole("button", { name: /^Mail/ }));
    await user.click(within(detail()).getByRole("button", { name: "Add to favorites" }));
    const star = await within(detail()).findByRole("button", { name: "Remove from favorites" });
    expect(star.getAttribute("aria-pressed")).toBe("true");
    const clear = within(detail()).getByRole("button", {
      name: "Clear history",
    }) as HTMLButtonElement;
    await user.click(clear);
    await waitFor(() => expect(clear.disabled).toBe(true));
    await waitFor(() =>
      expect(fake.storedVault!.entries[0]).toMatchObject({ favorite: true, passwordHistory: [] }),
    );
  });

  it("moves an entry to Recently deleted, restores it to All items, and deletes it for good", async () => {
    const { user, fake } = renderVaultView(
      vaultWith([entry, makeEntry({ id: "b", title: "Other" })]),
    );
    await user.click(within(list()).getByRole("button", { name: /^Mail/ }));
    await user.click(within(detail()).getByRole("button", { name: "Delete" }));
    const confirm = within(detail()).getByRole("group", { name: "Confirm delete" });
    expect(confirm.textContent).toContain(
      "Move to Recently deleted? You can restore it for 30 days.",
    );
    await user.click(within(confirm).getByRole("button", { name: "Move" }));
    expect(within(detail()).getByText("Select an entry.")).toBeTruthy();
    await waitFor(() => expect(fake.storedVault!.entries[0]!.deletedAt).toBeTruthy());

    await user.click(within(nav()).getByRole("button", { name: /^Recently deleted/ }));
    await user.click(within(list()).getByRole("button", { name: /^Mail/ }));
    expect(within(detail()).queryByRole("button", { name: "Add to favorites" })).toBeNull();
    await user.click(within(detail()).getByRole("button", { name: "Restore" }));
    expect(
      within(nav())
        .getByRole("button", { name: /^All items/ })
        .getAttribute("aria-current"),
    ).toBe("true");
    expect(within(detail()).getByRole("heading", { name: "Mail <b>x</b>" })).toBeTruthy();
    await waitFor(() => expect(fake.storedVault!.entries[0]!.deletedAt).toBeUndefined());

    await user.click(within(detail()).getByRole("button", { name: "Delete" }));
    await user.click(within(detail()).getByRole("button", { name: "Move" }));
    await user.click(within(nav()).getByRole("button", { name: /^Recently deleted/ }));
    await user.click(within(list()).getByRole("button", { name: /^Mail/ }));
    await user.click(within(detail()).getByRole("button", { name: "Delete permanently" }));
    const final = within(detail()).getByRole("group", { name: "Confirm delete" });
    expect(final.textContent).toContain("Delete this entry permanently? This can't be undone.");
    await user.click(within(final).getByRole("button", { name: "Delete permanently" }));
    await waitFor(() =>
      expect(fake.storedVault!.entries.map((stored) => stored.id)).toEqual(["b"]),
    );
    expect(within(detail()).getByText("Select an entry.")).toBeTruthy();
  });
});
