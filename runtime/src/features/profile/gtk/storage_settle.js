// Runs in a world of its own when a window is asked to close, as the body of a function whose
// promise the native side waits for. The storage estimate travels to the network process on the
// same connection as the page's storage writes and is answered from the same queue, so its answer
// means every write the page made before it has reached the process that keeps them. The page's
// own scripts cannot replace `navigator.storage` here: this world has its own copies of the
// built-in objects. No storage for this page (an opaque origin) leaves nothing to wait for.
if (navigator.storage && typeof navigator.storage.estimate === 'function') {
  return navigator.storage.estimate().then(
    function () { return true; },
    function () { return true; });
}
return true;
