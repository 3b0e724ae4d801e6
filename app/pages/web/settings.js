// The Settings window. Its first picture comes from the query of its address
// and every later change from shell events; apart from "Checking…" it shows
// no status text of its own. Texts from the shell and from the bridge go into
// the page as text (textContent, value, properties), never as markup.
import { emit, listen, params } from "./bridge.js";

const byId = (id) => document.getElementById(id);
const query = params();
// A missing key shows as the empty text, never as the markup's placeholder.
const fromQuery = (key) => query.get(key) ?? "";
// A payload's text: a missing or null value is the empty text.
const text = (value) => (value === undefined || value === null ? "" : String(value));
const field = (payload, key) => (payload !== null && typeof payload === "object" ? payload[key] : undefined);
// Listener registrations in flight; the census request waits for all of them.
const listening = [];

// Sections: one pane visible at a time; the address does not change.

const sections = [
  { button: byId("nav-general"), pane: byId("general") },
  { button: byId("nav-staad"), pane: byId("staad") },
];
for (const section of sections) {
  section.button.addEventListener("click", () => {
    for (const each of sections) {
      const current = each === section;
      each.button.setAttribute("aria-current", current ? "true" : "false");
      each.pane.hidden = !current;
    }
  });
}

// General

const updateLine = byId("update-line");
byId("version").textContent = fromQuery("version");
byId("origin").textContent = fromQuery("origin");
byId("telemetry").textContent = fromQuery("telemetry");
updateLine.textContent = fromQuery("update");

byId("check-updates").addEventListener("click", () => {
  updateLine.textContent = "Checking…";
  emit("shell://update-check");
});
byId("download").addEventListener("click", () => {
  emit("shell://download-desktop");
});
listening.push(listen("shell://update-line", (line) => {
  updateLine.textContent = text(line);
}));

// The bridge switch. It flips only when the shell says so; whether it can be
// pressed, and its tooltip, come from the query alone, so a window opened
// before STAAD.Pro was installed keeps a disabled switch.

const bridgeSwitch = byId("bridge-switch");
const staadLine = byId("staad-line");
const staadLink = byId("staad-link");
const staadDetail = byId("staad-detail");
const switchEnabled = fromQuery("staadEnabled") === "1";
const switchTooltip = fromQuery("staadTooltip");

function drawSwitch(on, line, detail, link) {
  bridgeSwitch.setAttribute("aria-checked", on ? "true" : "false");
  bridgeSwitch.disabled = !switchEnabled;
  if (switchTooltip === "") {
    bridgeSwitch.removeAttribute("title");
  } else {
    bridgeSwitch.title = switchTooltip;
  }
  staadLine.textContent = line;
  staadDetail.textContent = detail;
  staadLink.textContent = link;
  staadLink.hidden = link === "";
}

drawSwitch(fromQuery("staadOn") === "1", fromQuery("staadLine"), fromQuery("staadDetail"), fromQuery("staadLink"));

bridgeSwitch.addEventListener("click", () => {
  if (bridgeSwitch.disabled) return;
  emit("shell://bridge-toggle");
});
listening.push(listen("shell://bridge-state", (state) => {
  drawSwitch(field(state, "on") === true, text(field(state, "line")), text(field(state, "detail")),
             text(field(state, "link")));
}));

// The state line's link leads to the token row without changing the address.
const tokenRow = byId("token-row");
staadLink.addEventListener("click", (event) => {
  event.preventDefault();
  tokenRow.scrollIntoView({ block: "nearest" });
});

// The token row. The button's label is set once, from the query.

const tokenLine = byId("token-line");
const forgetButton = byId("forget-token");

function drawTokenRow(line, canForget) {
  tokenLine.textContent = line;
  forgetButton.disabled = !canForget;
}

forgetButton.textContent = fromQuery("tokenForgetLabel");
drawTokenRow(fromQuery("tokenLine"), fromQuery("tokenForget") === "1");

forgetButton.addEventListener("click", () => {
  if (forgetButton.disabled) return;
  emit("shell://forget-token");
});
listening.push(listen("shell://token-state", (state) => {
  drawTokenRow(text(field(state, "line")), field(state, "canForget") === true);
}));

// "Send to Orlix": a real send is offered only after a successful dry run of
// exactly the same inputs.

