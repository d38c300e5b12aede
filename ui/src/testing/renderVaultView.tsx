/**
 * Renders the unlocked vault view as `App` does (inside `VaultProvider` and
 * `MascotProvider`), against a fake shell whose session is open with the
 * same vault, for component tests.
 */
import { render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";
import { MascotProvider } from "../mascot/MascotProvider";
import type { Vault } from "../types";
import { VaultProvider } from "../vault/VaultProvider";
import { VaultView } from "../vault/VaultView";
import { installFakeShell, type FakeShellOptions } from "./fakeShell";

export function renderVaultView(
  vault: Vault,
  options: { fake?: FakeShellOptions; userOptions?: Parameters<typeof userEvent.setup>[0] } = {},
) {
  const fake = installFakeShell({ vault, ...options.fake });
  fake.unlocked = true;
  const lock = vi.fn();
  const onVaultReplaced = vi.fn();
  const view = render(
    <VaultProvider initialVault={vault} lock={lock}>
      <MascotProvider>
        <VaultView onVaultReplaced={onVaultReplaced} />
      </MascotProvider>
    </VaultProvider>,
  );
  const user = userEvent.setup(options.userOptions);
  return { ...view, fake, lock, onVaultReplaced, user };
}

/** The last vault sent to `save_vault`. */
export function lastSaved(fake: ReturnType<typeof installFakeShell>): Vault {
  const saves = fake.callsOf("save_vault");
  const last = saves[saves.length - 1];
  if (!last) throw new Error("nothing was saved");
  return last.args.vault as Vault;
}
