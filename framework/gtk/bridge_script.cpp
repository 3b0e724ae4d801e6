/*
 * Builds the two scripts the native side runs in a page: the bridge, made from a fixed template
 * with the scheme filled in, and a one-line call to its dispatch function. They meet in the
 * listener ids: the page stores handlers under the ids that its listen calls receive, and dispatch
 * looks them up again.
 */
#include "framework/gtk/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace orlix::fw::gtk {

namespace {

// The first check makes a second injection do nothing, which keeps the listeners already
// registered. Dispatch queues an event whose id is unknown; listen stores its entry and then
// drains the queue without awaiting in between, so no dispatch can slip in and held events keep
// their order. Past 256 held events the oldest is dropped. A handler that throws is logged and
// does not stop the others.
constexpr std::string_view kTemplate = R"JS((() => {
  if (window.__FW_IPC__) return;
  const base = "@SCHEME@://localhost/";
  const listeners = new Map();
  // Events whose listener id the page does not know yet, oldest first.
  const early = [];
  const kEarlyLimit = 256;
  const deliver = (entry, event, payload) => {
    try {
      entry.handler({ event, id: entry.id, payload });
    } catch (e) {
      console.error(e);
    }
  };
  const invoke = async (command, args) => {
    const response = await fetch(base + encodeURIComponent(String(command)), {
      method: "POST",
      body: JSON.stringify(args === undefined ? {} : args),
    });
    const text = await response.text();
    const value = text === "" ? null : JSON.parse(text);
    if (!response.ok) throw value;
    return value;
  };
  const listen = async (event, handler, options) => {
    const target = options && options.target !== undefined ? options.target : undefined;
    const id = await invoke("plugin:event|listen", { event, target });
    const entry = { id, event, handler };
    listeners.set(id, entry);
    for (let i = 0; i < early.length; ) {
      if (early[i].id === id) {
        const held = early.splice(i, 1)[0];
        deliver(entry, held.event, held.payload);
      } else {
        i += 1;
      }
    }
    return id;
  };
  const unlisten = (event, id) => {
    listeners.delete(id);
    return invoke("plugin:event|unlisten", { event, eventId: id });
  };
  const emit = (event, payload) => invoke("plugin:event|emit", { event, payload });
  const emitTo = (target, event, payload) =>
    invoke("plugin:event|emit_to", { target, event, payload });
  const dispatch = (ids, event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const id of ids) {
      const entry = listeners.get(id);
      if (entry) {
        deliver(entry, event, payload);
      } else {
        early.push({ id, event, payload });
        if (early.length > kEarlyLimit) early.shift();
      }
    }
  };
  Object.defineProperty(window, "__FW_IPC__", {
    value: Object.freeze({ invoke, listen, unlisten, emit, emitTo, dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

std::string json_string(std::string_view text) {
  // The true argument escapes all non-ASCII characters, and the replace handler turns invalid
  // UTF-8 into U+FFFD where the default would throw.
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(std::string_view ipc_scheme) {
  std::string out(kTemplate);
  constexpr std::string_view kMark = "@SCHEME@";
  // Fills in one mark only, so the template must hold it exactly once; with none, replace would
  // throw on the npos position.
  out.replace(out.find(kMark), kMark.size(), ipc_scheme);
  return out;
}

std::string event_dispatch_script(const PageEvent& event) {
  std::string ids = "[";
  for (std::size_t i = 0; i < event.listener_ids.size(); ++i) {
    if (i != 0) ids += ',';
    // Ids are written as bare numbers because the page's Map does not treat 3 and "3" as the same
    // key.
    ids += std::to_string(event.listener_ids[i]);
  }
  ids += ']';
  std::string object = "window." + std::string(kBridgeObjectName);
  // The && guard makes the script do nothing in a document without the bridge. The payload is
  // already JSON and is encoded again as a string: {"a":1} is sent as "{\"a\":1}", which dispatch
  // parses.
  return object + "&&" + object + ".dispatch(" + ids + "," + json_string(event.name) + "," +
         json_string(event.payload_json) + ");";
}

}  // namespace orlix::fw::gtk
