/**
 * The text of a failed call. The program's commands fail with their message as a plain string;
 * anything else the page may meet (an error thrown on the page itself) gives its message.
 */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
