import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { fakeErrors } from "../testing/fakeShell";
import { makeEntry, vaultWith } from "../testing/fixtures";
import { lastSaved, renderVaultView } from "../testing/renderVaultView";
import { whenShellIdle } from "../testing/shellIdle";
import type { Vault } from "../types";

const projectId = "p0000000-0000-4000-8000-000000000001";

function vaultWithProject(): Vault {
  const vault = vaultWith([makeEntry({ id: "e1", title: "Existing", tags: ["Work"] })]);
  vault.projects = [{ id: projectId, name: "Website", createdAt: "x", updatedAt: "x" }];
  return vault;
}

const field = (name: string | RegExp) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const detailPane = () => screen.getByRole("region", { name: "Entry" });

async function openNewEntry(user: ReturnType<typeof renderVaultView>["user"]) {
  await user.click(screen.getByRole("button", { name: "New entry" }));
  return screen.getByRole("heading", { name: "New entry" });
}

describe("the entry form's generator", () => {
  it("asks with the vault's generator options, shows the password at once, and uses it", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.click(screen.getByRole("button", { name: "Generate" }));
    await waitFor(() => expect(fake.callsOf("generate_password")).toHaveLength(1));
    expect(fake.callsOf("generate_password")[0]!.args).toEqual({
      length: 20,
      lower: true,
      upper: true,
      digits: true,
      symbols: true,
      excludeAmbiguous: false,
    });
    const panel = document.querySelector(".generator-panel") as HTMLElement;
    const preview = panel.querySelector(".generator-preview")!;
    await waitFor(() => expect(preview.textContent).toHaveLength(20));
    const generated = preview.textContent!;

    fireEvent.change(within(panel).getByRole("slider", { name: "Length" }), {
      target: { value: "32" },
    });
    await waitFor(() => expect(preview.textContent).toHaveLength(32));
    expect(fake.callsOf("generate_password")[1]!.args.length).toBe(32);
    expect(preview.textContent).not.toBe(generated);

    const finalPassword = preview.textContent!;
    await user.click(screen.getByRole("button", { name: "Use this password" }));
    expect(document.querySelector(".generator-panel")).toBeNull();
    const password = detailPane().querySelector('input[type="password"]') as HTMLInputElement;
    expect(password.value).toBe(finalPassword);
  });

  it("counts only the latest request when an older answer comes back later", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    fake.pause("generate_password");
    await user.click(screen.getByRole("button", { name: "Generate" }));
    fake.stopHolding("generate_password");
    fireEvent.change(screen.getByRole("slider", { name: "Length" }), { target: { value: "9" } });
    const preview = document.querySelector(".generator-preview")!;
    await waitFor(() => expect(preview.textContent).toHaveLength(9));
    // The first request (length 20) answers now, after the newer one: it is dropped.
    expect(fake.heldCount("generate_password")).toBe(1);
    fake.release("generate_password");
    await whenShellIdle(fake);
    expect(fake.callsOf("generate_password").map((call) => call.args.length)).toEqual([20, 9]);
    expect(preview.textContent).toHaveLength(9);
  });

  it("with only Avoid look-alikes ticked asks for nothing and disables its actions", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.click(screen.getByRole("button", { name: "Generate" }));
    await waitFor(() => expect(fake.callsOf("generate_password")).toHaveLength(1));
    for (const name of ["Lowercase", "Uppercase", "Digits", "Symbols"]) {
      await user.click(screen.getByRole("checkbox", { name }));
    }
    await user.click(screen.getByRole("checkbox", { name: "Avoid look-alikes" }));
    expect(screen.getByText("Choose at least one character type.")).toBeTruthy();
    for (const name of ["Regenerate", "Use this password", "Save as default"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(fake.callsOf("generate_password")).toHaveLength(4); // one per change while a class was left
  });

  it("shows a refusal of the generator and stores the options as the default", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    fake.failNext("generate_password", fakeErrors.length);
    await user.click(screen.getByRole("button", { name: "Generate" }));
    expect(await screen.findByText("length must be from 8 to 128")).toBeTruthy();
    await user.click(screen.getByRole("checkbox", { name: "Symbols" }));
    await waitFor(() => expect(screen.queryByText("length must be from 8 to 128")).toBeNull());
    await user.click(screen.getByRole("button", { name: "Save as default" }));
    expect((await screen.findByRole("status")).textContent).toBe("Generator defaults saved.");
    await waitFor(() => expect(lastSaved(fake).settings.generator.symbols).toBe(false));
  });
});

