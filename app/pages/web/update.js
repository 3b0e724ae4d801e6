// The update card: its heading comes from the query; the two buttons answer
// the shell. It listens to nothing.
import { emit, params } from "./bridge.js";

document.getElementById("title").textContent = params().get("title") ?? "";

document.getElementById("accept").addEventListener("click", () => {
  emit("shell://update-accept");
});
document.getElementById("defer").addEventListener("click", () => {
  emit("shell://update-defer");
});
