import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { makeEntry, vaultWith } from "../testing/fixtures";
import { renderVaultView } from "../testing/renderVaultView";
import { dayMs } from "../vault/trash";
import { windowingThreshold } from "./useRowWindow";

const list = () => screen.getByRole("region", { name: "Entries" });
const rowTitles = () =>
  Array.from(list().querySelectorAll(".entry-title-text")).map((title) => title.textContent);
const nav = () => screen.getByRole("navigation", { name: "Vault" });

describe("the entry list", () => {
  it("narrows by search and by tag chip, in the vault's order", async () => {
    const { user } = renderVaultView(
      vaultWith([
        makeEntry({
          id: "1",
          title: "Bank",
          urls: ["https://bank.example", "https://MAIL.example"],
        }),
        makeEntry({ id: "2", title: "Forum", password: "mail", tags: ["Work"] }),
        makeEntry({ id: "3", title: "Router", notes: "mail relay", tags: ["work", "home"] }),
      ]),
    );
    const search = screen.getByRole("searchbox", { name: "Search entries" });
    await user.type(search, "  MAIL ");
    expect(rowTitles()).toEqual(["Bank", "Router"]);

    await user.clear(search);
    const chips = within(list()).getByRole("group", { name: "Filter by tag" });
    const chipNames = within(chips)
      .getAllByRole("button")
      .map((chip) => chip.textContent);
    expect(chipNames).toEqual(["home", "work", "Work"]);
    await user.click(within(chips).getByRole("button", { name: "Work" }));
    expect(rowTitles()).toEqual(["Forum", "Router"]);
    // Chips that differ in case only are selected together.
    for (const name of ["Work", "work"]) {
      expect(within(chips).getByRole("button", { name }).getAttribute("aria-pressed")).toBe("true");
    }
    await user.type(search, "zzz");
    expect(within(list()).getByText("No matching entries.")).toBeTruthy();
    await user.clear(search);
    await user.click(within(chips).getByRole("button", { name: "work" }));
    expect(rowTitles()).toEqual(["Bank", "Forum", "Router"]);
  });

  it("shows six chips and a more button, and brings the active seventh to the front", async () => {
    const tags = ["t1", "t2", "t3", "t4", "t5", "t6", "t7"];
    const { user } = renderVaultView(
      vaultWith(tags.map((tag, index) => makeEntry({ id: String(index), tags: [tag] }))),
    );
    const chips = within(list()).getByRole("group", { name: "Filter by tag" });
    expect(within(chips).getAllByRole("button")).toHaveLength(6);
    const more = within(list()).getByRole("button", { name: "+1 more" });
    expect(more.getAttribute("aria-controls")).toBe(chips.id);
    await user.click(more);
    await user.click(within(chips).getByRole("button", { name: "t7" }));
    await user.click(within(list()).getByRole("button", { name: "Show less" }));
    expect(within(chips).getAllByRole("button")[0]!.textContent).toBe("t7");
  });

  it("says why it is empty, per folder", async () => {
    const { user } = renderVaultView(vaultWith([]));
    expect(within(list()).getByText("No entries here yet. Use New entry to add one.")).toBeTruthy();
    await user.click(within(nav()).getByRole("button", { name: /^Favorites/ }));
    expect(
      within(list()).getByText("No favorites yet. Star an entry to add it here."),
    ).toBeTruthy();
    await user.click(within(nav()).getByRole("button", { name: /^Recently deleted/ }));
    expect(within(list()).getByText("Nothing in Recently deleted.")).toBeTruthy();
    const empty = within(list()).getByRole("button", { name: "Empty Recently deleted" });
    expect((empty as HTMLButtonElement).disabled).toBe(true);
    expect(within(list()).queryByRole("button", { name: "New entry" })).toBeNull();
  });

  it("in Recently deleted shows days left, and Empty removes every deleted entry whatever the search hides", async () => {
    const now = Date.now();
    const { user, fake } = renderVaultView(
      vaultWith([
        makeEntry({
          id: "1",
          title: "Old",
          deletedAt: new Date(now - 29 * dayMs - 23 * 3_600_000).toISOString(),
        }),
        makeEntry({ id: "2", title: "New", deletedAt: new Date(now - 1000).toISOString() }),
        makeEntry({ id: "3", title: "Live" }),
      ]),
    );
    await user.click(within(nav()).getByRole("button", { name: /^Recently deleted/ }));
    const days = Array.from(list().querySelectorAll(".entry-days")).map((day) => day.textContent);
    expect(days).toEqual(["1 day left", "30 days left"]);
    await user.type(screen.getByRole("searchbox", { name: "Search entries" }), "old");
    expect(rowTitles()).toEqual(["Old"]);
    await user.click(within(list()).getByRole("button", { name: "Empty Recently deleted" }));
    const confirm = within(list()).getByRole("group", { name: "Confirm empty Recently deleted" });
    await user.click(within(confirm).getByRole("button", { name: "Empty" }));
    await waitFor(() => expect(fake.storedVault!.entries.map((entry) => entry.id)).toEqual(["3"]));
    await user.click(within(nav()).getByRole("button", { name: /^All items/ }));
    expect(list().querySelector(".entry-days")).toBeNull();
  });

  it("opens every folder with the tag chips folded and without the Empty confirmation, also one left and opened again", async () => {
    const tags = ["t1", "t2", "t3", "t4", "t5", "t6", "t7"];
    const deletedAt = new Date(Date.now() - dayMs).toISOString();
    const { user } = renderVaultView(
      vaultWith([
        ...tags.map((tag, index) => makeEntry({ id: String(index), tags: [tag] })),
        makeEntry({ id: "gone", title: "Gone", deletedAt }),
      ]),
    );
    const openFolder = (name: RegExp) => user.click(within(nav()).getByRole("button", { name }));
    const chipCount = () =>
      within(within(list()).getByRole("group", { name: "Filter by tag" })).getAllByRole("button")
        .length;

    await user.click(within(list()).getByRole("button", { name: "+1 more" }));
    expect(chipCount()).toBe(7);
    await openFolder(/^Recently deleted/);
    await user.click(within(list()).getByRole("button", { name: "Empty Recently deleted" }));
    expect(
      within(list()).getByRole("group", { name: "Confirm empty Recently deleted" }),
    ).toBeTruthy();

    await openFolder(/^All items/);
    expect(chipCount()).toBe(6);
    expect(within(list()).getByRole("button", { name: "+1 more" })).toBeTruthy();
    await openFolder(/^Recently deleted/);
    expect(
      within(list()).queryByRole("group", { name: "Confirm empty Recently deleted" }),
    ).toBeNull();
    expect(within(list()).getByRole("button", { name: "Empty Recently deleted" })).toBeTruthy();
  });

  it("copies a row's username and password as stored, even an empty one", async () => {
    const { user, fake } = renderVaultView(
      vaultWith([makeEntry({ id: "1", title: "Mail", username: "", password: " p w " })]),
    );
    await user.click(within(list()).getByRole("button", { name: "Copy username for Mail" }));
    await user.click(within(list()).getByRole("button", { name: "Copy password for Mail" }));
    await waitFor(() => expect(fake.callsOf("copy_to_clipboard")).toHaveLength(2));
    expect(fake.callsOf("copy_to_clipboard").map((call) => call.args)).toEqual([
      { text: "", clearAfterSeconds: 30 },
      { text: " p w ", clearAfterSeconds: 30 },
    ]);
    expect((await screen.findByRole("status")).textContent).toBe("Copied. Clears in 30s.");
  });

  it("in a long list still finds an entry far down by search", async () => {
    const count = windowingThreshold * 3;
    const entries = Array.from({ length: count }, (_, index) =>
      makeEntry({ id: `e${index}`, title: `Entry ${index}` }),
    );
    const { user } = renderVaultView(vaultWith(entries));
    expect(list().querySelectorAll(".entry-row").length).toBeLessThan(count);
    await user.type(
      screen.getByRole("searchbox", { name: "Search entries" }),
      `entry ${count - 1}`,
    );
    expect(rowTitles()).toEqual([`Entry ${count - 1}`]);
  });
});