describe("the entry form's names", () => {
  // WebKit names a control inside a label by the label's whole text: a
  // button there would be announced as the field's caption, not its own.
  it("keeps every button out of the labels, and names the password field Password", async () => {
    const { user } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.click(screen.getByRole("button", { name: "Generate" }));
    await waitFor(() => expect(document.querySelector(".generator-panel")).not.toBeNull());
    const form = document.querySelector("form.entry-form") as HTMLElement;
    const labelled = [...form.querySelectorAll("label button")].map((b) => b.textContent);
    expect(labelled).toEqual([]);
    const password = within(form).getByLabelText("Password") as HTMLInputElement;
    expect(password.type).toBe("password");
    expect(within(form).getByRole("button", { name: "Show" })).toBeTruthy();
  });
});

describe("saving from the entry form", () => {
  it("gives way to the entry only once the save has succeeded", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.type(field(/^Title/), "  Mail  ");
    fake.pause("save_vault");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(fake.heldCount("save_vault")).toBe(1));
    expect(screen.getByRole("heading", { name: "New entry" })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Saving…" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    await act(async () => {
      fake.release("save_vault");
    });
    expect(await within(detailPane()).findByRole("heading", { name: "Mail" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "New entry" })).toBeNull();
    expect(fake.storedVault!.entries.map((entry) => entry.title)).toEqual(["Existing", "Mail"]);
  });

  it("keeps the form with what was typed, and the notice, when the save fails", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.type(field(/^Title/), "Mail");
    await user.type(field("Username"), "ann");
    await user.type(screen.getByRole("combobox", { name: "Tags" }), "travel");
    fake.failNext("save_vault", fakeErrors.invalidData);
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect((await screen.findByRole("status")).textContent).toBe("vault data is invalid");
    expect(screen.getByRole("heading", { name: "New entry" })).toBeTruthy();
    expect(field(/^Title/).value).toBe("Mail");
    expect(field("Username").value).toBe("ann");
    expect(screen.getByRole("button", { name: "Remove tag travel" })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
    expect(fake.storedVault!.entries).toHaveLength(1);

    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await within(detailPane()).findByRole("heading", { name: "Mail" })).toBeTruthy();
    expect(fake.storedVault!.entries[1]).toMatchObject({ title: "Mail", tags: ["travel"] });
  });

  it("drops a project deleted while the form was open, so the save goes through", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.type(field(/^Title/), "Mail");
    await user.click(screen.getByRole("combobox", { name: "Projects" }));
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Remove project Website" })).toBeTruthy();

    const nav = screen.getByRole("navigation", { name: "Vault" });
    await user.click(within(nav).getByRole("button", { name: "Delete Website" }));
    await user.click(within(nav).getByRole("button", { name: "Yes" }));
    await waitFor(() => expect(fake.storedVault!.projects).toEqual([]));

    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await within(detailPane()).findByRole("heading", { name: "Mail" })).toBeTruthy();
    expect(fake.storedVault!.entries[1]!.projectIds).toEqual([]);
  });

  it("refuses a blank title and an unreadable two-factor secret, saving nothing", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    await user.type(field(/^Title/), "   ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByText("Enter a title").id).toBe("title-error");
    expect(field(/^Title/).getAttribute("aria-invalid")).toBe("true");
    await user.type(field(/^Title/), "Mail");
    expect(screen.queryByText("Enter a title")).toBeNull();

    const secret = detailPane().querySelectorAll('input[type="password"]')[1] as HTMLInputElement;
    await user.type(secret, "otpauth://totp/x?secret=JBSWY3DP&digits=9");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByText("Codes must be 6 to 8 digits.").id).toBe("totp-error");
    expect(secret.getAttribute("aria-describedby")).toBe("totp-help totp-error");
    await whenShellIdle(fake);
    expect(fake.callsOf("save_vault")).toHaveLength(0);
  });

  it("an edit keeps the entry's place and puts the old password in its history", async () => {
    const { user, fake } = renderVaultView(
      vaultWith([
        makeEntry({ id: "a", title: "Alpha", password: "old-secret" }),
        makeEntry({ id: "b", title: "Beta" }),
      ]),
    );
    await user.click(screen.getByRole("button", { name: /^Alpha/ }));
    await user.click(within(detailPane()).getByRole("button", { name: "Edit" }));
    const password = detailPane().querySelector('input[type="password"]') as HTMLInputElement;
    await user.clear(password);
    await user.type(password, "new-secret{Enter}");
    expect(await within(detailPane()).findByRole("heading", { name: "Alpha" })).toBeTruthy();
    const saved = fake.storedVault!.entries;
    expect(saved.map((entry) => entry.id)).toEqual(["a", "b"]);
    expect(saved[0]!.password).toBe("new-secret");
    expect(saved[0]!.passwordHistory[0]!.password).toBe("old-secret");
  });
});

