import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { fakeErrors } from "../testing/fakeShell";
import { makeEntry, vaultWith, workCategoryId } from "../testing/fixtures";
import { lastSaved, renderVaultView } from "../testing/renderVaultView";
import { whenShellIdle } from "../testing/shellIdle";
import type { ImportPreview, ImportRow, Vault } from "../types";

const projectId = "p0000000-0000-4000-8000-000000000001";

function importVault(): Vault {
  const vault = vaultWith([
    makeEntry({ id: "old", title: "Row 3", username: "ann", urls: ["https://r3.example"] }),
  ]);
  vault.projects = [{ id: projectId, name: "Website", createdAt: "x", updatedAt: "x" }];
  return vault;
}

const rows: ImportRow[] = Array.from({ length: 12 }, (_, index) => ({
  title: index === 0 ? "  " : `Row ${index}`,
  username: "ann",
  password: `pw${index}`,
  url: `https://r${index}.example`,
}));

const preview = (picked: ImportRow[] = rows): ImportPreview => ({
  format: "bitwarden",
  rows: picked,
  skipped: 2,
  truncated: true,
});

const importForm = () => screen.getByRole("form", { name: "Import preview" });
const warning = () => screen.getByRole("region", { name: "Delete imported CSV" });
const panesInert = () => document.querySelector(".panes")!.hasAttribute("inert");
const notice = () => document.querySelector(".notice")?.textContent;

/** Opens Settings on its Data tab and picks a CSV file that gives `picked`. */
async function pickCsv(picked: ImportPreview | null, vault = importVault()) {
  const rendered = renderVaultView(vault);
  rendered.fake.importPreview = picked;
  await rendered.user.click(screen.getByRole("button", { name: "Settings" }));
  await rendered.user.click(screen.getByRole("tab", { name: "Data" }));
  await rendered.user.click(screen.getByRole("button", { name: "Import from CSV…" }));
  await whenShellIdle();
  return rendered;
}

