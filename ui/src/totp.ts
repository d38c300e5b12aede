// Two-factor codes: reading a pasted secret (a bare base32 setup key or an
// otpauth:// link) and computing its time-based one-time code (RFC 6238, HOTP
// of RFC 4226 with T0 = 0) through the web platform's HMAC.
//
// Parsing never throws: `parseTotp`, `normalizeTotpSecret` and
// `parseOtpauthUri` return a `TotpError` value. Only `decodeBase32` throws,
// and `computeTotp` rejects with what it throws. The label and issuer of an
// otpauth link are ignored; an hotp link is refused.

export const totpAlgorithms = ["SHA1", "SHA256", "SHA512"] as const;
export type TotpAlgorithm = (typeof totpAlgorithms)[number];

export interface TotpParams {
  /** Normalised base32 text: upper case, no spaces, hyphens or padding. */
  readonly secret: string;
  readonly algorithm: TotpAlgorithm;
  /** 6 to 8. */
  readonly digits: number;
  /** Seconds, 5 to 120. */
  readonly period: number;
}

export type TotpErrorCode = "empty" | "uri" | "base32" | "algorithm" | "digits" | "period";

export class TotpError extends Error {
  override readonly name = "TotpError";
  readonly code: TotpErrorCode;

  constructor(code: TotpErrorCode) {
    super(`two-factor secret refused: ${code}`);
    this.code = code;
  }
}

export interface TotpComputed {
  /** The digits, zero-padded to the parameters' length. */
  readonly code: string;
  /** 1 to period. */
  readonly secondsRemaining: number;
  readonly period: number;
}

export const base32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

const bareKeyDefaults = { algorithm: "SHA1", digits: 6, period: 30 } as const;
const digitRange = { min: 6, max: 8 } as const;
const periodRange = { min: 5, max: 120 } as const;

/** Lengths at which base32 text cannot end on a whole byte. */
const impossibleBase32Remainders: readonly number[] = [1, 3, 6];

function webCryptoHash(algorithm: TotpAlgorithm): string {
  switch (algorithm) {
    case "SHA256":
      return "SHA-256";
    case "SHA512":
      return "SHA-512";
    default:
      return "SHA-1";
  }
}

// A Map, so that a code such as "toString" finds no inherited member.
const errorTexts: ReadonlyMap<string, string> = new Map([
  ["algorithm", "Use SHA1, SHA256, or SHA512."],
  ["digits", "Codes must be 6 to 8 digits."],
  ["period", "The period must be from 5 to 120 seconds."],
  ["empty", "Enter a two-factor secret, or leave the field blank."],
]);
const unreadableSecretText =
  "That two-factor secret couldn't be read. Paste the setup key or the otpauth:// link.";

// Only ASCII letters change case: a general upper-casing would turn "ß" into
// "SS" and so accept text that holds no base32 at all.
function asciiUpperCase(text: string): string {
  return text.replace(/[a-z]+/g, (run) => run.toUpperCase());
}

function base32FormError(text: string): TotpError | null {
  if (text.length === 0) return new TotpError("empty");
  if (!/^[A-Z2-7]+$/.test(text)) return new TotpError("base32");
  if (impossibleBase32Remainders.includes(text.length % 8)) return new TotpError("base32");
  return null;
}

export function normalizeTotpSecret(text: string): string | TotpError {
  const normalised = asciiUpperCase(text.replace(/[\s-]+/g, "").replace(/=+$/, ""));
  return base32FormError(normalised) ?? normalised;
}

export function parseTotp(text: string): TotpParams | TotpError {
  const trimmed = text.trim();
  if (trimmed.length === 0) return new TotpError("empty");
  if (trimmed.toLowerCase().startsWith("otpauth://")) return parseOtpauthUri(trimmed);
  const secret = normalizeTotpSecret(trimmed);
  if (secret instanceof TotpError) return secret;
  return { secret, ...bareKeyDefaults };
}

/** First value of a query parameter, its name compared case-insensitively. */
function firstParam(query: URLSearchParams, name: string): string | undefined {
  for (const [key, value] of query) {
    if (key.toLowerCase() === name) return value;
  }
  return undefined;
}

function isBlank(value: string | undefined): value is undefined {
  return value === undefined || value.trim().length === 0;
}

