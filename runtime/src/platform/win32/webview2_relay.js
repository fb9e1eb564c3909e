// The native half of the script bridge on WebView2, in the top frame (the engine's message channel
// of sub-frames is not listened to). It relays request events from the page's document to the
// engine's message channel and hands each answer back to the document as a response event. The
// native side names the sender from the engine's own record of the page, never from the message.
(function () {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const doc = document;
  const post = webview.postMessage.bind(webview);
  const Event = window.CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;

  doc.addEventListener('__bridge:request', function (event) {
    if (typeof event.detail !== 'string') return;
    post(event.detail);
  });

  webview.addEventListener('message', function (event) {
    if (typeof event.data !== 'string') return;
    dispatch.call(doc, new Event('__bridge:response', { detail: event.data }));
  });
})();
