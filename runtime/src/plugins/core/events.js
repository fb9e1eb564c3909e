// The page side of application events, in the page's own world of the top frame. The native side
// hands each event over as JSON text in a `__bridge:event` DOM event on the top document
// ({event, id, handler, payload}); this script calls the page's handler registered under that
// number. window.__events offers:
//   listen(event, fn) / unlisten(event, id)        listeners for emitted events (ids from native)
//   listenApp(event, fn) / unlistenApp(event, id)  application-level listeners
//   emit(event, payload) / emitTo(target, event, payload)
//   handler(fn) / drop(number)                     a raw handler number for commands that take one
// A handler is called with {event, id, payload}.
(function () {
  'use strict';
  if (window.__events || !window.__bridge) return;

  const invoke = window.__bridge.invoke;
  const doc = document;
  const listen = EventTarget.prototype.addEventListener;
  const parse = JSON.parse;
  const defer = window.setTimeout;
  const handlers = new Map();
  const handlerOf = new Map(); // listener id -> handler number

  // Numbers start at a random point, so an event still on its way to the page this document
  // replaced cannot reach one of this page's handlers.
  let next = 1 + Math.floor(Math.random() * 0x40000000);

  listen.call(doc, '__bridge:event', function (event) {
    if (typeof event.detail !== 'string') return;
    let message;
    try {
      message = parse(event.detail);
    } catch (_) {
      return;
    }
    const fn = handlers.get(message.handler);
    if (!fn) return;
    try {
      fn({ event: message.event, id: message.id, payload: message.payload });
    } catch (error) {
      defer(function () {
        throw error;
      });
    }
  });

  function handler(fn) {
    if (typeof fn !== 'function') throw new TypeError('an event handler must be a function');
    const number = next++;
    handlers.set(number, fn);
    return number;
  }

  function drop(number) {
    handlers.delete(number);
  }

  function subscribe(command, event, fn) {
    let number;
    try {
      number = handler(fn);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return invoke(command, { event: event, handler: number }).then(
      function (id) {
        handlerOf.set(id, number);
        return id;
      },
      function (error) {
        drop(number);
        throw error;
      });
  }

  function unsubscribe(command, args, id) {
    return invoke(command, args).then(function (value) {
      drop(handlerOf.get(id));
      handlerOf.delete(id);
      return value;
    });
  }

  Object.defineProperty(window, '__events', {
    value: Object.freeze({
      listen: function (event, fn) {
        return subscribe('plugin:event|listen', event, fn);
      },
      unlisten: function (event, id) {
        return unsubscribe('plugin:event|unlisten', { event: event, eventId: id }, id);
      },
      listenApp: function (event, fn) {
        return subscribe('plugin:app|register_listener', event, fn);
      },
      unlistenApp: function (event, id) {
        return unsubscribe('plugin:app|remove_listener', { event: event, id: id }, id);
      },
      emit: function (event, payload) {
        return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
      },
      emitTo: function (target, event, payload) {
        return invoke('plugin:event|emit_to', {
          target: target, event: event, payload: payload === undefined ? null : payload });
      },
      handler: handler,
      drop: drop,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
