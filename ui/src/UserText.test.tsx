import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { homeCategoryId, makeEntry, vaultWith } from "./testing/fixtures";
import { renderVaultView } from "./testing/renderVaultView";
import type { Vault } from "./types";

// Every text of the user's below holds a RIGHT-TO-LEFT OVERRIDE that is never
// closed: shown without an isolate around it, it would reverse whatever the
// page shows after it in the same line.
const rlo = "\u202E";
const projectId = "p0000000-0000-4000-8000-000000000001";
const stored = {
  title: `Bank${rlo}evil`,
  username: `ann${rlo}`,
  password: `pw${rlo}1`,
  url: `https://bank.example/${rlo}fdp`,
  notes: `call${rlo}back`,
  tag: `mo${rlo}ney`,
  otherTag: `Mo${rlo}NEY2`,
  label: `PIN${rlo}`,
  value: `12${rlo}34`,
  category: `Ho${rlo}me`,
  project: `Web${rlo}site`,
  client: `Ac${rlo}me`,
};

function bidiVault(): Vault {
  const vault = vaultWith([
    makeEntry({
      id: "e1",
      title: stored.title,
      username: stored.username,
      password: stored.password,
      urls: [stored.url],
      notes: stored.notes,
      tags: [stored.tag, stored.otherTag],
      customFields: [{ label: stored.label, value: stored.value, hidden: false }],
      projectIds: [projectId],
    }),
  ]);
  vault.categories = vault.categories.map((category) =>
    category.id === homeCategoryId ? { ...category, name: stored.category } : category,
  );
  vault.projects = [
    { id: projectId, name: stored.project, client: stored.client, createdAt: "x", updatedAt: "x" },
  ];
  return vault;
}

/**
 * The user's texts shown in `root`, each as the text of its isolate; and those
 * shown without one. A text area's and a select's options are left out: the
 * control draws them by itself, apart from the page's text.
 */
function userTexts(root: Element) {
  const isolated = Array.from(root.querySelectorAll("bdi"), (bdi) => bdi.textContent);
  const bare: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement!;
    if (parent.closest("textarea, option")) continue;
    if (node.textContent!.includes(rlo) && !parent.closest("bdi")) {
      bare.push(node.textContent!);
    }
  }
  return { isolated, bare };
}

type User = ReturnType<typeof renderVaultView>["user"];
const region = (name: string) => screen.getByRole("region", { name });

describe("the user's text", () => {
  it.each<[string, (user: User) => Promise<Element>, string[]]>([
    [
      "the entry list and the entry's detail",
      async (user) => {
        await user.click(within(region("Entries")).getByRole("button", { name: /^Bank/ }));
        await user.click(within(region("Entry")).getAllByRole("button", { name: "Show" })[0]!);
        return document.querySelector(".panes")!;
      },
      [
        stored.title,
        stored.username,
        stored.password,
        stored.url,
        stored.notes,
        stored.tag,
        stored.label,
        stored.value,
        stored.category,
        stored.project,
      ],
    ],
    [
      "a project's header",
      async (user) => {
        await user.click(screen.getByRole("button", { name: new RegExp(`^${stored.project}`) }));
        return region("Entries");
      },
      [stored.client],
    ],
    [
      "the tag manager's question before a delete",
      async (user) => {
        await user.click(screen.getByRole("button", { name: "Manage tags" }));
        await user.click(screen.getByRole("button", { name: `Delete tag ${stored.tag}` }));
        return screen.getByRole("group", { name: "Confirm delete" });
      },
      [stored.tag],
    ],
    [
      "the tag manager's question before a merge",
      async (user) => {
        await user.click(screen.getByRole("button", { name: "Manage tags" }));
        await user.click(screen.getByRole("button", { name: `Rename tag ${stored.otherTag}` }));
        await user.keyboard(`{Control>}a{/Control}${stored.tag.toUpperCase()}{Enter}`);
        return screen.getByRole("group", { name: "Confirm merge" });
      },
      [stored.otherTag, stored.tag],
    ],
    [
      "the entry form's tags and projects",
      async (user) => {
        await user.click(within(region("Entries")).getByRole("button", { name: /^Bank/ }));
        await user.click(within(region("Entry")).getByRole("button", { name: "Edit" }));
        await user.type(
          within(region("Entry")).getByRole("combobox", { name: "Tags" }),
          `new${rlo}`,
        );
        expect(
          within(screen.getByRole("listbox", { name: "Tag suggestions" })).getByRole("option")
            .textContent,
        ).toBe(`Create "new${rlo}"`);
        return region("Entry");
      },
      [stored.tag, stored.project, `new${rlo}`],
    ],
  ])("is shown isolated in %s, exactly as stored", async (_, open, expected) => {
    const { user } = renderVaultView(bidiVault());
    const root = await open(user);
    const { isolated, bare } = userTexts(root);
    expect(bare).toEqual([]);
    expect(isolated).toEqual(expect.arrayContaining(expected));
  });

  it("is shown isolated in the import preview, before its duplicate mark", async () => {
    const { user, fake } = renderVaultView(bidiVault());
    fake.importPreview = {
      format: "chrome",
      rows: [{ title: stored.title, username: stored.username, password: "x", url: stored.url }],
      skipped: 0,
      truncated: false,
    };
    await user.click(screen.getByRole("button", { name: "Settings" }));
    await user.click(screen.getByRole("tab", { name: "Data" }));
    await user.click(screen.getByRole("button", { name: "Import from CSV…" }));
    const titles = (await screen.findByRole("form", { name: "Import preview" })).querySelector(
      ".import-titles",
    )!;
    expect(userTexts(titles)).toEqual({ isolated: [stored.title], bare: [] });
    expect(titles.textContent).toBe(`${stored.title} — duplicate, will be skipped`);
  });
});
