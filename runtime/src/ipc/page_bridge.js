// The page side of the script bridge, in the page's own world: window.__bridge.invoke(command, args)
// returns a promise of the command's answer. Requests and answers travel as JSON text through the
// native send function (`__bridgeSend(text, done)`) that the engine's side gives the top frame
// before any page script runs; each answer comes back to its own call. A document without that
// function has no way to the native side: its calls are rejected at once.
(function () {
  'use strict';
  if (window.__bridge) return;

  // Captured before any page script runs, so a page cannot reroute its own calls by accident.
  const send = typeof window.__bridgeSend === 'function' ? window.__bridgeSend : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const encode = window.btoa;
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
      if (!send) {
        reject('cannot reach the native side: this document has no send function');
        return;
      }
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
      post(text, { resolve: resolve, reject: reject });
    });
  }

  Object.defineProperty(window, '__bridge', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
