#!/usr/bin/env node
// Renders the application icons from the page's SVG logo (ui/public/quillory.svg),
// so the bundle icons and the page icon are one drawing:
//   32x32.png, 128x128.png, 128x128@2x.png, icon.ico (PNG entries) and icon.icns.
// Rasteriser: rsvg-convert (librsvg2-bin) when installed, else Debian's Chromium
// through the page's playwright-core (so `npm ci` in ui/ must have run).
// The ICO and ICNS containers are written here; both hold plain PNG images.
// Usage: node icons/render-icons.mjs   (from anywhere; writes beside this script)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, "../ui/public/quillory.svg");

function onPath(command) {
  try {
    execFileSync("which", [command], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

function rsvgRenderer(scratch) {
  return {
    async render(size) {
      const out = join(scratch, `rsvg-${size}.png`);
      execFileSync("rsvg-convert", ["-w", String(size), "-h", String(size), "-o", out, source]);
      return readFileSync(out);
    },
    async close() {},
  };
}

/** Headless Chromium driven by the page's playwright-core (run `npm ci` in ui/ first). */
async function chromiumRenderer() {
  const require = createRequire(resolve(here, "../ui/package.json"));
  const { chromium } = require("playwright-core");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  const drawing = readFileSync(source, "utf8");
  return {
    async render(size) {
      const page = await browser.newPage({
        viewport: { width: size, height: size },
        deviceScaleFactor: 1,
      });
      const svg = drawing.replace("<svg ", `<svg width="${size}" height="${size}" style="display:block" `);
      await page.setContent(
        `<!doctype html><html><head><style>html,body{margin:0;background:transparent}</style></head><body>${svg}</body></html>`,
      );
      const png = await page.screenshot({ omitBackground: true, type: "png" });
      await page.close();
      return png;
    },
    close: () => browser.close(),
  };
}

function pngSize(png) {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

/** ICO with PNG-compressed entries (read by every Windows since Vista). */
function buildIco(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(images.length, 4);
  const directory = Buffer.alloc(16 * images.length);
  let offset = header.length + directory.length;
  images.forEach(({ size, png }, i) => {
    const entry = 16 * i;
    directory.writeUInt8(size >= 256 ? 0 : size, entry); // 0 means 256
    directory.writeUInt8(size >= 256 ? 0 : size, entry + 1);
    directory.writeUInt16LE(1, entry + 4); // colour planes
    directory.writeUInt16LE(32, entry + 6); // bits per pixel
    directory.writeUInt32LE(png.length, entry + 8);
    directory.writeUInt32LE(offset, entry + 12);
    offset += png.length;
  });
  return Buffer.concat([header, directory, ...images.map((image) => image.png)]);
}

/** ICNS whose members are PNG images, keyed by their OSType. */
function buildIcns(members) {
  const chunks = members.map(({ type, png }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "latin1");
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write("icns", 0, "latin1");
  head.writeUInt32BE(8 + chunks.reduce((sum, chunk) => sum + chunk.length, 0), 4);
  return Buffer.concat([head, ...chunks]);
}

const scratch = mkdtempSync(join(tmpdir(), "quillory-icons-"));
const useRsvg = onPath("rsvg-convert");
const renderer = useRsvg ? rsvgRenderer(scratch) : await chromiumRenderer();
try {
  const cache = new Map();
  const render = async (size) => {
    if (!cache.has(size)) {
      const png = await renderer.render(size);
      const { width, height } = pngSize(png);
      if (width !== size || height !== size) {
        throw new Error(`rendered ${width}x${height} where ${size}x${size} was asked`);
      }
      cache.set(size, png);
    }
    return cache.get(size);
  };
  const renderAll = (sizes) => Promise.all(sizes.map((size) => render(size)));

  writeFileSync(join(here, "32x32.png"), await render(32));
  writeFileSync(join(here, "128x128.png"), await render(128));
  writeFileSync(join(here, "128x128@2x.png"), await render(256));

  const icoSizes = [16, 24, 32, 48, 64, 256];
  const icoImages = await renderAll(icoSizes);
  writeFileSync(
    join(here, "icon.ico"),
    buildIco(icoSizes.map((size, i) => ({ size, png: icoImages[i] }))),
  );

  const icnsMembers = [
    ["icp4", 16],
    ["icp5", 32],
    ["icp6", 64],
    ["ic07", 128],
    ["ic08", 256],
    ["ic09", 512],
    ["ic10", 1024],
    ["ic11", 32],
    ["ic12", 64],
    ["ic13", 256],
    ["ic14", 512],
  ];
  const icnsImages = await renderAll(icnsMembers.map(([, size]) => size));
  writeFileSync(
    join(here, "icon.icns"),
    buildIcns(icnsMembers.map(([type], i) => ({ type, png: icnsImages[i] }))),
  );
  console.log(`icons rendered with ${useRsvg ? "rsvg-convert" : "Chromium"} into ${here}`);
} finally {
  await renderer.close();
  rmSync(scratch, { recursive: true, force: true });
}
