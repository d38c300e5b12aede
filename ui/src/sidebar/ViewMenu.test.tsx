import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installMatchMedia } from "../testing/matchMedia";
import { homeCategoryId, makeEntry, vaultWith, workCategoryId } from "../testing/fixtures";
import { lastSaved, renderVaultView } from "../testing/renderVaultView";
import { compactLayoutQuery } from "./useCompactLayout";

function vault() {
  return vaultWith([
    makeEntry({ id: "1", categoryId: homeCategoryId }),
    makeEntry({ id: "2", categoryId: workCategoryId, favorite: true }),
  ]);
}

const menuButton = () =>
  screen.getByRole("button", { name: /All items|Favorites|Work|Home/, expanded: false });
const menuItem = (name: string) => screen.getByRole("menuitem", { name: new RegExp(`^${name}`) });

describe("the compact view menu", () => {
  it("opens on the current item and moves through the items with wrapping arrows, Home and End", async () => {
    const { user } = renderVaultView(vault());
    const button = screen.getByTitle("All items");
    expect(button.getAttribute("aria-haspopup")).toBe("true");
    await user.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const menu = screen.getByRole("menu");
    expect(button.getAttribute("aria-controls")).toBe(menu.id);
    expect(within(menu).getByRole("group", { name: "Categories" })).toBeTruthy();
    expect(document.activeElement).toBe(menuItem("All items"));
    expect(menuItem("All items").getAttribute("aria-current")).toBe("true");

    await user.keyboard("{ArrowUp}");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "New project" }));
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(menuItem("All items"));
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(document.activeElement).toBe(menuItem("Recently deleted"));
    await user.keyboard("{End}");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "New project" }));
    await user.keyboard("{Home}");
    expect(document.activeElement).toBe(menuItem("All items"));

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("choosing an item opens that folder, closes, and gives the focus back to the button", async () => {
    const { user } = renderVaultView(vault());
    await user.click(screen.getByTitle("All items"));
    await user.click(menuItem("Work"));
    expect(screen.queryByRole("menu")).toBeNull();
    const button = screen.getByTitle("Work");
    expect(document.activeElement).toBe(button);
    expect(button.textContent).toBe("Work1");
    await user.click(button);
    expect(document.activeElement).toBe(menuItem("Work"));
  });

  it("Tab closes and moves on through the sidebar; Shift-Tab with nothing before goes back to the button", async () => {
    const { user } = renderVaultView(vault());
    const button = screen.getByTitle("All items");
    await user.click(button);
    await user.keyboard("{Tab}");
    expect(screen.queryByRole("menu")).toBeNull();
    // The next button of the sidebar after the menu's own.
    expect(document.activeElement).toBe(screen.getAllByRole("button", { name: /All items/ })[1]);

    await user.click(button);
    await user.keyboard("{Shift>}{Tab}{/Shift}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("a pointer pressed outside closes it", async () => {
    const { user } = renderVaultView(vault());
    await user.click(screen.getByTitle("All items"));
    fireEvent.pointerDown(screen.getByRole("searchbox", { name: "Search entries" }));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("in the compact layout, New category shows its name field in the menu's place and adds the category", async () => {
    installMatchMedia((query) => query === compactLayoutQuery);
    const { user, fake } = renderVaultView(vault());
    await user.click(screen.getByTitle("All items"));
    await user.click(screen.getByRole("menuitem", { name: "New category" }));
    expect(screen.queryByRole("menu")).toBeNull();
    const field = screen.getByRole("textbox", { name: /^New category/ });
    expect(document.activeElement).toBe(field);
    expect(field.closest(".view-menu-panel.view-create")).not.toBeNull();
    await user.type(field, "Travel{Enter}");
    expect(screen.queryByRole("textbox", { name: /New category/ })).toBeNull();
    await waitFor(() =>
      expect(lastSaved(fake).categories.map((category) => category.name)).toContain("Travel"),
    );
  });

  it("opening the menu cancels a pending creation", async () => {
    installMatchMedia((query) => query === compactLayoutQuery);
    const { user } = renderVaultView(vault());
    await user.click(screen.getByTitle("All items"));
    await user.click(screen.getByRole("menuitem", { name: "New project" }));
    expect(screen.getByRole("textbox", { name: /New project/ })).toBeTruthy();
    await user.click(menuButton());
    expect(screen.queryByRole("textbox", { name: /New project/ })).toBeNull();
    expect(screen.getByRole("menu")).toBeTruthy();
  });
});
