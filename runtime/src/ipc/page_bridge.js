// The page side of the script bridge, in the page's own world: window.__bridge.invoke(command, args)
// returns a promise of the command's answer. Requests and answers travel as JSON text. Where the
// engine gives the top frame a native send function (`__bridgeSend(text, done)`), the text goes
// straight to it; otherwise it travels in DOM events on the top document, which a relay the page
// cannot see hands to the native side. Only the top frame and same-origin frames can reach that
// document.
(function () {
  'use strict';
  if (window.__bridge) return;

  // Captured before any page script runs, so a page cannot reroute its own calls by accident.
  const doc = document;
  const send = typeof window.__bridgeSend === 'function' ? window.__bridgeSend : null;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Event = window.CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const encode = window.btoa;
  const pending = new Map();
  let nextId = 1;

  function read(text) {
    try {
      return parse(text);
    } catch (_) {
      return null;
    }
  }

  function settle(call, answer) {
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.value);
  }

  listen.call(doc, '__bridge:response', function (event) {
    if (typeof event.detail !== 'string') return;
    const answer = read(event.detail);
    if (!answer) return;
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    settle(call, answer);
  });

  // One call through the native send function: its answer comes back to this call alone.
  function post(text, call) {
    send(text, function (reply, failed) {
      const answer = failed ? null : read(reply);
      if (answer) settle(call, answer);
      else call.reject(failed ? String(reply) : 'invalid bridge answer');
    });
  }

  function base64(view) {
    const bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0, view.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return encode(text);
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      const message = { id: nextId++, cmd: String(command) };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = base64(args);
      else message.payload = args === undefined ? {} : args;
      let text;
      try {
        text = stringify(message);
      } catch (error) {
        reject(String(error));
        return;
      }
      const call = { resolve: resolve, reject: reject };
      if (send) {
        post(text, call);
        return;
      }
      pending.set(message.id, call);
      dispatch.call(doc, new Event('__bridge:request', { detail: text }));
    });
  }

  Object.defineProperty(window, '__bridge', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
