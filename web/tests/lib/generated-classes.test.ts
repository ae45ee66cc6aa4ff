import { describe, expect, it } from "vitest";
import postcss from "postcss";
import tailwindcss from "tailwindcss";
import config from "../../tailwind.config";
import { avatarGradients } from "../../src/lib/gradient";
import { videoStatusBadges } from "../../src/lib/video-status";

// Tailwind builds the whole style sheet here: seconds on a loaded machine.
const styleSheetBuildLimitMs = 60_000;

// Tailwind only generates the classes it finds spelled out in the sources; a
// class name put together at run time would draw nothing.
describe("the style sheet", () => {
  it(
    "holds every gradient and badge class the tables hand out",
    async () => {
      const { css } = await postcss([tailwindcss(config)]).process("@tailwind utilities;", { from: undefined });
      const tableClasses = [
        "bg-gradient-to-br",
        ...avatarGradients.flatMap(({ from, to }) => [from, to]),
        ...Object.values(videoStatusBadges).flatMap(({ textClass, dotClass }) => [textClass, dotClass]),
      ];
      const missing = tableClasses.filter((name) => !css.includes(`.${name} {`) && !css.includes(`.${name}{`));
      expect(missing).toEqual([]);
    },
    styleSheetBuildLimitMs,
  );
});
