import { describe, expect, it } from "vitest";
import { restoreBusyText, restoreFailedText } from "../restore/RestoreBackup";
import { settingsRestoredMessage } from "../vault/VaultView";
import { readLockHandover } from "./lockHandover";
import { restoredNotice } from "./UnlockScreen";

describe("readLockHandover", () => {
  it.each([null, restoredNotice, settingsRestoredMessage, restoreFailedText, restoreBusyText])(
    "takes a handover whose notice is %j",
    (notice) => {
      const handover = { notice, animateLock: true, logoOpen: false };
      expect(readLockHandover(handover)).toEqual(handover);
    },
  );

  it.each([
    ["no handover", null],
    ["a text", "locked"],
    ["an array", [null, true, true]],
    [
      "a notice that is no lock-screen notice",
      { notice: "hunter2", animateLock: true, logoOpen: true },
    ],
    ["a notice that is not a text", { notice: 5, animateLock: true, logoOpen: true }],
    ["animateLock missing", { notice: null, logoOpen: true }],
    ["logoOpen not a boolean", { notice: null, animateLock: false, logoOpen: "yes" }],
  ])("drops %s", (_, value) => {
    expect(readLockHandover(value)).toBeNull();
  });

  it("keeps only its three members", () => {
    const read = readLockHandover({
      notice: null,
      animateLock: false,
      logoOpen: false,
      extra: "x",
    });
    expect(read).toEqual({ notice: null, animateLock: false, logoOpen: false });
  });
});
