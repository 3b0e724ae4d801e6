// The dev web application: calls native commands through the bridge object
// the program injects into the top frame, and shows every answer. Text from
// the program is only ever shown as text (textContent), never as markup.
"use strict";

const BRIDGE_NAME = "__FW_IPC__";

const PRESETS = [
  ["Settings state", "desktop_settings", { request: { operation: "get_state" } }],
  ["Recent folders", "desktop_workspace", { request: { action: "list_recent" } }],
  ["Pick a folder", "desktop_workspace", { request: { action: "pick_folder" } }],
  ["Files: ready", "desktop_files", { request: { action: "ready" } }],
  ["Files: poll", "desktop_files", { request: { action: "poll" } }],
  ["Services status (starts them when off)", "desktop_services", { request: { op: "status" } }],
  ["Bridge tool (no tool)", "desktop_call_bridge_tool", {}],
  ["Unknown command", "dev_no_such_command", {}],
];

function bridge() {
  return window[BRIDGE_NAME];
}

function show(kind, title, value) {
  const item = document.createElement("li");
  item.className = kind;
  const when = new Date().toLocaleTimeString();
  let text;
  try {
    text = typeof value === "string" ? value : JSON.stringify(value, null, 2);
  } catch (e) {
    text = String(value);
  }
  item.textContent = `${when}  ${title}\n${text}`;
  const log = document.getElementById("log");
  log.insertBefore(item, log.firstChild);
}

async function invoke(command, args) {
  const b = bridge();
  if (!b) {
    show("err", command, "The bridge object is missing: open this page inside the program.");
    return;
  }
  try {
    const value = await b.invoke(command, args);
    show("ok", `${command} ✓`, value === undefined ? null : value);
  } catch (error) {
    show("err", `${command} ✗`, error);
  }
}

function parseJson(text, what) {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch (e) {
    show("err", what, `Not JSON: ${e.message}`);
    return { ok: false };
  }
}

function wire() {
  document.getElementById("location").textContent = window.location.href;
  const state = document.getElementById("bridge-state");
  if (bridge()) {
    state.textContent = "Bridge present: running inside the program.";
    state.className = "state ok";
  } else {
    state.textContent = "No bridge: this page is open in an ordinary browser.";
    state.className = "state missing";
  }

  const presets = document.getElementById("presets");
  for (const [label, command, args] of PRESETS) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.addEventListener("click", () => invoke(command, args));
    presets.appendChild(button);
  }

  document.getElementById("custom").addEventListener("submit", (event) => {
    event.preventDefault();
    const command = document.getElementById("command").value.trim();
    const args = parseJson(document.getElementById("args").value, command);
    if (args.ok) invoke(command, args.value);
  });

  document.getElementById("listen").addEventListener("submit", async (event) => {
    event.preventDefault();
    const name = document.getElementById("listen-name").value.trim();
    const b = bridge();
    if (!b) return show("err", `listen ${name}`, "The bridge object is missing.");
    try {
      const id = await b.listen(name, (e) => show("event", `event ${e.event}`, e.payload));
      show("ok", `listening to ${name}`, { id });
    } catch (error) {
      show("err", `listen ${name} ✗`, error);
    }
  });

  document.getElementById("emit").addEventListener("submit", async (event) => {
    event.preventDefault();
    const name = document.getElementById("emit-name").value.trim();
    const payload = parseJson(document.getElementById("emit-payload").value, `emit ${name}`);
    if (!payload.ok) return;
    const b = bridge();
    if (!b) return show("err", `emit ${name}`, "The bridge object is missing.");
    try {
      await b.emit(name, payload.value);
      show("ok", `emitted ${name}`, payload.value);
    } catch (error) {
      show("err", `emit ${name} ✗`, error);
    }
  });

  document.getElementById("clear").addEventListener("click", () => {
    document.getElementById("log").textContent = "";
  });

  // Answers the first command at once, so a screenshot shows a round trip.
  if (bridge()) invoke("desktop_settings", { request: { operation: "get_state" } });
}

document.addEventListener("DOMContentLoaded", wire);
