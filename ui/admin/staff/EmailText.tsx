import { Fragment } from "react";

/** An address cut where it may break: after the "@" and before each dot. */
export function emailBreakParts(email: string): string[] {
  return email.split(/(?<=@)|(?=\.)/).filter((part) => part !== "");
}

/** An e-mail address that wraps only between its parts, never inside a word. */
export function EmailText({ email }: { email: string }) {
  return (
    <>
      {emailBreakParts(email).map((part, index) => (
        <Fragment key={index}>
          {index > 0 && <wbr />}
          {part}
        </Fragment>
      ))}
    </>
  );
}
