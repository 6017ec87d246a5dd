// Module hooks that let node import the extension written for GNOME Shell 45 and later:
// its `gi://` and `resource:///` imports become the stand-ins of one test world, and the
// shell's `global` is that world's. The world's number travels in the importing URL
// (`extension.js?world=N`), so every world gets a fresh module.
const WORLD = /[?&]world=(\d+)/;
const SCHEME = "zubi-stand-in:";

export async function resolve(specifier, context, next) {
  const world = context.parentURL && WORLD.exec(context.parentURL);
  if (world && (specifier.startsWith("gi://") || specifier.startsWith("resource:///")))
    return { url: `${SCHEME}${world[1]}/${encodeURIComponent(specifier)}`, shortCircuit: true };
  return next(specifier, context);
}

export async function load(url, context, next) {
  if (url.startsWith(SCHEME)) {
    const [, id, encoded] = /^zubi-stand-in:(\d+)\/(.*)$/.exec(url);
    const specifier = decodeURIComponent(encoded);
    const world = `globalThis.zubiWorlds[${id}]`;
    let source;
    if (specifier.startsWith("gi://")) source = `export default ${world}.gi[${JSON.stringify(specifier.slice(5))}];`;
    else if (specifier === "resource:///org/gnome/shell/extensions/extension.js") source = `export const Extension = ${world}.Extension;`;
    else if (specifier === "resource:///org/gnome/shell/misc/config.js") source = `export const PACKAGE_VERSION = ${world}.shell;`;
    else throw new Error(`no stand-in for ${specifier}`);
    return { format: "module", source, shortCircuit: true };
  }
  const world = url.startsWith("file:") && WORLD.exec(url);
  if (world) {
    const loaded = await next(url, { ...context, format: "module" });
    const text = typeof loaded.source === "string" ? loaded.source : new TextDecoder().decode(loaded.source);
    // Import declarations are hoisted, so this line may stand first.
    const prelude = `const { global, console } = globalThis.zubiWorlds[${world[1]}];\n`;
    return { format: "module", source: prelude + text, shortCircuit: true };
  }
  return next(url, context);
}
