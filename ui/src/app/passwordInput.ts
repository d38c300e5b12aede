/** Attributes of every master-password input: no completion, capitalisation, correction or spelling. */
export const passwordInputProps = Object.freeze({
  type: "password",
  autoComplete: "off",
  autoCapitalize: "off",
  autoCorrect: "off",
  spellCheck: false,
} as const);
