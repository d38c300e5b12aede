import { describe, expect, it } from "vitest";
import { makeEntry } from "../testing/fixtures";
import { matchesSearch, moreChipsLabel, shownChips, tagChipOrder } from "./search";

describe("matchesSearch", () => {
  const secondUrl = makeEntry({
    id: "a",
    title: "Bank",
    urls: ["https://bank.example", "https://MAIL.example.com"],
  });
  const inNotes = makeEntry({ id: "b", title: "Router", notes: "admin mail goes to the office" });
  const inPassword = makeEntry({ id: "c", title: "Forum", password: "mailbox-secret" });
  const inCustomField = makeEntry({
    id: "d",
    title: "Shop",
    customFields: [{ label: "mail", value: "mail@example.com", hidden: false }],
  });
  const inSecret = makeEntry({ id: "e", title: "Cloud", totpSecret: "MAILMAILMAILMAIL" });
  const inTag = makeEntry({ id: "f", title: "Newsletter", tags: ["E-Mail", "Mailing"] });

  it("finds the query in any web address and in the notes, ignoring case", () => {
    expect(matchesSearch(secondUrl, "mail")).toBe(true);
    expect(matchesSearch(inNotes, "MAIL")).toBe(true);
    expect(matchesSearch(inTag, "mailing")).toBe(true);
  });

  it("never searches passwords, custom fields or two-factor secrets", () => {
    for (const entry of [inPassword, inCustomField, inSecret]) {
      expect(matchesSearch(entry, "mail")).toBe(false);
    }
  });

  it.each([
    ["", true],
    ["   ", true],
    ["  router ", true],
    ["rout er", false],
    ["office\n", true],
  ])("the query %j against the notes entry matches: %s", (query, expected) => {
    expect(matchesSearch(inNotes, query)).toBe(expected);
  });

  it("does not match across the gap between two fields", () => {
    const entry = makeEntry({ id: "g", title: "alpha", username: "beta" });
    expect(matchesSearch(entry, "alphabeta")).toBe(false);
    expect(matchesSearch(entry, "alpha beta")).toBe(false);
  });
});

describe("tag chips", () => {
  const entries = [
    makeEntry({ id: "1", tags: ["b", "a"] }),
    makeEntry({ id: "2", tags: ["a", "a"] }),
    makeEntry({ id: "3", tags: ["Z", "é", "c"] }),
    makeEntry({ id: "4", tags: ["Z"] }),
  ];

  it("orders by number of entries, an entry counting once, then by name ignoring case and accents", () => {
    expect(tagChipOrder(["Z", "a", "b", "c", "é"], entries)).toEqual(["a", "Z", "b", "c", "é"]);
  });

  it("shows six chips and a more button for seven, with the active seventh brought first", () => {
    const seven = ["t1", "t2", "t3", "t4", "t5", "t6", "t7"];
    expect(shownChips(seven, null, false)).toEqual(seven.slice(0, 6));
    expect(shownChips(seven, "T7 ", false)).toEqual(["t7", "t1", "t2", "t3", "t4", "t5"]);
    expect(shownChips(seven, "t1", false)).toEqual(seven.slice(0, 6));
    expect(shownChips(seven, "t7", true)).toEqual(seven);
    expect(moreChipsLabel(seven.length, false)).toBe("+1 more");
    expect(moreChipsLabel(seven.length, true)).toBe("Show less");
  });
});
