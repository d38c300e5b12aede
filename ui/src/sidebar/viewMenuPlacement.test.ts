import { describe, expect, it } from "vitest";
import { placeViewMenu } from "./viewMenuPlacement";

describe("the view menu's panel", () => {
  it("sits 6 pixels under its button, 18.75rem wide up to 300 pixels", () => {
    expect(placeViewMenu({ left: 40, bottom: 50, windowWidth: 1000, rootFontSize: 14 })).toEqual({
      left: 40,
      top: 56,
      width: 262.5,
    });
    expect(placeViewMenu({ left: 40, bottom: 50, windowWidth: 1000, rootFontSize: 20 }).width).toBe(
      300,
    );
  });

  it("reads a missing root font size as 16 pixels", () => {
    expect(placeViewMenu({ left: 0, bottom: 0, windowWidth: 1000, rootFontSize: NaN }).width).toBe(
      300,
    );
    expect(placeViewMenu({ left: 0, bottom: 0, windowWidth: 1000, rootFontSize: 12 }).width).toBe(
      225,
    );
  });

  it("near the right edge of a narrow window stays 8 pixels inside, never left of 8", () => {
    expect(
      placeViewMenu({ left: 500, bottom: 0, windowWidth: 720, rootFontSize: 16 }),
    ).toMatchObject({
      left: 412,
      width: 300,
    });
    expect(
      placeViewMenu({ left: 100, bottom: 0, windowWidth: 200, rootFontSize: 16 }),
    ).toMatchObject({
      left: 8,
      width: 184,
    });
  });
});
