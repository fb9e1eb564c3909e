// The native half of the script bridge, in an isolated world of the top frame: page scripts
// cannot see it or the message handler it talks to. It relays request events from the page's
// document to the native side and hands each answer back as a response event.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.bridge;
  const doc = document;

  function answer(text) {
    doc.dispatchEvent(new CustomEvent('__bridge:response', { detail: text }));
  }

  doc.addEventListener('__bridge:request', function (event) {
    if (typeof event.detail !== 'string') return;
    const request = event.detail;
    handler.postMessage(request).then(answer, function (error) {
      let id = 0;
      try {
        id = JSON.parse(request).id;
      } catch (_) {}
      answer(JSON.stringify({ id: id, ok: false, value: String((error && error.message) || error) }));
    });
  });
})();
