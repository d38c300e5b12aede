import { describe, expect, it } from "vitest";
import { defaultVault, homeCategoryId, makeEntry, workCategoryId } from "../testing/fixtures";
import type { SaveResult, Vault } from "../types";
import * as changes from "./changes";
import { backupWarningNotice, createSaveQueue } from "./saveQueue";

interface PendingSave {
  vault: Vault;
  resolve: (result: SaveResult) => void;
  reject: (reason: unknown) => void;
}

/** A queue whose saver answers only when the test says so. */
function harness(initialVault: Vault = defaultVault()) {
  const pending: PendingSave[] = [];
  const sent: Vault[] = [];
  const shown: Vault[] = [];
  const notices: string[] = [];
  let outstanding = 0;
  let mostOutstanding = 0;
  const queue = createSaveQueue({
    initialVault,
    save: (vault) =>
      new Promise<SaveResult>((resolve, reject) => {
        outstanding += 1;
        mostOutstanding = Math.max(mostOutstanding, outstanding);
        sent.push(vault);
        const settle =
          <T>(fn: (value: T) => void) =>
          (value: T) => {
            outstanding -= 1;
            fn(value);
          };
        pending.push({ vault, resolve: settle(resolve), reject: settle(reject) });
      }),
    show: (vault) => shown.push(vault),
    notify: (message) => notices.push(message),
  });
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const answer = async (result: SaveResult | { fail: unknown } = { backupWarning: false }) => {
    await flush();
    const save = pending.shift();
    if (!save) throw new Error("no save is waiting");
    if ("fail" in result) save.reject(result.fail);
    else save.resolve(result);
    await flush();
  };
  return { queue, sent, shown, notices, pending, answer, flush, most: () => mostOutstanding };
}

const titled = (id: string) => (vault: Vault) =>
  changes.saveEntry(vault, makeEntry({ id, title: id }), "2025-03-01T12:00:00.000Z");