describe("the tag field", () => {
  it("takes a known tag's spelling on Enter and never sends the form", async () => {
    const { user, fake } = renderVaultView(vaultWithProject());
    await openNewEntry(user);
    const tags = screen.getByRole("combobox", { name: "Tags" });
    await user.type(tags, "wo");
    const listbox = screen.getByRole("listbox", { name: "Tag suggestions" });
    expect(
      within(listbox).getByRole("option", { name: "Work" }).getAttribute("aria-selected"),
    ).toBe("true");
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Remove tag Work" })).toBeTruthy();
    await user.type(tags, "a,b,");
    expect(screen.getByRole("button", { name: "Remove tag b" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "New entry" })).toBeTruthy();
    expect(fake.callsOf("save_vault")).toHaveLength(0);
  });
});

describe("the project field", () => {
  it("moves through suggestions with the arrows, wrapping; Escape closes; Enter chooses; Backspace removes", async () => {
    const vault = vaultWithProject();
    vault.projects.push({
      id: "p0000000-0000-4000-8000-000000000002",
      name: "Garden",
      createdAt: "x",
      updatedAt: "x",
    });
    const { user } = renderVaultView(vault);
    await openNewEntry(user);
    const projects = screen.getByRole("combobox", { name: "Projects" });
    await user.click(projects);
    const selected = () =>
      within(screen.getByRole("listbox", { name: "Projects" }))
        .getAllByRole("option")
        .filter((option) => option.getAttribute("aria-selected") === "true")
        .map((option) => option.textContent);
    const first = selected()[0];
    await user.keyboard("{ArrowDown}");
    expect(selected()).not.toEqual([first]);
    await user.keyboard("{ArrowDown}");
    expect(selected()).toEqual([first]);
    await user.keyboard("{ArrowUp}");
    const last = selected()[0];
    expect(last).not.toBe(first);

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox", { name: "Projects" })).toBeNull();
    expect(projects.getAttribute("aria-expanded")).toBe("false");
    // An arrow opens the list again and moves on from where it was.
    await user.keyboard("{ArrowDown}");
    expect(selected()).toEqual([first]);
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: `Remove project ${first}` })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "New entry" })).toBeTruthy();

    await user.keyboard("{Backspace}");
    expect(screen.queryByRole("button", { name: `Remove project ${first}` })).toBeNull();
  });
});
