// The page's way to the program: commands answered by promises, and events.
// On Linux the settings helper injects window.__ZUBI__ before any page script runs; on
// Windows the program serves the page over HTTP and the bridge talks to it there.
import { httpBridge } from './http-bridge.js';

const bridge = window.__ZUBI__ ||
  (location.protocol === 'http:' ? httpBridge(new URL('../', import.meta.url)) : null);

// Calls the program's command `name` with the object `args`; resolves with its answer or
// rejects with its error value (a text, or an object with "field" and "message").
export function invoke(name, args = {}) {
  if (!bridge) return Promise.reject('ponte indisponível');
  return bridge.invoke(name, args);
}

// Calls handler({event, payload}) for every `event`, in the order they were sent.
// Resolves with a function that stops listening.
export function listen(event, handler) {
  if (!bridge) return Promise.reject('ponte indisponível');
  return bridge.listen(event, handler);
}
