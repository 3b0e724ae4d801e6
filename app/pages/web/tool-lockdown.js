// Defense in depth only: the native permission list, the request and navigation filters and the job are what confine the page.
(function () {
  "use strict";
  function refuse() {
    throw new DOMException("Unavailable in the offline tool viewer", "NotAllowedError");
  }
  ["RTCPeerConnection", "webkitRTCPeerConnection", "WebTransport", "open", "showOpenFilePicker",
   "showSaveFilePicker", "showDirectoryPicker"].forEach(function (name) {
    try {
      Object.defineProperty(window, name, {value: refuse, configurable: false, writable: false});
    } catch (ignored) {}
  });
  ["clipboard", "serviceWorker", "usb", "serial", "bluetooth", "hid", "mediaDevices", "geolocation",
   "credentials"].forEach(function (name) {
    try {
      Object.defineProperty(navigator, name, {value: undefined, configurable: false, writable: false});
    } catch (ignored) {}
  });
  try {
    Object.defineProperty(Element.prototype, "requestFullscreen",
                          {value: refuse, configurable: false, writable: false});
  } catch (ignored) {}
  try {
    Object.defineProperty(window, "print", {configurable: false, writable: false, value: function () {
      if (document.getElementById("orlix-native-print-notice")) return;
      var notice = document.createElement("p");
      notice.id = "orlix-native-print-notice";
      notice.setAttribute("role", "status");
      notice.textContent = "Choose Print from the window menu, or press Ctrl+P, to save this calculation as PDF.";
      document.body.insertBefore(notice, document.body.firstChild);
    }});
  } catch (ignored) {}
})();
