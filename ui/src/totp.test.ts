import { describe, expect, it } from "vitest";
import {
  base32Alphabet,
  computeTotp,
  decodeBase32,
  normalizeTotpSecret,
  parseOtpauthUri,
  parseTotp,
  splitTotpCode,
  TotpError,
  totpErrorText,
  type TotpParams,
} from "./totp";

/** Test-side RFC 4648 encoder, so the RFC's ASCII seeds can be typed as setup keys. */
function encodeBase32(text: string): string {
  let bits = "";
  for (const byte of new TextEncoder().encode(text)) bits += byte.toString(2).padStart(8, "0");
  let out = "";
  for (let i = 0; i < bits.length; i += 5) {
    out += base32Alphabet[parseInt(bits.slice(i, i + 5).padEnd(5, "0"), 2)];
  }
  return out;
}

function errorCode(result: unknown): string | null {
  return result instanceof TotpError ? result.code : null;
}

const sha1Seed = "12345678901234567890";
const sha256Seed = "12345678901234567890123456789012";
const sha512Seed = "1234567890123456789012345678901234567890123456789012345678901234";

describe("computeTotp", () => {
  // RFC 6238 Appendix B: 8 digits, 30-second steps.
  const vectors: [seconds: number, sha1: string, sha256: string, sha512: string][] = [
    [59, "94287082", "46119246", "90693936"],
    [1111111109, "07081804", "68084774", "25091201"],
    [1111111111, "14050471", "67062674", "99943326"],
    [1234567890, "89005924", "91819424", "93441116"],
    [2000000000, "69279037", "90698825", "38618901"],
    [20000000000, "65353130", "77737706", "47863826"],
  ];
  const algorithms = [
    { algorithm: "SHA1", seed: sha1Seed, column: 1 },
    { algorithm: "SHA256", seed: sha256Seed, column: 2 },
    { algorithm: "SHA512", seed: sha512Seed, column: 3 },
  ] as const;

  it("types the RFC's ASCII seed as the base32 key an authenticator would show", () => {
    expect(encodeBase32(sha1Seed)).toBe("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  });

  for (const { algorithm, seed, column } of algorithms) {
    it.each(vectors.map((row) => [row[0], row[column]] as const))(
      `meets the RFC 6238 vector for ${algorithm} at %i s`,
      async (seconds, expected) => {
        const params: TotpParams = { secret: encodeBase32(seed), algorithm, digits: 8, period: 30 };
        const result = await computeTotp(params, seconds * 1000);
        expect(result.code).toBe(expected); // "07081804" keeps its leading zero
      },
    );
  }

  it("counts the seconds left in the period from the current second", async () => {
    const params: TotpParams = {
      secret: encodeBase32(sha1Seed),
      algorithm: "SHA1",
      digits: 6,
      period: 30,
    };
    expect(await computeTotp(params, 59_999)).toMatchObject({ secondsRemaining: 1, period: 30 });
    expect((await computeTotp(params, 60_000)).secondsRemaining).toBe(30);
    expect((await computeTotp(params, 60_999)).secondsRemaining).toBe(30);
    // 6 digits are the last six of the 8-digit code at the same step.
    expect((await computeTotp(params, 59_000)).code).toBe("287082");
  });

  it("rejects with a base32 TotpError when the secret is not base32", async () => {
    const params: TotpParams = { secret: "ABC", algorithm: "SHA1", digits: 6, period: 30 };
    await expect(computeTotp(params, 0)).rejects.toMatchObject({
      name: "TotpError",
      code: "base32",
    });
  });
});

describe("parseTotp with a bare setup key", () => {
  const key = "JBSWY3DPEHPK3PXP";

  it.each([
    ["lower case", "jbswy3dpehpk3pxp"],
    ["groups of four separated by spaces", "jbsw y3dp ehpk 3pxp"],
    ["groups separated by hyphens", "JBSW-Y3DP-EHPK-3PXP"],
    ["padding at the end", "JBSWY3DPEHPK3PXP===="],
    ["tabs, line feeds and surrounding spaces", "  JBSW\tY3DP\nEHPK 3PXP  "],
  ])("reads the key written in %s", (_, written) => {
    expect(parseTotp(written)).toEqual({ secret: key, algorithm: "SHA1", digits: 6, period: 30 });
  });

  it.each([
    ["", "empty"],
    ["   ", "empty"],
    ["- -", "empty"],
    ["====", "empty"],
    ["ABCDEFGHI", "base32"], // 9 characters: remainder 1
    ["ABC", "base32"], // remainder 3
    ["ABCDEF", "base32"], // remainder 6
    ["ABCDEFG1", "base32"], // 1 is not in the alphabet
    ["ABC=DEFG", "base32"], // padding only at the end
    ["ßSSSSSSS", "base32"], // no letter outside ASCII turns into base32
  ])("refuses %j as %s", (text, code) => {
    expect(errorCode(parseTotp(text))).toBe(code);
  });
});

describe("normalizeTotpSecret and decodeBase32", () => {
  it("decodes ten characters to six bytes, dropping the two left-over bits", () => {
    expect(normalizeTotpSecret("ABCDEFGHIJ")).toBe("ABCDEFGHIJ");
    expect(Array.from(decodeBase32("ABCDEFGHIJ"))).toEqual([0x00, 0x44, 0x32, 0x14, 0xc7, 0x42]);
  });

  it("decodes every whole-byte length", () => {
    expect(Array.from(decodeBase32("MY"))).toEqual([0x66]);
    expect(Array.from(decodeBase32("MZXQ"))).toEqual([0x66, 0x6f]);
    expect(Array.from(decodeBase32("MZXW6"))).toEqual([0x66, 0x6f, 0x6f]);
    expect(Array.from(decodeBase32("mzxw6yq="))).toEqual([0x66, 0x6f, 0x6f, 0x62]);
  });

  it.each(["", "A", "ABC DEFG", "ABCDEFGHI", "12345678"])("throws base32 for %j", (text) => {
    expect(() => decodeBase32(text)).toThrow(
      expect.objectContaining({ name: "TotpError", code: "base32" }),
    );
  });
});

describe("parseOtpauthUri", () => {
  const base = "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP";

  it.each<[string, string, Partial<TotpParams>]>([
    [
      "the defaults",
      base,
      { secret: "JBSWY3DPEHPK3PXP", algorithm: "SHA1", digits: 6, period: 30 },
    ],
    [
      "a host in capitals and mixed-case names",
      "otpauth://TOTP/x?SeCrEt=jbswy3dpehpk3pxp&Digits=8",
      { digits: 8 },
    ],
    [
      "an upper-case scheme",
      "OTPAUTH://totp/x?secret=JBSWY3DPEHPK3PXP",
      { secret: "JBSWY3DPEHPK3PXP" },
    ],
    ["an algorithm in lower case", `${base}&algorithm=sha256`, { algorithm: "SHA256" }],
    ["SHA512 with spaces around it", `${base}&algorithm=%20SHA512%20`, { algorithm: "SHA512" }],
    ["a blank algorithm", `${base}&algorithm=`, { algorithm: "SHA1" }],
    ["7 digits", `${base}&digits=7`, { digits: 7 }],
    ["the shortest period", `${base}&period=5`, { period: 5 }],
    ["the longest period", `${base}&period=120`, { period: 120 }],
    ["a blank period", `${base}&period=+`, { period: 30 }],
    [
      "the first of two secrets",
      "otpauth://totp/x?secret=MZXW6YQ&secret=JBSWY3DPEHPK3PXP",
      { secret: "MZXW6YQ" },
    ],
    [
      "a secret with '+' between groups",
      "otpauth://totp/x?secret=JBSW+Y3DP+EHPK+3PXP",
      { secret: "JBSWY3DPEHPK3PXP" },
    ],
    [
      "a percent-encoded secret",
      "otpauth://totp/x?secret=JBSW%20Y3DP%2DEHPK3PXP",
      { secret: "JBSWY3DPEHPK3PXP" },
    ],
  ])("reads %s", (_, uri, expected) => {
    const result = parseOtpauthUri(uri);
    expect(result).not.toBeInstanceOf(TotpError);
    expect(result).toMatchObject(expected);
  });

  it.each([
    ["an hotp link", "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1", "uri"],
    ["another scheme", "https://totp/x?secret=JBSWY3DPEHPK3PXP", "uri"],
    ["text that is no URL", "otpauth://", "uri"],
    ["a link without a secret", "otpauth://totp/x?issuer=Example", "empty"],
    ["a blank secret", "otpauth://totp/x?secret=", "empty"],
    ["a secret that is no base32", "otpauth://totp/x?secret=ABCDEFGHI", "base32"],
    ["SHA-256 written with a hyphen", `${base}&algorithm=SHA-256`, "algorithm"],
    ["MD5", `${base}&algorithm=MD5`, "algorithm"],
    ["5 digits", `${base}&digits=5`, "digits"],
    ["9 digits", `${base}&digits=9`, "digits"],
    ["6.0 digits", `${base}&digits=6.0`, "digits"],
    ["a period of 4", `${base}&period=4`, "period"],
    ["a period of 121", `${base}&period=121`, "period"],
    ["a negative period", `${base}&period=-30`, "period"],
  ])("refuses %s", (_, uri, code) => {
    expect(errorCode(parseOtpauthUri(uri))).toBe(code);
  });

  it("reports the first failing check in the order secret, algorithm, digits, period", () => {
    expect(errorCode(parseOtpauthUri("otpauth://totp/x?period=1&digits=1&algorithm=x"))).toBe(
      "empty",
    );
    expect(errorCode(parseOtpauthUri(`${base}&period=1&digits=1&algorithm=x`))).toBe("algorithm");
    expect(errorCode(parseOtpauthUri(`${base}&period=1&digits=1`))).toBe("digits");
  });

  it("is what parseTotp uses for any text that starts with otpauth://", () => {
    expect(parseTotp(`  ${base}&digits=8  `)).toMatchObject({ digits: 8 });
    expect(errorCode(parseTotp("otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP"))).toBe("uri");
  });
});

describe("splitTotpCode and totpErrorText", () => {
  it.each([
    ["123456", "123 456"],
    ["1234567", "123 4567"],
    ["12345678", "1234 5678"],
  ])("shows %s as %s", (code, shown) => {
    expect(splitTotpCode(code)).toBe(shown);
  });

  const unreadable =
    "That two-factor secret couldn't be read. Paste the setup key or the otpauth:// link.";
  it.each([
    ["algorithm", "Use SHA1, SHA256, or SHA512."],
    ["digits", "Codes must be 6 to 8 digits."],
    ["period", "The period must be from 5 to 120 seconds."],
    ["empty", "Enter a two-factor secret, or leave the field blank."],
    ["uri", unreadable],
    ["base32", unreadable],
    ["toString", unreadable],
    ["anything", unreadable],
  ])("words %s for the entry form", (code, text) => {
    expect(totpErrorText(code)).toBe(text);
  });
});
