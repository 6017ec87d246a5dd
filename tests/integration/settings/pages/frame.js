// A same-origin subframe: it must see no bridge of its own, and a call it forges towards
// the top window must never reach the program.
const handlerOf = (w) => !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.zubi);
parent.postMessage({ zubi: 'call', id: 777777, cmd: 'forged', args: {} }, '*');
parent.postMessage({
  frameReport: {
    ownBridge: !!window.__ZUBI__,
    ownHandler: handlerOf(window),
    parentHandler: handlerOf(parent),
  },
}, '*');
