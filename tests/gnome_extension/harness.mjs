// Writes the extension with its own generator into a temporary folder (once per test
// file) and loads either output against a world of stand-ins (stand_ins.mjs).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { register } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import vm from "node:vm";

export const UUID = "zubi@app.zubi.desktop";
export const SOURCE = fileURLToPath(new URL("../../src/platform/linux/gnome/shell-extension/", import.meta.url));

let out = null;
export function generated() {
  if (!out) {
    out = mkdtempSync(join(tmpdir(), "zubi-gnome-extension-"));
    process.on("exit", () => rmSync(out, { recursive: true, force: true }));
    execFileSync("sh", [join(SOURCE, "generate.sh"), SOURCE, out, "0.1.0"], { stdio: ["ignore", "inherit", "inherit"] });
  }
  return out;
}

export const extensionFile = (format) => join(generated(), format, UUID, "extension.js");
export const metadataOf = (format) => JSON.parse(readFileSync(join(generated(), format, UUID, "metadata.json"), "utf8"));

// The messages the extension logs, per world, instead of the test's output.
function quietConsole(world) {
  world.logged = [];
  return { warn: (text) => world.logged.push(text), log: (text) => world.logged.push(text) };
}

// GNOME Shell 43 and 44: the file runs as a script with `imports`, `global` and
// `console` around it; the shell calls init(extension) and keeps what it returns.
function loadLegacy(world) {
  const context = vm.createContext({
    imports: { gi: world.gi, misc: { config: { PACKAGE_VERSION: world.shell } } },
    global: world.global,
    console: quietConsole(world),
  });
  vm.runInContext(readFileSync(extensionFile("legacy"), "utf8"), context, { filename: extensionFile("legacy") });
  return context.init({ metadata: metadataOf("legacy") });
}

// GNOME Shell 45 and later: import() the module and construct its default export with
// the metadata, as the shell's Extension base class keeps it.
let hooked = false;
let worlds = 0;
async function loadEsm(world) {
  if (!hooked) {
    register(new URL("./gi_hooks.mjs", import.meta.url));
    hooked = true;
  }
  const id = ++worlds;
  globalThis.zubiWorlds ??= {};
  globalThis.zubiWorlds[id] = {
    gi: world.gi,
    shell: world.shell,
    global: world.global,
    console: quietConsole(world),
    Extension: class Extension {
      constructor(metadata) {
        this.metadata = metadata;
      }
    },
  };
  const module = await import(`${pathToFileURL(extensionFile("esm")).href}?world=${id}`);
  return new module.default(metadataOf("esm"));
}

export async function loadExtension(format, world) {
  return format === "legacy" ? loadLegacy(world) : loadEsm(world);
}