describe("the import preview", () => {
  it("shows the format, the summary, the first ten titles with duplicates marked, and the rest counted", async () => {
    const { user } = await pickCsv(preview());
    const form = importForm();
    expect(within(form).getByText("Format: Bitwarden")).toBeTruthy();
    expect(form.querySelector(".import-summary")!.textContent).toBe(
      "12 found · 1 duplicate skipped · 2 blank rows skipped · 11 will import",
    );
    expect(within(form).getByText("Import stopped at 5,000 entries.")).toBeTruthy();
    const titles = Array.from(form.querySelectorAll(".import-titles li"), (li) => li.textContent);
    expect(titles).toHaveLength(10);
    expect(titles[0]).toBe("(no title)");
    expect(titles[3]).toBe("Row 3 — duplicate, will be skipped");
    expect(form.querySelector(".import-more")!.textContent).toBe("and 2 more");

    await user.click(within(form).getByRole("checkbox", { name: "Skip duplicates" }));
    expect(form.querySelector(".import-summary")!.textContent).toBe(
      "12 found · 1 duplicate importing · 2 blank rows skipped · 12 will import",
    );
    expect(form.querySelector(".import-dup")).toBeNull();
  });

  it("imports into the chosen category and project with the imported tag, barks, then asks to delete the file", async () => {
    const { user, fake } = await pickCsv(preview());
    const form = importForm();
    expect(panesInert()).toBe(true);
    const category = within(form).getByRole("combobox", { name: /^Category/ });
    expect(category.getAttribute("aria-required")).toBe("true");
    fireEvent.change(category, { target: { value: workCategoryId } });
    fireEvent.change(within(form).getByRole("combobox", { name: "Project" }), {
      target: { value: projectId },
    });
    await user.click(within(form).getByRole("button", { name: "Import" }));
    await whenShellIdle();

    const saved = lastSaved(fake);
    expect(saved.entries).toHaveLength(12);
    expect(saved.entries[0]!.id).toBe("old");
    const added = saved.entries.slice(1);
    expect(added.map((entry) => entry.title)).not.toContain("Row 3");
    for (const entry of added) {
      expect(entry).toMatchObject({
        categoryId: workCategoryId,
        projectIds: [projectId],
        tags: ["imported"],
      });
    }
    expect(notice()).toBe("Imported 11 entries (1 duplicate skipped)");
    expect(document.querySelector(".quillory-bubble.on")!.textContent).toBe("Woof woof!");
    expect(screen.queryByRole("form", { name: "Import preview" })).toBeNull();
    expect(document.activeElement).toBe(
      within(warning()).getByRole("button", { name: "Delete file" }),
    );
    expect(within(warning()).getByRole("alert").textContent).toBe(
      "That CSV file contains your passwords in plain text. Delete it now.",
    );
  });

  it("tells of a backup that could not be written after the import's own message", async () => {
    const { user, fake } = await pickCsv(preview(rows.slice(1, 2)));
    fake.backupWarning = true;
    await user.click(within(importForm()).getByRole("button", { name: "Import" }));
    await whenShellIdle();
    expect(notice()).toBe(
      "Imported 1 entry (0 duplicates skipped). Saved, but the backup could not be written. It will be tried again on the next save.",
    );
  });

  it("a preview with no rows saves nothing, says so, and still asks to delete the file", async () => {
    const { user, fake } = await pickCsv(preview([]));
    expect(within(importForm()).getByText("No entries to import.")).toBeTruthy();
    await user.click(within(importForm()).getByRole("button", { name: "Import" }));
    await whenShellIdle();
    expect(fake.callsOf("save_vault")).toHaveLength(0);
    expect(notice()).toBe("Imported 0 entries (0 duplicates skipped)");
    await user.click(within(warning()).getByRole("button", { name: "I'll do it myself" }));
    expect(screen.queryByRole("region", { name: "Delete imported CSV" })).toBeNull();
    expect(fake.callsOf("import_csv_delete")).toHaveLength(0);
    expect(panesInert()).toBe(false);
  });

  it("a failed save keeps the panel with its choices, and the next try goes through", async () => {
    const { user, fake } = await pickCsv(preview(rows.slice(1, 3)));
    fake.failNext("save_vault", fakeErrors.invalidData);
    await user.click(within(importForm()).getByRole("checkbox", { name: /^Tag imported entries/ }));
    await user.click(within(importForm()).getByRole("button", { name: "Import" }));
    await whenShellIdle();
    expect(notice()).toBe("vault data is invalid");
    const form = importForm();
    expect(
      (within(form).getByRole("checkbox", { name: /^Tag imported entries/ }) as HTMLInputElement)
        .checked,
    ).toBe(false);
    expect(within(form).getByRole("button", { name: "Import" }).matches(":disabled")).toBe(false);
    expect(fake.storedVault!.entries).toHaveLength(1);

    await user.click(within(form).getByRole("button", { name: "Import" }));
    await whenShellIdle();
    expect(fake.storedVault!.entries.slice(1).map((entry) => entry.tags)).toEqual([[], []]);
    expect(warning()).toBeTruthy();
  });

  it("Cancel drops the preview and returns to Settings on the Data tab", async () => {
    const { user } = await pickCsv(preview());
    await user.click(within(importForm()).getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("tab", { name: "Data" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByRole("button", { name: "Review import" })).toBeNull();
  });
});

describe("picking a CSV file", () => {
  it("says nothing when the file panel is closed, and names the supported formats for an unknown one", async () => {
    const { user, fake } = await pickCsv(null);
    expect(notice()).toBeUndefined();
    expect(screen.getByRole("region", { name: "Settings" })).toBeTruthy();
    fake.failNext("import_csv_pick", {
      code: "importUnknownFormat",
      message: "unrecognized CSV with 7 columns",
    });
    await user.click(screen.getByRole("button", { name: "Import from CSV…" }));
    await whenShellIdle();
    expect(screen.getByRole("alert").textContent).toBe(
      "unrecognized CSV with 7 columns. Supported formats: Apple Passwords, Chrome/Edge/Brave, Firefox, Bitwarden, 1Password",
    );
  });

  it("disables Import from CSV… while a pick runs", async () => {
    const rendered = renderVaultView(importVault());
    rendered.fake.importPreview = preview();
    rendered.fake.pause("import_csv_pick");
    await rendered.user.click(screen.getByRole("button", { name: "Settings" }));
    await rendered.user.click(screen.getByRole("tab", { name: "Data" }));
    const start = screen.getByRole("button", { name: "Import from CSV…" });
    await rendered.user.click(start);
    expect(start.matches(":disabled")).toBe(true);
    rendered.fake.release("import_csv_pick");
    await whenShellIdle();
    expect(importForm()).toBeTruthy();
  });
});

describe("the prompt to delete the CSV file", () => {
  it("keeps the prompt after a failed delete and ends it after a retry", async () => {
    const { user, fake } = await pickCsv(preview(rows.slice(1, 2)));
    await user.click(within(importForm()).getByRole("button", { name: "Import" }));
    await whenShellIdle();
    fake.failNext("import_csv_delete", {
      code: "importDeleteFailed",
      message: "the CSV file could not be deleted",
    });
    fake.pause("import_csv_delete");
    await user.click(within(warning()).getByRole("button", { name: "Delete file" }));
    expect(within(warning()).getByRole("button", { name: "Deleting…" }).matches(":disabled")).toBe(
      true,
    );
    fake.release("import_csv_delete");
    await whenShellIdle();
    expect(document.querySelector(".notice")!.getAttribute("role")).toBe("alert");
    expect(notice()).toBe("the CSV file could not be deleted");

    await user.click(within(warning()).getByRole("button", { name: "Delete file" }));
    await whenShellIdle();
    expect(notice()).toBe("File deleted. Copies may remain in backups or file-system snapshots.");
    expect(screen.queryByRole("region", { name: "Delete imported CSV" })).toBeNull();
    expect(fake.pendingImport).toBe(false);
    await waitFor(() => expect(screen.queryByRole("region", { name: "Settings" })).toBeNull());
  });
});