describe("save queue", () => {
  it("keeps one save outstanding and sends the changes in the order they were made", async () => {
    const h = harness();
    const results = [h.queue.queueSave(titled("a")), h.queue.queueSave(titled("b"))];
    h.queue.queueSaveQuietly(titled("c"));
    await h.answer();
    await h.answer();
    await h.answer();
    await Promise.all(results);
    expect(h.most()).toBe(1);
    expect(h.sent.map((vault) => vault.entries.map((entry) => entry.id))).toEqual([
      ["a"],
      ["a", "b"],
      ["a", "b", "c"],
    ]);
  });

  it("shows a change at once, before its save answers", async () => {
    const h = harness();
    void h.queue.queueSave(titled("a"));
    await h.flush();
    expect(h.shown.at(-1)!.entries.map((entry) => entry.id)).toEqual(["a"]);
    expect(h.pending).toHaveLength(1);
  });

  it("works out two changes made during a running save from the vault current at their turn", async () => {
    const h = harness(defaultVault());
    void h.queue.queueSave(titled("a"));
    await h.flush();
    // Both changes are made while the first save runs.
    h.queue.queueSaveQuietly((vault) => changes.deleteEntry(vault, "a", "now-1"));
    h.queue.queueSaveQuietly((vault) => changes.restoreEntry(vault, "a", "now-2"));
    await h.answer();
    await h.answer();
    await h.answer();
    const last = h.sent.at(-1)!;
    expect(last.entries[0]!.deletedAt).toBeUndefined();
    expect(last.entries[0]!.updatedAt).toBe("now-2");
  });

  it("a failed save rolls the change back and shows the native message; the next change builds on the previous vault", async () => {
    const h = harness();
    const failed = h.queue.queueSave(titled("a"));
    const next = h.queue.queueSave(titled("b"));
    await h.answer({ fail: { code: "invalidData", message: "vault data is invalid" } });
    await expect(failed).rejects.toEqual({ code: "invalidData", message: "vault data is invalid" });
    expect(h.notices).toEqual(["vault data is invalid"]);
    await h.answer();
    await next;
    expect(h.sent.at(-1)!.entries.map((entry) => entry.id)).toEqual(["b"]);
    expect(h.queue.current().entries.map((entry) => entry.id)).toEqual(["b"]);
    // The rollback was shown between the two changes.
    expect(h.shown.map((vault) => vault.entries.length)).toEqual([1, 0, 1]);
  });

  it("shows the catch-all message for a plain-text refusal of the save", async () => {
    const h = harness();
    const failed = h.queue.queueSave(titled("a"));
    await h.answer({ fail: "invalid args `vault` for command `save_vault`" });
    await expect(failed).rejects.toMatchObject({ code: "unknown" });
    expect(h.notices).toEqual(["Something went wrong."]);
  });

  it("tells of a failed backup but counts the save as done", async () => {
    const h = harness();
    const saved = h.queue.queueSave(titled("a"));
    await h.answer({ backupWarning: true });
    await expect(saved).resolves.toEqual({ backupWarning: true });
    expect(h.notices).toEqual([backupWarningNotice]);
    expect(h.queue.current().entries).toHaveLength(1);
  });

  it("checks a refusal again at the change's turn, and then saves nothing", async () => {
    const vault = defaultVault();
    const h = harness(vault);
    // Work is empty when the deletion is asked for, but a change queued
    // before it puts an entry into Work.
    expect(changes.deleteCategoryRefusal(vault, workCategoryId)).toBeNull();
    void h.queue.queueSave((current) =>
      changes.saveEntry(current, makeEntry({ id: "a", categoryId: workCategoryId }), "now"),
    );
    const deletion = h.queue.queueSave((current) =>
      changes.deleteCategory(current, workCategoryId),
    );
    await h.answer();
    await expect(deletion).rejects.toMatchObject({ code: "refused" });
    expect(h.notices).toEqual([changes.categoryInUseNotice]);
    expect(h.sent).toHaveLength(1);
    expect(h.queue.current().categories.map((category) => category.id)).toEqual([
      homeCategoryId,
      workCategoryId,
    ]);
  });

  it("shows and saves nothing for a change that gives back the vault it found at its turn", async () => {
    const h = harness();
    void h.queue.queueSave(titled("a"));
    // Decided at its turn: only once "a" is in does this change find nothing to do.
    const idle = h.queue.queueSave((current) =>
      current.entries.some((entry) => entry.id === "a") ? current : titled("b")(current),
    );
    await h.answer();
    await expect(idle).resolves.toEqual({ backupWarning: false });
    expect(h.sent).toHaveLength(1);
    expect(h.shown).toHaveLength(1);
    expect(h.notices).toEqual([]);
  });

  it("after a lock sends no further save and drops the steps not yet started", async () => {
    const h = harness();
    const running = h.queue.queueSave(titled("a"));
    const waiting = h.queue.queueSave(titled("b"));
    await h.flush();
    h.queue.close();
    await h.answer({ fail: { code: "locked", message: "vault is locked" } });
    await expect(running).rejects.toMatchObject({ code: "locked" });
    await expect(waiting).rejects.toEqual({ code: "locked", message: "vault is locked" });
    expect(h.sent).toHaveLength(1);
    // Nothing is shown or told once the vault is locked.
    expect(h.notices).toEqual([]);
    expect(h.shown).toHaveLength(1);
    await expect(h.queue.queueSave(titled("c"))).rejects.toMatchObject({ code: "locked" });
    expect(h.sent).toHaveLength(1);
  });
  it("an entry saved after a queued project deletion loses that project instead of naming it", async () => {
    const projectId = "p0000000-0000-4000-8000-000000000001";
    const vault = defaultVault();
    vault.projects = [{ id: projectId, name: "Site", createdAt: "x", updatedAt: "x" }];
    const h = harness(vault);
    h.queue.queueSaveQuietly((current) => changes.deleteProject(current, projectId, "now"));
    h.queue.queueSaveQuietly((current) =>
      changes.saveEntry(current, makeEntry({ id: "e", projectIds: [projectId] }), "now"),
    );
    await h.answer();
    await h.answer();
    expect(h.sent[1]!.entries[0]!.projectIds).toEqual([]);
  });
});