const readList = byId("send-read");
const selectorRows = byId("send-selectors");
const targetNew = byId("target-new");
const targetExisting = byId("target-existing");
const newSheet = byId("new-sheet");
const existingTable = byId("existing-table");
const nameInput = byId("send-name");
const titleInput = byId("send-title");
const documentInput = byId("send-document");
const dryRunButton = byId("dry-run");
const sendButton = byId("send-run");
const report = byId("send-report");

byId("send-gate").textContent = fromQuery("sendDryRun");
byId("send-refresh-note").textContent = fromQuery("sendRefreshNote");

let census = [];           // [{name, arguments}], as the bridge last listed its reads
let selectorInputs = [];   // [{name, input}] of the chosen read, in its order
let selectionBox = null;   // the "From STAAD selection" box, when the read has one
let remembered = null;     // JSON text of the last dry run's request, as a send

function disarm() {
  remembered = null;
  sendButton.disabled = true;
}

function readOf(entry) {
  const name = text(field(entry, "name"));
  const names = field(entry, "arguments");
  return { name, arguments: Array.isArray(names) ? names.map(text) : [] };
}

function fieldRow(caption, control, labelled = control) {
  const row = document.createElement("div");
  row.className = "field";
  const label = document.createElement("label");
  label.htmlFor = labelled.id;
  label.textContent = caption;
  row.append(label, control);
  return row;
}

function drawSelectors() {
  selectorRows.replaceChildren();
  selectorInputs = [];
  selectionBox = null;
  const read = census.find((each) => each.name === readList.value);
  if (read === undefined) return;
  read.arguments.forEach((name, index) => {
    const input = document.createElement("input");
    input.type = "text";
    input.id = `send-selector-${index}`;
    input.autocomplete = "off";
    input.spellcheck = false;
    input.addEventListener("input", disarm);
    selectorRows.append(fieldRow(name, input));
    selectorInputs.push({ name, input });
  });
  if (read.arguments.includes("members") || read.arguments.includes("nodes")) {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.id = "send-from-selection";
    box.addEventListener("change", disarm);
    const caption = document.createElement("label");
    caption.htmlFor = box.id;
    caption.textContent = "From STAAD selection";
    const choice = document.createElement("span");
    choice.className = "choices";
    choice.append(box, caption);
    selectorRows.append(fieldRow("Selection", choice, box));
    selectionBox = box;
  }
}

function drawTarget() {
  newSheet.hidden = !targetNew.checked;
  existingTable.hidden = !targetExisting.checked;
}

// Keys in the order the shell reads them. Object.fromEntries keeps a selector
// named "__proto__" as a plain key.
function request(dryRun) {
  return {
    tool: readList.value,
    fromSelection: selectionBox !== null && selectionBox.checked,
    selectors: Object.fromEntries(selectorInputs.map(({ name, input }) => [name, input.value])),
    documentId: targetExisting.checked ? documentInput.value : "",
    name: nameInput.value,
    title: titleInput.value,
    dryRun,
  };
}

readList.addEventListener("change", () => {
  drawSelectors();
  disarm();
});
for (const radio of [targetNew, targetExisting]) {
  radio.addEventListener("change", () => {
    drawTarget();
    disarm();
  });
}
for (const input of [nameInput, titleInput, documentInput]) input.addEventListener("input", disarm);

dryRunButton.addEventListener("click", () => {
  remembered = JSON.stringify(request(false));
  emit("shell://send-run", request(true));
});
// Stays enabled after a send until the next report or change.
sendButton.addEventListener("click", () => {
  if (sendButton.disabled) return;
  emit("shell://send-run", request(false));
});

listening.push(listen("shell://send-report", (result) => {
  report.hidden = false;
  report.textContent = text(field(result, "text"));
  const succeededDryRun = field(result, "dryRun") === true && field(result, "code") === 0;
  if (succeededDryRun && remembered !== null && JSON.stringify(request(false)) === remembered) {
    sendButton.disabled = false;
  } else {
    disarm();
  }
}));

drawTarget();

// Last: every listener, the census's own included, is in place before the
// census is asked for, so an answer sent at once is not lost, and a shell
// that has seen the request knows the page hears all it sends.
listening.push(listen("shell://send-tools", (reads) => {
  census = Array.isArray(reads) ? reads.map(readOf) : [];
  readList.replaceChildren(...census.map((read) => new Option(read.name, read.name)));
  drawSelectors();
  disarm();
}));
await Promise.all(listening);
await emit("shell://send-census-request");
