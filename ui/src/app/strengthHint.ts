/**
 * The create screen's hint under the master-password field: how many
 * characters (code points) and character classes the password has. It
 * informs; only the length of 12 is enforced.
 */
export const minMasterPasswordLength = 12;

const classTests: readonly RegExp[] = Object.freeze([
  /\p{Ll}/u,
  /\p{Lu}/u,
  /\p{Nd}/u,
  /[^\p{L}\p{N}\s]/u,
]);

export function codePointLength(text: string): number {
  return [...text].length;
}

export function strengthHint(password: string): string {
  const n = codePointLength(password);
  if (n === 0)
    return "A few random words is a better hint of strength than a short complex password.";
  const c = classTests.filter((test) => test.test(password)).length;
  const classPhrase = `${c} character class${c === 1 ? "" : "es"}`;
  const countPhrase = `${n} character${n === 1 ? "" : "s"}`;
  return n < minMasterPasswordLength
    ? `${countPhrase}, ${classPhrase}. At least 12 are required.`
    : `${countPhrase}, ${classPhrase}.`;
}
