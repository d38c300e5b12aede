/**
 * Text that the user typed or imported (a title, a user name, a web address,
 * a tag, a custom field, a name, a password shown on request), shown exactly
 * as stored but isolated from what stands around it. Direction controls
 * inside it (U+202E RIGHT-TO-LEFT OVERRIDE and the like, closed or not) then
 * reorder only its own characters, never the page's words and buttons beside
 * it; its direction comes from its own first strong character.
 */
export function UserText({ children }: { children: string }) {
  return <bdi>{children}</bdi>;
}
