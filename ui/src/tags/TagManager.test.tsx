import { act, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { makeEntry, vaultWith } from "../testing/fixtures";
import { lastSaved, renderVaultView } from "../testing/renderVaultView";
import type { Entry } from "../types";

const old = "2025-01-01T00:00:00.000Z";
// Recently, so the purge at unlock keeps it.
const deletedAt = new Date(Date.now() - 86_400_000).toISOString();

function tagVault() {
  return vaultWith([
    makeEntry({ id: "a", title: "Alpha", tags: ["Work", "web"] }),
    makeEntry({ id: "b", title: "Beta", tags: ["WEB "] }),
    makeEntry({ id: "c", title: "Gamma", tags: ["Web", "home"], deletedAt }),
    makeEntry({ id: "d", title: "Delta", tags: ["work"] }),
    makeEntry({ id: "e", title: "Epsilon", tags: [] }),
  ]);
}

const manager = () => screen.getByRole("region", { name: "Manage tags" });
const listTitles = () =>
  Array.from(
    screen.getByRole("region", { name: "Entries" }).querySelectorAll(".entry-title-text"),
    (node) => node.textContent,
  );
const rows = () =>
  Array.from(manager().querySelectorAll(".nav-row"), (row) => [
    row.querySelector(".nav-label")?.textContent,
    row.querySelector(".nav-count")?.textContent,
  ]);
const tagsOf = (entries: Entry[]) => Object.fromEntries(entries.map((e) => [e.id, e.tags]));
const updatedOf = (entries: Entry[]) =>
  Object.fromEntries(entries.map((e) => [e.id, e.updatedAt === old ? "old" : "new"]));

async function openManager(vault = tagVault()) {
  const rendered = renderVaultView(vault);
  await rendered.user.click(screen.getByRole("button", { name: "Manage tags" }));
  return rendered;
}

async function startRename(
  user: Awaited<ReturnType<typeof openManager>>["user"],
  name: string,
  to: string,
) {
  await user.click(within(manager()).getByRole("button", { name: `Rename tag ${name}` }));
  const field = within(manager()).getByRole("textbox", { name: `Rename tag ${name}` });
  expect(document.activeElement).toBe(field);
  await user.clear(field);
  await user.type(field, `${to}{Enter}`);
}

describe("the tag manager", () => {
  it("lists the tags of entries not deleted with their counts, and filters them by name", async () => {
    const { user } = await openManager();
    expect(rows()).toEqual([
      ["web", "2"],
      ["Work", "2"],
    ]);
    await user.type(within(manager()).getByRole("textbox", { name: "Filter tags" }), "OR");
    expect(rows()).toEqual([["Work", "2"]]);
    await user.type(within(manager()).getByRole("textbox", { name: "Filter tags" }), "x");
    expect(within(manager()).getByText("No matching tags.")).toBeTruthy();
  });

  it("says there are no tags when only deleted entries carry some", async () => {
    await openManager(vaultWith([makeEntry({ id: "c", tags: ["web"], deletedAt })]));
    expect(
      within(manager()).getByText("No tags yet. Add tags when editing an entry."),
    ).toBeTruthy();
  });

  it("renames a tag's case in every entry, deleted ones included, without asking", async () => {
    const { user, fake } = await openManager();
    await startRename(user, "Work", "WORK");
    await waitFor(() => expect(fake.callsOf("save_vault")).toHaveLength(1));
    const saved = lastSaved(fake).entries;
    expect(tagsOf(saved)).toEqual({
      a: ["WORK", "web"],
      b: ["WEB "],
      c: ["Web", "home"],
      d: ["WORK"],
      e: [],
    });
    expect(updatedOf(saved)).toEqual({ a: "new", b: "old", c: "old", d: "new", e: "old" });
    expect(rows()).toContainEqual(["WORK", "2"]);
  });

  it("closes the field and saves nothing when the name is unchanged or typed back with Escape", async () => {
    const { user, fake } = await openManager();
    await startRename(user, "Work", "Work");
    expect(within(manager()).queryByRole("textbox", { name: "Rename tag Work" })).toBeNull();
    await user.click(within(manager()).getByRole("button", { name: "Rename tag Work" }));
    await user.type(
      within(manager()).getByRole("textbox", { name: "Rename tag Work" }),
      "x{Escape}",
    );
    await user.click(within(manager()).getByRole("button", { name: "Rename tag Work" }));
    expect(
      (within(manager()).getByRole("textbox", { name: "Rename tag Work" }) as HTMLInputElement)
        .value,
    ).toBe("Work");
    expect(fake.callsOf("save_vault")).toHaveLength(0);
  });

  it("keeps the field open with a notice when the new name is blank", async () => {
    const { user, fake } = await openManager();
    await startRename(user, "web", "   ");
    expect(screen.getByRole("status").textContent).toBe("Enter a name.");
    expect(within(manager()).getByRole("textbox", { name: "Rename tag web" })).toBeTruthy();
    expect(fake.callsOf("save_vault")).toHaveLength(0);
  });

  it("asks before merging into another tag, and No goes back to the field with the typed name", async () => {
    const { user, fake } = await openManager();
    await startRename(user, "web", "WORK");
    const bar = within(manager()).getByRole("group", { name: "Confirm merge" });
    expect(bar.textContent).toContain("Merge 'web' into 'Work'? 2 entries affected");
    expect(document.activeElement).toBe(within(bar).getByRole("button", { name: "Yes" }));
    await user.click(within(bar).getByRole("button", { name: "No" }));
    const field = within(manager()).getByRole("textbox", {
      name: "Rename tag web",
    }) as HTMLInputElement;
    expect(field.value).toBe("WORK");
    expect(fake.callsOf("save_vault")).toHaveLength(0);

    await user.type(field, "{Enter}");
    await user.click(within(manager()).getByRole("button", { name: "Yes" }));
    await waitFor(() => expect(fake.callsOf("save_vault")).toHaveLength(1));
    // One tag, spelled as the existing one; an entry that had both keeps it once.
    expect(tagsOf(lastSaved(fake).entries)).toEqual({
      a: ["Work"],
      b: ["Work"],
      c: ["Work", "home"],
      d: ["work"],
      e: [],
    });
    expect(rows()).toEqual([["Work", "3"]]);
  });

  it("deletes a tag from every entry after a confirmation that counts entries not deleted", async () => {
    const { user, fake } = await openManager();
    await user.click(within(manager()).getByRole("button", { name: "Delete tag web" }));
    const bar = within(manager()).getByRole("group", { name: "Confirm delete" });
    expect(bar.querySelector("p")!.textContent).toBe("Remove 'web' from 2 entries?");
    await user.click(within(bar).getByRole("button", { name: "No" }));
    expect(fake.callsOf("save_vault")).toHaveLength(0);

    await user.click(within(manager()).getByRole("button", { name: "Delete tag web" }));
    await user.click(within(manager()).getByRole("button", { name: "Yes" }));
    await waitFor(() => expect(fake.callsOf("save_vault")).toHaveLength(1));
    const saved = lastSaved(fake).entries;
    expect(tagsOf(saved)).toMatchObject({ a: ["Work"], b: [], c: ["home"] });
    expect(updatedOf(saved)).toEqual({ a: "new", b: "new", c: "new", d: "old", e: "old" });
  });

  it.each<
    [string, (user: Awaited<ReturnType<typeof openManager>>["user"]) => Promise<void>, string]
  >([
    [
      "Escape in the name field",
      async (user) => {
        await user.click(within(manager()).getByRole("button", { name: "Rename tag web" }));
        await user.keyboard("site{Escape}");
      },
      "Rename tag web",
    ],
    ["Enter on the unchanged name", (user) => startRename(user, "web", "web"), "Rename tag web"],
    ["Enter on a change of case", (user) => startRename(user, "web", "WEB"), "Rename tag WEB"],
    ["Enter on a new name", (user) => startRename(user, "web", "site"), "Rename tag site"],
    [
      "Yes to a merge",
      async (user) => {
        await startRename(user, "web", "work");
        await user.click(within(manager()).getByRole("button", { name: "Yes" }));
      },
      "Rename tag Work",
    ],
    [
      "No to a delete",
      async (user) => {
        await user.click(within(manager()).getByRole("button", { name: "Delete tag web" }));
        await user.click(within(manager()).getByRole("button", { name: "No" }));
      },
      "Delete tag web",
    ],
  ])("after %s the focus is on the row's button", async (_, act, focused) => {
    const { user } = await openManager();
    await act(user);
    await waitFor(() =>
      expect(document.activeElement).toBe(within(manager()).getByRole("button", { name: focused })),
    );
  });

  it("filters the entry list by a chosen tag, and the filter follows a rename and ends with a delete", async () => {
    const { user, fake } = await openManager();
    await user.click(within(manager()).getByRole("button", { name: "web" }));
    expect(screen.queryByRole("region", { name: "Manage tags" })).toBeNull();
    expect(listTitles()).toEqual(["Alpha", "Beta"]);

    await user.click(screen.getByRole("button", { name: "Manage tags" }));
    await startRename(user, "web", "site");
    await waitFor(() => expect(fake.callsOf("save_vault")).toHaveLength(1));
    await user.click(within(manager()).getByRole("button", { name: "Close" }));
    expect(listTitles()).toEqual(["Alpha", "Beta"]);
    expect(screen.getByRole("button", { name: "site", pressed: true })).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Manage tags" }));
    await user.click(within(manager()).getByRole("button", { name: "Delete tag site" }));
    await user.click(within(manager()).getByRole("button", { name: "Yes" }));
    await act(async () => {});
    await user.click(within(manager()).getByRole("button", { name: "Close" }));
    expect(listTitles()).toEqual(["Alpha", "Beta", "Delta", "Epsilon"]);
  });
});
