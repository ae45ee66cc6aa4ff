import type { Config } from "tailwindcss";

const themeColor = (name: string) => `hsl(var(--${name}) / <alpha-value>)`;
// The start palette gives accent and ring their own opacity inside the
// variable, so these two cannot take an opacity modifier.
const themeColorWithAlpha = (name: string) => `hsl(var(--${name}))`;

export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  darkMode: "class",
  theme: {
    extend: {
      colors: {
        border: themeColor("border"),
        input: themeColor("input"),
        ring: themeColorWithAlpha("ring"),
        background: themeColor("background"),
        foreground: themeColor("foreground"),
        primary: { DEFAULT: themeColor("primary"), foreground: themeColor("primary-foreground") },
        secondary: { DEFAULT: themeColor("secondary"), foreground: themeColor("secondary-foreground") },
        destructive: {
          DEFAULT: themeColor("destructive"),
          foreground: themeColor("destructive-foreground"),
        },
        muted: { DEFAULT: themeColor("muted"), foreground: themeColor("muted-foreground") },
        accent: { DEFAULT: themeColorWithAlpha("accent"), foreground: themeColor("accent-foreground") },
        popover: { DEFAULT: themeColor("popover"), foreground: themeColor("popover-foreground") },
        card: { DEFAULT: themeColor("card"), foreground: themeColor("card-foreground") },
      },
      // Turning in 30 steps a second rather than one step for every frame
      // the screen draws: a small spinning icon looks the same at 30 frames a
      // second, and drawn without a GPU each of its frames costs the whole
      // page a style, layout and paint pass (60 or more a second otherwise,
      // as many as the display refreshes on faster screens).
      animation: { spin: "spin 1s steps(30) infinite", "spin-slow": "spin 3s steps(90) infinite" },
      fontFamily: {
        mono: [
          "ui-monospace",
          "SFMono-Regular",
          "Menlo",
          "Monaco",
          "Consolas",
          "Liberation Mono",
          "Courier New",
          "monospace",
        ],
      },
    },
  },
  plugins: [],
  experimental: { optimizeUniversalDefaults: true },
} satisfies Config;
