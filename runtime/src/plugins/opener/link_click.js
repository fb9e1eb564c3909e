// Sends qualifying link clicks to the system's default handler instead of the web view:
// a primary click, without Meta or Alt, on a link that opens a new window (target "_blank", or
// Ctrl or Shift held) to an http, https, mailto or tel address.
(function () {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented) return;
    if (event.button !== 0 || event.metaKey || event.altKey) return;

    const link = event.composedPath().find(function (node) {
      return typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A';
    });
    if (!link || typeof link.href !== 'string' || link.href === '') return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;

    let address;
    try {
      address = new URL(link.href);
    } catch (_) {
      return;
    }
    if (!schemes.includes(address.protocol)) return;

    event.preventDefault();
    const bridge = window.__bridge;
    if (bridge) bridge.invoke('plugin:opener|open_url', { url: link.href }).catch(function () {});
  });
})();
