/*
 * Holds the error page and the lock-down script as constants, and builds the page to show by
 * putting an escaped message into the page's slot. The script pins refusing functions on the
 * window, undefined values on the navigator, and a print function that only shows a notice, once.
 * Each replacement has its own try block, so a name that cannot be redefined does not keep the
 * others from being replaced.
 */
#include "core/tool/viewer_texts.hpp"

namespace orlix::tool {

// One line of HTML; no script and no outside reference, so it shows the
// same under the tool page's policy. Canvas colours follow the system's
// light, dark and high-contrast themes.
const std::string_view kToolErrorPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<meta name=\"color-scheme\" content=\"light dark\">"
    "<title>Orlix tool could not open</title>"
    "<style>body{font:16px system-ui,sans-serif;margin:3rem;max-width:42rem;line-height:1.5;"
    "color:CanvasText;background:Canvas}h1{font-size:1.5rem}</style></head>"
    "<body><h1>Orlix tool could not open</h1><p role=\"alert\">TOOL_ERROR_MESSAGE</p>"
    "<p>The original file has not changed. Close this window to return.</p></body></html>\r\n";

// Line ends are CR LF, as the copy in the page table.
const std::string_view kToolLockdownScript =
    "// Defense in depth only: the native permission list, the request and navigation filters and the job "
    "are what confine the page.\r\n"
    "(function () {\r\n"
    "  \"use strict\";\r\n"
    "  function refuse() {\r\n"
    "    throw new DOMException(\"Unavailable in the offline tool viewer\", \"NotAllowedError\");\r\n"
    "  }\r\n"
    "  [\"RTCPeerConnection\", \"webkitRTCPeerConnection\", \"WebTransport\", \"open\", "
    "\"showOpenFilePicker\",\r\n"
    "   \"showSaveFilePicker\", \"showDirectoryPicker\"].forEach(function (name) {\r\n"
    "    try {\r\n"
    "      Object.defineProperty(window, name, {value: refuse, configurable: false, writable: false});\r\n"
    "    } catch (ignored) {}\r\n"
    "  });\r\n"
    "  [\"clipboard\", \"serviceWorker\", \"usb\", \"serial\", \"bluetooth\", \"hid\", \"mediaDevices\", "
    "\"geolocation\",\r\n"
    "   \"credentials\"].forEach(function (name) {\r\n"
    "    try {\r\n"
    "      Object.defineProperty(navigator, name, {value: undefined, configurable: false, writable: false});\r\n"
    "    } catch (ignored) {}\r\n"
    "  });\r\n"
    "  try {\r\n"
    "    Object.defineProperty(Element.prototype, \"requestFullscreen\",\r\n"
    "                          {value: refuse, configurable: false, writable: false});\r\n"
    "  } catch (ignored) {}\r\n"
    "  try {\r\n"
    "    Object.defineProperty(window, \"print\", {configurable: false, writable: false, value: function () {\r\n"
    "      if (document.getElementById(\"orlix-native-print-notice\")) return;\r\n"
    "      var notice = document.createElement(\"p\");\r\n"
    "      notice.id = \"orlix-native-print-notice\";\r\n"
    "      notice.setAttribute(\"role\", \"status\");\r\n"
    "      notice.textContent = \"Choose Print from the window menu, or press Ctrl+P, to save this calculation "
    "as PDF.\";\r\n"
    "      document.body.insertBefore(notice, document.body.firstChild);\r\n"
    "    }});\r\n"
    "  } catch (ignored) {}\r\n"
    "})();\r\n";

// Works in one pass over the original characters, so the "&" of an inserted entity is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c". Text that already looks like an entity is shown
// literally, since "&lt;" becomes "&amp;lt;". Quotes can stay because the slot lies in element
// text, not in an attribute.
std::string escape_tool_error_message(std::string_view message) {
  std::string escaped;
  // This is only a lower bound; each escaped character makes the result longer and the string may
  // grow.
  escaped.reserve(message.size());
  for (const char c : message) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      // Bytes of multi-byte UTF-8 characters all lie above the ASCII range, so they match no case
      // and pass through whole.
      default: escaped += c;
    }
  }
  return escaped;
}

// The message must be plain text: one that is already escaped would show its entities to the
// reader.
std::string render_tool_error_page(std::string_view message) {
  const std::string escaped = escape_tool_error_message(message);
  std::string page;
  std::string_view rest = kToolErrorPage;
  // The search covers only the part of the template not yet copied, never the inserted message. A
  // message that itself contains the slot's name is therefore shown as it is and cannot make the
  // loop run on.
  for (std::size_t at = rest.find(kToolErrorSlot); at != std::string_view::npos; at = rest.find(kToolErrorSlot)) {
    page.append(rest.substr(0, at)).append(escaped);
    // The position counts from the start of the remaining text, so this drops both the part just
    // copied and the slot's 18 characters.
    rest.remove_prefix(at + kToolErrorSlot.size());
  }
  // Adds what follows the last slot, or the whole template if it held none.
  page.append(rest);
  return page;
}

}  // namespace orlix::tool
