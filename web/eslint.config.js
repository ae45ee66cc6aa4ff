import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import reactRefresh from "eslint-plugin-react-refresh";
import tseslint from "typescript-eslint";

// Imports run one way: screens -> stores -> drivers and the API client ->
// shell and lib. Each folder names the folders above it that it must not
// reach; the relative specifier is matched, whatever its depth.
const layerRule = (files, above) => ({
  files,
  rules: {
    "no-restricted-imports": [
      "error",
      {
        patterns: [
          {
            regex: `^(\\.\\./)+(.*/)?(${above.join("|")})(/|$)`,
            message: `this folder must not import from ${above.join(", ")} (imports run one way)`,
          },
        ],
      },
    ],
  },
});

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.strictTypeChecked],
    languageOptions: {
      ecmaVersion: 2022,
      globals: globals.browser,
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
      },
    },
    plugins: {
      "react-hooks": reactHooks,
      "react-refresh": reactRefresh,
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-refresh/only-export-components": ["warn", { allowConstantExport: true }],
      "@typescript-eslint/restrict-template-expressions": ["error", { allowNumber: true }],
      // Native commands fail with their bare error text, and the page passes
      // such texts on unchanged, so rejecting or throwing a string is normal here.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      "@typescript-eslint/only-throw-error": "off",
    },
  },
  layerRule(["src/lib/**"], ["shell", "api", "transfers", "session", "library", "features", "ui", "app"]),
  layerRule(["src/shell/**"], ["api", "transfers", "session", "library", "features", "ui", "app"]),
  layerRule(["src/api/**"], ["transfers", "session", "library", "features", "ui", "app"]),
  layerRule(
    ["src/transfers/uploads/**", "src/transfers/downloads/**", "src/transfers/shared/**", "src/transfers/*.ts"],
    ["queue", "session", "library", "features", "ui", "app"],
  ),
  layerRule(["src/session/**", "src/settings/**"], ["queue", "library", "features", "ui", "app"]),
  layerRule(["src/library/**"], ["queue", "features", "ui", "app"]),
  layerRule(["src/transfers/queue/**"], ["features", "ui", "app"]),
  layerRule(["src/ui/**"], ["features", "app"]),
  layerRule(["src/features/**"], ["app"]),
  {
    files: ["**/*.js"],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
);
