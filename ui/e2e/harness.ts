/**
 * End-to-end harness: serves a production build on loopback the way the
 * desktop shell serves the embedded files (same lookup fallbacks, the
 * content security policy as the HTML response's header), and drives the
 * system Chromium through playwright-core with the fake shell injected at
 * document start. It records every policy violation, every request that
 * leaves the page's origin, and every page error, for the tests to assert.
 */
import { createServer, type Server } from "node:http";
import { mkdir, readFile, stat } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll } from "vitest";
import type { FakeShell, FakeShellOptions } from "../src/testing/fakeShell";
import type { Vault } from "../src/types";

export const uiDir = fileURLToPath(new URL("..", import.meta.url));
export const buildDir = join(uiDir, "test-results", "e2e-build");
export const artifactDir = join(uiDir, "test-results");

/**
 * The page's content security policy as the native shell sends it: its
 * directives in order, with `connect-src 'self'` alone (the shell's bridge is
 * a script message handler, so the page connects to no IPC origin).
 */
export const contentSecurityPolicy = [
  "default-src 'self'",
  "connect-src 'self'",
  "img-src 'self' data:",
  "style-src 'self' 'unsafe-inline'",
  "script-src 'self'",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'self'",
  "frame-ancestors 'none'",
].join("; ");

const contentTypes: Readonly<Record<string, string>> = Object.freeze({
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
});

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

/** The shell's lookup: the path, then ".html", then "/index.html", then "index.html". */
async function lookup(root: string, urlPath: string): Promise<string> {
  const clean = normalize(decodeURIComponent(urlPath)).replace(/^(\.\.[/\\])+/, "");
  for (const candidate of [clean, `${clean}.html`, join(clean, "index.html")]) {
    const path = join(root, candidate);
    if (path.startsWith(root) && (await isFile(path))) return path;
  }
  return join(root, "index.html");
}

export async function serveBuild(
  root = buildDir,
): Promise<{ origin: string; close: () => Promise<void> }> {
  const server: Server = createServer((request, response) => {
    void (async () => {
      const path = await lookup(root, new URL(request.url ?? "/", "http://x").pathname);
      const type = contentTypes[extname(path)] ?? "application/octet-stream";
      const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
      if (type.startsWith("text/html")) headers["Content-Security-Policy"] = contentSecurityPolicy;
      response.writeHead(200, headers);
      response.end(await readFile(path));
    })().catch(() => {
      response.writeHead(500);
      response.end();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no server address");
  return {
    origin: `http://127.0.0.1:${address.port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

/** The fake shell bridge as one classic script, for injection at document start. */
export async function bundleFakeShell(): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: "warn",
    root: uiDir,
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: {
        entry: join(uiDir, "e2e", "fakeShellBridge.ts"),
        formats: ["iife"],
        name: "QuilloryFakeShellBridge",
        fileName: () => "fake-shell.js",
      },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  for (const result of results) {
    if ("output" in result) {
      const chunk = result.output.find((item) => item.type === "chunk");
      if (chunk && chunk.type === "chunk") return chunk.code;
    }
  }
  throw new Error("the fake shell bundle has no script");
}

export const chromiumFlags = Object.freeze([
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
]);

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [...chromiumFlags],
  });
}

export interface Observed {
  violations: string[];
  offOrigin: string[];
  errors: string[];
}

/** Records policy violations inside the page, from document start. */
const violationRecorder = `(() => {
  const seen = [];
  Object.defineProperty(window, "__policyViolations", { value: seen });
  document.addEventListener("securitypolicyviolation", (event) => {
    seen.push(event.violatedDirective + " " + event.blockedURI);
  });
})();`;

export async function openPage(
  browser: Browser,
  origin: string,
  fakeShellScript: string,
  options: {
    fake?: FakeShellOptions;
    width?: number;
    height?: number;
    colorScheme?: "light" | "dark";
  } = {},
): Promise<{ page: Page; observed: Observed; violations: () => Promise<string[]> }> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1100, height: options.height ?? 720 },
    colorScheme: options.colorScheme ?? "light",
    reducedMotion: "reduce",
  });
  const page = await context.newPage();
  const observed: Observed = { violations: [], offOrigin: [], errors: [] };
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith("data:") && new URL(url).origin !== origin) observed.offOrigin.push(url);
  });
  page.on("pageerror", (error) => observed.errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") observed.errors.push(message.text());
  });
  await page.addInitScript(violationRecorder);
  await page.addInitScript(`window.__fakeShellOptions = ${JSON.stringify(options.fake ?? {})};`);
  await page.addInitScript(fakeShellScript);
  await page.goto(`${origin}/`);
  return {
    page,
    observed,
    violations: () =>
      page.evaluate(() => [
        ...(window as unknown as { __policyViolations: string[] }).__policyViolations,
      ]),
  };
}

export type PageOptions = Parameters<typeof openPage>[3];

/**
 * What the tests of one file share: Chromium, the production build served on
 * loopback and the fake shell's bundle, started before the file's first test
 * and closed after its last. `open` opens a page in a browser context of its
 * own (see openPage).
 */
export function chromiumSuite() {
  let browser: Browser | undefined;
  let server: Awaited<ReturnType<typeof serveBuild>> | undefined;
  let fakeShellScript = "";
  beforeAll(async () => {
    await mkdir(artifactDir, { recursive: true });
    [fakeShellScript, server, browser] = await Promise.all([
      bundleFakeShell(),
      serveBuild(),
      launchChromium(),
    ]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    open(options?: PageOptions) {
      if (!browser || !server) throw new Error("Chromium is not started yet");
      return openPage(browser, server.origin, fakeShellScript, options);
    },
  };
}

/**
 * Waits until the fake shell's stored vault satisfies `test`, polling against
 * one deadline: the stored copy changes when the page's save queue gets there.
 */
export async function waitForStored(page: Page, test: (vault: Vault) => boolean): Promise<Vault> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const vault = await page.evaluate(
      () => (window as unknown as { __fakeShell: FakeShell }).__fakeShell.storedVault,
    );
    if (vault && test(vault)) return vault;
    await page.waitForTimeout(50);
  }
  throw new Error("the stored vault never reached the expected state");
}

/** Sets what the fake shell's file panels answer next: an import preview, a restore candidate. */
export function setFakeShellAnswers(
  page: Page,
  values: Partial<Pick<FakeShell, "importPreview" | "restoreCandidate">>,
): Promise<void> {
  return page.evaluate((given) => {
    const fake = (window as unknown as { __fakeShell: FakeShell }).__fakeShell;
    if (given.importPreview !== undefined) fake.importPreview = given.importPreview;
    if (given.restoreCandidate !== undefined) fake.restoreCandidate = given.restoreCandidate;
  }, values);
}
