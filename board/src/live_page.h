// The live view's page: a status line, then each stream of the port with its label,
// fitted to the window. Every text put in the page is escaped, so a program, camera or
// path name shows as written and is never taken for markup.
#ifndef BOARD_SRC_LIVE_PAGE_H
#define BOARD_SRC_LIVE_PAGE_H

#include <string>
#include <vector>

namespace board {

struct PageStream {
  std::string path;   // where the stream is served
  std::string label;  // what it shows
};

// The request target of the page's status events (text/event-stream); no stream path
// can hold a '?', so none can take it.
inline constexpr const char kStatusTarget[] = "/?status";

// The text as HTML text or attribute value: & < > " ' as character references.
std::string html_escaped(const std::string &text);

// One line of an event's data: control characters (line breaks among them) as U+FFFD,
// so the line stays one event field.
std::string event_line(const std::string &text);

// The page: titled `program`, showing `status` until the first event replaces it.
std::string live_page(const std::string &program, const std::vector<PageStream> &streams,
                      const std::string &status);

}  // namespace board

#endif
