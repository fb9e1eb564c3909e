// The native half of the script bridge on WebView2, in the top frame. It gives the page bridge its
// send function: a call goes out on the engine's message channel with this document's nonce (made
// here, afresh for every document) and a ticket, and its answer comes back through a script the
// native side runs only in a document of the sender's origin (page_delivery.hpp), which hands it
// here; only this document's nonce opens it. So an answer or event never lands in another
// document, even one that replaced this one while the call ran. Nothing here hangs on a DOM
// listener of the document, which `document.open()` would drop: calls keep settling after it.
// The native side names the sender from the engine's own record of the page, never from the
// message.
(function () {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.__bridgeSend) return;
  const doc = document;
  const post = webview.postMessage.bind(webview);
  const Event = window.CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const waiting = new Map();
  let nextTicket = 1;

  const random = window.crypto.getRandomValues(new Uint8Array(16));
  let nonce = '';
  for (let i = 0; i < random.length; i++) nonce += (random[i] + 256).toString(16).slice(1);

  function send(text, done) {
    const ticket = nextTicket++;
    waiting.set(ticket, done);
    try {
      post(nonce + ':' + ticket + ':' + text);
    } catch (error) {
      waiting.delete(ticket);
      done('cannot reach the native side: ' + String(error), true);
    }
  }

  function deliver(key, ticket, text, failed) {
    if (key !== nonce || typeof text !== 'string') return;
    if (ticket === 0) {
      dispatch.call(doc, new Event('__bridge:event', { detail: text }));
      return;
    }
    const done = waiting.get(ticket);
    if (!done) return;
    waiting.delete(ticket);
    done(text, failed === true);
  }

  const hidden = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__bridgeSend', Object.assign({ value: send }, hidden));
  Object.defineProperty(window, '__bridgeRelay', Object.assign({ value: deliver }, hidden));
})();
