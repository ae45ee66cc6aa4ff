// A web address as a style's image: only an http or https address, written
// as a quoted CSS string whose quotes, backslashes and control characters are
// escaped, so that the address can never close the url() and add style of
// its own. Anything else draws no image.
// eslint-disable-next-line no-control-regex -- control characters are escaped too
const unsafeInString = /["\\\u0000-\u001f\u007f]/g;

export function cssImage(address: string | null | undefined): string {
  if (!address || !/^https?:\/\//i.test(address)) return "none";
  const escaped = address.replace(unsafeInString, (character) => `\\${character.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}
