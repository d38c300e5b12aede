import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  easeInOutCubic,
  glyphShape,
  polarPoint,
  restingAngle,
  spikePath,
  spikeRingPath,
  staticGlyphPath,
} from "./logoGeometry";

describe("logo geometry", () => {
  it("places points clockwise from straight up, one decimal each", () => {
    expect(polarPoint(236, 0)).toBe("256.0 20.0");
    expect(polarPoint(236, 90)).toBe("492.0 256.0");
    expect(spikePath(0)).toBe("M233.3 71.4L278.7 71.4L256.0 20.0Z");
  });

  it("morphs from the open glyph to the padlock, the keyhole only in the last 40%", () => {
    expect(glyphShape(0)).toMatchObject({
      body: { x: 150, y: 110, width: 90, height: 292, radius: 0 },
      bowlStrokeWidth: 80,
      bowlRotation: 0,
      keyholeOpacity: 0,
      transform: "translate(256 256) scale(0.64) translate(-275 -256)",
    });
    expect(glyphShape(1)).toMatchObject({
      body: { x: 190, y: 250, width: 220, height: 152, radius: 22 },
      bowlStrokeWidth: 44,
      bowlRotation: -90,
      keyholeOpacity: 1,
      transform: "translate(256 256) scale(0.64) translate(-300 -265)",
    });
    expect(glyphShape(0.6).keyholeOpacity).toBe(0);
    expect(glyphShape(0.8).keyholeOpacity).toBeCloseTo(0.5);
  });

  it("eases in and out symmetrically and rests the ring on the next spike", () => {
    expect([0, 0.25, 0.5, 0.75, 1].map(easeInOutCubic)).toEqual([0, 0.0625, 0.5, 0.9375, 1]);
    expect(restingAngle(30)).toBe(40);
    expect(restingAngle(40)).toBe(40);
    expect(restingAngle(40.0000000001)).toBe(40);
    expect(restingAngle(350.5)).toBe(360);
  });

  it("is the drawing of the page's SVG icon, from which the application icons are rendered", () => {
    const icon = readFileSync(new URL("../../public/quillory.svg", import.meta.url), "utf8");
    expect(icon).toContain(`d="${spikeRingPath}"`);
    expect(icon).toContain(`d="${staticGlyphPath}"`);
  });
});
