/** Counted nouns: the count, a space, and the singular for one, else the plural. */
export function pluralize(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}