function parseBoundedInteger(
  value: string | undefined,
  fallback: number,
  range: { readonly min: number; readonly max: number },
): number | null {
  if (isBlank(value)) return fallback;
  const trimmed = value.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const parsed = Number(trimmed);
  return parsed >= range.min && parsed <= range.max ? parsed : null;
}

function isTotpAlgorithm(value: string): value is TotpAlgorithm {
  return (totpAlgorithms as readonly string[]).includes(value);
}

export function parseOtpauthUri(text: string): TotpParams | TotpError {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return new TotpError("uri");
  }
  // otpauth is not a special scheme, so the parser keeps the host's case.
  if (url.protocol !== "otpauth:" || url.host.toLowerCase() !== "totp") {
    return new TotpError("uri");
  }
  const query = url.searchParams; // form-decoded: "+" is a space

  const secret = normalizeTotpSecret(firstParam(query, "secret") ?? "");
  if (secret instanceof TotpError) return secret;

  const algorithmText = firstParam(query, "algorithm");
  const algorithm = isBlank(algorithmText) ? "SHA1" : algorithmText.trim().toUpperCase();
  if (!isTotpAlgorithm(algorithm)) return new TotpError("algorithm");

  const digits = parseBoundedInteger(firstParam(query, "digits"), 6, digitRange);
  if (digits === null) return new TotpError("digits");

  const period = parseBoundedInteger(firstParam(query, "period"), 30, periodRange);
  if (period === null) return new TotpError("period");

  return { secret, algorithm, digits, period };
}

/** Decodes normalised base32; throws `TotpError` "base32" on anything else. */
export function decodeBase32(secret: string): Uint8Array<ArrayBuffer> {
  const text = asciiUpperCase(secret.replace(/=+$/, ""));
  if (base32FormError(text) !== null) throw new TotpError("base32");

  const bytes = new Uint8Array(Math.floor((text.length * 5) / 8));
  let buffer = 0;
  let bufferedBits = 0;
  let written = 0;
  for (const character of text) {
    buffer = (buffer << 5) | base32Alphabet.indexOf(character);
    bufferedBits += 5;
    if (bufferedBits >= 8) {
      bufferedBits -= 8;
      bytes[written++] = (buffer >>> bufferedBits) & 0xff;
      buffer &= (1 << bufferedBits) - 1; // keep only the bits not yet emitted
    }
  }
  // Left-over bits (fewer than 8) are dropped unchecked, as other
  // authenticator apps do.
  if (written === 0) throw new TotpError("base32");
  return bytes;
}

/** The HOTP counter as 8 bytes, big-endian. */
function counterMessage(counter: number): Uint8Array<ArrayBuffer> {
  const message = new Uint8Array(8);
  const view = new DataView(message.buffer);
  view.setUint32(0, Math.floor(counter / 2 ** 32));
  view.setUint32(4, counter % 2 ** 32);
  return message;
}

export async function computeTotp(params: TotpParams, nowMs: number): Promise<TotpComputed> {
  const keyBytes = decodeBase32(params.secret);
  const key = await crypto.subtle.importKey(
    "raw",
    keyBytes,
    { name: "HMAC", hash: { name: webCryptoHash(params.algorithm) } },
    false,
    ["sign"],
  );
  const seconds = Math.floor(nowMs / 1000);
  const counter = Math.floor(seconds / params.period);
  // A Uint8Array rather than its buffer: some test realms reject a foreign ArrayBuffer.
  const mac = new Uint8Array(await crypto.subtle.sign("HMAC", key, counterMessage(counter)));

  const offset = mac[mac.length - 1]! & 0x0f;
  const value =
    (mac[offset]! & 0x7f) * 2 ** 24 +
    mac[offset + 1]! * 2 ** 16 +
    mac[offset + 2]! * 2 ** 8 +
    mac[offset + 3]!;
  const code = String(value % 10 ** params.digits).padStart(params.digits, "0");
  return {
    code,
    secondsRemaining: params.period - (seconds % params.period),
    period: params.period,
  };
}

/** "123456" → "123 456"; "12345678" → "1234 5678"; "1234567" → "123 4567". */
export function splitTotpCode(code: string): string {
  const half = Math.floor(code.length / 2);
  return `${code.slice(0, half)} ${code.slice(half)}`;
}

export function totpErrorText(code: string): string {
  return errorTexts.get(code) ?? unreadableSecretText;
}
