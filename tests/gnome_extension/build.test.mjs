// What generate.sh writes: one folder per module format, named after the extension's
// uuid, whose metadata lists the GNOME Shell majors that format serves; both files parse
// in GJS (when this machine has it).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { SOURCE, UUID, extensionFile, generated, metadataOf } from "./harness.mjs";

test("each format's folder carries the uuid and lists the shell majors it serves", () => {
  const cases = [
    ["legacy", ["43", "44"]],
    ["esm", ["45", "46", "47", "48"]],
  ];
  for (const [format, majors] of cases) {
    const metadata = metadataOf(format);
    assert.equal(metadata.uuid, UUID, format);
    assert.deepEqual(metadata["shell-version"], majors, format);
    assert.equal(metadata["version-name"], "0.1.0", format);
  }
});

test("the generator refuses a version that is not plain version text, and writes nothing", () => {
  for (const version of ["", '1"2', "1/2", "1 2"]) {
    const out = mkdtempSync(join(tmpdir(), "zubi-gnome-extension-bad-"));
    try {
      const run = spawnSync("sh", [join(SOURCE, "generate.sh"), SOURCE, out, version], { encoding: "utf8" });
      assert.equal(run.status, 2, `version ${JSON.stringify(version)}`);
      assert.equal(existsSync(join(out, "legacy")), false, `version ${JSON.stringify(version)}`);
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  }
});

// GJS parses the files as the shell would: the legacy one as a script, the other as a
// module. Outside the shell the module's imports cannot resolve; only a syntax error
// fails the check.
const gjs = spawnSync("gjs", ["--version"]).status === 0;
test("both formats parse in GJS", { skip: !gjs && "gjs is not installed" }, () => {
  generated();
  const dir = mkdtempSync(join(tmpdir(), "zubi-gnome-extension-gjs-"));
  try {
    const script = join(dir, "parse.js");
    writeFileSync(script, "const [, bytes] = imports.gi.GLib.file_get_contents(ARGV[0]);\nnew Function(new TextDecoder().decode(bytes));\n");
    execFileSync("gjs", [script, extensionFile("legacy")], { stdio: ["ignore", "ignore", "pipe"] });

    const run = spawnSync("gjs", ["-m", extensionFile("esm")], { encoding: "utf8" });
    assert.doesNotMatch(run.stderr, /SyntaxError|Failed to parse/);
    assert.match(run.stderr, /resource:\/\/\/org\/gnome\/shell\//, "stopped at the shell's own imports");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
