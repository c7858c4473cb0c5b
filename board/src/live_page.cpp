/*
 * Joins fixed markup and escaped text into one HTML string, and makes status text fit for a single
 * event. The page's images load from the stream paths, while its script listens on kStatusTarget
 * and writes each message over the status line. It does so through textContent, so event text
 * needs its control characters replaced but no HTML escaping.
 */
#include "live_page.h"

namespace board {

std::string html_escaped(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // One pass over the input keeps the ampersands added here from being escaped again.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string event_line(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast, a signed char from 0x80 up would be negative and count as below 0x20, so
    // both bytes of a middle dot (C2 B7) would be replaced.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// The status line and each label take a fixed height, so that the pictures, shrunk to
// what is left of the window and never enlarged, always fit whole.
std::string live_page(const std::string &program, const std::vector<PageStream> &streams,
                      const std::string &status) {
  std::string figures;
  for (const PageStream &s : streams) {
    const std::string label = html_escaped(s.label);
    figures += "<figure><figcaption>" + label + " <span class=\"path\">" + html_escaped(s.path) +
               "</span></figcaption><div class=\"frame\"><img src=\"" + html_escaped(s.path) + "\" alt=\"" +
               label + "\" title=\"" + label + "\"></div></figure>";
  }
  // The zero minimums let the flex boxes shrink below their content's size. kStatusTarget goes
  // unescaped into a quoted script string, so it must hold no apostrophe or backslash.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html_escaped(program) +
         ": live view</title><style>"
         "html,body{margin:0;height:100%;background:#000;color:#ddd;font:14px/20px sans-serif}"
         "body{display:flex;flex-direction:column;overflow:hidden}"
         "#status{flex:none;height:24px;line-height:24px;padding:0 8px;background:#222;"
         "white-space:nowrap;overflow:hidden;text-overflow:ellipsis}"
         "main{flex:1;min-height:0;display:flex;gap:8px}"
         "figure{margin:0;flex:1 1 0;min-width:0;display:flex;flex-direction:column}"
         "figcaption{flex:none;height:20px;padding:0 8px;white-space:nowrap;overflow:hidden;"
         "text-overflow:ellipsis}"
         ".path{color:#888}"
         ".frame{flex:1;min-height:0;position:relative}"
         ".frame img{position:absolute;left:0;top:0;width:100%;height:100%;object-fit:scale-down;"
         "object-position:left top}"
         "</style></head><body><div id=\"status\">" +
         html_escaped(status) + "</div><main>" + figures +
         "</main><script>"
         "new EventSource('" +
         std::string(kStatusTarget) +
         "').onmessage=function(e){document.getElementById('status').textContent=e.data};"
         "</script></body></html>\n";
}

}  // namespace board
