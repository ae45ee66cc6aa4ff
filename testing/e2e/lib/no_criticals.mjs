// Imported by a test file: a GTK or GLib critical that the application
// printed during a test fails that test.
import assert from "node:assert/strict";
import { afterEach } from "node:test";
import { takeCriticals } from "./harness.mjs";

afterEach(async () => {
  // stderr arrives a moment after the step that caused it.
  await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(takeCriticals(), [], "the application printed criticals");
});
