// The shell's event script: how a local page talks to the shell. A page
// learns its first state from its address's query (params) and everything
// after that from shell events (listen); it answers only with events (emit).
// Outside one of the framework's windows (a plain browser, or a frame, where
// nothing is injected) emit and listen do nothing, so a page still draws its
// first state and its buttons stay harmless.

const framework = () => window.__FW_IPC__;

// Sends `event` to the shell, with `payload` when one is given. Settles when
// the framework has taken the event.
export function emit(event, payload) {
  const ipc = framework();
  if (!ipc) return Promise.resolve();
  return ipc.emit(event, payload).then(() => undefined);
}

// Calls `handler` with the payload of every `event` sent to all windows or to
// this one, for as long as the window lives. Settles once registered.
export function listen(event, handler) {
  const ipc = framework();
  if (!ipc) return Promise.resolve();
  return ipc.listen(event, (message) => handler(message.payload)).then(() => undefined);
}

// The page's query, decoded as a form ("+" is a space).
export function params() {
  return new URLSearchParams(window.location.search);
}
