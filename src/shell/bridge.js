// The page's connection to the shell, injected into every window's page before any page
// script runs. The shell sets window.__KELPO_INIT__ (label, key) just before this script.
//
// window.__KELPO_SHELL__ (frozen, not replaceable):
//   label                   the window's label, "main" or "panel"
//   invoke(cmd, args)       -> Promise: the command's JSON result; rejects with the failure text
//   appVersion()            -> Promise<string>
//   listen(event, handler)  -> Promise<unsubscribe function>; handler(payload)
//   deliver(event, payload) the shell delivers an event to this page's listeners
(() => {
  'use strict';
  const init = window.__KELPO_INIT__;
  delete window.__KELPO_INIT__;
  if (!init || Object.prototype.hasOwnProperty.call(window, '__KELPO_SHELL__')) return;

  // Kept now, before any page script could replace them.
  const handler = window.webkit.messageHandlers.kelpo;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const key = init.key;
  const consoleError = console.error.bind(console);

  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextId = 1;

  function failureText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason !== null && typeof reason === 'object' && typeof reason.message === 'string') {
      return reason.message;
    }
    return String(reason);
  }

  function call(cmd, args) {
    let message;
    try {
      message = stringify({ key, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(failureText(e));
    }
    // The shell's answer comes as the reply's message, the text of the promise's rejection.
    return post(message).then(answered, (reason) => answered(failureText(reason)));
  }

  // An envelope of the shell ({ok: true, value} or {ok: false, error} as JSON) settles the call;
  // any other text is a failure of the channel itself.
  function answered(text) {
    let envelope = null;
    try {
      envelope = typeof text === 'string' ? parse(text) : null;
    } catch {
      envelope = null;
    }
    if (envelope === null || typeof envelope !== 'object' || typeof envelope.ok !== 'boolean') {
      throw failureText(text);
    }
    if (envelope.ok) return envelope.value;
    throw envelope.error;
  }

  function forget(name, id) {
    const handlers = listeners.get(name);
    if (!handlers) return;
    handlers.delete(id);
    if (handlers.size === 0) listeners.delete(name);
  }

  function listen(event, fn) {
    if (typeof fn !== 'function') return Promise.reject('listen: the handler is not a function');
    const name = String(event);
    const id = nextId++;
    // Kept before the shell answers, so an event sent meanwhile is not lost.
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, fn);
    return call('plugin:event|listen', { event: name, handler: id }).then(
      () => {
        let done = false;
        return () => {
          if (done) return;
          done = true;
          forget(name, id);
          call('plugin:event|unlisten', { event: name, eventId: id }).catch(() => undefined);
        };
      },
      (reason) => {
        forget(name, id);
        throw reason;
      },
    );
  }

  function deliver(event, payload) {
    const handlers = listeners.get(String(event));
    if (!handlers) return;
    for (const fn of Array.from(handlers.values())) {
      try {
        fn(payload === undefined ? null : payload);
      } catch (e) {
        consoleError(e);
      }
    }
  }

  const shell = Object.freeze({
    label: String(init.label),
    invoke: (cmd, args) => call(cmd, args),
    appVersion: () => call('plugin:app|version', {}),
    listen,
    deliver,
  });
  Object.defineProperty(window, '__KELPO_SHELL__', {
    value: shell,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
