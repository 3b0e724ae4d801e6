// The sign-in wait page: the mark, and Cancel, which hands the main window
// back to the shell. It reads no query and listens to nothing.
import { emit } from "./bridge.js";
import { drawMark } from "./mark.js";

drawMark(document.getElementById("mark"), 34);

document.getElementById("cancel").addEventListener("click", () => {
  emit("shell://sign-in-cancelled");
});
